// Export of the register, or of the list as shown, to a CSV file that the
// common spreadsheet programs open with their Cyrillic intact: UTF-8 with a
// byte-order mark, rows ended by CR LF, a field quoted when it holds the
// separator, a quote or a line break, quotes inside doubled.
#pragma once

#include "register/RecordStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Appends one field, given as Windows-1251 bytes, as UTF-8, quoted as needed.
void AppendCsvField(std::string& out, std::string_view cp1251, char separator);

// A table to export: its captions and a source that gives the fields of row i
// (0 to rows - 1) as Windows-1251 bytes.
struct CsvTable {
    QStringList header;
    size_t rows = 0;
    std::function<void(size_t row, std::vector<std::string>& fields)> row;
};

// The whole register, every field of each record: type, link, the path as
// hop texts ("рег. 12-05, каб. 3-105"), office, unit and the notes with their
// line breaks.
CsvTable RegisterTable(const RecordStore& records);

// The path of a record line as the hop texts the list shows, joined by ", ".
std::string PathText(std::string_view path);

// Thrown when progress() asked to stop.
struct ExportCancelled {};

// Writes the table, piece by piece, into sink. progress(done, total) is called
// every few thousand rows and at the end; returning false stops the export
// with ExportCancelled.
void WriteCsv(const CsvTable& table, char separator, const std::function<void(std::string_view)>& sink,
              const std::function<bool(size_t done, size_t total)>& progress = {});

// The same into a file, through the safe replace: a cancelled or failed
// export leaves the file as it was. Throws FileError or ExportCancelled.
void ExportCsv(const QString& path, const CsvTable& table, char separator,
               const std::function<bool(size_t done, size_t total)>& progress = {});

// Whether path names one of the given files (the register's own files, which
// an export must never replace), whatever way the name is written.
bool IsOneOfFiles(const QString& path, const QStringList& files);
