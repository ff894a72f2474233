// The command line and the folder the program starts in:
//   kalvenor [FOLDER|FILE|postgresql://...?register=NAME]
//   kalvenor --export FILE.xlsx|FILE.csv [FOLDER|REGISTER]
//   kalvenor --check [FOLDER|REGISTER]
//   kalvenor --init-server URL | --grant URL USER read|write|none
//   kalvenor --upload FOLDER|REGISTER URL | --download URL FOLDER
// A folder: start there, as if started in it. A file: start in its folder
// with that file as the register. No argument: the working folder, except
// when that is the home folder or the program's own folder (as when started
// from the desktop menu) without a register in it; then ~/Kalvenor.
// Qt Core only, so that it is decided and tested without a window; the
// export and the check run here too, without a window, and neither writes
// the register. URL: a register on a PostgreSQL server (postgresql://...),
// which --export and --check read as they read a file.
#pragma once

#include <QString>
#include <QStringList>

struct StartPlan {
    enum class Action {
        Run,    // start the window in `folder`
        Print,  // print `text` on standard output and exit with `exitCode`
        Fail,   // print `text` on standard error and exit with `exitCode`
        Export, // write `registerFile` to `exportFile`, no window (RunWithoutWindow)
        Check,  // print the check of `registerFile`, no window (RunWithoutWindow)
        // The server's actions, no window either (RunWithoutWindow):
        InitServer, // create or upgrade the tables at `server`
        Grant,      // give `user` the `rights` to the register `server` names
        Upload,     // a new register at `server` from `registerFile` and its files
        Download,   // the register at `server` written into `folder`
    };
    Action action = Action::Run;
    QString text;
    int exitCode = 0;
    QString folder;            // absolute: the folder to start in
    bool createFolder = false; // the data folder under home, made when missing
    QString registerFile;      // absolute: a register to open (or a server's address); empty: the folder's own
                               // (for Export and Check: always the register to read)
    QString exportFile;        // absolute: the file --export writes
    QString server;            // a server's address as given; for Export and Check, read
                               // in place of `registerFile`
    QString user;              // Grant: the login role
    QString rights;            // Grant: "read", "write" or "none"
};

// Exit codes of the program besides 0.
namespace ExitCode {
inline constexpr int Findings = 1;     // --check found something
inline constexpr int BadArguments = 2; // a wrong command line, a path that is not there
inline constexpr int CannotRead = 3;   // the register cannot be read (from its file or its server)
inline constexpr int CannotWrite = 4;  // what is written cannot be: the export file, the downloaded
                                       // files, or on the server its tables, rights or new register
} // namespace ExitCode

// Decides what to do from the arguments (without the program name), the
// working folder and the home folder. Reads the file system, changes nothing.
// programFolder: the folder holding the program itself, where a Windows menu
// entry starts it; a start there counts as a start from the menu.
StartPlan PlanStart(const QStringList& args, const QString& workingFolder, const QString& homeFolder,
                    const QString& programFolder = QString());

// Makes the planned folder the working folder, creating the data folder
// first where planned. Returns false when the program cannot go on; `message`
// then says why, or warns when the data folder could not be made and the
// program stays where it was started.
bool EnterStartFolder(const StartPlan& plan, QString& message);

// Runs a plan of Export, Check or a server's action: the text for standard
// output and for standard error, and the exit code.
struct BatchResult {
    int exitCode = 0;
    QString out;
    QString err;
};
BatchResult RunWithoutWindow(const StartPlan& plan);

QString UsageText();
QString VersionText();
