#include "register/exchange/XlsxExport.h"

#include "register/record/Cp1251.h"
#include "register/files/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>

namespace {
[[noreturn]] void fail(const QString& path, lxw_error error)
{
    throw FileError(FileErrorMessage(FileAct::Write, path, QString::fromUtf8(lxw_strerror(error))), path);
}

// A column as wide as its longest line, in characters, within reason.
constexpr double NarrowestColumn = 6;
constexpr double WidestColumn = 60;

size_t longestLine(std::string_view text)
{
    size_t longest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

// A sheet's text writes a control character as "_x000D_", and a spreadsheet
// reads every "_xHHHH_" back as that character; text that holds such a
// sequence itself must have its "_" written as "_x005F_" (the library
// escapes the control characters, not this).
void escapeLiteralEscapes(std::string& utf8)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = utf8.find("_x"); i != std::string::npos; i = utf8.find("_x", i + 1)) {
        if (i + 7 <= utf8.size() && hex(utf8[i + 2]) && hex(utf8[i + 3]) && hex(utf8[i + 4]) && hex(utf8[i + 5]) &&
            utf8[i + 6] == '_') {
            utf8.replace(i, 1, "_x005F_");
            i += 6;
        }
    }
}

struct WorkbookFree {
    void operator()(lxw_workbook* w) const { lxw_workbook_free(w); }
};

// The progress counts the rows as the first of three equal parts of the
// work: closing the workbook (zipping the sheet) takes the other two.
constexpr size_t ProgressParts = 3;

// Closes the workbook (which frees it, also on failure) on a thread of its
// own, asking the progress every tenth of a second meanwhile so that the
// window stays alive. The library tells nothing of how far it has come; the
// progress is estimated from the time the rows took, closing usually taking
// twice that (its two parts of ProgressParts), and stops short of the end until the closing is done. A cancel
// is heard at once but takes effect when the closing is over (the library
// cannot stop half way); the old file then stays. Throws ExportCancelled.
lxw_error closeWatched(lxw_workbook* book, size_t rows, std::chrono::steady_clock::duration rowsTook,
                       const std::function<bool(size_t, size_t)>& progress)
{
    std::future<lxw_error> closing = std::async(std::launch::async, [book] { return workbook_close(book); });
    if (!progress)
        return closing.get();
    bool cancelled = false;
    const auto started = std::chrono::steady_clock::now();
    const double expected =
        std::max(std::chrono::duration<double>(rowsTook).count() * (ProgressParts - 1), 0.1);
    while (closing.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (cancelled)
            continue;
        const double part = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / expected;
        const double shown = std::min(part, 0.95);
        cancelled = !progress(rows + static_cast<size_t>(static_cast<double>(rows * (ProgressParts - 1)) * shown),
                              rows * ProgressParts);
    }
    const lxw_error closed = closing.get();
    // The workbook is written but not yet in its place: a cancel now still
    // leaves the old file.
    if (cancelled || !progress(rows * ProgressParts, rows * ProgressParts))
        throw ExportCancelled{};
    return closed;
}

// A sheet holds a limited number of rows; a larger table is refused before
// anything is written.
void refuseTooManyRows(const QString& path, size_t rows)
{
    if (rows + 1 > XlsxMostRows)
        throw FileError(FileErrorMessage(FileAct::Write, path,
                                         QStringLiteral("Един лист побира най-много %1 реда под заглавието, а "
                                                        "редовете са %2. Изнесете ги в CSV файл.")
                                             .arg(XlsxMostRows - 1)
                                             .arg(rows)),
                        path);
}

struct CellFormats {
    lxw_format* text;
    lxw_format* header;
    lxw_format* emptyRecord;
};

CellFormats addCellFormats(lxw_workbook* book)
{
    // The built-in format 49, "@": the cell is text, also when it is typed
    // over in the spreadsheet.
    constexpr uint8_t TextFormat = 49;
    CellFormats f{};
    f.text = workbook_add_format(book);
    format_set_num_format_index(f.text, TextFormat);
    f.header = workbook_add_format(book);
    format_set_num_format_index(f.header, TextFormat);
    format_set_bold(f.header);
    // An empty record's row: a blank text cell whose formula is hidden, which
    // shows nothing and which the import knows for a record wherever it stands.
    f.emptyRecord = workbook_add_format(book);
    format_set_num_format_index(f.emptyRecord, TextFormat);
    format_set_hidden(f.emptyRecord);
    return f;
}

void setColumnWidths(lxw_worksheet* sheet, const std::vector<size_t>& widths)
{
    for (size_t c = 0; c < widths.size(); ++c) {
        const double width = std::clamp(static_cast<double>(widths[c]) + 2, NarrowestColumn, WidestColumn);
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
    }
}

// Copies the workbook built in the work folder to path through the safe replace.
void putInPlace(const QString& built, const QString& path)
{
    QFile file(built);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileErrorMessage(FileAct::Open, built, file.errorString()), built);
    WriteFileSafely(path, [&](const auto& sink) {
        std::string piece(1 << 20, '\0');
        for (;;) {
            const qint64 n = file.read(piece.data(), static_cast<qint64>(piece.size()));
            if (n < 0)
                throw FileError(FileErrorMessage(FileAct::Read, built, file.errorString()), built);
            if (n == 0)
                break;
            sink(std::string_view(piece.data(), static_cast<size_t>(n)));
        }
    });
}
} // namespace

XlsxSummary ExportXlsx(const QString& path, const CsvTable& table,
                       const std::function<bool(size_t, size_t)>& progress)
{
    refuseTooManyRows(path, table.rows);

    // The library writes its sheet to temporary files and the workbook to a
    // file of its own; that file then goes to its place through the safe
    // replace, so a failed or cancelled export leaves the old file alone.
    QTemporaryDir work;
    if (!work.isValid())
        throw FileError(FileErrorMessage(FileAct::Create, work.path(), work.errorString()), work.path());
    const QByteArray workFolder = QFile::encodeName(work.path());
    const QString built = work.filePath(QStringLiteral("export.xlsx"));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = const_cast<char*>(workFolder.constData());
    std::unique_ptr<lxw_workbook, WorkbookFree> book(
        workbook_new_opt(QFile::encodeName(built).constData(), &options));
    if (!book)
        fail(path, LXW_ERROR_MEMORY_MALLOC_FAILED);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "Връзки");
    if (!sheet)
        fail(path, LXW_ERROR_MEMORY_MALLOC_FAILED);

    const CellFormats formats = addCellFormats(book.get());

    XlsxSummary summary;
    std::vector<size_t> widths;
    std::string utf8;
    lxw_row_t row = 0;
    const auto put = [&](lxw_col_t col, std::string_view cp1251, lxw_format* format) {
        if (cp1251.size() > XlsxMostCellChars) {
            cp1251 = cp1251.substr(0, XlsxMostCellChars);
            ++summary.cutCells;
        }
        if (widths.size() <= col)
            widths.resize(col + 1, 0);
        widths[col] = std::max(widths[col], longestLine(cp1251));
        utf8.clear();
        AppendUtf8(utf8, cp1251);
        escapeLiteralEscapes(utf8);
        // Empty cells are left out: the sheet reads the same and is smaller.
        if (utf8.empty())
            return;
        const lxw_error e = worksheet_write_string(sheet, row, col, utf8.c_str(), format);
        if (e != LXW_NO_ERROR)
            fail(path, e);
    };
    for (qsizetype c = 0; c < table.header.size(); ++c)
        put(static_cast<lxw_col_t>(c), ToCp1251(table.header[c]), formats.header);
    const size_t whole = table.rows * ProgressParts;
    const auto started = std::chrono::steady_clock::now();
    const std::function<bool(size_t, size_t)> rowProgress = [&](size_t done, size_t) {
        return !progress || progress(done, whole);
    };
    ForEachTableRow(table, rowProgress, [&](const std::vector<std::string>& fields) {
        ++row;
        for (size_t c = 0; c < fields.size(); ++c)
            put(static_cast<lxw_col_t>(c), fields[c], formats.text);
        // A record with every field empty still takes its row: a blank cell
        // of its own format marks it, so that an import brings it back.
        if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); })) {
            const lxw_error e = worksheet_write_blank(sheet, row, 0, formats.emptyRecord);
            if (e != LXW_NO_ERROR)
                fail(path, e);
        }
    });

    worksheet_freeze_panes(sheet, 1, 0);
    setColumnWidths(sheet, widths);
    const lxw_error closed = closeWatched(book.release(), table.rows, std::chrono::steady_clock::now() - started,
                                          progress);
    if (closed != LXW_NO_ERROR)
        fail(path, closed);
    putInPlace(built, path);
    return summary;
}
