#include "register/files/Files.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include <QRandomGenerator>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>
#ifndef REPLACEFILE_IGNORE_ACL_ERRORS
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004
#endif
#else
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace {
QString shownFolder(const QFileInfo& folder) { return QDir::toNativeSeparators(folder.absoluteFilePath()); }

[[noreturn]] void failRead(const QString& path, const QString& reason)
{
    throw FileError(FileErrorMessage(FileAct::Read, path, reason), path);
}

struct KnownReason {
    int code;
    const char* text; // UTF-8
};

const char* const NoSpace = "На диска няма свободно място.";
const char* const TooLarge = "Файлът става по-голям, отколкото системата позволява.";
const char* const NoPermission = "Нямате права за достъп до него.";
const char* const ReadOnlyDisk = "Дискът не позволява записване.";
const char* const HeldElsewhere = "Файлът е зает от друга програма.";
const char* const NotFound = "Файлът не съществува.";
const char* const NoMemory = "Няма достатъчно памет.";

#ifndef Q_OS_WIN
const KnownReason knownReasons[] = {
    {ENOSPC, NoSpace},      {EDQUOT, NoSpace},      {EFBIG, TooLarge},          {EACCES, NoPermission},
    {EPERM, NoPermission},  {EROFS, ReadOnlyDisk},  {ETXTBSY, HeldElsewhere},   {EBUSY, HeldElsewhere},
    {ENOENT, NotFound},     {ENOMEM, NoMemory},
};
#else
const KnownReason knownReasons[] = {
    {ERROR_DISK_FULL, NoSpace},
    {ERROR_HANDLE_DISK_FULL, NoSpace},
    {ERROR_FILE_TOO_LARGE, TooLarge},
    {ERROR_ACCESS_DENIED, NoPermission},
    {ERROR_WRITE_PROTECT, ReadOnlyDisk},
    {ERROR_SHARING_VIOLATION, HeldElsewhere},
    {ERROR_LOCK_VIOLATION, HeldElsewhere},
    {ERROR_FILE_NOT_FOUND, NotFound},
    {ERROR_PATH_NOT_FOUND, NotFound},
    {ERROR_NOT_ENOUGH_MEMORY, NoMemory},
    {ERROR_OUTOFMEMORY, NoMemory},
};
#endif

QString otherReason(const QString& systemText)
{
    return QStringLiteral("Системата съобщи: %1").arg(systemText);
}
} // namespace

QString FileErrorReason(int code)
{
    for (const KnownReason& r : knownReasons)
        if (r.code == code)
            return QString::fromUtf8(r.text);
    return otherReason(qt_error_string(code));
}

QString FileErrorReason(const QString& systemText)
{
    // The file devices give the system's text for the error, not its number.
    for (const KnownReason& r : knownReasons)
        if (systemText == qt_error_string(r.code))
            return QString::fromUtf8(r.text);
    return otherReason(systemText);
}

QString NotEnoughMemory() { return QString::fromUtf8(NoMemory); }

QString FileNotThere() { return QString::fromUtf8(NotFound); }

QString FileErrorMessage(FileAct act, const QString& path, const QString& reason)
{
    const char* what = "";
    switch (act) {
    case FileAct::Open:
        what = "отворен";
        break;
    case FileAct::Read:
        what = "прочетен";
        break;
    case FileAct::Create:
        what = "създаден";
        break;
    case FileAct::Write:
        what = "записан";
        break;
    }
    const QString name = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    return QStringLiteral("Файлът „%1“ не може да бъде %2. %3").arg(name, QString::fromUtf8(what), reason);
}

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

namespace {
// Reads on from `got` bytes already in data to the device's end.
FileBytes readOn(QIODevice& device, std::unique_ptr<char[]> data, size_t capacity, size_t got, const QString& path)
{
    try {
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
                failRead(path, FileErrorReason(device.errorString()));
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return {std::move(data), got};
    } catch (const std::bad_alloc&) {
        failRead(path, NotEnoughMemory());
    }
}
} // namespace

FileBytes ReadToEnd(QIODevice& device, qint64 sizeHint, const QString& path)
{
    // One byte more than the size at open shows whether the file grew meanwhile;
    // then it is read on to its end.
    const size_t capacity = sizeHint > 0 ? static_cast<size_t>(sizeHint) + 1 : size_t(1) << 16;
    try {
        return readOn(device, std::make_unique_for_overwrite<char[]>(capacity), capacity, 0, path);
    } catch (const std::bad_alloc&) {
        failRead(path, NotEnoughMemory());
    }
}

namespace {
#ifdef Q_OS_WIN
// Qt opens a file on Windows without letting others delete or rename it
// meanwhile, so another copy of the program could not put its save in the
// file's place while this one reads it (its save failed as if a spreadsheet
// held the file). Opened with FILE_SHARE_DELETE, the file may be replaced
// under the reader, which reads on in the old one to its end.
bool openForReading(QFile& file, const QString& path, QString& why)
{
    const HANDLE h = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = FileErrorReason(static_cast<int>(GetLastError()));
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        why = FileErrorReason(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        why = FileErrorReason(file.errorString());
        return false;
    }
    return true;
}
#else
bool openForReading(QFile& file, const QString& path, QString& why)
{
    file.setFileName(path);
    if (file.open(QIODevice::ReadOnly))
        return true;
    why = FileErrorReason(file.errorString());
    return false;
}
#endif
} // namespace

namespace {
void openOrFail(QFile& file, const QString& path)
{
    QString why;
    if (!openForReading(file, path, why))
        throw FileError(FileErrorMessage(FileAct::Open, path, why), path);
}

// Begun before the first byte is read, so that a write during the read or
// after it is told.
FileFingerprint watchRead(QFile& file)
{
    FileFingerprint f;
    f.watch = WriteWatch::begin(file.handle());
    return f;
}

// Once the last byte is read: which file it was and its time then.
void identifyRead(QFile& file, FileFingerprint& f)
{
    FileFingerprint now = StatFingerprint(file.handle());
    now.watch = std::move(f.watch);
    f = std::move(now);
}
} // namespace

namespace {
#ifdef Q_OS_LINUX
// A register of a million lines is some 75 MB, and a read of it from memory
// costs mostly the system filling fresh pages one by one: a few pieces read
// at once take a third of the time. Only what the system holds in memory
// already is read so (a file another program has just written, or read
// before); the rest follows in order, as one stream, which a spinning disk
// reads best. False when the file came short of its size (cut meanwhile).
constexpr qint64 PiecesFrom = qint64(8) << 20;

bool readInPieces(int fd, char* data, size_t size)
{
    const size_t pieces = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    const size_t piece = (size + pieces - 1) / pieces;
    std::vector<size_t> upTo(pieces); // where each piece's read in memory stopped
    const auto fromMemory = [&](size_t k) {
        size_t from = k * piece;
        const size_t to = std::min(size, from + piece);
        while (from < to) {
            iovec part{data + from, to - from};
            const ssize_t n = ::preadv2(fd, &part, 1, static_cast<off_t>(from), RWF_NOWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // not in memory (or no such read here): read in order below
            from += static_cast<size_t>(n);
        }
        upTo[k] = from;
    };
    for (size_t k = 0; k < pieces; ++k)
        upTo[k] = k * piece;
    std::vector<std::thread> others;
    try {
        for (size_t k = 1; k < pieces; ++k)
            others.emplace_back(fromMemory, k);
    } catch (const std::system_error&) {
        // No thread to spare: what they would have read is read in order.
    }
    fromMemory(0);
    for (std::thread& t : others)
        t.join();
    for (size_t k = 0; k < pieces; ++k) {
        size_t from = upTo[k];
        const size_t to = std::min(size, (k + 1) * piece);
        while (from < to) {
            const ssize_t n = ::pread(fd, data + from, to - from, static_cast<off_t>(from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            from += static_cast<size_t>(n);
        }
    }
    return true;
}
#endif

FileBytes readWholeFile(QFile& file, const QString& path)
{
    const qint64 size = file.size();
#ifdef Q_OS_LINUX
    if (size >= PiecesFrom && file.handle() >= 0) {
        const size_t capacity = static_cast<size_t>(size) + 1;
        std::unique_ptr<char[]> data;
        try {
            data = std::make_unique_for_overwrite<char[]>(capacity);
        } catch (const std::bad_alloc&) {
            failRead(path, NotEnoughMemory());
        }
        if (readInPieces(file.handle(), data.get(), static_cast<size_t>(size)) && file.seek(size))
            return readOn(file, std::move(data), capacity, static_cast<size_t>(size), path);
        file.seek(0);
    }
#endif
    return ReadToEnd(file, size, path);
}
} // namespace

FileBytes ReadFileRaw(const QString& path)
{
    QFile file;
    openOrFail(file, path);
    FileFingerprint f = watchRead(file);
    FileBytes bytes = readWholeFile(file, path);
    identifyRead(file, f);
    bytes.file = std::move(f);
    return bytes;
}

FileFingerprint ReadFilePieces(const QString& path, const std::function<void(std::string_view)>& piece)
{
    QFile file;
    openOrFail(file, path);
    FileFingerprint f = watchRead(file);
    constexpr qint64 Piece = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(Piece);
    for (;;) {
        const qint64 n = file.read(buffer.get(), Piece);
        if (n < 0)
            failRead(path, FileErrorReason(file.errorString()));
        if (n == 0)
            break;
        piece(std::string_view(buffer.get(), static_cast<size_t>(n)));
    }
    identifyRead(file, f);
    return f;
}

std::string ReadFileBytes(const QString& path)
{
    const FileBytes raw = ReadFileRaw(path);
    return std::string(raw.view());
}

// ---------------------------------------------------------------- the safe replace

QString ReplacedFile(const QString& path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    // A link to a link is followed on; a loop of links stops somewhere.
    for (int depth = 0; depth < 40 && info.isSymbolicLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.absoluteFilePath();
}

QString BackupName(const QString& path) { return ReplacedFile(path) + QStringLiteral(".bak"); }

QString BackupToRestore(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        return {};
    const QString bak = BackupName(path);
    return FileExists(bak) ? bak : QString();
}

void RestoreBackup(const QString& path)
{
    const QString bak = BackupName(path);
    const FileBytes bytes = ReadFileRaw(bak);
    WriteBytesFile(path, bytes.view());
}

namespace {
#ifndef Q_OS_WIN
int flushFileToDisk(QFileDevice& file)
{
    if (::fsync(file.handle()) == 0 || errno == EINVAL || errno == ENOTSUP)
        return 0; // a file system that cannot sync a file makes it as durable as it can
    return errno;
}

void flushFolderToDisk(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // some file systems cannot sync a folder; the rename is then as durable as they make it
    ::close(fd);
}
#else
int flushFileToDisk(QFileDevice& file)
{
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) ? 0 : int(GetLastError());
}

void flushFolderToDisk(const QString&) {} // a rename is written through with the file on Windows
#endif

QStringList* pendingFolders = nullptr; // while a FolderFlushes lives
thread_local std::function<void(const QString&)>* beforeReplace = nullptr; // while a BeforeReplace lives

// After a rename in the file's folder: its names are flushed now, or by
// the FolderFlushes that lives.
void syncFolderOf(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!pendingFolders) {
        SaveFlushes().folder(folder);
        return;
    }
    if (!pendingFolders->contains(folder))
        *pendingFolders << folder;
}

[[noreturn]] void failWrite(const QString& path, const QString& reason)
{
    throw FileError(FileErrorMessage(FileAct::Write, path, reason), path);
}

// Whether this program may write there, as the user it runs as.
bool mayWrite(const QFileInfo& info)
{
#ifndef Q_OS_WIN
    return ::faccessat(AT_FDCWD, QFile::encodeName(info.absoluteFilePath()).constData(), W_OK, AT_EACCESS) == 0;
#else
    return info.isWritable();
#endif
}

// Why the new file could not be made next to the file it replaces: the one
// cause that stopped it.
QString createError(const QString& path, const QString& systemText)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return FileErrorMessage(FileAct::Create, path,
                                QStringLiteral("Папката „%1“ не съществува.").arg(shownFolder(folder)));
    if (info.isDir())
        return FileErrorMessage(FileAct::Create, path, QStringLiteral("На мястото на файла има папка със същото име."));
    if (info.isFile() && !mayWrite(info)) {
        // Marked read-only for everyone, or only not this user's to write.
        const bool readOnly = !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        return FileErrorMessage(FileAct::Create, path,
                                readOnly ? QStringLiteral("Файлът е само за четене.")
                                         : QString::fromUtf8(NoPermission));
    }
    // The new file is made next to the old one and takes its place, so the
    // folder must allow a new file even where the old one may be written.
    if (!mayWrite(folder))
        return FileErrorMessage(
            FileAct::Create, path,
            QStringLiteral("Папката „%1“ не позволява да се направи нов файл в нея.").arg(shownFolder(folder)));
    return FileErrorMessage(FileAct::Create, path, FileErrorReason(systemText));
}

#ifndef Q_OS_WIN
// The new file is written under a temporary name beside the old one and
// renamed over it. The old file gets a second name under a temporary one
// first, which becomes the backup once the new file is in place; no byte
// is copied. Where the folder does not allow it (no hard links, no room
// for a name) there is no backup.
class NewFile {
public:
    explicit NewFile(const QString& target) : file_(target) {}
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    QFileDevice& device() { return file_; }
    QString errorString() const { return FileErrorReason(file_.errorString()); }
    void cancel() { file_.cancelWriting(); }
    // False: the old file is as it was; the reason is in errorString().
    bool commit(Backup backup)
    {
        const QByteArray old = QFile::encodeName(file_.fileName());
        const QByteArray bak = QFile::encodeName(BackupName(file_.fileName())), pending = bak + "~";
        bool linked = false;
        if (backup == Backup::Keep) {
            ::unlink(pending.constData()); // left by a save that was cut short
            linked = ::link(old.constData(), pending.constData()) == 0;
        }
        const bool done = file_.commit();
        if (linked && !(done && ::rename(pending.constData(), bak.constData()) == 0))
            ::unlink(pending.constData());
        return done;
    }

private:
    QSaveFile file_;
};
#else
// A program that keeps the file open without letting others replace it (a
// spreadsheet, some editors) makes the replace fail with a bare "Access is
// denied"; this tells that case apart.
bool heldOpenElsewhere(const QString& path)
{
    const HANDLE h = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

// The new file is written under a temporary name beside the old one. One
// call then gives the old file the backup's name and the new one the
// register's, so that at every moment a whole file carries the register's
// name.
class NewFile {
public:
    explicit NewFile(const QString& target) : target_(target) {}
    ~NewFile() { cancel(); }
    bool open()
    {
        // A file marked read-only is not replaced behind the mark's back,
        // nor a folder of the file's name.
        const QFileInfo existing(target_);
        if ((existing.isFile() && !existing.isWritable()) || existing.isDir())
            return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            file_.setFileName(target_ + QStringLiteral(".~%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                   QLatin1Char('0')));
            if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                created_ = true;
                return true;
            }
            if (!QFileInfo::exists(file_.fileName()))
                break; // not a name taken by chance: the folder refuses
        }
        return false;
    }
    QFileDevice& device() { return file_; }
    QString errorString() const { return error_.isEmpty() ? FileErrorReason(file_.errorString()) : error_; }
    void cancel()
    {
        if (!created_)
            return;
        file_.close();
        file_.remove(); // only the temporary name of our own
        created_ = false;
    }
    bool commit(Backup backup)
    {
        file_.close();
        const std::wstring target = QDir::toNativeSeparators(target_).toStdWString();
        const std::wstring temp = QDir::toNativeSeparators(file_.fileName()).toStdWString();
        const std::wstring bak = QDir::toNativeSeparators(BackupName(target_)).toStdWString();
        bool done = false;
        DWORD code = 0;
        if (!FileExists(target_)) {
            done = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
            code = done ? 0 : GetLastError();
        } else {
            const DWORD flags = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
            if (backup == Backup::Keep) {
                done = ReplaceFileW(target.c_str(), temp.c_str(), bak.c_str(), flags, nullptr, nullptr);
                code = done ? 0 : GetLastError();
                if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
                    // The old file went to the backup's name but the new one
                    // could not follow: the old one comes back.
                    MoveFileExW(bak.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
                } else if (!done && code != ERROR_UNABLE_TO_MOVE_REPLACEMENT && FileExists(target_) &&
                           !heldOpenElsewhere(target_)) {
                    // A backup that cannot be replaced (held open itself)
                    // costs the backup, never the save.
                    done = ReplaceFileW(target.c_str(), temp.c_str(), nullptr, flags, nullptr, nullptr);
                    code = done ? 0 : GetLastError();
                }
            } else {
                done = ReplaceFileW(target.c_str(), temp.c_str(), nullptr, flags, nullptr, nullptr);
                code = done ? 0 : GetLastError();
            }
        }
        if (done) {
            created_ = false; // the temporary name is gone with the rename
            return true;
        }
        error_ = FileErrorReason(int(code));
        cancel();
        return false;
    }

private:
    QString target_, error_;
    QFile file_;
    bool created_ = false;
};
#endif
} // namespace

DiskFlushes& SaveFlushes()
{
    static DiskFlushes flushes{flushFileToDisk, flushFolderToDisk};
    return flushes;
}

FileFingerprint WriteFileSafely(const QString& path,
                                const std::function<void(const std::function<void(std::string_view)>&)>& produce,
                                Backup backup, const JustBeforeReplace& justBefore)
{
    // A symbolic link is written through, so it stays a link, and the file
    // it names is the one replaced and backed up.
    const QString target = ReplacedFile(path);
    NewFile file(target);
    // The callers hand over large pieces: a second buffer would only copy
    // them, and would report its own failures without the system's reason.
    if (!file.open())
        throw FileError(createError(target, file.device().errorString()), path);
    // The first failure stops the producer at once (an export of many pages
    // does not render the rest for nothing); its reason is kept, as later
    // calls may overwrite it with a vaguer one.
    QString failure;
    qint64 written = 0;
    ContentHash hash;
    produce([&](std::string_view piece) {
        if (!failure.isEmpty())
            failWrite(path, failure);
        if (piece.empty())
            return;
        hash.add(piece);
        // A write may take only part of a piece (a disk filling up); the
        // next one then fails with the system's reason.
        while (!piece.empty()) {
            const qint64 n = file.device().write(piece.data(), static_cast<qint64>(piece.size()));
            if (n <= 0) {
                failure = file.errorString();
                failWrite(path, failure);
            }
            written += n;
            piece.remove_prefix(static_cast<size_t>(n));
        }
    });
    // The last bytes may still sit in the write buffer: flush them and see
    // that they reached the disk before the new file may replace the old one.
    if (failure.isEmpty() && (!file.device().flush() || file.device().error() != QFileDevice::NoError))
        failure = file.errorString();
    if (failure.isEmpty()) {
        if (const int code = SaveFlushes().file(file.device()))
            failure = FileErrorReason(code);
    }
    if (!failure.isEmpty()) {
        file.cancel();
        failWrite(path, failure);
    }
    if (auto* check = beforeReplace) {
        beforeReplace = nullptr; // files the check itself writes are not looked at
        try {
            (*check)(path);
        } catch (...) {
            beforeReplace = check;
            file.cancel();
            throw;
        }
        beforeReplace = check;
    }
    // The time of the bytes written, from the file written: after the
    // replace, the name may already belong to another program's file.
    const qint64 modified = file.device().fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    const qint64 seen = QDateTime::currentMSecsSinceEpoch();
    FileFingerprint newFile{true, written, modified, hash.value(), seen};
    // Which file it is, watched from before it takes the name (no other
    // program knows it yet): after the replace, our own write is told from
    // another's without reading it again.
    newFile.watch = WriteWatch::begin(file.device().handle());
    if (const FileFingerprint own = StatFingerprint(file.device().handle()); own.exists) {
        newFile.device = own.device;
        newFile.inode = own.inode;
        newFile.modifiedNs = own.modifiedNs;
    }
    if (justBefore) {
        try {
            justBefore(newFile);
        } catch (...) {
            file.cancel();
            throw;
        }
    }
    if (!file.commit(backup)) {
#ifdef Q_OS_WIN
        if (heldOpenElsewhere(target))
            failWrite(path, QStringLiteral("Друга програма държи файла отворен и не позволява да бъде заменен; "
                                           "файлът остана както беше. Затворете го там и запазете отново."));
#endif
        failWrite(path, file.errorString());
    }
    syncFolderOf(target);
    return newFile;
}

FileFingerprint WriteLinesFile(const QString& path, const std::vector<std::string>& lines, Backup backup)
{
    return WriteFileSafely(
        path,
        [&](const auto& sink) {
            std::string buffer;
            buffer.reserve(1 << 16);
            for (const std::string& l : lines) {
                AppendFileLine(buffer, l);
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

BeforeReplace::BeforeReplace(std::function<void(const QString&)> check)
    : check_(std::move(check)), outer_(beforeReplace)
{
    beforeReplace = &check_;
}

BeforeReplace::~BeforeReplace() { beforeReplace = outer_; }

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
        SaveFlushes().folder(folder);
    delete folders;
}

bool IsOneOfFiles(const QString& path, const QStringList& files)
{
    const QFileInfo target(path);
    const QString absolute = QDir::cleanPath(target.absoluteFilePath());
    const QString canonical = target.canonicalFilePath(); // empty when it does not exist
    for (const QString& f : files) {
        const QFileInfo other(f);
        if (absolute == QDir::cleanPath(other.absoluteFilePath()))
            return true;
        if (!canonical.isEmpty() && canonical == other.canonicalFilePath())
            return true;
    }
    return false;
}
