#include "register/files/Fingerprint.h"

#include "register/files/Files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <xxhash.h>

#include <new>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {
#ifndef Q_OS_WIN
FileFingerprint fromStat(const struct stat& st)
{
    FileFingerprint f;
    if (!S_ISREG(st.st_mode))
        return f;
    f.exists = true;
    f.size = static_cast<qint64>(st.st_size);
    // Milliseconds as Qt gives them, so that both ways of asking agree.
    f.modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    f.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.device = static_cast<uint64_t>(st.st_dev);
    f.inode = static_cast<uint64_t>(st.st_ino);
    return f;
}
#endif

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A write of the same size may have kept the file's time: the time was too
// close to when the fingerprint was taken (or ahead of it).
bool timeCannotTell(const FileFingerprint& known) { return known.seen - known.modified < CoarseFileTimeMs; }

// The same file as known, at the same time: what leaves only a write of the
// same size within one tick of the file system's clock untold.
bool sameFileAndTime(const FileFingerprint& now, const FileFingerprint& known)
{
    if (now.modified != known.modified)
        return false;
    if (known.inode == 0)
        return true; // not known: the time alone, as where the system tells no more
    return now.inode == known.inode && now.device == known.device && now.modifiedNs == known.modifiedNs;
}

#ifdef Q_OS_LINUX
// One inotify instance for the process: each watched file is one watch in
// it, shared by the fingerprints of that file, counting the writes seen.
struct Watches {
    std::mutex lock;
    int fd = -1;
    std::map<int, std::shared_ptr<WriteWatch::Entry>> byWatch;
    // What the kernel told since the last look (with lock held).
    void drain();
};
Watches& watches()
{
    static Watches* all = new Watches; // outlives every fingerprint, however late it goes
    return *all;
}
#endif
} // namespace

#ifdef Q_OS_LINUX
// Local file systems, where every write passes through this kernel. Any
// other (network folders, FUSE, clusters) is looked at by size and time.
bool EveryWriteSeenHere(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0xF2F52010: // f2fs
    case 0x3153464A: // jfs
    case 0x52654973: // reiserfs
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
    case 0x4D44:     // vfat, msdos
    case 0x2011BAB0: // exfat
    case 0x7366746E: // ntfs3
    case 0x482B:     // hfsplus
    case 0x794C7630: // overlay
        return true;
    default:
        return false;
    }
}

struct WriteWatch::Entry {
    int wd = -1;
    int users = 0;
    uint64_t writes = 0;
    bool lost = false; // the watch is gone (file deleted, unmounted, events dropped): nothing is known
};

void Watches::drain()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return; // EAGAIN: all told
        for (const char* p = buffer; p < buffer + got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                for (auto& [wd, entry] : byWatch)
                    entry->lost = true;
                continue;
            }
            const auto it = byWatch.find(e->wd);
            if (it == byWatch.end())
                continue;
            ++it->second->writes;
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                it->second->lost = true;
                if (e->mask & IN_IGNORED)
                    byWatch.erase(it);
            }
        }
    }
}

WriteWatch::WriteWatch(std::shared_ptr<Entry> entry, uint64_t writesBefore)
    : entry_(std::move(entry)), writesBefore_(writesBefore)
{
}

std::shared_ptr<const WriteWatch> WriteWatch::begin(int fd)
{
    if (fd < 0 || !EveryWriteSeenHere(fd))
        return nullptr;
    Watches& w = watches();
    const std::lock_guard<std::mutex> hold(w.lock);
    if (w.fd < 0)
        w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0)
        return nullptr;
    w.drain(); // what was told before the watch begins is not counted against it
    // The open file itself, even one not yet given its name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int wd = ::inotify_add_watch(w.fd, self.c_str(), IN_MODIFY | IN_DELETE_SELF | IN_UNMOUNT);
    if (wd < 0)
        return nullptr;
    std::shared_ptr<Entry>& entry = w.byWatch[wd];
    if (!entry || entry->lost) {
        entry = std::make_shared<Entry>();
        entry->wd = wd;
    }
    ++entry->users;
    return std::shared_ptr<const WriteWatch>(new WriteWatch(entry, entry->writes));
}

WriteWatch::~WriteWatch()
{
    Watches& w = watches();
    const std::lock_guard<std::mutex> hold(w.lock);
    if (--entry_->users > 0 || entry_->lost)
        return;
    const auto it = w.byWatch.find(entry_->wd);
    if (it != w.byWatch.end() && it->second == entry_) {
        ::inotify_rm_watch(w.fd, entry_->wd);
        w.byWatch.erase(it);
    }
}

bool WriteWatch::unwritten() const
{
    Watches& w = watches();
    const std::lock_guard<std::mutex> hold(w.lock);
    w.drain();
    return !entry_->lost && entry_->writes == writesBefore_;
}
#else
bool EveryWriteSeenHere(int) { return false; }

struct WriteWatch::Entry {};
WriteWatch::WriteWatch(std::shared_ptr<Entry> entry, uint64_t writesBefore)
    : entry_(std::move(entry)), writesBefore_(writesBefore)
{
}
std::shared_ptr<const WriteWatch> WriteWatch::begin(int) { return nullptr; }
WriteWatch::~WriteWatch() = default;
bool WriteWatch::unwritten() const { return false; }
#endif

FileFingerprint StatFingerprint(const QString& path)
{
#ifdef Q_OS_WIN
    FileFingerprint f;
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return f;
    f.exists = true;
    f.size = info.size();
    f.modified = info.lastModified().toMSecsSinceEpoch();
    return f;
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return fromStat(st);
#endif
}

FileFingerprint StatFingerprint(int fd)
{
#ifdef Q_OS_WIN
    Q_UNUSED(fd);
    return {};
#else
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return fromStat(st);
#endif
}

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

FileFingerprint FingerprintOf(const QString& path, std::string_view bytes) { return FingerprintOf(path, bytes, {}); }

FileFingerprint FingerprintOf(const QString& path, std::string_view bytes, const FileFingerprint& asRead)
{
    const qint64 seen = nowMs();
    FileFingerprint f = asRead.exists ? asRead : StatFingerprint(path);
    // Bytes added after the read are not what we hold: the size is that of
    // the bytes, so the next check sees the difference.
    f.size = static_cast<qint64>(bytes.size());
    f.hash = HashBytes(bytes);
    f.seen = seen;
    return f;
}

namespace {
// The file's bytes hashed as they are read, never held whole: a look at a
// large register costs no buffer of its size. seen: when the look began.
FileFingerprint hashedFile(const QString& path, qint64 seen)
{
    ContentHash hash;
    qint64 size = 0;
    FileFingerprint f = ReadFilePieces(path, [&](std::string_view piece) {
        hash.add(piece);
        size += static_cast<qint64>(piece.size());
    });
    if (!f.exists)
        f = StatFingerprint(path); // the read could not tell which file it was
    f.exists = true;
    f.size = size;
    f.hash = hash.value();
    f.seen = seen;
    return f;
}
} // namespace

FileFingerprint ReadFingerprint(const QString& path)
{
    const qint64 seen = nowMs();
    if (!StatFingerprint(path).exists) {
        FileFingerprint f;
        f.seen = seen;
        return f;
    }
    return hashedFile(path, seen);
}

bool ChangedOnDisk(const QString& path, FileFingerprint& known)
{
    const qint64 seen = nowMs();
    const FileFingerprint now = StatFingerprint(path);
    if (now.exists != known.exists || now.size != known.size)
        return true;
    if (!now.exists)
        return false;
    // The same file at the same time: a same-size write within the clock's
    // tick (or one that put the time back) is excluded by the watch where
    // there is one, else by a time far enough back.
    const bool unwritten = known.watch ? known.watch->unwritten() : !timeCannotTell(known);
    if (sameFileAndTime(now, known) && unwritten)
        return false;
    FileFingerprint read = hashedFile(path, seen);
    if (read.size != known.size || read.hash != known.hash)
        return true;
    // The same bytes (perhaps touched, or copied in again): from now on the
    // file as read, with its own watch.
    known = std::move(read);
    return false;
}

bool ChangedOnDisk(const QString& path, const FileFingerprint& known)
{
    FileFingerprint copy = known;
    return ChangedOnDisk(path, copy);
}
