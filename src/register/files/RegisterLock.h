// A lock file next to the register, saying who holds it: the user, the
// computer and since when. The open lock only informs: it never stops anyone
// from opening or saving. The save lock makes saves take turns: it is held
// from the last look at the file until the new file has replaced it. A lock
// left by a program that is gone (same computer, its process no longer
// running) is taken over silently; a save lock older than any save takes is
// taken over too, wherever it was made, and so is a lock file that names
// nobody (a copy stopped between making it and writing in it) once it is a
// few seconds old.
//
// The lock file reads as the ones older copies of the program made with
// Qt's lock file: the process number, the program's name, the computer, the
// machine's and the boot's identifiers, one a line.
#pragma once

#include "register/store/RegisterStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The system calls a lock file is made of, in one place so that a test can
// make any of them fail with the error code it chooses, and puts back what
// it found.
struct LockFileCalls {
    using Handle = std::intptr_t;
    static constexpr Handle NoHandle = -1;
    // Makes the file only when none of that name is there, and keeps it open
    // (and locked, where the system locks files) until it is closed: the
    // handle, or NoHandle with the system's error code in error.
    std::function<Handle(const QString& path, int& error)> create;
    // Writes all of bytes: 0, or the system's error code.
    std::function<int(Handle handle, const QByteArray& bytes)> write;
    std::function<void(Handle handle)> close;
    // Whether this user may make files in the folder at all.
    std::function<bool(const QString& folder)> folderWritable;
};
LockFileCalls& LockCalls();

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
    // lock then holds nothing). A lock file that cannot be made for any
    // other reason than a folder this user may not write to is a turn not
    // had: tried again within the wait, then returned with its failure
    // (a folder that cannot be written holds nobody's turn: nothing to wait
    // for, and the save itself says what stops it). The open lock is taken
    // by every copy, each its own ("<register>.lock", ".lock.2"...), and
    // names the first of the others; others() names them all.
    std::optional<LockHolder> take(int waitMs = 0);
    const std::vector<LockHolder>& others() const { return others_; }
    bool held() const { return handle_ != LockFileCalls::NoHandle; }
    // Gives the lock up (also done on destruction).
    void release();

    QString lockPath() const { return lockPath_; }
    QString whoPath() const { return whoPathOf(lockPath_); }
    static QString whoPathOf(const QString& lockPath) { return lockPath + QStringLiteral(".who"); }

    // This user and computer, as written into the lock.
    static QString currentUser();
    static QString currentComputer();

    // How old a lock file that names nobody must be before it is taken over.
    static constexpr int NamelessLockSeconds = 3;

private:
    enum class Made { Taken, Held, FolderUnwritable, Failed };
    struct Attempt {
        Made made;
        LockHolder holder; // Held: who; Failed: the failure
    };
    // One try at making the lock file, a stale one cleared away first.
    Attempt makeLockFile(const QString& path);
    // Tries until the lock is made (or held by someone, unless
    // waitForHolder), or the wait is over.
    Attempt makeWithin(const QString& path, int waitMs, bool waitForHolder);
    std::optional<LockHolder> takeOpenSlot();
    void writeWho() const;
    LockHolder readHolder(const QString& lockPath) const;

    Kind kind_;
    QString firstPath_; // the lock file of the first copy
    QString lockPath_;  // the one this copy holds, or would
    std::vector<LockHolder> others_;
    LockFileCalls::Handle handle_ = LockFileCalls::NoHandle;
    // When a lock file naming nobody was first seen in this take (for a
    // clock that differs between computers, its own time is not trusted alone).
    std::optional<QDateTime> namelessSeen_;
};
