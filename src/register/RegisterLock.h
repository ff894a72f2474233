// A lock file next to the register, saying who holds it: the user, the
// computer and since when. The open lock only informs: it never stops anyone
// from opening or saving. The save lock makes saves take turns: it is held
// from the last look at the file until the new file has replaced it. A lock
// left by a program that is gone (same computer, its process no longer
// running) is taken over silently; a save lock older than any save takes is
// taken over too, wherever it was made.
#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;

struct LockHolder {
    QString user;
    QString computer;
    QDateTime since;
};

class RegisterLock {
public:
    enum Kind {
        Open, // "<register>.lock": who has the register open
        Save, // "<register>.saving": who is saving it now
    };
    // The holder's name and time are in "<lock>.who".
    explicit RegisterLock(const QString& registerPath, Kind kind = Open);
    ~RegisterLock();
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;

    // Takes the lock when it is free or stale, waiting up to waitMs for it.
    // When another running copy holds it, returns who that is (the save
    // lock then holds nothing). The open lock is taken by every copy, each
    // its own ("<register>.lock", ".lock.2"...), and names the first of the
    // others; others() names them all.
    std::optional<LockHolder> take(int waitMs = 0);
    const std::vector<LockHolder>& others() const { return others_; }
    bool held() const;
    // Gives the lock up (also done on destruction).
    void release();

    QString lockPath() const { return lockPath_; }
    QString whoPath() const { return whoPathOf(lockPath_); }
    static QString whoPathOf(const QString& lockPath) { return lockPath + QStringLiteral(".who"); }

    // This user and computer, as written into the lock.
    static QString currentUser();
    static QString currentComputer();

private:
    std::optional<LockHolder> takeOpenSlot();
    void writeWho() const;
    static LockHolder readHolder(const QLockFile& lock, const QString& lockPath);

    Kind kind_;
    QString firstPath_; // the lock file of the first copy
    QString lockPath_;  // the one this copy holds, or would
    std::vector<LockHolder> others_;
    std::unique_ptr<QLockFile> lock_;
};
