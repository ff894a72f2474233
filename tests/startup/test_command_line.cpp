// What the command line decides: the start folder, the register to open,
// the texts printed and the exit codes. Real folders in a temporary tree.
#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A command line refused, and what its message must name.
struct Wrong {
    QStringList args;
    // Any part of the message will do, matched with its case: a file name, an option or a digit.
    QString named;
};

// Gives each test a fresh tree of its own. The working and home folders go to PlanStart as
// arguments, so most tests leave the process's real current folder alone; those that call
// EnterStartFolder may move it, which is why it is kept and put back.
class CommandLineTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Read when the fixture is constructed, before a test can change it. TearDown returns there
    // before tmp is destroyed, so the tree is not removed while it is the process's current
    // folder.
    QString oldCwd = QDir::currentPath();

    // home/ is empty, full/ holds a register and another file, plain/ nothing.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        for (const char* d : {"home", "full", "plain"})
            ASSERT_TRUE(QDir(tmp.path()).mkdir(d));
        // The name with a leading hyphen is a real file, so that a refusal of "-odd.dat" comes
        // from its being read as an option and not from its being absent.
        for (const char* f : {"full/Kalvenor.dat", "full/other.dat", "full/-odd.dat"})
            touch(f);
    }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    // An empty path gives the tree's own folder, as cleanPath drops the trailing slash; "/" stays
    // the root of the file system instead of becoming the tree.
    QString at(const QString& rel) const { return rel == "/" ? rel : QDir::cleanPath(tmp.path() + '/' + rel); }
    // Each is refused as a wrong command line, naming what is wrong and --help.
    void expectRefused(const std::vector<Wrong>& wrong) const
    {
        for (const Wrong& w : wrong) {
            SCOPED_TRACE(w.args.join(' ').toStdString());
            // The working folder is the tree itself, so a relative "full" in a row is the folder
            // made in SetUp, while "missing.dat" is found nowhere.
            const StartPlan plan = PlanStart(w.args, tmp.path(), at("home"));
            EXPECT_EQ(plan.action, StartPlan::Action::Fail);
            EXPECT_EQ(plan.exitCode, ExitCode::BadArguments);
            EXPECT_TRUE(plan.text.contains(w.named)) << plan.text.toStdString();
            EXPECT_TRUE(plan.text.contains("--help"));
        }
    }
    void touch(const QString& rel) const
    {
        // Opening for writing is enough to create the file, empty; its folder must be there
        // already. The destructor of QFile closes it.
        QFile f(at(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
};
} // namespace

TEST_F(CommandLineTest, StartFolderAndRegister)
{
    struct Case {
        const char* name;
        QStringList args;
        QString working; // relative to the tree, or "/"
        QString home;
        QString folder;
        QString registerFile; // empty: the folder's own Kalvenor.dat
        bool create;
        // SetUp makes no "bin", and no row starts in it, so the rule about the program's own
        // folder stays out of play unless a row names another one.
        QString program = "bin"; // the folder the program itself is in
    };
    // The start folder is kept if it holds a register or is an ordinary folder, but home, the root
    // and the program's folder without a register lead on to the home folder. So "plain" gives
    // "plain" with the program in "bin", but "home/Kalvenor" with the program in "plain"; "full"
    // stays "full" even when the program is there.
    const Case cases[] = {
        {"menu start", {}, "home", "home", "home/Kalvenor", "", true},
        {"menu start, register at home", {}, "full", "full", "full", "", false},
        {"started in another folder", {}, "plain", "home", "plain", "", false},
        {"started in the root", {}, "/", "home", "home/Kalvenor", "", true},
        {"started in the root, register at home", {}, "/", "full", "full", "", false},
        {"folder, relative", {"full"}, "", "home", "full", "", false},
        {"folder, absolute", {at("plain")}, "home", "home", "plain", "", false},
        {"file", {"full/other.dat"}, "", "home", "full", "full/other.dat", false},
        {"file through ..", {"../full/other.dat"}, "plain", "home", "full", "full/other.dat", false},
        {"the folder's own register", {"full/Kalvenor.dat"}, "", "home", "full", "", false},
        {"a name after --", {"--", "-odd.dat"}, "full", "home", "full", "full/-odd.dat", false},
        // A Windows menu entry starts the program in its own folder, which users may not write to.
        {"started in the program's folder", {}, "plain", "home", "home/Kalvenor", "", true, "plain"},
        {"started in the program's folder, register there", {}, "full", "home", "full", "", false, "full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartPlan plan = PlanStart(c.args, at(c.working), at(c.home), at(c.program));
        EXPECT_EQ(plan.action, StartPlan::Action::Run) << plan.text.toStdString();
        EXPECT_EQ(plan.folder, at(c.folder));
        // An empty expectation must not go through at(), which would turn it into the path of the
        // tree.
        EXPECT_EQ(plan.registerFile, c.registerFile.isEmpty() ? QString() : at(c.registerFile));
        EXPECT_EQ(plan.createFolder, c.create);
    }
}

#ifdef KALVENOR_SERVER
TEST_F(CommandLineTest, AServersAddressIsTheRegisterToOpenWhereverTheWindowStarts)
{
    // Not a path: nothing is looked up on disk for it, and the window starts
    // in the folder it would start in without an argument.
    const QString address = "postgresql://ivan@office/kalvenor?sslmode=require&register=%D0%97%D0%B0%D1%80";
    // The address must come back character for character, percent signs included, since
    // registerFile carries it in place of a path.
    const StartPlan here = PlanStart({address}, at("plain"), at("home"));
    EXPECT_EQ(here.action, StartPlan::Action::Run) << here.text.toStdString();
    EXPECT_EQ(here.folder, at("plain"));
    EXPECT_EQ(here.registerFile, address);
    // The shorter scheme counts as an address too, also after --, where an argument can no longer
    // be an option. Started at home, the window still gets the data folder, to be created.
    const StartPlan menu = PlanStart({"--", "postgres:///kalvenor?register=x"}, at("home"), at("home"));
    EXPECT_EQ(menu.action, StartPlan::Action::Run);
    EXPECT_EQ(menu.folder, at("home/Kalvenor"));
    EXPECT_TRUE(menu.createFolder);
    EXPECT_EQ(menu.registerFile, "postgres:///kalvenor?register=x");
}
#endif

TEST_F(CommandLineTest, WrongArgumentsExitWithCodeTwoAndSayWhy)
{
    // Two folders are one too many, and the message for them has to contain the digit 2.
    expectRefused({
        {{"missing.dat"}, "missing.dat"},
        {{"full/none"}, "full/none"},
        {{"full", "plain"}, "2"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"-odd.dat"}, "-odd.dat"}, // an option until -- says otherwise
    });
}

TEST_F(CommandLineTest, HelpAndVersionWinOverEverythingElse)
{
    // "missing" by itself would be refused as a name that is not there; with --help beside it the
    // usage is printed and the exit code is 0.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"missing", "--help"}}) {
        const StartPlan plan = PlanStart(args, tmp.path(), at("home"));
        EXPECT_EQ(plan.action, StartPlan::Action::Print);
        EXPECT_EQ(plan.exitCode, 0);
        EXPECT_EQ(plan.text, UsageText());
    }
    const StartPlan plan = PlanStart({"--version"}, tmp.path(), at("home"));
    EXPECT_EQ(plan.action, StartPlan::Action::Print);
    EXPECT_EQ(plan.text, VersionText());
}

TEST_F(CommandLineTest, EnteringTheDataFolderCreatesIt)
{
    // Home as the working folder, with no register in it, makes a plan whose folder does not exist
    // yet; EnterStartFolder has to create it and move the process there.
    const StartPlan plan = PlanStart({}, at("home"), at("home"));
    QString message;
    ASSERT_TRUE(EnterStartFolder(plan, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(QFileInfo(at("home/Kalvenor")).isDir());
    EXPECT_EQ(QDir::currentPath(), at("home/Kalvenor"));
}

TEST_F(CommandLineTest, ADataFolderThatCannotBeMadeLeavesTheProgramWhereItStarted)
{
    // A file of that name makes creating the folder fail on any system, without relying on
    // permissions.
    touch("home/Kalvenor"); // a file where the folder belongs
    QDir::setCurrent(at("home"));
    const StartPlan plan = PlanStart({}, at("home"), at("home"));
    QString message;
    // True together with a message means that the start goes on and the user has something to be
    // told; in the test above the message stays empty.
    EXPECT_TRUE(EnterStartFolder(plan, message));
    EXPECT_TRUE(message.contains(at("home/Kalvenor"))) << message.toStdString();
    EXPECT_EQ(QDir::currentPath(), at("home"));
}

TEST_F(CommandLineTest, ExportAndCheckNameTheRegisterToReadAndTheFileToWrite)
{
    struct Case {
        const char* name;
        QStringList args;
        QString working;
        StartPlan::Action action;
        QString registerFile;
        QString exportFile; // empty for --check
    };
    // Unlike a plan to run, these plans spell out the folder's own Kalvenor.dat. The data folder's
    // register is planned although it does not exist, whereas a missing file named on the command
    // line is refused below. Relative names, the export file's too, count from the working folder:
    // "../plain/OUT.CSV" from "full" is "plain/OUT.CSV".
    const Case cases[] = {
        {"check, no register named: the one the window would open", {"--check"}, "full", StartPlan::Action::Check,
         "full/Kalvenor.dat", ""},
        {"check from the home folder: the data folder's", {"--check"}, "home", StartPlan::Action::Check,
         "home/Kalvenor/Kalvenor.dat", ""},
        {"check a folder", {"--check", "full"}, "", StartPlan::Action::Check, "full/Kalvenor.dat", ""},
        {"check a file", {"full/other.dat", "--check"}, "", StartPlan::Action::Check, "full/other.dat", ""},
        {"export to xlsx", {"--export", "out.xlsx"}, "full", StartPlan::Action::Export, "full/Kalvenor.dat",
         "full/out.xlsx"},
        {"export to CSV, capital letters", {"--export", "../plain/OUT.CSV", "other.dat"}, "full",
         StartPlan::Action::Export, "full/other.dat", "plain/OUT.CSV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartPlan plan = PlanStart(c.args, at(c.working), at("home"));
        ASSERT_EQ(plan.action, c.action) << plan.text.toStdString();
        EXPECT_EQ(plan.registerFile, at(c.registerFile));
        EXPECT_EQ(plan.exportFile, c.exportFile.isEmpty() ? QString() : at(c.exportFile));
        EXPECT_FALSE(plan.createFolder); // nothing is made for a register that is not there
    }

    // An ending that is unknown or absent is answered with one that is accepted, hence ".csv" for
    // "out.txt" and "out".
    const std::vector<Wrong> wrong = {
        {{"--export"}, "--export"},
        {{"--export", "out.txt"}, ".csv"},
        {{"--export", "out"}, ".csv"},
        {{"--check", "--export", "a.csv"}, "--check"},
        {{"--check", "missing.dat"}, "missing.dat"},
        {{"--check", "full", "plain"}, "2"},
    };
    expectRefused(wrong);
    EXPECT_TRUE(UsageText().contains("--export")); // in --help, both languages
    EXPECT_TRUE(UsageText().contains("--check"));
    EXPECT_TRUE(UsageText().contains(QString::fromUtf8("Изходни кодове")));
    EXPECT_TRUE(UsageText().contains("Exit codes"));
}

#ifdef KALVENOR_SERVER
TEST_F(CommandLineTest, TheServersOptionsNameTheirAddressAndWhatTheyWorkOn)
{
    const QString url = "postgresql://ivan@office/kalvenor?register=%D0%97";
    struct Case {
        const char* name;
        QStringList args;
        StartPlan::Action action;
        QString registerFile, folder; // relative to the tree; the folder: where the program works
        // Repeats the text of url, because a default initializer in a local struct cannot use the
        // function's local variables. The two must stay the same, or the rows without a server of
        // their own fail.
        QString server = "postgresql://ivan@office/kalvenor?register=%D0%97";
    };
    // An upload works in the folder of its register, also when the file itself is named:
    // "full/other.dat" gives "full". A download's target need not exist yet. Where the folder is
    // left empty, the plan stays in the working folder, here the tree.
    const Case cases[] = {
        {"init",
         {"--init-server", "postgresql:///kalvenor"},
         StartPlan::Action::InitServer,
         "",
         "",
         "postgresql:///kalvenor"},
        {"grant", {"--grant", url, "ivan", "write"}, StartPlan::Action::Grant, "", ""},
        {"upload a folder", {"--upload", "full", url}, StartPlan::Action::Upload, "full/Kalvenor.dat", "full"},
        {"upload a file", {"--upload", "full/other.dat", url}, StartPlan::Action::Upload, "full/other.dat", "full"},
        {"download into a new folder", {"--download", url, "plain/new"}, StartPlan::Action::Download, "", "plain/new"},
        {"check an address", {"--check", url}, StartPlan::Action::Check, "", ""},
        {"export an address", {"--export", "out.csv", url}, StartPlan::Action::Export, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartPlan plan = PlanStart(c.args, tmp.path(), at("home"));
        ASSERT_EQ(plan.action, c.action) << plan.text.toStdString();
        EXPECT_EQ(plan.server, c.server);
        EXPECT_EQ(plan.registerFile, c.registerFile.isEmpty() ? QString() : at(c.registerFile));
        EXPECT_EQ(plan.folder, at(c.folder));
    }
    const StartPlan grant = PlanStart({"--grant", url, "ivan", "read"}, tmp.path(), at("home"));
    EXPECT_EQ(grant.user, "ivan");
    EXPECT_EQ(grant.rights, "read");

    // Creating the tables needs no register in the address, as the first row above shows, but
    // granting, downloading and checking do, and their refusal names the missing "register=". A
    // folder where the address belongs, or an argument too many, is named itself.
    const std::vector<Wrong> wrong = {
        {{"--init-server"}, "--init-server"},
        {{"--grant", url, "ivan"}, "read|write|none"},
        {{"--grant", url, "ivan", "all"}, "all"},
        {{"--grant", "postgresql:///kalvenor", "ivan", "read"}, "register="},
        {{"--download", "postgresql:///kalvenor", "plain"}, "register="},
        {{"--check", "postgresql:///kalvenor"}, "register="},
        {{"--download", "full", "plain"}, "full"},
        {{"--upload", "missing", url}, "missing"},
        {{"--upload", "full", url, "--check"}, "--check"},
        {{"--init-server", url, "full"}, "full"},
    };
    expectRefused(wrong);
    // PGPASSWORD is no option but the environment variable from which PostgreSQL's client library
    // takes a password; the usage must mention it as well.
    for (const char* option : {"--upload", "--download", "--init-server", "--grant", "PGPASSWORD"})
        EXPECT_TRUE(UsageText().contains(option)) << option;
}
#endif
