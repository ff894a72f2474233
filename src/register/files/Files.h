// The three text files of the program: one item per line, Windows-1251,
// no header. Reading splits at CR LF, lone CR or lone LF; writing ends every
// line with CR LF. Files are replaced only once the new content is whole.
#pragma once

#include "register/store/FileError.h"

#include "register/files/Fingerprint.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QFileDevice;
class QIODevice;

// The names of the register's three files in a folder: the register, the
// types' pick list, the strips' and cables' pick list.
inline constexpr QLatin1String DataFileName("Kalvenor.dat");
inline constexpr QLatin1String TypeFileName("Type.ini");
inline constexpr QLatin1String RegCabFileName("RegCab.ini");

// Every line of the three files ends so, the last one too.
inline constexpr std::string_view LineEnd = "\r\n";
// Appends one line as a file holds it: its bytes, then LineEnd. Whoever
// writes lines to a file or compares with a file's bytes goes through here.
inline void AppendFileLine(std::string& out, std::string_view line)
{
    out.append(line);
    out.append(LineEnd);
}

// Whether path names one of the given files (the register's own files, which
// an export must never replace), whatever way the name is written.
bool IsOneOfFiles(const QString& path, const QStringList& files);

// What was being done with a file when it failed.
enum class FileAct { Open, Read, Create, Write };
// The text of a file error: the file's whole name, what could not be done
// with it, then the reason.
QString FileErrorMessage(FileAct act, const QString& path, const QString& reason);

// Why a file could not be read or written, for the user: the common causes
// (no space, too large, no permission, a disk that takes no writes, held by
// another program, not found, out of memory) in Bulgarian, any other with
// the system's own text. code: errno, or the Windows error code.
QString FileErrorReason(int code);
// The same from the system's text as a file device reports it.
QString FileErrorReason(const QString& systemText);
// The reason given when memory runs out.
QString NotEnoughMemory();
// The reason for a file that is not there.
QString FileNotThere();

// True when a file (not a folder) of that name is present.
bool FileExists(const QString& path);

// Splits text into lines: a line ends at CR LF, lone CR or lone LF; a break at
// the very end starts no further line; a byte 0 ends the text. Calls line()
// once per line, in order.
void SplitLines(std::string_view text, const std::function<void(std::string_view)>& line);
// The LF bytes in text: the number of lines, give or take the last one and
// lone CRs, for laying out a list of lines once.
size_t CountLineFeeds(std::string_view text);

// Where a byte 0 cuts a text short: the line it stands in (from 1) and the
// number of bytes after it, which no reader shows. line == 0: no byte 0.
struct HiddenTail {
    size_t line = 0;
    size_t bytes = 0;
};
HiddenTail FindHiddenTail(std::string_view text);

// A file's bytes, read to its end. The buffer is not cleared first: for a
// large register the clearing would cost as much as the reading.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    // The file they came from, where the read could tell (exists false
    // where not): which file and its time once read, and the watch begun
    // before the first byte was read; its size and hash are not filled.
    FileFingerprint file = {};
    std::string_view view() const { return {data.get(), size}; }
};

// Reads the whole file, to its end even when it grows while being read.
// Running out of memory is reported like any other read failure. Throws FileError.
FileBytes ReadFileRaw(const QString& path);
// The same a piece at a time, each handed to piece() and then forgotten, so
// that no buffer of the file's size is needed. Returns the file as read (as
// FileBytes::file). Throws FileError.
FileFingerprint ReadFilePieces(const QString& path, const std::function<void(std::string_view)>& piece);
// The same from an open device; sizeHint is what the file measured at open.
FileBytes ReadToEnd(QIODevice& device, qint64 sizeHint, const QString& path);
// The whole file as one string. Throws FileError.
std::string ReadFileBytes(const QString& path);

// The file a save really replaces: a symbolic link is followed to the file
// it names (the link stays a link); any other name is the file itself.
// Always an absolute name.
QString ReplacedFile(const QString& path);

// Where the previous version of a file is kept by a save: "<name>.bak" next
// to the file replaced (for a symbolic link, next to the file it names).
QString BackupName(const QString& path);

// The backup to offer at start-up: the register file is missing but its
// backup is there. Empty when there is nothing to offer.
QString BackupToRestore(const QString& path);
// Puts the backup back under the register's name, as a copy: the backup
// stays. Throws FileError.
void RestoreBackup(const QString& path);

// How a safe replace treats the file it replaces.
enum class Backup {
    None, // the old file goes
    Keep, // the old file becomes "<name>.bak" (replacing an older backup)
};

// Writes lines, each followed by CR LF (an empty list gives 0 bytes). The
// target is replaced only when the whole file has been written; a failure
// leaves the old file as it was and no temporary file behind. Throws FileError.
FileFingerprint WriteLinesFile(const QString& path, const std::vector<std::string>& lines,
                               Backup backup = Backup::None);

// Writes exactly these bytes, with the same safe replace. Throws FileError.
FileFingerprint WriteBytesFile(const QString& path, std::string_view bytes, Backup backup = Backup::None);

// Called by a safe replace with the fingerprint of the new file once it is
// whole and every check let it go on, as the last thing before it takes the
// old one's place; an exception leaves the old file as it was.
using JustBeforeReplace = std::function<void(const FileFingerprint& newFile)>;

// The safe replace behind both: produce() is called with a sink that takes
// successive pieces of the file. Every byte is flushed and checked before the
// new file takes the old one's place, and the folder is flushed after it, so
// a reported success survives a power cut. Returns the fingerprint of what
// was written.
FileFingerprint WriteFileSafely(const QString& path,
                                const std::function<void(const std::function<void(std::string_view)>&)>& produce,
                                Backup backup = Backup::None, const JustBeforeReplace& justBefore = {});

// The two flushes that make a save last through a power cut: of a file (a
// file replaced, or an entry of the history) and of a folder. A test may
// replace either, to see what is flushed or to make a flush fail, and puts
// back what it found.
struct DiskFlushes {
    // Flushes an open file's bytes to the disk: 0, or the system's error code.
    std::function<int(QFileDevice& file)> file;
    // Flushes a folder's names to the disk, once a file was renamed in it.
    std::function<void(const QString& folder)> folder;
};
DiskFlushes& SaveFlushes();

// While one of these lives (in this thread), every safe replace calls check
// with the target's path once the new file is whole, just before it takes the
// old one's place; an exception from check leaves the old file as it was, no
// temporary file behind, and goes on to the caller.
class BeforeReplace {
public:
    explicit BeforeReplace(std::function<void(const QString&)> check);
    ~BeforeReplace();
    BeforeReplace(const BeforeReplace&) = delete;
    BeforeReplace& operator=(const BeforeReplace&) = delete;

private:
    std::function<void(const QString&)> check_;
    std::function<void(const QString&)>* outer_; // the one this one stands in for
};

// While one of these lives, safe replaces leave flushing their folders to
// it, so that several files saved together cost one flush of each folder.
// It flushes them when it goes, also when a later write failed.
class FolderFlushes {
public:
    FolderFlushes();
    ~FolderFlushes();
    FolderFlushes(const FolderFlushes&) = delete;
    FolderFlushes& operator=(const FolderFlushes&) = delete;

private:
    bool outermost_; // an inner one leaves the flushing to the outer
};
