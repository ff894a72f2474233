// The built program started as a user starts it: what it prints, its exit
// code, and the folder it goes on to work in (read from /proc while its
// window is up on the offscreen platform; on Windows, from where it takes the
// register's lock).
#include "TempTree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {
struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a machine without a display.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

Finished runToEnd(const QStringList& args, const QString& workingFolder)
{
    QProcess p;
    p.setProcessEnvironment(noDisplay());
    p.setWorkingDirectory(workingFolder);
    p.start(KALVENOR_PROGRAM, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << "the program did not exit";
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class ProgramTest : public ::testing::Test, protected TempTree {
protected:
    // Starts the window offscreen and returns the folder the program works
    // in once it has left the one it was started in (or after a minute).
    QString workingFolderOfWindow(const QStringList& args, const QString& startIn, const QString& home)
    {
        QProcess p;
        QProcessEnvironment env = noDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(startIn);
#ifdef Q_OS_WIN
        env.insert("USERPROFILE", QDir::toNativeSeparators(home));
        p.setProcessEnvironment(env);
        for (QDirIterator old(tmp.path(), {QStringLiteral("*.lock")}, QDir::Files, QDirIterator::Subdirectories);
             old.hasNext();)
            QFile::remove(old.next()); // left by a copy killed before
#endif
        p.start(KALVENOR_PROGRAM, args);
        EXPECT_TRUE(p.waitForStarted());
        QString cwd;
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired(); QThread::msleep(20)) {
            if (p.state() != QProcess::Running)
                break;
#ifdef Q_OS_WIN
            // Windows shows no other process's folder: the lock the program
            // takes beside the register it opened tells where it works.
            QDirIterator locks(tmp.path(), {QStringLiteral("*.lock")}, QDir::Files, QDirIterator::Subdirectories);
            if (locks.hasNext())
                cwd = QFileInfo(locks.next()).absolutePath();
#else
            cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(p.processId())).symLinkTarget();
#endif
            if (!cwd.isEmpty() && cwd != startIn)
                break;
        }
        EXPECT_EQ(p.state(), QProcess::Running) << "the program ended: " << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished();
        return cwd;
    }
};
} // namespace

TEST_F(ProgramTest, HelpAndVersionPrintWithoutADisplay)
{
    const Finished help = runToEnd({"--help"}, tmp.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QString::fromUtf8("Употреба: kalvenor [ПАПКА|ФАЙЛ]"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("Usage: kalvenor [FOLDER|FILE]"));
    EXPECT_EQ(help.err, "");

    const Finished version = runToEnd({"--version"}, tmp.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kalvenor " EXPECTED_VERSION "\n");
}

TEST_F(ProgramTest, AMissingPathIsNamedAndExitsWithCodeTwo)
{
    const Finished run = runToEnd({"no such register.dat"}, tmp.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.contains(QString::fromUtf8("няма такава папка или файл: no such register.dat")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("no such folder or file: no such register.dat"));
    // Nothing was created on the way.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoBeforeMakingAnyFolder)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the display is looked for on Linux only";
#endif
    // Started from the menu of a machine without a screen: the data folder
    // under home is not made, and the hint is the installed program's own.
    // A DISPLAY that is empty, or names a display nobody answers on, is no
    // screen either.
    struct Case {
        const char* what;
        const char* display; // null: not set
        const char* says;
    };
    const Case cases[] = {
        {"DISPLAY not set", nullptr, "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"DISPLAY empty", "", "DISPLAY and WAYLAND_DISPLAY are not set"},
        {"DISPLAY naming no display", ":9317", "the display \":9317\" in DISPLAY does not answer"},
    };
    put("home/.keep", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        QProcessEnvironment env = noDisplay();
        env.insert("HOME", at("home"));
        if (c.display)
            env.insert("DISPLAY", c.display);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(at("home"));
        p.start(KALVENOR_PROGRAM, {});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(err.contains("no display found")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8("няма екран"))) << err.toStdString();
        EXPECT_TRUE(err.contains("xvfb-run -a kalvenor\n")) << err.toStdString();
        EXPECT_FALSE(err.contains("make")) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(at("home/Kalvenor")));
        EXPECT_EQ(QDir(at("home")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList{".keep"});
    }
}

TEST_F(ProgramTest, AFolderOrAFileStartsTheWindowThere)
{
    put("home/.keep", "");
    put("registers/north/Kalvenor.dat", "a^1^^|^^^\r\n");
    put("registers/south/copy.dat", "b^2^^|^^^\r\n");
    EXPECT_EQ(workingFolderOfWindow({at("registers/north")}, at("home"), at("home")), at("registers/north"));
    EXPECT_EQ(workingFolderOfWindow({"../registers/south/copy.dat"}, at("home"), at("home")), at("registers/south"));
    // A folder named in Cyrillic reaches the program whole.
    put(QString::fromUtf8("регистри/изток/Kalvenor.dat"), "c^3^^|^^^\r\n");
    EXPECT_EQ(workingFolderOfWindow({at(QString::fromUtf8("регистри/изток"))}, at("home"), at("home")),
              at(QString::fromUtf8("регистри/изток")));
}

TEST_F(ProgramTest, StartedFromTheMenuItWorksInTheDataFolder)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows takes the home folder from the user's profile, which a test may not move; the start "
                    "folder's choice is checked without the program in CommandLineTest";
#endif
    put("home/.keep", "");
    EXPECT_EQ(workingFolderOfWindow({}, at("home"), at("home")), at("home/Kalvenor"));
    EXPECT_TRUE(QFileInfo(at("home/Kalvenor")).isDir());
}

// --check reads a register as the window does, and says so where a byte 0
// hides the rest of the file, as the window does, writing nothing beside it.
TEST_F(ProgramTest, CheckSaysWhereAByteZeroHidesTheRestOfTheFile)
{
    put("reg/Kalvenor.dat", QByteArray("ISDN^1^r1~1|^|^^^\r\nISDN^2^r1~1|^") + QByteArray(1, '\0') +
                                "|^^^\r\nISDN^3^r1~1|^|^^^\r\n");
    const QStringList before = QDir(at("reg")).entryList(QDir::Files | QDir::Hidden);
    const Finished check = runToEnd({"--check"}, at("reg"));
    EXPECT_TRUE(check.err.contains(QString::fromUtf8("на ред 2 има байт 0"))) << check.err.toStdString();
    EXPECT_EQ(QDir(at("reg")).entryList(QDir::Files | QDir::Hidden), before);
}

// --check and --export run without a display and leave the register's folder
// exactly as it was: no lock, no backup, no byte changed.
TEST_F(ProgramTest, CheckAndExportWorkWithoutADisplayAndWriteNothingOfTheRegister)
{
    const QByteArray dat = "ISDN^104^r12~5|^|^^^\r\n"
                           "ISDN^105^r12~05|^|^^^\r\n" // the same pair, written with its zero
                           "LL^0123^^|^^^\r\n"
                           "LL^7^r1~1|x2~2|^|^^^\r\n";
    put("reg/Kalvenor.dat", dat);
    put("clean/Kalvenor.dat", "ISDN^1^r1~1|^|^^^\r\n");
    const auto folder = [&] { return QDir(at("reg")).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = folder();

    const Finished check = runToEnd({"--check"}, at("reg"));
    EXPECT_EQ(check.exitCode, 1) << check.err.toStdString();
    EXPECT_EQ(check.out, QString::fromUtf8("Kalvenor.dat:1: ISDN 104: чифтът рег. 12-05 се използва и от друга връзка\n"
                                           "Kalvenor.dat:2: ISDN 105: чифтът рег. 12-05 се използва и от друга връзка\n"
                                           "Kalvenor.dat:3: LL 0123: празен път\n"
                                           "Kalvenor.dat:4: LL 7: път, който редакторът не може да покаже\n"));
    EXPECT_TRUE(check.err.contains(QString::fromUtf8("зает и от друга връзка – 2;")));
    const Finished clean = runToEnd({"--check", at("clean")}, tmp.path());
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, "");

    const Finished csv = runToEnd({"--export", "../out.csv"}, at("reg"));
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    QFile out(at("out.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray csvBytes = out.readAll();
    EXPECT_TRUE(csvBytes.contains("\r\nLL;0123;;;;;\r\n")) << csvBytes.toStdString();
    EXPECT_TRUE(csvBytes.contains("x2~2|")); // the hop the editor cannot show
#ifdef KALVENOR_XLSX
    const Finished xlsx = runToEnd({"--export", at("out.xlsx"), at("reg/Kalvenor.dat")}, tmp.path());
    EXPECT_EQ(xlsx.exitCode, 0) << xlsx.err.toStdString();
    QFile book(at("out.xlsx"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.read(4) == QByteArray("PK\x03\x04", 4));
#endif
    EXPECT_EQ(folder(), before);
    QFile reg(at("reg/Kalvenor.dat"));
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    EXPECT_EQ(reg.readAll(), dat);
}

TEST_F(ProgramTest, ExportAndCheckSayWhatCouldNotBeReadOrWritten)
{
    put("reg/Kalvenor.dat", "ISDN^1^r1~1|^|^^^\r\n");
    put("empty/.keep", "");
    const Finished noRegister = runToEnd({"--check", at("empty")}, tmp.path());
    EXPECT_EQ(noRegister.exitCode, 3);
    EXPECT_EQ(noRegister.err,
              QString::fromUtf8("kalvenor: Файлът „%1“ не може да бъде отворен. Файлът не съществува.\n")
                  .arg(at("empty/Kalvenor.dat")));

    // A folder where the export file should be, one that is not there, and
    // the register itself. Each is told in Bulgarian, naming the file.
    QDir().mkpath(at("taken.csv"));
    const Finished blocked = runToEnd({"--export", at("taken.csv"), at("reg")}, tmp.path());
    EXPECT_EQ(blocked.exitCode, 4);
    EXPECT_EQ(blocked.err, QString::fromUtf8("kalvenor: Файлът „%1“ не може да бъде създаден. На мястото на файла има "
                                             "папка със същото име.\n")
                               .arg(at("taken.csv")));
    const Finished noFolder = runToEnd({"--export", at("nonexistent/x.xlsx"), at("reg")}, tmp.path());
    EXPECT_EQ(noFolder.exitCode, 4);
    EXPECT_EQ(noFolder.err,
              QString::fromUtf8("kalvenor: Файлът „%1“ не може да бъде създаден. Папката „%2“ не съществува.\n")
                  .arg(at("nonexistent/x.xlsx"), QDir::toNativeSeparators(at("nonexistent"))));
    // The register given as the file to write.
    QFile::rename(at("reg/Kalvenor.dat"), at("reg/Kalvenor.csv"));
    const Finished over = runToEnd({"--export", "Kalvenor.csv", "Kalvenor.csv"}, at("reg"));
    EXPECT_EQ(over.exitCode, 4);
    EXPECT_TRUE(over.err.contains(QString::fromUtf8("файл на регистъра"))) << over.err.toStdString();
}
