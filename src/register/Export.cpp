/*
 * Writes a table as CSV in UTF-8 and turns the register's records into such a table. WriteCsv
 * pulls rows one at a time through the table's row callback, passes their Windows-1251 fields
 * through AppendCsvField, and hands the text to a sink in pieces; ExportCsv makes that sink a
 * file. IsOneOfFiles stands apart and tells whether a path names one of the given files.
 */
#include "register/Export.h"

#include "register/Cp1251.h"
#include "register/Files.h"
#include "register/Record.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

void AppendCsvField(std::string& out, std::string_view cp1251, char separator)
{
    const bool quoted = std::any_of(cp1251.begin(), cp1251.end(), [separator](char c) {
        return c == separator || c == '"' || c == '\r' || c == '\n';
    });
    if (!quoted) {
        AppendUtf8(out, cp1251);
        return;
    }
    out.push_back('"');
    size_t start = 0;
    for (size_t q = cp1251.find('"'); q != std::string_view::npos; q = cp1251.find('"', start)) {
        // Each piece ends with the quote found, and the next line doubles it: a"b becomes "a""b".
        AppendUtf8(out, cp1251.substr(start, q + 1 - start));
        out.push_back('"');
        start = q + 1;
    }
    AppendUtf8(out, cp1251.substr(start));
    out.push_back('"');
}

std::string PathText(std::string_view path)
{
    // Every "|" closes a hop; a rest without one is a hop as well.
    int hops = static_cast<int>(std::count(path.begin(), path.end(), '|'));
    // "A|B" has one bar and a rest, hence two hops; "A|B|" has two bars and no rest, also two.
    if (!path.empty() && path.back() != '|')
        ++hops;
    std::string text;
    for (int n = 1; n <= hops; ++n) {
        const std::string hop = HopText(path, n);
        if (hop.empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += hop;
    }
    return text;
}

CsvTable RegisterTable(const RecordStore& records)
{
    CsvTable t;
    t.header = {QStringLiteral("Вид на връзката"), QStringLiteral("Връзка"),    QStringLiteral("Път"),
                QStringLiteral("Служба"),          QStringLiteral("Поделение"), QStringLiteral("Бележки")};
    t.rows = records.size();
    // Holds the store by reference, so the store must outlive the table; the row count above is
    // taken now and does not follow later changes.
    t.row = [&records](size_t i, std::vector<std::string>& fields) {
        RecordValues v = ReadRecordLine(records[i]);
        fields.resize(6);
        fields[0] = std::move(v.type);
        fields[1] = std::move(v.link);
        fields[2] = PathText(v.path);
        fields[3] = std::move(v.office);
        fields[4] = std::move(v.unit);
        fields[5] = std::move(v.notes);
    };
    return t;
}

void WriteCsv(const CsvTable& table, char separator, const std::function<void(std::string_view)>& sink,
              const std::function<bool(size_t, size_t)>& progress)
{
    constexpr size_t Piece = 1 << 20;
    constexpr size_t ProgressEvery = 16384;
    std::string out;
    // The size is checked only after a whole row, so the buffer runs past Piece; the extra room
    // usually spares a reallocation.
    out.reserve(Piece + (1 << 16));
    out = "\xEF\xBB\xBF";
    for (qsizetype c = 0; c < table.header.size(); ++c) {
        if (c > 0)
            out.push_back(separator);
        AppendCsvField(out, ToCp1251(table.header[c]), separator);
    }
    out += "\r\n";

    std::vector<std::string> fields;
    for (size_t r = 0; r < table.rows; ++r) {
        // Asked before row 0 and then every 16384 rows; a false answer ends the export by
        // exception, when earlier pieces may already have reached the sink.
        if (progress && r % ProgressEvery == 0 && !progress(r, table.rows))
            throw ExportCancelled{};
        table.row(r, fields);
        for (size_t c = 0; c < fields.size(); ++c) {
            if (c > 0)
                out.push_back(separator);
            AppendCsvField(out, fields[c], separator);
        }
        out += "\r\n";
        if (out.size() >= Piece) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
    // The answer is ignored here, as all the output has been handed over.
    if (progress)
        progress(table.rows, table.rows);
}

void ExportCsv(const QString& path, const CsvTable& table, char separator,
               const std::function<bool(size_t, size_t)>& progress)
{
    WriteFileSafely(path, [&](const auto& sink) { WriteCsv(table, separator, sink, progress); });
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
        // Canonical paths also match through symbolic links. Without the check for empty, two
        // different files that do not exist would compare equal.
        if (!canonical.isEmpty() && canonical == other.canonicalFilePath())
            return true;
    }
    return false;
}
