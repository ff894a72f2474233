/*
 * Turns the command line into a StartPlan and carries that plan out. PlanStart looks at the
 * arguments and at what exists on disk but changes nothing; a wrong argument comes back as a plan
 * to fail, with its text in Bulgarian and English. EnterStartFolder then makes or enters the
 * folder a plan names, while RunWithoutWindow does the export, the check and, with
 * KALVENOR_SERVER, the work on a register server. The results of that work return in a BatchResult
 * as output, error text and exit code; only the password prompt writes to the terminal directly.
 * Paths in a plan are made absolute against the working folder passed in.
 */
#include "CommandLine.h"

#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/Files.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/store/RecordStore.h"
#include "register/document/RegisterDocument.h"
#include "register/frame/RegisterCheck.h"
#ifdef KALVENOR_SERVER
#include "register/server/ServerAddress.h"
#endif
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#endif

#ifdef KALVENOR_SERVER
#include "register/history/RegisterHistory.h"
#include "register/server/ServerAddress.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"
#endif

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {
// planWithoutArgument falls back to this folder under home. The help text spells the same name out
// as ~/Kalvenor, so a change here needs one there.
const QString DataFolderName = QStringLiteral("Kalvenor");
#ifdef KALVENOR_XLSX
// Shown when planBatch refuses an extension. It has to name the same formats as the suffix test
// there, which is split by the same #ifdef.
const QString BatchFormats = QStringLiteral(".xlsx, .csv");
#else
const QString BatchFormats = QStringLiteral(".csv"); // this build has no XLSX writer
#endif

// Both texts go in through one arg call, which fills %1 and %2 in a single pass: a "%2" inside a
// file name the user typed stays as it is and is not taken for a place to fill. Exit code 2 is the
// one the help text gives for a wrong command line.
StartPlan failure(const QString& bg, const QString& en)
{
    StartPlan plan;
    plan.action = StartPlan::Action::Fail;
    plan.exitCode = 2;
    plan.text = QStringLiteral("kalvenor: %1\nkalvenor: %2\n"
                               "Вижте / see: kalvenor --help\n")
                    .arg(bg, en);
    return plan;
}

StartPlan printed(const QString& text)
{
    StartPlan plan;
    plan.action = StartPlan::Action::Print;
    plan.text = text;
    return plan;
}

// Compares the folders after links and ".." are resolved, so a link to the home folder counts as
// the home folder. canonicalFilePath is empty for a path that does not exist; without the isEmpty
// test two missing folders would count as the same one.
bool sameFolder(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// No argument: the working folder, unless it is the home folder, the root or
// the program's own folder (where desktops start programs) and holds no
// register of its own; then the home folder's register, or the data folder
// under home.
StartPlan planWithoutArgument(const QString& workingFolder, const QString& homeFolder, const QString& programFolder)
{
    // isFile, not exists: a folder that happens to bear the register's name is not a register.
    const auto holdsRegister = [](const QString& folder) {
        return QFileInfo(QDir(folder).filePath(DataFileName)).isFile();
    };
    StartPlan plan;
    plan.folder = QDir(workingFolder).absolutePath();
    // Any one of the three is enough. They describe where the program was started, not what the
    // folder holds; that is weighed in the next step.
    const bool startedByDesktop = sameFolder(workingFolder, homeFolder) || QDir(workingFolder).isRoot() ||
                                  sameFolder(workingFolder, programFolder);
    // Started in /srv/office, the plan stays there even when no register is in it yet. Started in
    // /home/ivan, it stays only if Kalvenor.dat is there; otherwise the choice goes on below.
    if (!startedByDesktop || holdsRegister(plan.folder))
        return plan;
    if (holdsRegister(homeFolder)) {
        plan.folder = QDir(homeFolder).absolutePath();
    } else {
        // With home /home/ivan and no register in it, this gives /home/ivan/Kalvenor. The folder
        // is only named here; createFolder leaves the making to EnterStartFolder, so planning
        // itself writes nothing.
        plan.folder = QDir(homeFolder).absoluteFilePath(DataFolderName);
        plan.createFolder = true;
    }
    return plan;
}
// A folder's register (its Kalvenor.dat) or the file named, into the plan;
// false when neither is there.
bool registerNamed(const QString& given, const QString& workingFolder, StartPlan& plan)
{
    // absoluteFilePath leaves an absolute argument alone and puts a relative one under
    // workingFolder, not under the process's current folder.
    const QFileInfo target(QDir(workingFolder).absoluteFilePath(given));
    if (!target.exists())
        return false;
    // cleanPath takes away a trailing slash and "." or ".." parts, so "data/" and "data" give the
    // same folder.
    plan.folder = target.isDir() ? QDir::cleanPath(target.absoluteFilePath()) : target.absolutePath();
    // For a folder the register's path is composed without a look whether the file is there. Such
    // a plan is still made, and the missing file is told later by readRegisterFiles as a register
    // that cannot be read, not as a wrong command line.
    plan.registerFile =
        target.isDir() ? QDir(plan.folder).filePath(DataFileName) : QDir::cleanPath(target.absoluteFilePath());
    return true;
}

bool isServerAddress(const QString& text)
{
#ifdef KALVENOR_SERVER
    return ServerAddress::isServerAddress(text);
#else
    Q_UNUSED(text);
    return false; // this build opens files only: a URL is a file name that is not there
#endif
}

// Call it only for a text that isServerAddress accepts, as both callers do, since the text goes
// straight to ServerAddress::parse. In a build without the server isServerAddress is false for
// everything, so this is not reached there.
bool namesRegister(const QString& url)
{
#ifdef KALVENOR_SERVER
    return !ServerAddress::parse(url).registerName.isEmpty();
#else
    Q_UNUSED(url);
    return false;
#endif
}

StartPlan noRegisterNamed()
{
    return failure(QStringLiteral("адресът не назовава регистър: добавете register=ИМЕ"),
                   QStringLiteral("the address names no register: add register=NAME"));
}

// The options of the register server, with how many arguments each takes.
struct ServerOption {
    // Compared as Latin-1 in serverOption, so keep it plain ASCII.
    const char* name;
    StartPlan::Action action;
    // At least 1, because PlanStart takes a non-empty argument list as the sign of a server
    // option. It must also cover the highest index planServer uses for the action: args[2] for
    // Grant, args[1] for Upload and Download.
    int arguments;
    // What PlanStart says is needed when arguments are missing, in UTF-8.
    const char *usageBg, *usageEn;
};
// The table is there in builds without the server too. The options are thus recognized everywhere,
// and such a build answers that it has no server registers instead of calling the option unknown.
const ServerOption ServerOptions[] = {
    {"--init-server", StartPlan::Action::InitServer, 1, "адрес на сървър: postgresql://...",
     "a server's address: postgresql://..."},
    {"--grant", StartPlan::Action::Grant, 3, "АДРЕС ПОТРЕБИТЕЛ read|write|none", "URL USER read|write|none"},
    {"--upload", StartPlan::Action::Upload, 2, "ПАПКА|ФАЙЛ АДРЕС", "FOLDER|FILE URL"},
    {"--download", StartPlan::Action::Download, 2, "АДРЕС ПАПКА", "URL FOLDER"},
};

// The pointer is into the static table, so it stays valid; nullptr means the argument is no server
// option.
const ServerOption* serverOption(const QString& arg)
{
    for (const ServerOption& o : ServerOptions)
        if (arg == QLatin1String(o.name))
            return &o;
    return nullptr;
}

// Checks the arguments of one server option and sorts them into the plan. PlanStart has already
// made sure that there are as many as the table asks for, so the indexes below need no test. No
// connection is made here: an unreachable server shows only when the plan is run.
StartPlan planServer(StartPlan::Action action, const QStringList& args, const QString& workingFolder)
{
#ifndef KALVENOR_SERVER
    Q_UNUSED(action);
    Q_UNUSED(args);
    Q_UNUSED(workingFolder);
    return failure(QStringLiteral("тази версия на програмата не работи с регистри на сървър"),
                   QStringLiteral("this build of the program has no registers on a server"));
#else
    StartPlan plan;
    plan.action = action;
    plan.folder = QDir(workingFolder).absolutePath();
    // Upload goes from a local source to the server and so has its address second; the other three
    // options have it first.
    const QString& url = action == StartPlan::Action::Upload ? args[1] : args[0];
    if (!isServerAddress(url))
        return failure(QStringLiteral("„%1“ не е адрес на сървър (postgresql://...)").arg(url),
                       QStringLiteral("\"%1\" is not a server's address (postgresql://...)").arg(url));
    plan.server = url;
    // The other two can do without a register in the address: InitServer works on the whole
    // database, and upload falls back to the file's name.
    const bool needsRegister = action == StartPlan::Action::Grant || action == StartPlan::Action::Download;
    if (needsRegister && !namesRegister(url))
        return noRegisterNamed();
    switch (action) {
    case StartPlan::Action::Grant:
        plan.user = args[1];
        plan.rights = args[2];
        // runOnServer takes any word other than "write" and "read" as None. This test keeps a slip
        // such as "wirte" from taking a user's rights away.
        if (plan.rights != QStringLiteral("read") && plan.rights != QStringLiteral("write") &&
            plan.rights != QStringLiteral("none"))
            return failure(QStringLiteral("правата са read, write или none, не „%1“").arg(plan.rights),
                           QStringLiteral("the rights are read, write or none, not \"%1\"").arg(plan.rights));
        break;
    case StartPlan::Action::Upload:
        // Also fills plan.folder and plan.registerFile, replacing the working folder set above.
        if (!registerNamed(args[0], workingFolder, plan))
            return failure(QStringLiteral("няма такава папка или файл: %1").arg(args[0]),
                           QStringLiteral("no such folder or file: %1").arg(args[0]));
        break;
    case StartPlan::Action::Download:
        // Not checked for existence, unlike the source of an upload: download creates the folder
        // when it is missing.
        plan.folder = QDir::cleanPath(QDir(workingFolder).absoluteFilePath(args[1]));
        break;
    // InitServer needs nothing beyond the address.
    default:
        break;
    }
    return plan;
#endif
}

// --export and --check: the register named (a folder: its Kalvenor.dat), or
// the one the window would open.
StartPlan planBatch(StartPlan::Action action, const QString& exportFile, const QStringList& paths,
                    const QString& workingFolder, const QString& homeFolder, const QString& programFolder)
{
    StartPlan plan;
    if (paths.isEmpty()) {
        plan = planWithoutArgument(workingFolder, homeFolder, programFolder);
        // planWithoutArgument may have chosen the data folder under home and asked for it to be
        // made.
        plan.createFolder = false; // nothing is made for a register that is not there
        // planWithoutArgument names only a folder, which is enough for the window. A run without a
        // window opens the file by its path, so the path is filled in here.
        if (plan.registerFile.isEmpty())
            plan.registerFile = QDir(plan.folder).filePath(DataFileName);
    } else {
        const QString& given = paths.front();
        if (isServerAddress(given)) {
            if (!namesRegister(given))
                return noRegisterNamed();
            // registerFile stays empty for a server register; RunWithoutWindow tells the two kinds
            // apart by plan.server.
            plan.folder = QDir(workingFolder).absolutePath();
            plan.server = given;
        } else if (!registerNamed(given, workingFolder, plan)) {
            return failure(QStringLiteral("няма такава папка или файл: %1").arg(given),
                           QStringLiteral("no such folder or file: %1").arg(given));
        }
    }
    plan.action = action;
    if (action == StartPlan::Action::Export) {
        // Only the last extension counts, in any case: "list.2020.CSV" gives "csv", while "list"
        // gives an empty suffix and is refused. RunWithoutWindow relies on this test, writing CSV
        // for whatever is not xlsx.
        const QString suffix = QFileInfo(exportFile).suffix().toLower();
#ifdef KALVENOR_XLSX
        const bool known = suffix == QStringLiteral("xlsx") || suffix == QStringLiteral("csv");
#else
        const bool known = suffix == QStringLiteral("csv");
#endif
        if (!known)
            return failure(
                QStringLiteral("видът на файла се познава по разширението му: %1").arg(BatchFormats),
                QStringLiteral("the file's extension tells its format: %1").arg(BatchFormats));
        // Relative to the working folder, not to the register's: "--export out.csv /srv/a" started
        // in /tmp writes /tmp/out.csv.
        plan.exportFile = QDir::cleanPath(QDir(workingFolder).absoluteFilePath(exportFile));
    }
    return plan;
}
} // namespace

// Goes through the arguments once, collecting paths and at most one option that chooses an action,
// and returns at the first error. What was collected is then settled in a fixed order: more than
// one path is an error, a server option goes to planServer, --export and --check go to planBatch,
// and the rest is a plan for the window.
StartPlan PlanStart(const QStringList& args, const QString& workingFolder, const QString& homeFolder,
                    const QString& programFolder)
{
    QStringList paths;
    // Turned off by "--"; every argument after it is a path, even one that begins with a dash.
    bool options = true;
    // Run also means that no such option has been seen yet, which is what the test for two options
    // in one command relies on.
    StartPlan::Action batch = StartPlan::Action::Run;
    QString batchName; // the option that chose it
    QString exportFile;
    QStringList serverArgs;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const ServerOption* server = options ? serverOption(arg) : nullptr;
        // This does not look at options for --export and --check, so each use below has to test
        // options as well.
        const bool batchOption = arg == QStringLiteral("--export") || arg == QStringLiteral("--check") || server;
        // The same option given twice ends here too: "--check --check" is refused.
        if (options && batchOption && batch != StartPlan::Action::Run) {
            return failure(QStringLiteral("%1 и %2 не вървят заедно").arg(batchName, arg),
                           QStringLiteral("%1 and %2 do not go together").arg(batchName, arg));
        }
        if (options && batchOption)
            batchName = arg;
        if (server) {
            // For "--grant URL USER" i is 0 and args.size() is 3, so 0 + 3 >= 3 and the rights are
            // missing; with a fourth argument 3 >= 4 is false and mid can take all three.
            if (i + server->arguments >= args.size())
                return failure(QStringLiteral("%1 иска %2").arg(arg, QString::fromUtf8(server->usageBg)),
                               QStringLiteral("%1 needs %2").arg(arg, QString::fromUtf8(server->usageEn)));
            batch = server->action;
            serverArgs = args.mid(i + 1, server->arguments);
            // Skips the arguments just taken, so that they are not read again as paths or options.
            // The loop's own ++i then steps past the last of them.
            i += server->arguments;
        } else if (options && arg == QStringLiteral("--export")) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("--export иска име на файл: ФАЙЛ.xlsx или ФАЙЛ.csv"),
                               QStringLiteral("--export needs a file name: FILE.xlsx or FILE.csv"));
            batch = StartPlan::Action::Export;
            // The next argument is taken as it stands: in "--export --check" the file name is
            // "--check", which planBatch then refuses for its lack of an extension.
            exportFile = args[++i];
        } else if (options && arg == QStringLiteral("--check")) {
            batch = StartPlan::Action::Check;
        } else if (options && arg == QStringLiteral("--")) {
            options = false;
        } else if (options && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            // Answers at once, so whatever follows is not looked at; an error in an earlier
            // argument has already returned.
            return printed(UsageText());
        } else if (options && (arg == QStringLiteral("--version") || arg == QStringLiteral("-v"))) {
            return printed(VersionText());
        } else if (options && arg.startsWith(QLatin1Char('-'))) {
            // Has to stay after the known options. A single "-" ends here as well, since it has no
            // meaning of its own.
            return failure(QStringLiteral("непознат параметър: %1").arg(arg),
                           QStringLiteral("unknown option: %1").arg(arg));
        } else {
            // Paths may stand before or after the options: "--check data" and "data --check" give
            // the same plan.
            paths << arg;
        }
    }
    if (paths.size() > 1)
        return failure(QStringLiteral("посочете една папка или един файл, не %1").arg(paths.size()),
                       QStringLiteral("give one folder or one file, not %1").arg(paths.size()));
    // Server options carry their paths in serverArgs, so a path collected separately is one too
    // many.
    if (!serverArgs.isEmpty()) {
        if (!paths.isEmpty())
            return failure(QStringLiteral("%1 не иска друг аргумент: %2").arg(batchName, paths.front()),
                           QStringLiteral("%1 takes no other argument: %2").arg(batchName, paths.front()));
        return planServer(batch, serverArgs, workingFolder);
    }
    if (batch != StartPlan::Action::Run)
        return planBatch(batch, exportFile, paths, workingFolder, homeFolder, programFolder);
    if (paths.isEmpty())
        return planWithoutArgument(workingFolder, homeFolder, programFolder);

    const QString& given = paths.front();
#ifdef KALVENOR_SERVER
    // A register on a server: the window starts where it would without an
    // argument (its pick lists' folder for a register file opened later)
    // and opens that register. The address is libpq's to check, not a path.
    if (ServerAddress::isServerAddress(given)) {
        // The address goes into registerFile here, while planBatch and planServer put it into
        // plan.server. It is not tested for a register name either.
        StartPlan plan = planWithoutArgument(workingFolder, homeFolder, programFolder);
        plan.registerFile = given;
        return plan;
    }
#endif
    // Much like registerNamed, but kept apart because the window needs registerFile only for a
    // register other than the folder's own, and because something that is neither a folder nor a
    // regular file is refused.
    const QFileInfo target(QDir(workingFolder).absoluteFilePath(given));
    if (!target.exists())
        return failure(QStringLiteral("няма такава папка или файл: %1").arg(given),
                       QStringLiteral("no such folder or file: %1").arg(given));
    StartPlan plan;
    if (target.isDir()) {
        plan.folder = QDir::cleanPath(target.absoluteFilePath());
    } else if (target.isFile()) {
        plan.folder = target.absolutePath();
        // Cleaned so that the comparison below, which is one of plain text, works:
        // /srv/a/Kalvenor.dat leaves registerFile empty, /srv/a/old.dat is kept.
        const QString file = QDir::cleanPath(target.absoluteFilePath());
        // The folder's own register is read at start-up anyway.
        if (file != QDir(plan.folder).filePath(DataFileName))
            plan.registerFile = file;
    } else {
        // Something that exists but cannot be read as a file, such as a device or a named pipe.
        return failure(QStringLiteral("не е папка или обикновен файл: %1").arg(given),
                       QStringLiteral("not a folder or a regular file: %1").arg(given));
    }
    return plan;
}

// Makes the plan's folder if asked to and makes it the process's current folder. The result says
// whether the program can go on, not whether all went well: true can come with a message, so show
// the message in both cases.
bool EnterStartFolder(const StartPlan& plan, QString& message)
{
    message.clear();
    // mkpath also succeeds when the folder is already there, so a second start in ~/Kalvenor is no
    // error.
    if (plan.createFolder && !QDir().mkpath(plan.folder)) {
        // The program still works, with its files where it was started.
        message = QStringLiteral("kalvenor: папката %1 не може да бъде създадена; файловете остават в %2\n"
                                 "kalvenor: cannot create the folder %1; the files stay in %2\n")
                      .arg(plan.folder, QDir::currentPath());
        return true;
    }
    // From here on relative file names in the whole process mean this folder. Paths in the plan
    // are absolute and not affected.
    if (!QDir::setCurrent(plan.folder)) {
        message = QStringLiteral("kalvenor: не може да се влезе в папката %1\n"
                                 "kalvenor: cannot enter the folder %1\n")
                      .arg(plan.folder);
        return false;
    }
    return true;
}

namespace {
// What a reading or writing had to say, one line each.
void tell(QString& to, const QStringList& notices)
{
    for (const QString& notice : notices)
        to += QStringLiteral("kalvenor: %1\n").arg(notice);
}

// The register file (and the pick lists named) read as the window reads
// them, the register into records; a missing register is an error here (the
// window would start it empty), a missing pick list is none.
void readRegisterFiles(RegisterDocument& document, const QString& registerFile, QString& err,
                       const QString& typesFile = {}, const QString& namesFile = {})
{
    // The files have to be set before load. With the default arguments the pick lists' paths are
    // empty, which is how an export or a check asks for the register alone.
    document.setFiles(registerFile, typesFile, namesFile);
    // Tested before load, which would take a missing register for an empty one: a mistyped folder
    // would then check clean and export an empty table.
    if (!FileExists(registerFile))
        throw FileError(FileErrorMessage(FileAct::Open, registerFile, FileNotThere()), registerFile);
    // The callback has nothing to do: the caller reads the records afterwards from the RecordStore
    // it built the document on.
    document.load([](RegisterDocument::Part, std::shared_ptr<PackedLines>) {});
    tell(err, document.takeNotices());
}

#ifdef KALVENOR_SERVER
QString noTerminal(const QString& where, const QString& user)
{
    return QStringLiteral("Сървърът „%1“ иска парола за потребителя „%2“, а няма терминал, на който да бъде "
                          "попитана. Дайте я в променливата PGPASSWORD, във файла ~/.pgpass (или в посочения с "
                          "PGPASSFILE) или във файл на услугите (PGSERVICEFILE и service=ИМЕ в адреса): libpq ги "
                          "чете сама.")
        .arg(where, user);
}

#ifdef Q_OS_UNIX
// The terminal as it was before a password was asked for: put back also when
// the program is stopped while asking (Ctrl-C), or the shell would go on
// hiding what is typed.
termios terminalBeforeAsking;
// Runs as a signal handler, so it keeps to calls allowed there and gets the settings from a
// global, as a handler is given just the signal's number. After putting the terminal back it
// restores the default action and raises the same signal, so the program still ends by that signal
// and its parent sees it so.
void showTypingAgain(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminalBeforeAsking);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

// The password the server wants, asked on the terminal without showing what
// is typed. Nothing typed (or the input ended): the user would rather not
// connect. Without a terminal there is nobody to ask, and the error says
// where libpq finds a password by itself.
std::optional<QString> askOnTerminal(const QString& where, const QString& user, bool again)
{
#ifdef Q_OS_UNIX
    // Tested before anything is printed. In a script or a pipe, reading would otherwise take the
    // next line of input for a password.
    if (!isatty(STDIN_FILENO))
        throw ServerError(noTerminal(where, user), where, {}, true);
    // A second question says that the first password was refused; otherwise it would look as if
    // nothing had happened.
    const QString prompt = again ? QStringLiteral("Паролата не е приета. Парола за „%1“ на „%2“: ")
                                 : QStringLiteral("Парола за „%1“ на „%2“: ");
    // On the standard error, so that output sent to a file or a pipe does not get the prompt.
    // There is no line end, hence the flush.
    std::fputs(prompt.arg(user, where).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Saves the settings first, because both the handler and the end of this function put them
    // back. If they cannot be read, there is nothing to restore, and the settings and signals are
    // left alone.
    const bool hide = tcgetattr(STDIN_FILENO, &terminalBeforeAsking) == 0;
    // The signals that usually stop a program from the keyboard, by a kill or when the terminal
    // closes.
    const int stops[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    void (*before[std::size(stops)])(int) = {};
    if (hide) {
        // The handlers go in before the echo is turned off. The other way round, a Ctrl-C between
        // the two steps would leave the shell without echo.
        for (size_t i = 0; i < std::size(stops); ++i)
            before[i] = std::signal(stops[i], showTypingAgain);
        termios hidden = terminalBeforeAsking;
        // Only the echo is turned off. The terminal still hands over whole lines, so Backspace
        // works while typing.
        hidden.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH throws away what was typed but not yet read, so keys pressed before the prompt
        // do not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string typed;
    // An int, so that EOF (-1) differs from the byte 0xFF, which is a valid letter in some local
    // encodings.
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        typed.push_back(char(c));
    if (hide) {
        // The reverse of the order above: first the terminal, then the old handlers, so that a
        // signal in between still finds the settings restored.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBeforeAsking);
        for (size_t i = 0; i < std::size(stops); ++i)
            std::signal(stops[i], before[i]);
    }
    // The user's Enter was not echoed; without this the next message would go on in the prompt's
    // line.
    std::fputs("\n", stderr);
    QString password = QString::fromLocal8Bit(typed);
    std::fill(typed.begin(), typed.end(), '\0');
    // An empty password cannot be given here: just pressing Enter means giving up.
    if (password.isEmpty())
        return std::nullopt;
    return password;
#else
    Q_UNUSED(again);
    throw ServerError(noTerminal(where, user), where, {}, true);
#endif
}

// "1 запис", "2 записа".
QString recordCount(qint64 n) { return n == 1 ? QStringLiteral("1 запис") : QStringLiteral("%1 записа").arg(n); }

// A connection to the plan's server, asking for a password where it must.
std::unique_ptr<ServerConnection> connectTo(const ServerAddress& address)
{
    // askOnTerminal is handed over as a callback, so the question comes only if the connection
    // turns out to need a password.
    return std::make_unique<ServerConnection>(address.connection, address.shown(), askOnTerminal);
}

// The register read from the server as the window loads it, and only read.
void readFromServer(const QString& url, RecordStore& records, QString& err)
{
    // The store fills the caller's records, which outlive it; the store itself is gone when this
    // returns.
    ServerRegisterStore store(records, url, askOnTerminal);
    store.load([](RegisterStore::Part, std::shared_ptr<PackedLines>) {});
    tell(err, store.takeNotices());
}

// The register file, its pick lists and its journal as the program reads
// them (a byte 0 ends what is read, and is told as a load tells it), then a
// new register on the server from them.
BatchResult upload(const StartPlan& plan)
{
    // Works in two steps, with an exit code for each: a local file that fails to read is
    // CannotRead, and trouble after that, the connection included, is CannotWrite. Nothing is sent
    // before all the files have been read.
    BatchResult r;
    RecordStore records;
    RegisterDocument document(records);
    const QDir folder = QFileInfo(plan.registerFile).dir();
    RegisterFiles files;
    QStringList sent;
    try {
        std::map<QString, std::string> read;
        // Keeps a copy of what the document reads, so what is uploaded comes from the same bytes
        // that were loaded, with no second reading in which a file could have changed. The lambda
        // holds a reference to read, which ends with this try block; the document must not load
        // again after it.
        document.setReader([&read](const QString& path) {
            FileBytes bytes = ReadFileRaw(path);
            const std::string_view all = bytes.view();
            // Without a byte 0 find gives npos, and substr takes the whole text. "ab\0cd" is kept
            // as "ab".
            read[path] = std::string(all.substr(0, all.find('\0')));
            return bytes;
        });
        // The pick lists are looked for beside the register file, also when that file has another
        // name than the folder's usual register.
        readRegisterFiles(document, plan.registerFile, r.err, folder.filePath(TypeFileName),
                          folder.filePath(RegCabFileName));
        // Looked up by the document's own path, since that is the key the reader stored it under.
        files.records = std::move(read[document.path(RegisterDocument::RegisterFile)]);
        sent << QFileInfo(plan.registerFile).fileName();
        // The order matters: lists[p - 1] below works only while TypesFile is 1 and NamesFile is
        // 2. A change to that enumeration has to be followed here.
        std::optional<std::string>* lists[] = {&files.types, &files.names};
        for (int p : {RegisterDocument::TypesFile, RegisterDocument::NamesFile}) {
            // find, not operator[]: a list that was not read stays unset, which differs from a
            // list that is there but empty.
            const auto it = read.find(document.path(RegisterDocument::Part(p)));
            if (it != read.end()) {
                *lists[p - 1] = std::move(it->second);
                sent << QFileInfo(it->first).fileName();
            }
        }
        // The document does not read the journal, so it is fetched here. Its absence is no error,
        // as not every register has one.
        const QString journal = HistoryPath(plan.registerFile);
        if (FileExists(journal)) {
            files.journal = ReadFileBytes(journal);
            sent << QFileInfo(journal).fileName();
        }
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotRead;
        // Appended, because err may already hold the notices of the reading.
        r.err += QStringLiteral("kalvenor: %1\n").arg(e.message());
        return r;
    }
    try {
        const ServerAddress address = ServerAddress::parse(plan.server);
        // Without register= the file gives the name: old.2020.dat becomes "old.2020", and a
        // folder's Kalvenor.dat becomes "Kalvenor".
        const QString name =
            address.registerName.isEmpty() ? QFileInfo(plan.registerFile).completeBaseName() : address.registerName;
        // The connection is a temporary that lives until the call returns, so it is not held open
        // while the answer is put together.
        UploadRegister(*connectTo(address), name, files);
        r.out = QStringLiteral("Регистърът „%1“ е на сървъра „%2“: %3 от %4.\n")
                    .arg(name, address.shown(), recordCount(qint64(records.size())), sent.join(QStringLiteral(", ")));
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotWrite;
        r.err += QStringLiteral("kalvenor: %1\n").arg(e.message());
    }
    return r;
}

// The register's files written from the server into a folder that holds
// none of them: a download never replaces a register's file.
BatchResult download(const StartPlan& plan)
{
    BatchResult r;
    const ServerAddress address = ServerAddress::parse(plan.server);
    RegisterFiles files;
    try {
        // Fetched in full before the folder is looked at, so a lost connection leaves nothing half
        // written on disk. A failure here is one of reading, unlike in upload.
        files = DownloadRegister(*connectTo(address), address.registerName);
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotRead;
        r.err = QStringLiteral("kalvenor: %1\n").arg(e.message());
        return r;
    }
    const QDir folder(plan.folder);
    const QString registerFile = folder.filePath(DataFileName);
    // The records always have bytes; the other three may be unset. The texts are copied, so
    // files.records is still whole for the count at the end.
    const struct {
        QString path;
        const std::optional<std::string> bytes;
    } targets[] = {
        {registerFile, files.records},
        {folder.filePath(TypeFileName), files.types},
        {folder.filePath(RegCabFileName), files.names},
        {HistoryPath(registerFile), files.journal},
    };
    QStringList there, written;
    // All four paths are tested before the first is written, also those the server has nothing
    // for: a lone Type.ini in the folder stops the download, as it would otherwise be taken for
    // the new register's list.
    for (const auto& t : targets)
        if (QFileInfo::exists(t.path))
            there << QDir::toNativeSeparators(t.path);
    if (!there.isEmpty()) {
        r.exitCode = ExitCode::CannotWrite;
        r.err = QStringLiteral("kalvenor: в папката вече има файлове на регистър, а свалянето не ги заменя: %1\n"
                               "kalvenor: the folder already holds a register's files, which a download never "
                               "replaces: %1\n")
                    .arg(there.join(QStringLiteral(", ")));
        return r;
    }
    try {
        // Succeeds for a folder that is already there. It comes after the test above, so a refused
        // download does not create anything.
        if (!QDir().mkpath(plan.folder))
            throw FileError(
                QStringLiteral("Папката „%1“ не може да бъде създадена.").arg(QDir::toNativeSeparators(plan.folder)),
                plan.folder);
        FolderFlushes flushes;
        for (const auto& t : targets) {
            // A part the server does not have gets no file, rather than an empty one.
            if (!t.bytes)
                continue;
            WriteBytesFile(t.path, *t.bytes);
            written << QFileInfo(t.path).fileName();
        }
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotWrite;
        r.err = QStringLiteral("kalvenor: %1\n").arg(e.message());
        return r;
    }
    // The records are counted by their line feeds, one for each record: a text with three gives "3
    // записа".
    r.out = QStringLiteral("Регистърът „%1“ от сървъра „%2“ е записан в %3: %4 в %5.\n")
                .arg(address.registerName, address.shown(), QDir::toNativeSeparators(plan.folder),
                     recordCount(qint64(CountLineFeeds(files.records))), written.join(QStringLiteral(", ")));
    return r;
}

// Handles every action but Export and Check. What is not picked out by a branch ends as a grant,
// so a new server action needs a branch of its own before that.
BatchResult runOnServer(const StartPlan& plan)
{
    if (plan.action == StartPlan::Action::Upload)
        return upload(plan);
    if (plan.action == StartPlan::Action::Download)
        return download(plan);
    BatchResult r;
    try {
        const ServerAddress address = ServerAddress::parse(plan.server);
        const std::unique_ptr<ServerConnection> server = connectTo(address);
        if (plan.action == StartPlan::Action::InitServer) {
            // The text of InitServer has no line end of its own here, so one is added.
            r.out = InitServer(*server) + QLatin1Char('\n');
            return r;
        }
        // planServer has let only three words through, so the last case stands for "none".
        const RegisterRights rights = plan.rights == QStringLiteral("write")  ? RegisterRights::Write
                                      : plan.rights == QStringLiteral("read") ? RegisterRights::Read
                                                                              : RegisterRights::None;
        GrantRegisterRights(*server, address.registerName, plan.user, rights);
        const QString what = rights == RegisterRights::Write  ? QStringLiteral("чете и променя")
                             : rights == RegisterRights::Read ? QStringLiteral("само чете")
                                                              : QStringLiteral("вече не може да отваря");
        r.out = QStringLiteral("Потребителят „%1“ %2 регистъра „%3“.\n").arg(plan.user, what, address.registerName);
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotWrite;
        r.err = QStringLiteral("kalvenor: %1\n").arg(e.message());
    }
    return r;
}
#endif
} // namespace

// Runs a plan that has no window and does not throw for a FileError: it becomes a text and an exit
// code. Call it only for the actions done without a window. With KALVENOR_SERVER everything but
// Export and Check goes to runOnServer, where a plan to run, print or fail would end up as a
// grant.
BatchResult RunWithoutWindow(const StartPlan& plan)
{
#ifdef KALVENOR_SERVER
    if (plan.action != StartPlan::Action::Export && plan.action != StartPlan::Action::Check)
        return runOnServer(plan);
#endif
    BatchResult r;
    // Read as the window reads it, and only read: no lock, no backup, no
    // history, nothing written beside it (nor on the server); what the
    // reading has to say (a byte 0 that hides the rest of the file) goes to
    // the standard error.
    RecordStore records;
    // Used in the lines of the check. For a server register the file name is empty and is replaced
    // below by the register's name.
    QString registerName = QFileInfo(plan.registerFile).fileName();
    try {
        if (plan.server.isEmpty()) {
            // The document is needed only for the loading; records is declared outside and keeps
            // what was read.
            RegisterDocument document(records);
            readRegisterFiles(document, plan.registerFile, r.err);
        } else {
#ifdef KALVENOR_SERVER
            // Without KALVENOR_SERVER this branch is empty, and PlanStart never leads to it,
            // because it sets plan.server only for what isServerAddress accepts.
            registerName = ServerAddress::parse(plan.server).registerName;
            readFromServer(plan.server, records, r.err);
#endif
        }
    } catch (const FileError& e) {
        r.exitCode = ExitCode::CannotRead;
        r.err += QStringLiteral("kalvenor: %1\n").arg(e.message());
        return r;
    }

    if (plan.action == StartPlan::Action::Export) {
        const QDir folder(plan.folder);
        // Tested before the export opens its target: "--export Type.csv" is fine, but a register
        // that is itself named list.csv must not be overwritten by its own export. A server
        // register has no local files to protect.
        if (plan.server.isEmpty() && IsOneOfFiles(plan.exportFile, {plan.registerFile, folder.filePath(TypeFileName),
                                                                    folder.filePath(RegCabFileName)})) {
            r.exitCode = ExitCode::CannotWrite;
            r.err += QStringLiteral("kalvenor: %1 е файл на регистъра; експортът не може да го замени\n"
                                   "kalvenor: %1 is one of the register's files; an export never replaces it\n")
                        .arg(QDir::toNativeSeparators(plan.exportFile));
            return r;
        }
        try {
#ifdef KALVENOR_XLSX
            if (QFileInfo(plan.exportFile).suffix().toLower() == QStringLiteral("xlsx")) {
                // Cut fields are a warning and leave the exit code alone: the file has been
                // written. In the text %1 and %2 stand twice, once for each language, and each arg
                // call fills both places.
                const size_t cut = ExportXlsx(plan.exportFile, RegisterTable(records)).cutCells;
                if (cut > 0)
                    r.err += QStringLiteral("kalvenor: %1 полета са по-дълги от %2 знака и в XLSX са съкратени\n"
                                           "kalvenor: %1 fields are longer than %2 characters and were cut in XLSX\n")
                                .arg(cut)
                                .arg(XlsxMostCellChars);
                return r;
            }
#endif
            // Reached for csv only, as planBatch has refused every other extension.
            ExportCsv(plan.exportFile, RegisterTable(records), CsvFormat{});
        } catch (const FileError& e) {
            r.exitCode = ExitCode::CannotWrite;
            r.err += QStringLiteral("kalvenor: %1\n").arg(e.message());
        }
        return r;
    }

    PairIndex pairs;
    // The index has to be built from the loaded records before the check, which gets both and
    // expects them to match.
    pairs.rebuild(records);
    const CheckResult check = CheckRegister(records, pairs);
    for (const CheckRow& row : check.rows) {
        // row.record counts from 0 and is printed from 1, so the first record of Kalvenor.dat
        // shows as "Kalvenor.dat:1:". The "name:number:" form is the one many editors and tools
        // can jump to.
        const std::string_view line = records[row.record];
        r.out += QStringLiteral("%1:%2: %3 %4: %5\n")
                     .arg(registerName)
                     .arg(row.record + 1)
                     .arg(FromCp1251(FieldView(line, 1)), FromCp1251(FieldView(line, 2)), FindingText(row, records));
    }
    // The summary goes to the standard error, so the standard output holds nothing but one line
    // for each finding and can be counted or filtered.
    r.err += CheckSummary(check) + QLatin1Char('\n');
    // A script can tell the outcomes apart: 0 for no findings, Findings when the check ran and
    // found something, and CannotRead from above when it could not run.
    r.exitCode = check.rows.empty() ? 0 : ExitCode::Findings;
    return r;
}

// Every option is described twice, in Bulgarian and then in English, so a change has to be made in
// both halves. The options come from PlanStart and the ServerOptions table and the exit codes from
// this file's results; nothing ties the text to them, so it has to be kept in step by hand.
QString UsageText()
{
    // Laid out for help2man too, which makes the manual page from it: the
    // English "Usage:" and its "or:" lines become the synopsis, a tag is set
    // off from its text by two spaces or more, and lines of one indent are
    // one paragraph.
    return QStringLiteral("Употреба: kalvenor [ПАПКА|ФАЙЛ]\n"
                          "  или:    kalvenor --export ФАЙЛ.xlsx|ФАЙЛ.csv [ПАПКА|ФАЙЛ|АДРЕС]\n"
                          "  или:    kalvenor --check [ПАПКА|ФАЙЛ|АДРЕС]\n"
                          "  или:    kalvenor --upload ПАПКА|ФАЙЛ АДРЕС\n"
                          "  или:    kalvenor --download АДРЕС ПАПКА\n"
                          "  или:    kalvenor --init-server АДРЕС\n"
                          "  или:    kalvenor --grant АДРЕС ПОТРЕБИТЕЛ read|write|none\n"
                          "Регистър на кръстосванията на главния разпределител.\n"
                          "\n"
                          "  ПАПКА           стартира в папката: Kalvenor.dat, Type.ini и RegCab.ini\n"
                          "                  се четат оттам и се записват там\n"
                          "  ФАЙЛ            стартира в папката на файла и го отваря като регистър,\n"
                          "                  както след „Отвори“\n"
                          "  без аргумент    папката, от която е стартирана програмата; ако това е\n"
                          "                  домашната папка и в нея няма Kalvenor.dat, ~/Kalvenor\n"
                          "                  (създава се, ако липсва)\n"
                          "  --export ИЗХОД  записва целия регистър в ИЗХОД без прозорец: XLSX или\n"
                          "                  CSV (с точка и запетая) според разширението\n"
                          "  --check         отпечатва проверката на регистъра без прозорец, по ред\n"
                          "                  за всеки намерен запис\n"
                          "  АДРЕС           регистър на сървър PostgreSQL, например\n"
                          "                  postgresql://ivan@office/kalvenor?register=Зарвелица\n"
                          "                  (всеки параметър на libpq: port, sslmode, service...)\n"
                          "  --upload        създава на сървъра регистъра от ФАЙЛ (или Kalvenor.dat\n"
                          "                  в ПАПКА), Type.ini и RegCab.ini до него и историята му;\n"
                          "                  името му е register= от адреса, иначе името на файла\n"
                          "  --download      записва регистъра от сървъра в ПАПКА: Kalvenor.dat,\n"
                          "                  Type.ini, RegCab.ini и историята; файл, който вече е там,\n"
                          "                  не се заменя: тогава не се записва нищо\n"
                          "  --init-server   създава или обновява таблиците, ролите kalvenor_technician\n"
                          "                  и kalvenor_reader и правилата за достъп (като администратор)\n"
                          "  --grant         дава на ПОТРЕБИТЕЛ права над регистъра от адреса: read\n"
                          "                  (чете), write (чете и променя) или none (никакви)\n"
                          "  -h, --help      показва този текст\n"
                          "  -v, --version   показва версията\n"
                          "\n"
                          "--export и --check четат регистъра (ФАЙЛ, Kalvenor.dat в ПАПКА или този,\n"
                          "който програмата би отворила) и не го променят; регистър на сървър се\n"
                          "само чете. Когато сървърът иска парола, тя се пита на терминала, без да се\n"
                          "показва; без терминал я дайте в PGPASSWORD, ~/.pgpass или файл на услугите.\n"
                          "\n"
                          "Изходни кодове: 0 успех; 1 --check намери нещо (или за прозореца няма\n"
                          "екран); 2 грешен команден ред или липсваща папка/файл; 3 регистърът не\n"
                          "може да се прочете (от файла или от сървъра); 4 това, което се записва,\n"
                          "не може да се запише: файлът на --export, файловете на --download, или на\n"
                          "сървъра таблиците, правата или новият регистър.\n"
                          "\n"
                          "Usage: kalvenor [FOLDER|FILE]\n"
                          "  or:  kalvenor --export FILE.xlsx|FILE.csv [FOLDER|FILE|URL]\n"
                          "  or:  kalvenor --check [FOLDER|FILE|URL]\n"
                          "  or:  kalvenor --upload FOLDER|FILE URL\n"
                          "  or:  kalvenor --download URL FOLDER\n"
                          "  or:  kalvenor --init-server URL\n"
                          "  or:  kalvenor --grant URL USER read|write|none\n"
                          "Register of the cross-connections on the main distribution frame.\n"
                          "\n"
                          "  FOLDER         start in the folder: Kalvenor.dat, Type.ini and RegCab.ini\n"
                          "                 are read from there and saved there\n"
                          "  FILE           start in the file's folder with that file as the register,\n"
                          "                 as after \"Отвори\" (Open)\n"
                          "  no argument    the folder the program is started in; when that is the\n"
                          "                 home folder and holds no Kalvenor.dat, ~/Kalvenor\n"
                          "                 (created when missing)\n"
                          "  --export OUT   write the whole register to OUT without a window: XLSX or\n"
                          "                 CSV (semicolons) by its extension\n"
                          "  --check        print the register check without a window, one line for\n"
                          "                 each record found\n"
                          "  URL            a register on a PostgreSQL server, such as\n"
                          "                 postgresql://ivan@office/kalvenor?register=Зарвелица\n"
                          "                 (any libpq option: port, sslmode, service...)\n"
                          "  --upload       create the register on the server from FILE (or\n"
                          "                 Kalvenor.dat in FOLDER), the Type.ini and RegCab.ini beside\n"
                          "                 it and its history; named by register= in the URL, or else\n"
                          "                 by the file's name\n"
                          "  --download     write the register from the server into FOLDER:\n"
                          "                 Kalvenor.dat, Type.ini, RegCab.ini and the history; a file\n"
                          "                 already there is never replaced: then nothing is written\n"
                          "  --init-server  create or upgrade the tables, the roles kalvenor_technician\n"
                          "                 and kalvenor_reader and the access rules (as the administrator)\n"
                          "  --grant        give USER rights to the URL's register: read, write (read\n"
                          "                 and change) or none\n"
                          "  -h, --help     show this text\n"
                          "  -v, --version  show the version\n"
                          "\n"
                          "--export and --check read the register (FILE, Kalvenor.dat in FOLDER or the\n"
                          "one the program would open) and never change it; a register on a server is\n"
                          "only read. When the server wants a password, it is asked on the terminal and\n"
                          "not shown; without a terminal give it in PGPASSWORD, ~/.pgpass or a service\n"
                          "file.\n"
                          "\n"
                          "Exit codes: 0 success; 1 --check found something (or there is no display\n"
                          "for the window); 2 a wrong command line or a missing folder or file; 3 the\n"
                          "register cannot be read (from its file or its server); 4 what is written\n"
                          "cannot be: the --export file, the --download files, or on the server its\n"
                          "tables, the rights or the new register.\n");
}

// KALVENOR_VERSION has to be a quoted string literal from the build: it is joined to its
// neighbours by the compiler, not at run time.
QString VersionText() { return QStringLiteral("kalvenor " KALVENOR_VERSION "\n"); }
