#include "register/FileWatcher.h"
#include "register/Files.h"
#include "register/Fingerprint.h"
#include "register/RegisterLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/time.h>

namespace {
// The user's name as the system hands it to programs.
const char* const UserVariable =
#ifdef Q_OS_WIN
    "USERNAME";
#else
    "USER";
#endif
QString userName() { return qEnvironmentVariable(UserVariable); }
void setUserName(const QString& name)
{
#ifdef Q_OS_WIN
    _wputenv_s(L"USERNAME", reinterpret_cast<const wchar_t*>(name.utf16()));
#else
    qputenv(UserVariable, name.toUtf8());
#endif
}

class DiskTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Kalvenor.dat"));
    void put(std::string_view bytes) const { WriteBytesFile(file, bytes); }
    // Moves the file's modification time by whole seconds, as a copy from elsewhere would.
    void shiftTime(int seconds) const
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QDateTime t = f.fileTime(QFileDevice::FileModificationTime);
        ASSERT_TRUE(f.setFileTime(t.addSecs(seconds), QFileDevice::FileModificationTime));
    }
};
} // namespace

TEST_F(DiskTest, ChangedOnDiskSeesWhatAnotherProgramDid)
{
    const std::string bytes = "a\r\nb\r\n";
    put(bytes);
    const FileFingerprint known = FingerprintOf(file, bytes);
    EXPECT_EQ(known, ReadFingerprint(file));
    EXPECT_FALSE(ChangedOnDisk(file, known));

    shiftTime(5); // touched, same bytes: no change
    EXPECT_FALSE(ChangedOnDisk(file, known));

    put("a\r\nc\r\n"); // same size, other bytes
    shiftTime(10);
    EXPECT_TRUE(ChangedOnDisk(file, known));

    put("a\r\n"); // other size
    EXPECT_TRUE(ChangedOnDisk(file, known));

    QFile::remove(file);
    EXPECT_TRUE(ChangedOnDisk(file, known));
    EXPECT_FALSE(ChangedOnDisk(file, ReadFingerprint(file))); // missing, and known to be missing
}

TEST_F(DiskTest, LockNamesTheOtherHolderAndNeverBlocks)
{
    put("a\r\n");
    const QString oldUser = userName();
    setUserName(QStringLiteral("Иванов"));
    RegisterLock first(file);
    EXPECT_FALSE(first.take().has_value());
    EXPECT_TRUE(first.held());

    // A second copy (another lock object on the same file) is told who, and
    // holds a lock of its own, for a third copy to be told of it.
    RegisterLock second(file);
    const auto holder = second.take();
    ASSERT_TRUE(holder.has_value());
    setUserName(oldUser);
    EXPECT_EQ(holder->user, QStringLiteral("Иванов"));
    EXPECT_EQ(holder->computer, RegisterLock::currentComputer());
    EXPECT_LE(std::abs(holder->since.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_TRUE(second.held());
    EXPECT_EQ(second.lockPath(), file + QStringLiteral(".lock.2"));
    // Saving goes on regardless.
    EXPECT_NO_THROW(WriteBytesFile(file, "b\r\n"));

    first.release();
    EXPECT_FALSE(QFile::exists(first.lockPath()));
    EXPECT_FALSE(QFile::exists(first.whoPath()));
    EXPECT_FALSE(second.take().has_value());
    EXPECT_TRUE(second.held());
}

TEST_F(DiskTest, LockHeldByPlainLockFileStillNamesTheComputer)
{
    QLockFile other(file + QStringLiteral(".lock"));
    ASSERT_TRUE(other.tryLock(0));
    RegisterLock mine(file);
    const auto holder = mine.take();
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->computer, RegisterLock::currentComputer());
    EXPECT_FALSE(holder->user.isEmpty()); // the lock file's owner stands in
}

TEST_F(DiskTest, StaleLockFromAGoneProgramIsTakenOverSilently)
{
    // A process number nobody uses now, on this computer.
    qint64 pid = 4000000;
    while (QDir(QStringLiteral("/proc/%1").arg(pid)).exists())
        --pid;
    QFile lock(file + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QStringLiteral("%1\n%2\n%3\n")
                   .arg(pid)
                   .arg(QCoreApplication::applicationName(), RegisterLock::currentComputer())
                   .toUtf8());
    lock.close();
    RegisterLock mine(file);
    EXPECT_FALSE(mine.take().has_value());
    EXPECT_TRUE(mine.held());
    qint64 holderPid = 0;
    QString host, app;
    QLockFile reader(file + QStringLiteral(".lock"));
    ASSERT_TRUE(reader.getLockInfo(&holderPid, &host, &app));
    EXPECT_EQ(holderPid, QCoreApplication::applicationPid());
}

namespace {
// Runs the event loop until n files were told or a second passes.
bool waitFor(const QStringList& told, qsizetype n)
{
    QElapsedTimer t;
    t.start();
    while (told.size() < n && t.elapsed() < 1000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return told.size() >= n;
}
} // namespace

TEST_F(DiskTest, WatcherTellsOutsideChangesAndIgnoresOurOwnSaves)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    put("a\r\n");
    FileWatcher watcher;
    watcher.watch(file, ReadFingerprint(file));
    QStringList told;
    QObject::connect(&watcher, &FileWatcher::changedOutside, [&](const QString& path) { told << path; });

    // Our own save, through the same atomic replace, with the new fingerprint told first.
    const std::string ours = "a\r\nb\r\n";
    WriteBytesFile(file, ours);
    watcher.setKnown(file, FingerprintOf(file, ours));
    EXPECT_FALSE(waitFor(told, 1));

    // Another program replaces the file atomically: told once, and the watch survives it.
    WriteBytesFile(file, "x\r\n");
    ASSERT_TRUE(waitFor(told, 1));
    EXPECT_EQ(told, QStringList{QFileInfo(file).absoluteFilePath()});
    EXPECT_FALSE(waitFor(told, 2));

    WriteBytesFile(file, "y\r\n");
    EXPECT_TRUE(waitFor(told, 2));
}
