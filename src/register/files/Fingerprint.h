// What a file looked like when we last read or wrote it, and a cheap test of
// whether it has changed since: size, modification time and which file the
// name leads to first, the bytes hashed only when those cannot tell (a copy
// that keeps the bytes but touches the time is no change). Works on network
// folders, where change notification often does not.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

// Tells whether a file's bytes were written to since the watch began, from
// the system's own notice of each write (on Linux, inotify), which a write
// within the same tick of the file system's clock cannot slip past. Only
// where every write reaches this computer's kernel: a disk of its own, not
// a network folder or a file system run by a program (FUSE), where other
// computers write unseen.
class WriteWatch {
public:
    // Watches the open file from now on; null where it cannot be watched so.
    static std::shared_ptr<const WriteWatch> begin(int fd);
    ~WriteWatch();
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;
    // Nothing wrote to the file, cut it or deleted it since the watch began.
    bool unwritten() const;

    struct Entry;

private:
    WriteWatch(std::shared_ptr<Entry> entry, uint64_t writesBefore);
    std::shared_ptr<Entry> entry_;
    uint64_t writesBefore_;
};

// Whether the open file lies on a disk of this computer's own, where every
// write reaches this kernel and every program here reads it the moment it
// is made (where WriteWatch can watch it). False on a network folder or a
// FUSE file system, and where it cannot be told.
bool EveryWriteSeenHere(int fd);

struct FileFingerprint {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch
    uint64_t hash = 0;   // of the bytes
    // When size, time and bytes were known to belong together (milliseconds
    // since the epoch). A file time this close to it cannot tell a later
    // write of the same size within the same tick of the file system's clock
    // (2 s on FAT, 1 s on ext3): the bytes decide then.
    qint64 seen = 0;
    // Which file the name led to, and its time to the nanosecond, where the
    // system tells them (0: not known). A file put in its place under the
    // same name is another file, whatever its size and time.
    uint64_t device = 0;
    uint64_t inode = 0;
    qint64 modifiedNs = 0;
    // Watching that file since before its bytes were read or from before it
    // took the name: while it saw no write, the same file, size and time
    // mean the same bytes, however recent the time.
    std::shared_ptr<const WriteWatch> watch = nullptr;
    bool operator==(const FileFingerprint& o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified && hash == o.hash;
    }
};

// How far apart a file's time and the moment it was seen must be for the time
// alone to tell a change: the coarsest file-system clock (FAT's 2 s) and some
// room for a file server's clock running ahead of ours.
constexpr qint64 CoarseFileTimeMs = 5000;

// A fast hash of bytes (XXH3, 64 bits).
uint64_t HashBytes(std::string_view bytes);
// The same of bytes given in pieces of any size.
class ContentHash {
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;
    void add(std::string_view piece);
    uint64_t value() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The fingerprint of a file whose bytes we hold: the ones just read from it or
// just written to it. Only the size and time are asked of the file system.
FileFingerprint FingerprintOf(const QString& path, std::string_view bytes);
// The same of bytes read from it, with which file they came from and the
// watch begun before they were read, where the read could tell them (else
// as above).
FileFingerprint FingerprintOf(const QString& path, std::string_view bytes, const FileFingerprint& asRead);

// Size, time and which file, where the system tells them, of the file as it
// is now; the hash is left empty. A missing file gives exists == false.
FileFingerprint StatFingerprint(const QString& path);
// The same of an open file.
FileFingerprint StatFingerprint(int fd);

// The fingerprint of the file as it is now, its bytes read and hashed a
// piece at a time. A missing file gives exists == false. Throws FileError
// when it cannot be read.
FileFingerprint ReadFingerprint(const QString& path);

// Whether the file differs from what the fingerprint describes. Costs one
// look at size, time and which file; the file is read and hashed only when
// the size is the same and these cannot tell: another file under the name,
// the time moved, the watch saw a write, or (where there is no watch) the
// time lies within CoarseFileTimeMs of when the fingerprint was taken.
// Throws FileError when it cannot be read.
bool ChangedOnDisk(const QString& path, const FileFingerprint& known);
// The same, and where the bytes showed no change, known is marked as seen
// now: once the file's time lies far enough back, later checks need only the
// size and time again.
bool ChangedOnDisk(const QString& path, FileFingerprint& known);
