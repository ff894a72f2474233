/*
 * Turns a table of Windows-1251 fields into UTF-8 CSV. ExportCsv passes the sink of the safe
 * replace to WriteCsv, which takes rows through ForEachTableRow, encodes their fields with
 * AppendCsvField into one buffer and hands that on in pieces. RegisterTable reads records only
 * when a row is asked for, so the store must outlive the table and keep its rows until the export
 * ends.
 */
#include "register/exchange/Export.h"

#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/frame/PairIndex.h"
#include "register/frame/RegisterCheck.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

bool TakenForFormula(std::string_view field)
{
    // An empty field, or one of apostrophes alone, has no such character and is no formula.
    const size_t first = field.find_first_not_of('\'');
    if (first == std::string_view::npos)
        return false;
    switch (field[first]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

std::string_view WithoutFormulaGuard(std::string_view field)
{
    // The rest is tested, not the whole: "''=1" becomes "'=1", while "'abc" keeps its apostrophe.
    if (!field.empty() && field.front() == '\'' && TakenForFormula(field.substr(1)))
        field.remove_prefix(1);
    return field;
}

void AppendCsvField(std::string& out, std::string_view cp1251, const CsvFormat& format)
{
    const char separator = format.separator;
    const bool quoted = std::any_of(cp1251.begin(), cp1251.end(), [separator](char c) {
        return c == separator || c == '"' || c == '\r' || c == '\n';
    });
    if (quoted)
        out.push_back('"');
    // The apostrophe goes inside the quotes, as part of the value: -1;2 is written as "'-1;2".
    if (format.guardFormulas && TakenForFormula(cp1251))
        out.push_back('\'');
    if (!quoted) {
        AppendUtf8(out, cp1251);
        return;
    }
    size_t start = 0;
    for (size_t q = cp1251.find('"'); q != std::string_view::npos; q = cp1251.find('"', start)) {
        // Each piece ends with the quote found and a second one follows: a"b gives a"" and then b.
        AppendUtf8(out, cp1251.substr(start, q + 1 - start));
        out.push_back('"');
        start = q + 1;
    }
    AppendUtf8(out, cp1251.substr(start));
    out.push_back('"');
}

CsvTable RegisterTable(const RecordStore& records)
{
    CsvTable t;
    t.header = {QStringLiteral("Вид на връзката"), QStringLiteral("Връзка"),
                QStringLiteral("Път"),             QStringLiteral("Служба"),
                QStringLiteral("Поделение"),       QStringLiteral("Бележки"),
                QStringLiteral("Път (както е записан)")};
    t.rows = records.size();
    t.row = [&records](size_t i, std::vector<std::string>& fields) {
        RecordValues v = ReadRecordLine(records[i]);
        fields.resize(7);
        fields[0] = std::move(v.type);
        fields[1] = std::move(v.link);
        // Must come before v.path is moved into the last field below.
        fields[2] = PathText(v.path);
        fields[3] = std::move(v.office);
        fields[4] = std::move(v.unit);
        fields[5] = std::move(v.notes);
        fields[6] = std::move(v.path);
    };
    return t;
}

void ForEachTableRow(const CsvTable& table, const std::function<bool(size_t, size_t)>& progress,
                     const std::function<void(const std::vector<std::string>&)>& row)
{
    constexpr size_t ProgressEvery = 16384;
    std::vector<std::string> fields;
    for (size_t r = 0; r < table.rows; ++r) {
        // Row 0 asks too, so an export can be cancelled before anything is fetched.
        if (progress && r % ProgressEvery == 0 && !progress(r, table.rows))
            throw ExportCancelled{};
        table.row(r, fields);
        row(fields);
    }
    if (progress)
        progress(table.rows, table.rows);
}

void WriteCsv(const CsvTable& table, const CsvFormat& format, const std::function<void(std::string_view)>& sink,
              const std::function<bool(size_t, size_t)>& progress)
{
    constexpr size_t Piece = 1 << 20;
    std::string out;
    // The extra room is for the row that crosses the piece size, since rows are never split
    // between pieces.
    out.reserve(Piece + (1 << 16));
    out = "\xEF\xBB\xBF";
    const auto addRow = [&](const auto& fields, const auto& text) {
        for (size_t c = 0; c < size_t(fields.size()); ++c) {
            if (c > 0)
                out.push_back(format.separator);
            AppendCsvField(out, text(fields[c]), format);
        }
        out += "\r\n";
    };
    addRow(table.header, [](const QString& caption) { return ToCp1251(caption); });
    ForEachTableRow(table, progress, [&](const std::vector<std::string>& fields) {
        addRow(fields, [](const std::string& field) -> std::string_view { return field; });
        if (out.size() >= Piece) {
            sink(out);
            out.clear();
        }
    });
    // Sends what is left; for a table without rows, that is the byte-order mark and the captions.
    sink(out);
}

void ExportCsv(const QString& path, const CsvTable& table, const CsvFormat& format,
               const std::function<bool(size_t, size_t)>& progress)
{
    WriteFileSafely(path, [&](const auto& sink) { WriteCsv(table, format, sink, progress); });
}

