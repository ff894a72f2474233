#include "../FileBytes.h"

#include "register/files/FileWatcher.h"
#include "register/files/Files.h"
#include "register/files/Fingerprint.h"
#include "register/files/RegisterLock.h"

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

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/time.h>
#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#endif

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

#ifdef Q_OS_LINUX
// A write of the same size that leaves the file's time as it was, to the
// nanosecond: within the clock's tick right after our own save, or by
// putting the time back afterwards. Neither size nor time tells it; which
// file the name leads to, or the system's notice of the write, does.
TEST_F(DiskTest, ASameSizeWriteThatKeepsTheFileTimeIsSeen)
{
    struct Case {
        const char* what;
        bool oldFile; // its time lies far back, and it was read rather than saved by us
        bool inPlace; // written into the same file, else another file renamed over it
        std::string bytes;
        bool changed;
    };
    const Case cases[] = {
        {"in place, just after our save", false, true, "a\r\nc\r\n", true},
        {"in place, an old file read", true, true, "a\r\nc\r\n", true},
        {"another file in its place, just after our save", false, false, "a\r\nc\r\n", true},
        {"another file in its place, an old file read", true, false, "a\r\nc\r\n", true},
        {"the same bytes again in place", false, true, "a\r\nb\r\n", false},
        {"the same bytes again in another file", true, false, "a\r\nb\r\n", false},
    };
    const QByteArray name = QFile::encodeName(file), other = name + ".new";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileFingerprint known = WriteBytesFile(file, "a\r\nb\r\n");
        if (c.oldFile) {
            shiftTime(-60);
            known = ReadFingerprint(file);
        }
        EXPECT_FALSE(ChangedOnDisk(file, known)) << "nothing written yet";
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);

        ASSERT_TRUE(PutFile(c.inPlace ? file : QFile::decodeName(other), c.bytes));
        if (!c.inPlace) {
            ASSERT_EQ(std::rename(other.constData(), name.constData()), 0);
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);

        EXPECT_EQ(ChangedOnDisk(file, known), c.changed);
    }
}
#endif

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
// Makes the lock's system calls fail as a test says, and puts back what it found.
class FailingLockCalls {
public:
    // failWith(path, try number from 1): the error code the create fails
    // with, or 0 to make the file.
    explicit FailingLockCalls(std::function<int(const QString&, int)> failWith, bool folderWritable = true)
        : saved_(LockCalls())
    {
        LockCalls().create = [this, failWith](const QString& path, int& error) {
            if (const int code = failWith(path, ++tries)) {
                error = code;
                return LockFileCalls::NoHandle;
            }
            return saved_.create(path, error);
        };
        LockCalls().folderWritable = [folderWritable](const QString&) { return folderWritable; };
    }
    ~FailingLockCalls() { LockCalls() = saved_; }
    int tries = 0;

private:
    LockFileCalls saved_;
};
} // namespace

// Making the save lock's file fails: only a folder this user may not write
// to goes on without the turn; any other failure is a turn not had, tried
// again within the wait, then told with the system's reason.
TEST_F(DiskTest, ALockFileThatCannotBeMadeIsATurnNotHad)
{
    put("a\r\n");
    struct Row {
        const char* what;
        int code;
        bool folderWritable;
        bool nothingBlocks; // the save may go on (it fails itself if it must)
    };
    const Row rows[] = {
        {"refused on a network folder", EPERM, true, false},
        {"no access, yet the folder is writable", EACCES, true, false},
        {"an input/output error", EIO, true, false},
        {"no space", ENOSPC, true, false},
        {"a folder that cannot be written", EACCES, false, true},
        {"a read-only disk", EROFS, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FailingLockCalls failing([&](const QString&, int) { return row.code; }, row.folderWritable);
        RegisterLock lock(file, RegisterLock::Save);
        const auto holder = lock.take(50);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(QFile::exists(lock.lockPath()));
        if (row.nothingBlocks) {
            EXPECT_FALSE(holder.has_value());
            continue;
        }
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->failure, FileErrorReason(row.code));
        EXPECT_EQ(holder->lockFile, file + QStringLiteral(".saving"));
        EXPECT_GT(failing.tries, 1) << "tried again within the wait";
    }

    // Made, but who holds it cannot be written in it (a disk just full): no
    // lock file naming nobody is left behind to stop the next save.
    {
        FailingLockCalls none([](const QString&, int) { return 0; });
        LockCalls().write = [](LockFileCalls::Handle, const QByteArray&) { return ENOSPC; };
        RegisterLock lock(file, RegisterLock::Save);
        const auto holder = lock.take(50);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->failure, FileErrorReason(ENOSPC));
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(QFile::exists(lock.lockPath()));
    }

    // Refused once (two computers making it at once), then made: the turn is had.
    FailingLockCalls once([](const QString&, int n) { return n == 1 ? EPERM : 0; });
    RegisterLock lock(file, RegisterLock::Save);
    EXPECT_FALSE(lock.take(1000).has_value());
    EXPECT_TRUE(lock.held());
}

// The open lock refused once while another copy makes it: that copy is
// named, and this one takes the next place.
TEST_F(DiskTest, AnOpenLockRefusedWhileAnotherCopyMakesItNamesThatCopy)
{
    put("a\r\n");
    RegisterLock first(file);
    std::optional<LockHolder> firstHolder;
    FailingLockCalls failing([&](const QString& path, int n) {
        if (n == 1 && path == file + QStringLiteral(".lock")) {
            firstHolder = first.take(); // the other copy, at the same instant
            return EPERM;
        }
        return 0;
    });
    RegisterLock second(file);
    const auto holder = second.take();
    EXPECT_FALSE(firstHolder.has_value());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->computer, RegisterLock::currentComputer());
    EXPECT_EQ(second.lockPath(), file + QStringLiteral(".lock.2"));
    EXPECT_TRUE(second.held());
}

// A lock file that names nobody (a copy stopped between making it and
// writing in it) keeps no turn once it is a few seconds old, on any
// computer; a fresh one is a copy just starting its save, and nobody is
// named for it.
TEST_F(DiskTest, ALockFileNamingNobodyIsTakenOverOnceOld)
{
    put("a\r\n");
    const QString saving = file + QStringLiteral(".saving");
    const auto makeEmpty = [&](int secondsAgo) {
        QFile f(saving);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    makeEmpty(0);
    {
        RegisterLock lock(file, RegisterLock::Save);
        const auto holder = lock.take(50);
        ASSERT_TRUE(holder.has_value());
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(holder->user, QString());
        EXPECT_EQ(holder->computer, QString());
        EXPECT_EQ(holder->failure, QString());
    }
    QFile::remove(saving);
    makeEmpty(RegisterLock::NamelessLockSeconds + 10);
    RegisterLock lock(file, RegisterLock::Save);
    EXPECT_FALSE(lock.take(5000).has_value());
    EXPECT_TRUE(lock.held());
    QLockFile reader(saving);
    qint64 pid = 0;
    QString host, app;
    ASSERT_TRUE(reader.getLockInfo(&pid, &host, &app));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());

    // An open lock naming nobody is passed over, named to nobody.
    const QString open = file + QStringLiteral(".lock");
    QFile f(open);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    RegisterLock opening(file);
    EXPECT_FALSE(opening.take().has_value());
    EXPECT_TRUE(opening.held());
}

// A save lock left by a power cut (a lock is not flushed on a disk of the
// computer's own, so it may also come back naming nobody, as above): it
// names a copy of this computer from before the restart, whose process
// number a running program of the same name has now (this test's own). It
// keeps no turn.
TEST_F(DiskTest, ASaveLockFromBeforeARestartIsTakenOver)
{
    put("a\r\n");
    QFile lock(file + QStringLiteral(".saving"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
               RegisterLock::currentComputer().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
               "an-earlier-boot\n");
    lock.close();
    RegisterLock mine(file, RegisterLock::Save);
    EXPECT_FALSE(mine.take().has_value());
    EXPECT_TRUE(mine.held());
}

// Older copies of the program run beside this one: they read its lock as
// held by a running program, and it reads theirs so.
TEST_F(DiskTest, OlderCopiesAndThisOneSeeEachOthersSaveLocks)
{
    put("a\r\n");
    const QString saving = file + QStringLiteral(".saving");
    {
        RegisterLock mine(file, RegisterLock::Save);
        ASSERT_FALSE(mine.take().has_value());
        QLockFile older(saving);
        older.setStaleLockTime(120 * 1000);
        EXPECT_FALSE(older.tryLock(0));
        EXPECT_EQ(older.error(), QLockFile::LockFailedError);
        qint64 pid = 0;
        QString host, app;
        ASSERT_TRUE(older.getLockInfo(&pid, &host, &app));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        EXPECT_EQ(host, RegisterLock::currentComputer());
    }
    EXPECT_FALSE(QFile::exists(saving));
    QLockFile older(saving);
    ASSERT_TRUE(older.tryLock(0));
    RegisterLock mine(file, RegisterLock::Save);
    const auto holder = mine.take(50);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->computer, RegisterLock::currentComputer());
    EXPECT_FALSE(mine.held());
    older.unlock();
    EXPECT_FALSE(mine.take(50).has_value());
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
