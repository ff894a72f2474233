// Import of connections kept in a spreadsheet, saved as CSV (the reading of
// an XLSX workbook is in XlsxImport.h): the file's encoding and separator
// found out, its rows read, columns mapped to the
// record's fields, and each row turned into a record line or refused with
// its reason. Qt Core only; the dialog that shows all this is the window's.
#pragma once

#include "register/store/RecordStore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class TextEncoding { Utf8WithBom, Utf8, Windows1251 };

// A CSV file or a workbook's sheet as read: its rows of cells (the header,
// if any, first); for a CSV file the encoding and separator it was found to
// use, for a workbook the sheet's name and each row's number in the sheet.
struct ImportSheet {
    TextEncoding encoding = TextEncoding::Utf8;
    char separator = ';';
    std::vector<QStringList> rows;
    bool workbook = false;
    QString sheetName;
    std::vector<size_t> sheetRowNumbers; // one per row of a workbook's sheet; empty for CSV
};

// UTF-8 when the bytes begin with its byte-order mark or are valid UTF-8,
// else Windows-1251. The separator is the one of ",", ";" and tab found most
// often outside quotes in the first line (";" when none is). Quoted cells may
// hold separators, quotes (doubled) and line breaks; a line ends at CR LF,
// LF or CR. An empty line is no row.
ImportSheet ReadCsv(std::string_view bytes);
// The same from a file. Throws FileError.
ImportSheet ReadCsvFile(const QString& path);

// Words for the user: "UTF-8 с BOM", "точка и запетая".
QString EncodingName(TextEncoding encoding);
QString SeparatorName(char separator);

// What a column of the sheet holds.
enum class ImportField : uint8_t {
    None,
    Type,
    Link,
    Path,         // hops separated by ", ", each as the list shows it or as the register file holds it
    RecordedPath, // the path exactly as the register file holds it
    Hop1,         // Hop1 .. Hop1 + HopRowCount - 1: one hop each
    Office = Hop1 + 6,
    Unit,
    Notes,
};
inline constexpr int ImportFieldCount = static_cast<int>(ImportField::Notes) + 1;
QString FieldCaption(ImportField field);

using ColumnMapping = std::vector<ImportField>; // one per column of the sheet

// The mapping a header suggests: the captions of this program's exports
// (the whole register and the list) and of its fields, in any letter case.
ColumnMapping MappingFromHeader(const QStringList& header);

// One hop as the list shows it ("рег. 12-05": strip 12, pair 5; "каб. К3-101")
// or as the register file holds it ("r12~05", the closing "|" may be left
// out), in Windows-1251 bytes with its closing "|". A pair the list shows
// with its leading zero ("05" for "5") is read without it; the empty pair
// shows as "0". A space at either end of the list's name or pair would make
// another name or pair in the register, so such a hop is refused; as the
// file holds it a hop is taken exactly, spaces too. Nothing when the text
// cannot be read; *why then says why, naming the hop.
std::optional<std::string> ReadHop(const QString& text, QString* why = nullptr);

// A whole path column: hops separated by ", ", each read by ReadHop; a part
// holding "|" is taken as written (hops the path editor cannot show go out
// that way). On failure, *why names the hop that could not be read and why.
std::optional<std::string> ReadPath(const QString& text, QString* why = nullptr);

// One row of the sheet as it would be imported.
struct ImportRow {
    size_t sourceRow = 0;  // the row's line in the sheet, from 1 (the header is 1)
    size_t sheetIndex = 0; // the row's place in ImportSheet::rows
    std::string line;      // the record line; empty when refused
    QString refused;       // why the row cannot be taken; empty when it can
    QString pairsInUse;    // pairs of its path that others use already; empty when none
};

struct ImportPlan {
    std::vector<ImportRow> rows;
    size_t taken = 0; // rows that can be taken
    size_t withPairsInUse = 0;
    bool noColumnMapped = false; // no column gives a field: every row is refused
};

// Turns the rows after the header into record lines by the mapping. A CSV
// cell that a formula guard marked (a leading apostrophe before "=", "+",
// ...) is read without the apostrophe; a workbook's cells are text already
// and are read as they stand. The recorded path, when mapped, is the
// path; else the path column followed by the hop columns.
// The pairs of each path are looked up in the register and among the rows
// before it, by the rule storing a record follows, and those in use named.
// progress(done, total) is asked every few thousand rows whether to go on;
// false stops with ImportCancelled.
struct ImportCancelled {};
ImportPlan PlanImport(const ImportSheet& sheet, const ColumnMapping& mapping, const RecordStore& records,
                      const std::function<bool(size_t done, size_t total)>& progress = {});

// The items to add to a pick list: candidates (Windows-1251) not in it yet,
// letter case aside, each once, in order.
QStringList NewPickItems(const QStringList& list, const std::vector<std::string>& candidates);
// The types and the strip and cable names that the lines use.
void PickCandidates(const std::vector<std::string>& lines, std::vector<std::string>& types,
                    std::vector<std::string>& names);
