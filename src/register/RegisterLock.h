// A lock file next to the register, saying who has it open: the user, the
// computer and since when. It only informs: it never stops anyone from
// opening or saving. A lock left by a program that is gone (same computer,
// its process no longer running) is taken over silently.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;

struct LockHolder {
    QString user;
    QString computer;
    QDateTime since;
};

class RegisterLock {
public:
    // The lock for the register at registerPath: "<register>.lock", with the
    // holder's name and time in "<register>.lock.who".
    explicit RegisterLock(const QString& registerPath);
    ~RegisterLock();
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;

    // Takes the lock when it is free or stale, without waiting. When another
    // running copy holds it, returns who that is (and holds nothing).
    std::optional<LockHolder> take();
    bool held() const;
    // Gives the lock up (also done on destruction).
    void release();

    QString lockPath() const { return lockPath_; }
    QString whoPath() const { return lockPath_ + QStringLiteral(".who"); }

    // This user and computer, as written into the lock.
    static QString currentUser();
    static QString currentComputer();

private:
    LockHolder readHolder() const;

    QString lockPath_;
    std::unique_ptr<QLockFile> lock_;
};
