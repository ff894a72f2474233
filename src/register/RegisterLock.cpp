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
    : lockPath_(registerPath + (kind == Open ? QStringLiteral(".lock") : QStringLiteral(".saving"))),
      lock_(std::make_unique<QLockFile>(lockPath_))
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

std::optional<LockHolder> RegisterLock::take(int waitMs)
{
    if (lock_->isLocked())
        return std::nullopt;
    // Saves are short: look again every few milliseconds rather than with
    // the lock file's own growing pauses.
    QDeadlineTimer deadline(waitMs);
    bool taken = lock_->tryLock(0);
    while (!taken && lock_->error() == QLockFile::LockFailedError && !deadline.hasExpired()) {
        QThread::msleep(5);
        taken = lock_->tryLock(0);
    }
    if (taken) {
        // Who and since when, for the next copy to tell its user; a failure
        // here costs only that message.
        QFile who(whoPath());
        if (who.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString text = currentUser() + QLatin1Char('\n') + currentComputer() + QLatin1Char('\n') +
                                 QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\n');
            who.write(text.toUtf8());
        }
        return std::nullopt;
    }
    if (lock_->error() != QLockFile::LockFailedError)
        return std::nullopt; // a folder we cannot write to: nobody to name, and nothing blocked
    return readHolder();
}

bool RegisterLock::held() const { return lock_->isLocked(); }

void RegisterLock::release()
{
    if (!lock_->isLocked())
        return;
    QFile::remove(whoPath());
    lock_->unlock();
}

LockHolder RegisterLock::readHolder() const
{
    LockHolder h;
    qint64 pid = 0;
    QString app;
    lock_->getLockInfo(&pid, &h.computer, &app);
    h.since = QFileInfo(lockPath_).lastModified();
    // The name file is written just after the lock; without it (a copy that
    // crashed in between, or a lock made by other means) the lock's owner stands in.
    QFile who(whoPath());
    if (who.open(QIODevice::ReadOnly) && QFileInfo(whoPath()).lastModified() >= h.since.addSecs(-1)) {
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
        h.user = QFileInfo(lockPath_).owner();
        --qt_ntfs_permission_lookup;
#else
        h.user = QFileInfo(lockPath_).owner();
#endif
    }
    return h;
}
