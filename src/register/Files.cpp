#include "register/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
QString quoted(const QString& path) { return QStringLiteral("\"%1\"").arg(QFileInfo(path).absoluteFilePath()); }

[[noreturn]] void failRead(const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("Cannot read file %1. %2").arg(quoted(path), reason), path);
}
} // namespace

FileError::FileError(const QString& message, const QString& file)
    : std::runtime_error(message.toStdString()), message_(message), file_(file)
{
}

bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

void SplitLines(std::string_view text, const std::function<void(std::string_view)>& line)
{
    if (text.empty())
        return; // an empty view may carry no data pointer at all
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));

    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // One LF-terminated segment (or the unterminated rest); lone CRs split it further.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* segEnd = lf ? lf : end;
        const char* s = p;
        for (;;) {
            const char* cr = static_cast<const char*>(std::memchr(s, '\r', static_cast<size_t>(segEnd - s)));
            if (!cr) {
                // A final segment without bytes is the "line" after a last break: none.
                if (lf || s < segEnd)
                    line(std::string_view(s, static_cast<size_t>(segEnd - s)));
                break;
            }
            line(std::string_view(s, static_cast<size_t>(cr - s)));
            s = cr + 1;
            if (s == segEnd)
                break; // CR LF, or a CR at the very end
        }
        p = lf ? lf + 1 : end;
    }
}

size_t CountLineFeeds(std::string_view text)
{
    size_t feeds = 0;
    for (const char* p = text.data(); const void* q = std::memchr(p, '\n', static_cast<size_t>(text.end() - p));
         p = static_cast<const char*>(q) + 1)
        ++feeds;
    return feeds;
}

HiddenTail FindHiddenTail(std::string_view text)
{
    const void* nul = std::memchr(text.data(), '\0', text.size());
    if (!nul)
        return {};
    const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    const std::string_view shown = text.substr(0, at);
    size_t lines = 0;
    SplitLines(shown, [&](std::string_view) { ++lines; });
    // The byte 0 stands in the last line shown unless that line was closed by a break.
    const bool closed = shown.empty() || shown.back() == '\n' || shown.back() == '\r';
    return {closed ? lines + 1 : lines, text.size() - at - 1};
}

FileBytes ReadToEnd(QIODevice& device, qint64 sizeHint, const QString& path)
{
    try {
        // One byte more than the size at open shows whether the file grew meanwhile;
        // then it is read on to its end.
        size_t capacity = sizeHint > 0 ? static_cast<size_t>(sizeHint) + 1 : size_t(1) << 16;
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        size_t got = 0;
        for (;;) {
            if (got == capacity) {
                const size_t larger = capacity + capacity / 2 + (size_t(1) << 16);
                auto more = std::make_unique_for_overwrite<char[]>(larger);
                std::memcpy(more.get(), data.get(), got);
                data = std::move(more);
                capacity = larger;
            }
            const qint64 n = device.read(data.get() + got, static_cast<qint64>(capacity - got));
            if (n < 0)
                failRead(path, device.errorString());
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return {std::move(data), got};
    } catch (const std::bad_alloc&) {
        failRead(path, QStringLiteral("Not enough memory"));
    }
}

FileBytes ReadFileRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file %1. %2").arg(quoted(path), file.errorString()), path);
    return ReadToEnd(file, file.size(), path);
}

std::string ReadFileBytes(const QString& path)
{
    const FileBytes raw = ReadFileRaw(path);
    return std::string(raw.view());
}

std::vector<std::string> ReadLinesFile(const QString& path)
{
    const FileBytes bytes = ReadFileRaw(path);
    std::vector<std::string> lines;
    SplitLines(bytes.view(), [&](std::string_view l) { lines.emplace_back(l); });
    return lines;
}

// ---------------------------------------------------------------- fingerprints

struct ContentHash::State {
    XXH3_state_t xxh;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh); }
ContentHash::~ContentHash() = default;
void ContentHash::add(std::string_view piece) { XXH3_64bits_update(&state_->xxh, piece.data(), piece.size()); }
uint64_t ContentHash::value() const { return XXH3_64bits_digest(&state_->xxh); }

// ---------------------------------------------------------------- the safe replace

QString BackupName(const QString& path) { return path + QStringLiteral(".bak"); }

namespace {
#ifndef Q_OS_WIN
// The old file gets a second name under a temporary one now, and becomes the
// backup once the new file is in place; no byte is copied. Where the folder
// does not allow it (no hard links, no room for a name) there is no backup.
class BackupLink {
public:
    BackupLink(const QString& target, Backup backup)
    {
        if (backup != Backup::Keep)
            return;
        const QByteArray old = QFile::encodeName(QFileInfo(target).absoluteFilePath());
        bak_ = QFile::encodeName(BackupName(QFileInfo(target).absoluteFilePath()));
        pending_ = bak_ + "~";
        ::unlink(pending_.constData()); // left by a save that was cut short
        made_ = ::link(old.constData(), pending_.constData()) == 0;
    }
    ~BackupLink()
    {
        if (made_)
            ::unlink(pending_.constData());
    }
    void committed()
    {
        if (made_ && ::rename(pending_.constData(), bak_.constData()) != 0)
            return; // the destructor removes the pending name
        made_ = false;
    }

private:
    QByteArray bak_, pending_;
    bool made_ = false;
};

void flushFolder(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the rename is then as durable as they make it
    ::close(fd);
}
#else
// Windows keeps no second name of a file cheaply: the old file is moved to
// the backup name just before the new one takes its place, and moved back
// when that fails.
class BackupLink {
public:
    BackupLink(const QString& target, Backup backup)
    {
        if (backup != Backup::Keep)
            return;
        target_ = QFileInfo(target).absoluteFilePath();
        bak_ = BackupName(target_);
    }
    void beforeCommit()
    {
        if (!target_.isEmpty())
            moved_ = MoveFileExW(reinterpret_cast<LPCWSTR>(target_.utf16()), reinterpret_cast<LPCWSTR>(bak_.utf16()),
                                 MOVEFILE_REPLACE_EXISTING);
    }
    ~BackupLink()
    {
        if (moved_)
            MoveFileExW(reinterpret_cast<LPCWSTR>(bak_.utf16()), reinterpret_cast<LPCWSTR>(target_.utf16()),
                        MOVEFILE_REPLACE_EXISTING);
    }
    void committed() { moved_ = false; }

private:
    QString target_, bak_;
    bool moved_ = false;
};

void flushFolder(const QString&) {} // the rename is flushed with the file on Windows

// A program that keeps the file open without letting others replace it (a
// spreadsheet, some editors) makes the replace fail with a bare "Access is
// denied"; this tells that case apart.
bool heldOpenElsewhere(const QString& path)
{
    const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QFileInfo(path).absoluteFilePath().utf16()), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}
#endif

QStringList* pendingFolders = nullptr; // while a FolderFlushes lives

void syncFolderOf(const QString& path)
{
    if (!pendingFolders) {
        flushFolder(path);
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!pendingFolders->contains(folder))
        *pendingFolders << folder;
}

QString createError(const QString& path, const QString& reason)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("Cannot create file %1. The folder \"%2\" does not exist.")
            .arg(quoted(path), folder.absoluteFilePath());
    // The new file is made next to the old one and renamed over it, so the
    // folder must allow a new file even when the old one may be written.
    if (info.isFile())
        return QStringLiteral("Cannot create file %1. The folder \"%2\" does not allow a new file to be made next "
                              "to it. %3")
            .arg(quoted(path), folder.absoluteFilePath(), reason);
    return QStringLiteral("Cannot create file %1. %2").arg(quoted(path), reason);
}
} // namespace

FileFingerprint WriteFileSafely(const QString& path,
                                const std::function<void(const std::function<void(std::string_view)>&)>& produce,
                                Backup backup)
{
    QSaveFile file(path);
    // The callers hand over large pieces: a second buffer would only copy
    // them, and would report its own failures without the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(createError(path, file.errorString()), path);
    // The first failure's reason is kept: later calls may overwrite it with a vaguer one.
    QString failure;
    qint64 written = 0;
    ContentHash hash;
    produce([&](std::string_view piece) {
        if (!failure.isEmpty() || piece.empty())
            return;
        hash.add(piece);
        // A write may take only part of a piece (a disk filling up); the
        // next one then fails with the system's reason.
        while (!piece.empty()) {
            const qint64 n = file.write(piece.data(), static_cast<qint64>(piece.size()));
            if (n <= 0) {
                failure = file.errorString();
                return;
            }
            written += n;
            piece.remove_prefix(static_cast<size_t>(n));
        }
    });
    // The last bytes may still sit in the write buffer: flush them and see
    // that they landed before the new file may replace the old one.
    if (failure.isEmpty() && (!file.flush() || file.error() != QFileDevice::NoError))
        failure = file.errorString();
    // The commit syncs too but does not look at the result; a disk that
    // refuses the bytes only now must fail the save.
#ifndef Q_OS_WIN
    if (failure.isEmpty() && ::fsync(file.handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        failure = QString::fromLocal8Bit(std::strerror(errno));
#else
    if (failure.isEmpty() && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))))
        failure = QStringLiteral("The disk did not take the file's last bytes (error %1).").arg(GetLastError());
#endif
    if (!failure.isEmpty()) {
        file.cancelWriting();
        throw FileError(QStringLiteral("Cannot write file %1. %2").arg(quoted(path), failure), path);
    }
    BackupLink bak(path, backup);
#ifdef Q_OS_WIN
    bak.beforeCommit();
#endif
    if (!file.commit()) {
#ifdef Q_OS_WIN
        if (heldOpenElsewhere(path))
            throw FileError(QStringLiteral("Cannot write file %1. Another program has it open and does not let it "
                                           "be replaced; the file was left as it was. Close it there and save again.")
                                .arg(quoted(path)),
                            path);
#endif
        throw FileError(QStringLiteral("Cannot write file %1. %2").arg(quoted(path), file.errorString()), path);
    }
    bak.committed();
    syncFolderOf(path);
    const QFileInfo info(path);
    return {true, written, info.lastModified().toMSecsSinceEpoch(), hash.value()};
}

FileFingerprint WriteLinesFile(const QString& path, const std::vector<std::string>& lines, Backup backup)
{
    return WriteFileSafely(
        path,
        [&](const auto& sink) {
            std::string buffer;
            buffer.reserve(1 << 16);
            for (const std::string& l : lines) {
                buffer += l;
                buffer += "\r\n";
                if (buffer.size() >= (1 << 16)) {
                    sink(buffer);
                    buffer.clear();
                }
            }
            sink(buffer);
        },
        backup);
}

FileFingerprint WriteBytesFile(const QString& path, std::string_view bytes, Backup backup)
{
    return WriteFileSafely(
        path, [&](const auto& sink) { sink(bytes); }, backup);
}

FolderFlushes::FolderFlushes() : outermost_(!pendingFolders)
{
    if (outermost_)
        pendingFolders = new QStringList;
}

FolderFlushes::~FolderFlushes()
{
    if (!outermost_)
        return;
    QStringList* folders = pendingFolders;
    pendingFolders = nullptr;
    for (const QString& folder : *folders)
        flushFolder(folder + QStringLiteral("/."));
    delete folders;
}
