// What a file looked like when we last read or wrote it, and a cheap test of
// whether it has changed since: size and modification time first, the bytes
// hashed only when those differ (a copy that keeps the bytes but touches the
// time is no change). Works on network folders, where change notification
// often does not.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

struct FileFingerprint {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch
    uint64_t hash = 0;   // of the bytes
    bool operator==(const FileFingerprint&) const = default;
};

// A fast hash of bytes (XXH3, 64 bits).
uint64_t HashBytes(std::string_view bytes);

// The fingerprint of a file whose bytes we hold: the ones just read from it or
// just written to it. Only the size and time are asked of the file system.
FileFingerprint FingerprintOf(const QString& path, std::string_view bytes);

// The fingerprint of the file as it is now, its bytes read and hashed.
// A missing file gives exists == false. Throws FileError when it cannot be read.
FileFingerprint ReadFingerprint(const QString& path);

// Whether the file differs from what the fingerprint describes. Costs one
// look at size and time; the file is read and hashed only when the time
// moved but the size did not. Throws FileError when it cannot be read.
bool ChangedOnDisk(const QString& path, const FileFingerprint& known);
