// Export of the register, or of the list as shown, to a CSV file that the
// common spreadsheet programs open with their Cyrillic intact: UTF-8 with a
// byte-order mark, rows ended by CR LF, a field quoted when it holds the
// separator, a quote or a line break, quotes inside doubled. A field that a
// spreadsheet would take for a formula gets an apostrophe in front, unless
// the user asked for the texts exactly as they are.
#pragma once

#include "register/store/RecordStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How a CSV file is written.
struct CsvFormat {
    char separator = ';';
    // An apostrophe before a field that a spreadsheet would otherwise read as
    // a formula (see TakenForFormula).
    bool guardFormulas = true;
};

// Whether a spreadsheet would read the field as a formula: it begins with
// "=", "+", "-", "@", a tab or a CR, after any apostrophes. (Apostrophes are
// looked past so that a field the guard wrote can be told from one that
// began with an apostrophe: "'=1" goes out as "''=1".)
bool TakenForFormula(std::string_view field);

// The field as it was before the guard: one leading apostrophe less where
// the guard put one.
std::string_view WithoutFormulaGuard(std::string_view field);

// Appends one field, given as Windows-1251 bytes, as UTF-8, quoted as needed.
void AppendCsvField(std::string& out, std::string_view cp1251, const CsvFormat& format);

// A table to export: its captions and a source that gives the fields of row i
// (0 to rows - 1) as Windows-1251 bytes.
struct CsvTable {
    QStringList header;
    size_t rows = 0;
    std::function<void(size_t row, std::vector<std::string>& fields)> row;
};

// The whole register, every field of each record: type, link, the path as
// hop texts ("рег. 12-05, каб. 3-105"), office, unit, the notes with their
// line breaks, and last the path as the register file holds it, so that the
// file can be read back into a register exactly.
CsvTable RegisterTable(const RecordStore& records);

// Calls row() for each row of the table in order, asking progress(done,
// total) every few thousand rows whether to go on (ExportCancelled if not)
// and once at the end.
void ForEachTableRow(const CsvTable& table, const std::function<bool(size_t done, size_t total)>& progress,
                     const std::function<void(const std::vector<std::string>& fields)>& row);

// Thrown when progress() asked to stop.
struct ExportCancelled {};

// Writes the table, piece by piece, into sink. progress(done, total) is called
// every few thousand rows and at the end; returning false stops the export
// with ExportCancelled.
void WriteCsv(const CsvTable& table, const CsvFormat& format, const std::function<void(std::string_view)>& sink,
              const std::function<bool(size_t done, size_t total)>& progress = {});

// The same into a file, through the safe replace: a cancelled or failed
// export leaves the file as it was. Throws FileError or ExportCancelled.
void ExportCsv(const QString& path, const CsvTable& table, const CsvFormat& format,
               const std::function<bool(size_t done, size_t total)>& progress = {});
