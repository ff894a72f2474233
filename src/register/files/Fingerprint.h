// What a file looked like when we last read or wrote it, and a cheap test of
// whether it has changed since: size and modification time first, the bytes
// hashed only when those differ (a copy that keeps the bytes but touches the
// time is no change). Works on network folders, where change notification
// often does not.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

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

// The fingerprint of the file as it is now, its bytes read and hashed.
// A missing file gives exists == false. Throws FileError when it cannot be read.
FileFingerprint ReadFingerprint(const QString& path);

// Whether the file differs from what the fingerprint describes. Costs one
// look at size and time; the file is read and hashed only when the size is
// the same and the time moved, or cannot tell (it lies within
// CoarseFileTimeMs of when the fingerprint was taken). Throws FileError when
// it cannot be read.
bool ChangedOnDisk(const QString& path, const FileFingerprint& known);
// The same, and where the bytes showed no change, known is marked as seen
// now: once the file's time lies far enough back, later checks need only the
// size and time again.
bool ChangedOnDisk(const QString& path, FileFingerprint& known);
