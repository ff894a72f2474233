// The three text files of the program: one item per line, Windows-1251,
// no header. Reading splits at CR LF, lone CR or lone LF; writing ends every
// line with CR LF. Files are replaced only once the new content is whole.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A file that cannot be opened, read, created or written. The text names the
// file and the reason, e.g.: Cannot create file "/x/Kalvenor.dat". Permission denied.
class FileError : public std::runtime_error {
public:
    FileError(const QString& message, const QString& file);
    const QString& message() const { return message_; }
    const QString& file() const { return file_; }

private:
    QString message_;
    QString file_;
};

// True when a file (not a folder) of that name is present.
bool FileExists(const QString& path);

// Splits text into lines: a line ends at CR LF, lone CR or lone LF; a break at
// the very end starts no further line; a byte 0 ends the text. Calls line()
// once per line, in order.
void SplitLines(std::string_view text, const std::function<void(std::string_view)>& line);

// Reads the whole file. Throws FileError.
std::string ReadFileBytes(const QString& path);

// The same into a buffer that is not cleared first: for a large register the
// clearing would cost as much as the reading.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};
FileBytes ReadFileRaw(const QString& path);

// Reads the file and splits it into lines. Throws FileError.
std::vector<std::string> ReadLinesFile(const QString& path);

// Writes lines, each followed by CR LF (an empty list gives 0 bytes). The
// target is replaced only when the whole file has been written; a failure
// leaves the old file as it was and no temporary file behind. Throws FileError.
void WriteLinesFile(const QString& path, const std::vector<std::string>& lines);

// Writes exactly these bytes, with the same safe replace. Throws FileError.
void WriteBytesFile(const QString& path, std::string_view bytes);

// The safe replace behind both: produce() is called with a sink that takes
// successive pieces of the file.
void WriteFileSafely(const QString& path,
                     const std::function<void(const std::function<void(std::string_view)>&)>& produce);
