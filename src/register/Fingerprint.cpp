/*
 * Takes a file's size and time from one stat helper, then adds a hash of bytes the caller holds or
 * of a fresh read; the comparison hashes only when size and time leave the answer open.
 */
#include "register/Fingerprint.h"

#include "register/Files.h"

#include <QFileInfo>

#include <xxhash.h>

namespace {
// Size and time as the file system has them now; the hash is left empty.
FileFingerprint statOf(const QString& path)
{
    FileFingerprint f;
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return f;
    f.exists = true;
    f.size = info.size();
    f.modified = info.lastModified().toMSecsSinceEpoch();
    return f;
}
} // namespace

uint64_t HashBytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

FileFingerprint FingerprintOf(const QString& path, std::string_view bytes)
{
    FileFingerprint f = statOf(path);
    f.hash = HashBytes(bytes);
    return f;
}

FileFingerprint ReadFingerprint(const QString& path)
{
    FileFingerprint f = statOf(path);
    if (!f.exists)
        return f;
    const FileBytes bytes = ReadFileRaw(path);
    // Replaces the size from the stat, so size and hash describe the same bytes even if the file
    // grew in between.
    f.size = static_cast<qint64>(bytes.size);
    f.hash = HashBytes(bytes.view());
    return f;
}

bool ChangedOnDisk(const QString& path, const FileFingerprint& known)
{
    const FileFingerprint now = statOf(path);
    if (now.exists != known.exists || now.size != known.size)
        return true;
    // Existence and size match here; a file missing both times counts as unchanged.
    if (!now.exists || now.modified == known.modified)
        return false;
    const FileBytes bytes = ReadFileRaw(path);
    // The size is compared again because the file may have changed since the stat.
    return static_cast<qint64>(bytes.size) != known.size || HashBytes(bytes.view()) != known.hash;
}
