#include "register/files/RegisterLock.h"

#include "register/files/Files.h"
#include "register/files/Fingerprint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {
// Copies beyond this many on one register are not named.
constexpr int MaxOpenCopies = 32;
// A save takes seconds; a save lock two minutes old was left by a copy that
// stopped on another computer. A register stays open for days: only an open
// lock whose program is gone is stale, never an old one.
constexpr qint64 StaleSaveLockMs = 120 * 1000;
// A copy writes who it is right after making the lock file; one seen naming
// nobody for this long by this copy's own clock was left by a copy that
// stopped in between (the file's time alone may come from another clock).
constexpr qint64 NamelessSeenMs = 1000;
// How long an open lock's place is tried again when making it failed for no
// reason the folder explains (a network folder refusing two copies at once).
constexpr int OpenSlotRetryMs = 1000;

#ifdef Q_OS_UNIX
LockFileCalls::Handle createLockFile(const QString& path, int& error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return LockFileCalls::NoHandle;
    }
    // An older copy clearing a lock it takes for stale first locks the file
    // itself: held here, it cannot while this copy runs (where the file
    // system locks at all).
    ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

int writeLockFile(LockFileCalls::Handle handle, const QByteArray& bytes)
{
    const int fd = static_cast<int>(handle);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    // On a disk of this computer's own the lock needs no flush: every copy
    // that reads it reads what this kernel holds, and a lock that a power
    // cut leaves is stale whatever reached the disk (it names a boot that
    // is over, or nobody, and the nameless rule takes it). A network folder
    // may keep the bytes here until they are flushed, and the other
    // computers would see a lock naming nobody meanwhile.
    if (!EveryWriteSeenHere(fd))
        ::fsync(fd); // a file system that cannot sync still has the bytes
    return 0;
}

void closeLockFile(LockFileCalls::Handle handle) { ::close(static_cast<int>(handle)); }

bool folderWritable(const QString& folder) { return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0; }

bool isThereError(int code) { return code == EEXIST; }
#else
LockFileCalls::Handle createLockFile(const QString& path, int& error)
{
    // Others may read who holds it, but nobody removes it while it is open.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return LockFileCalls::NoHandle;
    }
    return reinterpret_cast<LockFileCalls::Handle>(h);
}

int writeLockFile(LockFileCalls::Handle handle, const QByteArray& bytes)
{
    const HANDLE h = reinterpret_cast<HANDLE>(handle);
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(h, bytes.constData() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr))
            return static_cast<int>(GetLastError());
        if (n == 0)
            return ERROR_DISK_FULL;
        done += n;
    }
    FlushFileBuffers(h);
    return 0;
}

void closeLockFile(LockFileCalls::Handle handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool folderWritable(const QString& folder)
{
    // Windows tells a folder's rights only when asked to look at its permissions.
    ++qt_ntfs_permission_lookup;
    const QFileInfo info(folder);
    const bool writable = info.isDir() && info.isWritable();
    --qt_ntfs_permission_lookup;
    return writable;
}

bool isThereError(int code)
{
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS || code == ERROR_SHARING_VIOLATION;
}
#endif

// The name a process runs under, as a lock file records it; empty where it
// cannot be told.
QString processName(qint64 pid)
{
#ifdef Q_OS_LINUX
    QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    exe.remove(QStringLiteral(" (deleted)"));
    return QFileInfo(exe).fileName();
#else
    if (pid == QCoreApplication::applicationPid() && QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return {};
#endif
}

// What a lock file says about who made it.
struct LockFileContent {
    bool namesSomeone = false; // false: empty, or not a lock file's lines
    qint64 pid = 0;
    QString program;
    QString computer;
    QByteArray machineId, bootId;
    QByteArray bytes; // as read
};

QByteArray contentOfThisCopy()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QByteArray::number(pid) + '\n' + processName(pid).toUtf8() + '\n' +
           RegisterLock::currentComputer().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

LockFileContent parse(const QByteArray& bytes)
{
    LockFileContent c;
    c.bytes = bytes;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 3)
        return c;
    bool number = false;
    c.pid = lines[0].toLongLong(&number);
    if (!number || c.pid <= 0)
        return c;
    c.program = QString::fromUtf8(lines[1]);
    c.computer = QString::fromUtf8(lines[2]);
    if (lines.size() > 3)
        c.machineId = lines[3];
    if (lines.size() > 4)
        c.bootId = lines[4];
    c.namesSomeone = true;
    return c;
}

// Null when there is no such file (or it cannot be read).
std::optional<LockFileContent> readLockFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(f.read(4096));
}

bool processRunning(qint64 pid, const QString& program)
{
#ifdef Q_OS_UNIX
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    // The number may have been given to another program since.
    const QString now = processName(pid);
    return now.isEmpty() || program.isEmpty() || now == QFileInfo(program).fileName();
#else
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return GetLastError() != ERROR_INVALID_PARAMETER; // refused: it runs, as someone else's
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
#endif
}

// Made by a copy on this computer that no longer runs (or ran before the
// computer was last started).
bool madeByAGoneCopy(const LockFileContent& c)
{
    if (c.computer != RegisterLock::currentComputer() ||
        (!c.machineId.isEmpty() && c.machineId != QSysInfo::machineUniqueId()))
        return false;
    return (!c.bootId.isEmpty() && c.bootId != QSysInfo::bootUniqueId()) || !processRunning(c.pid, c.program);
}

// Clears a stale lock file, unless it changed since it was judged or a
// copy on this computer still holds it.
void removeStaleLockFile(const QString& path, const LockFileContent& judged)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return; // gone already
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n >= 0 && QByteArray(buffer, n) == judged.bytes)
        ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
#else
    // The holder keeps it open, which stops its removal.
    if (const auto now = readLockFile(path); now && now->bytes == judged.bytes)
        QFile::remove(path);
#endif
}
} // namespace

LockFileCalls& LockCalls()
{
    static LockFileCalls calls{createLockFile, writeLockFile, closeLockFile, folderWritable};
    return calls;
}

RegisterLock::RegisterLock(const QString& registerPath, Kind kind)
    : kind_(kind), firstPath_(registerPath + (kind == Open ? QStringLiteral(".lock") : QStringLiteral(".saving"))),
      lockPath_(firstPath_)
{
}

RegisterLock::~RegisterLock() { release(); }

QString RegisterLock::currentUser()
{
    // Windows names the user in USERNAME; USER, where set there, is a Unix habit.
#ifdef Q_OS_WIN
    const char* const variables[] = {"USERNAME", "USER", "LOGNAME"};
#else
    const char* const variables[] = {"USER", "USERNAME", "LOGNAME"};
#endif
    QString user;
    for (const char* name : variables)
        if (user.isEmpty())
            user = qEnvironmentVariable(name);
#ifdef Q_OS_UNIX
    if (user.isEmpty())
        if (const passwd* pw = getpwuid(geteuid()))
            user = QString::fromLocal8Bit(pw->pw_name);
#endif
    return user;
}

QString RegisterLock::currentComputer()
{
#ifdef Q_OS_WIN
    // The name the lock file itself records on Windows.
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    if (!name.isEmpty())
        return name;
#endif
    return QSysInfo::machineHostName();
}

RegisterLock::Attempt RegisterLock::makeLockFile(const QString& path)
{
    LockFileCalls& calls = LockCalls();
    // A stale lock cleared, the place is tried once more straight away.
    for (int round = 0;; ++round) {
        int error = 0;
        const LockFileCalls::Handle h = calls.create(path, error);
        if (h != LockFileCalls::NoHandle) {
            error = calls.write(h, contentOfThisCopy());
            if (error == 0) {
                handle_ = h;
                lockPath_ = path;
                return {Made::Taken, {}};
            }
            calls.close(h);
            QFile::remove(path);
        } else if (isThereError(error)) {
            const std::optional<LockFileContent> there = readLockFile(path);
            if (!there) {
                if (round < 2)
                    continue; // gone meanwhile
                return {Made::Held, LockHolder{{}, {}, QDateTime::currentDateTime(), {}, path}};
            }
            const QDateTime made = QFileInfo(path).lastModified();
            const QDateTime now = QDateTime::currentDateTime();
            bool stale;
            if (!there->namesSomeone) {
                if (!namelessSeen_)
                    namelessSeen_ = now;
                const qint64 seen = namelessSeen_->msecsTo(now);
                const bool madeLongAgo = made.secsTo(now) >= NamelessLockSeconds;
                // An open lock only informs: its file's time is enough.
                stale = kind_ == Open ? madeLongAgo
                                      : seen >= NamelessSeenMs && (madeLongAgo || seen >= NamelessLockSeconds * 1000);
            } else {
                namelessSeen_.reset();
                stale = madeByAGoneCopy(*there) || (kind_ == Save && std::abs(made.msecsTo(now)) > StaleSaveLockMs);
            }
            if (stale && round < 2) {
                removeStaleLockFile(path, *there);
                continue;
            }
            if (!there->namesSomeone) // a copy just making it, or one that stopped: nobody to name
                return {Made::Held, LockHolder{{}, {}, made, {}, path}};
            return {Made::Held, readHolder(path)};
        } else if (!calls.folderWritable(QFileInfo(path).absolutePath())) {
            return {Made::FolderUnwritable, {}};
        }
        LockHolder failed;
        failed.since = QDateTime::currentDateTime();
        failed.failure = FileErrorReason(error);
        failed.lockFile = path;
        return {Made::Failed, failed};
    }
}

RegisterLock::Attempt RegisterLock::makeWithin(const QString& path, int waitMs, bool waitForHolder)
{
    // Saves are short: look again every few milliseconds.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        Attempt a = makeLockFile(path);
        if (a.made == Made::Taken || a.made == Made::FolderUnwritable || (a.made == Made::Held && !waitForHolder) ||
            deadline.hasExpired())
            return a;
        QThread::msleep(5);
    }
}

std::optional<LockHolder> RegisterLock::take(int waitMs)
{
    if (held())
        return std::nullopt;
    others_.clear();
    namelessSeen_.reset();
    if (kind_ == Open)
        return takeOpenSlot();
    const Attempt a = makeWithin(firstPath_, waitMs, true);
    switch (a.made) {
    case Made::Taken:
        writeWho();
        return std::nullopt;
    case Made::FolderUnwritable:
        return std::nullopt; // nobody's turn is there to wait for
    case Made::Held:
        others_.push_back(a.holder);
        return a.holder;
    case Made::Failed:
        break;
    }
    return a.holder;
}

std::optional<LockHolder> RegisterLock::takeOpenSlot()
{
    // The first copy holds "<register>.lock", the next ones ".lock.2",
    // ".lock.3"...: each copy takes the first free (or stale) one and names
    // the holders of all the others, so a third copy is told of the second too.
    bool mine = false, mayMake = true;
    for (int slot = 1; slot <= MaxOpenCopies; ++slot) {
        const QString path = slot == 1 ? firstPath_ : firstPath_ + QLatin1Char('.') + QString::number(slot);
        if (mine || !mayMake) {
            // Only the others are looked at now; stale ones are cleared on the way.
            if (!QFileInfo::exists(path))
                continue;
            const std::optional<LockFileContent> there = readLockFile(path);
            if (!there || !there->namesSomeone)
                continue;
            if (madeByAGoneCopy(*there)) {
                removeStaleLockFile(path, *there);
                continue;
            }
            others_.push_back(readHolder(path));
            continue;
        }
        namelessSeen_.reset();
        const Attempt a = makeWithin(path, OpenSlotRetryMs, false);
        switch (a.made) {
        case Made::Taken:
            mine = true;
            writeWho();
            break;
        case Made::Held:
            if (!a.holder.user.isEmpty() || !a.holder.computer.isEmpty())
                others_.push_back(a.holder);
            break;
        case Made::FolderUnwritable:
            mayMake = false; // those who could write here are still named
            break;
        case Made::Failed:
            break; // the next place may be made
        }
    }
    if (others_.empty())
        return std::nullopt;
    return others_.front();
}

void RegisterLock::writeWho() const
{
    // Who and since when, for the next copy to tell its user; a failure
    // here costs only that message.
    QFile who(whoPath());
    if (who.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString text = currentUser() + QLatin1Char('\n') + currentComputer() + QLatin1Char('\n') +
                             QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\n');
        who.write(text.toUtf8());
    }
}

void RegisterLock::release()
{
    if (!held())
        return;
    QFile::remove(whoPath());
#ifdef Q_OS_WIN
    // Nobody may remove it while it is open, this copy included; and another
    // copy reading who holds it keeps it for a moment, in which removing it
    // fails. Left behind, it would name a copy that still runs, and every
    // save would wait for it until it is old enough to be taken over.
    LockCalls().close(handle_);
    QDeadlineTimer deadline(2000);
    while (!QFile::remove(lockPath_) && QFileInfo::exists(lockPath_) && !deadline.hasExpired())
        QThread::msleep(1);
#else
    // Removed while still open and locked, so that nobody clears it as stale in between.
    QFile::remove(lockPath_);
    LockCalls().close(handle_);
#endif
    handle_ = LockFileCalls::NoHandle;
}

LockHolder RegisterLock::readHolder(const QString& lockPath) const
{
    LockHolder h;
    h.lockFile = lockPath;
    if (const std::optional<LockFileContent> there = readLockFile(lockPath))
        h.computer = there->computer;
    h.since = QFileInfo(lockPath).lastModified();
    // The name file is written just after the lock; without it (a copy that
    // crashed in between, or a lock made by other means) the lock's owner stands in.
    QFile who(whoPathOf(lockPath));
    if (who.open(QIODevice::ReadOnly) && QFileInfo(who).lastModified() >= h.since.addSecs(-1)) {
        const QStringList lines = QString::fromUtf8(who.readAll()).split(QLatin1Char('\n'));
        if (lines.size() >= 3 && lines[1] == h.computer) {
            h.user = lines[0];
            const QDateTime t = QDateTime::fromString(lines[2], Qt::ISODate);
            if (t.isValid())
                h.since = t;
        }
    }
    if (h.user.isEmpty()) {
#ifdef Q_OS_WIN
        // Windows tells a file's owner only when asked to look at its permissions.
        ++qt_ntfs_permission_lookup;
        h.user = QFileInfo(lockPath).owner();
        --qt_ntfs_permission_lookup;
#else
        h.user = QFileInfo(lockPath).owner();
#endif
    }
    return h;
}

QString CurrentUser() { return RegisterLock::currentUser(); }

QString CurrentComputer() { return RegisterLock::currentComputer(); }
