// The one error every reading and writing of the register throws: it names
// the file (or the place the register is kept) and says why, for the user.
#pragma once

#include <QString>

#include <stdexcept>

// A file that cannot be opened, read, created or written. The text names the
// file and the reason, e.g.: Файлът „/x/Kalvenor.dat“ не може да бъде създаден. Нямате права за достъп до него.
class FileError : public std::runtime_error {
public:
    FileError(const QString& message, const QString& file);
    const QString& message() const { return message_; }
    const QString& file() const { return file_; }

private:
    QString message_;
    QString file_;
};

