#include "register/RegisterLock.h"

#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QThread>
#include <QSysInfo>

#ifdef Q_OS_WIN
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#endif
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

RegisterLock::RegisterLock(const QString& registerPath, Kind kind)
    : kind_(kind), firstPath_(registerPath + (kind == Open ? QStringLiteral(".lock") : QStringLiteral(".saving"))),
      lockPath_(firstPath_), lock_(std::make_unique<QLockFile>(lockPath_))
{
    // A register stays open for days: only an open lock whose program is
    // gone is stale, never an old one. A save takes seconds; a save lock two
    // minutes old was left by a copy that stopped on another computer.
    lock_->setStaleLockTime(kind == Open ? 0 : 120 * 1000);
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

namespace {
// Copies beyond this many on one register are not named.
constexpr int MaxOpenCopies = 32;
} // namespace

std::optional<LockHolder> RegisterLock::take(int waitMs)
{
    if (lock_->isLocked())
        return std::nullopt;
    others_.clear();
    if (kind_ == Open)
        return takeOpenSlot();
    // Saves are short: look again every few milliseconds rather than with
    // the lock file's own growing pauses.
    QDeadlineTimer deadline(waitMs);
    bool taken = lock_->tryLock(0);
    while (!taken && lock_->error() == QLockFile::LockFailedError && !deadline.hasExpired()) {
        QThread::msleep(5);
        taken = lock_->tryLock(0);
    }
    if (taken) {
        writeWho();
        return std::nullopt;
    }
    if (lock_->error() != QLockFile::LockFailedError)
        return std::nullopt; // a folder we cannot write to: nobody to name, and nothing blocked
    others_.push_back(readHolder(*lock_, lockPath_));
    return others_.front();
}

std::optional<LockHolder> RegisterLock::takeOpenSlot()
{
    // The first copy holds "<register>.lock", the next ones ".lock.2",
    // ".lock.3"...: each copy takes the first free (or stale) one and names
    // the holders of all the others, so a third copy is told of the second too.
    bool mine = false;
    for (int slot = 1; slot <= MaxOpenCopies; ++slot) {
        const QString path = slot == 1 ? firstPath_ : firstPath_ + QLatin1Char('.') + QString::number(slot);
        if (mine && !QFileInfo::exists(path))
            continue;
        auto probe = std::make_unique<QLockFile>(path);
        probe->setStaleLockTime(0);
        if (probe->tryLock(0)) {
            if (mine) {
                probe->unlock(); // a stale one: gone now
                continue;
            }
            mine = true;
            lock_ = std::move(probe);
            lockPath_ = path;
            writeWho();
            continue;
        }
        if (probe->error() != QLockFile::LockFailedError) {
            if (slot == 1)
                return std::nullopt; // a folder we cannot write to: nobody to name, and nothing blocked
            continue;
        }
        others_.push_back(readHolder(*probe, path));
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

bool RegisterLock::held() const { return lock_->isLocked(); }

void RegisterLock::release()
{
    if (!lock_->isLocked())
        return;
    QFile::remove(whoPath());
    lock_->unlock();
}

LockHolder RegisterLock::readHolder(const QLockFile& lock, const QString& lockPath)
{
    LockHolder h;
    qint64 pid = 0;
    QString app;
    lock.getLockInfo(&pid, &h.computer, &app);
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
