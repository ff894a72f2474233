#include "register/files/Fingerprint.h"

#include "register/files/Files.h"

#include <QDateTime>
#include <QFileInfo>

#include <xxhash.h>

#include <new>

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

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A write of the same size may have kept the file's time: the time was too
// close to when the fingerprint was taken (or ahead of it).
bool timeCannotTell(const FileFingerprint& known) { return known.seen - known.modified < CoarseFileTimeMs; }
} // namespace

uint64_t HashBytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

struct ContentHash::State {
    XXH3_state_t* xxh3 = XXH3_createState();
    ~State() { XXH3_freeState(xxh3); }
};
ContentHash::ContentHash() : state_(std::make_unique<State>())
{
    if (!state_->xxh3)
        throw std::bad_alloc();
    XXH3_64bits_reset(state_->xxh3);
}
ContentHash::~ContentHash() = default;
void ContentHash::add(std::string_view piece) { XXH3_64bits_update(state_->xxh3, piece.data(), piece.size()); }
uint64_t ContentHash::value() const { return XXH3_64bits_digest(state_->xxh3); }

FileFingerprint FingerprintOf(const QString& path, std::string_view bytes)
{
    const qint64 seen = nowMs();
    FileFingerprint f = statOf(path);
    // Bytes added after the read are not what we hold: the size is that of
    // the bytes, so the next check sees the difference.
    f.size = static_cast<qint64>(bytes.size());
    f.hash = HashBytes(bytes);
    f.seen = seen;
    return f;
}

FileFingerprint ReadFingerprint(const QString& path)
{
    const qint64 seen = nowMs();
    FileFingerprint f = statOf(path);
    f.seen = seen;
    if (!f.exists)
        return f;
    const FileBytes bytes = ReadFileRaw(path);
    f.size = static_cast<qint64>(bytes.size);
    f.hash = HashBytes(bytes.view());
    return f;
}

bool ChangedOnDisk(const QString& path, FileFingerprint& known)
{
    const qint64 seen = nowMs();
    const FileFingerprint now = statOf(path);
    if (now.exists != known.exists || now.size != known.size)
        return true;
    if (!now.exists || (now.modified == known.modified && !timeCannotTell(known)))
        return false;
    const FileBytes bytes = ReadFileRaw(path);
    if (static_cast<qint64>(bytes.size) != known.size || HashBytes(bytes.view()) != known.hash)
        return true;
    // The same bytes (perhaps touched): from now on a write changes the
    // time, once it lies far enough back.
    known.modified = now.modified;
    known.seen = seen;
    return false;
}

bool ChangedOnDisk(const QString& path, const FileFingerprint& known)
{
    FileFingerprint copy = known;
    return ChangedOnDisk(path, copy);
}
