/*
 * Reads the first sheet of an XLSX workbook into rows of strings. ReadXlsx opens the bytes as a
 * ZIP archive in memory, findParts follows the workbook's relationships to the parts that hold the
 * sheet and the shared strings, and SheetReader streams those through ZipPart into an XML reader.
 * The shared strings have to be read before the rows, because a cell of type "s" holds just an
 * index into them. A workbook that cannot be used is reported through notReadable, which throws
 * FileError; a progress function that answers false ends the import with ImportCancelled.
 */
#include "register/XlsxImport.h"

#include "register/Files.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>
#include <vector>

namespace {

// The file is no workbook the program can read; why, in words for the user.
[[noreturn]] void notReadable(const QString& path, const QString& why)
{
    // One arg call fills both places, so a "%2" in the file's name stays as it is.
    throw FileError(QStringLiteral("„%1“ не може да се прочете като работна книга XLSX: %2.")
                        .arg(QDir::toNativeSeparators(path), why),
                    path);
}

struct ZipClose {
    // The archive is only read, so it is discarded: unlike zip_close, this writes nothing and
    // cannot fail and leave the archive open.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

// One part of the workbook, read as it is unzipped; bytesRead() counts what
// the XML reader has taken so far, for the progress.
class ZipPart : public QIODevice {
public:
    // The index must be a found one: the cast would turn -1 into a huge number. The callers
    // therefore test partIndex for a negative result first.
    ZipPart(const QString& path, zip_t* zip, zip_int64_t index)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        // The size stays 0 when the archive does not state it; that affects the progress total,
        // not the reading.
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            size_ = st.size;
        file_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
        if (!file_)
            notReadable(path, QString::fromUtf8(zip_error_strerror(zip_get_error(zip))));
        open(QIODevice::ReadOnly);
    }
    ~ZipPart() override { close(); }
    // The entry is unzipped from front to back, so the XML reader must not expect to seek.
    bool isSequential() const override { return true; }
    zip_uint64_t entrySize() const { return size_; }
    zip_uint64_t bytesRead() const { return read_; }
    const QString& failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        // No exception is thrown through the XML reader: a failed read ends
        // its input, and the sheet's reader asks failure() afterwards.
        const zip_int64_t n = zip_fread(file_.get(), data, static_cast<zip_uint64_t>(most));
        if (n < 0) {
            failure_ = QString::fromUtf8(zip_error_strerror(zip_file_get_error(file_.get())));
            return -1;
        }
        // Counted in unzipped bytes, the same measure as st.size, so bytesRead() can be set
        // against entrySize().
        read_ += static_cast<zip_uint64_t>(n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    zip_uint64_t size_ = 0;
    zip_uint64_t read_ = 0;
    QString failure_;
};

zip_int64_t partIndex(zip_t* zip, const QString& name)
{
    // With no flags the whole name must match, case included. The result is negative when there is
    // no such part.
    return zip_name_locate(zip, name.toUtf8().constData(), 0);
}

// A text of the sheet writes a character XML cannot hold as "_xHHHH_";
// "_x005F_" is a "_" that begins such a sequence itself.
QString unescaped(const QString& text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The sequence is seven characters long, so the last one looked at is i + 6; a shorter
        // rest is copied as it stands.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                // With the loop's own step this passes all seven characters, and what was decoded
                // is not looked at again: "_x005F_x000D_" becomes the literal text "_x000D_", not
                // a carriage return.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text of a string item (<si>, <is>): its <t>, or the <t> of each of its
// runs, without the phonetic guides (<rPh>). The reader stands on the item's
// start and is left on its end.
QString stringItem(QXmlStreamReader& xml)
{
    QString text;
    const QStringView item = xml.name();
    // Above 0 while the reader is inside a phonetic guide, whose <t> elements must not join the
    // text.
    int depthInGuide = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh")
                ++depthInGuide;
            else if (xml.name() == u"t" && depthInGuide == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"rPh")
                --depthInGuide;
            else if (xml.name() == item)
                break;
        }
    }
    return unescaped(text);
}

// The workbook's parts that the program reads.
struct WorkbookParts {
    QString sheetName;
    QString sheet;         // the first sheet's part, "xl/worksheets/sheet1.xml"
    QString sharedStrings; // empty when the workbook has none
};

// The relationships of xl/workbook.xml: id -> part, and the part of the shared strings.
struct WorkbookLinks {
    std::vector<std::pair<QString, QString>> byId;
    QString sharedStrings;
};

// "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and "/xl/worksheets/sheet1.xml"
// loses its slash: both come out in the form that partIndex looks up in the archive.
QString partFromTarget(const QString& target)
{
    // Targets are relative to xl/, or absolute from the package's root.
    return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
}

// A workbook without the relationships part gives empty links here, and findParts then falls back
// on the customary part names.
WorkbookLinks readWorkbookLinks(const QString& path, zip_t* zip)
{
    WorkbookLinks links;
    const zip_int64_t index = partIndex(zip, QStringLiteral("xl/_rels/workbook.xml.rels"));
    if (index < 0)
        return links;
    ZipPart part(path, zip, index);
    QXmlStreamReader xml(&part);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString target = partFromTarget(a.value(QLatin1String("Target")).toString());
        // Only the end of the type is compared, because the transitional and strict forms of the
        // format begin it differently.
        if (a.value(QLatin1String("Type")).endsWith(u"/sharedStrings"))
            links.sharedStrings = target;
        links.byId.emplace_back(a.value(QLatin1String("Id")).toString(), target);
    }
    return links;
}

WorkbookParts findParts(const QString& path, zip_t* zip)
{
    WorkbookParts parts;
    const zip_int64_t index = partIndex(zip, QStringLiteral("xl/workbook.xml"));
    if (index < 0)
        notReadable(path, QStringLiteral("в нея няма xl/workbook.xml"));
    const WorkbookLinks links = readWorkbookLinks(path, zip);
    parts.sharedStrings = links.sharedStrings;
    {
        ZipPart part(path, zip, index);
        QXmlStreamReader xml(&part);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            parts.sheetName = a.value(QLatin1String("name")).toString();
            // The sheetId attribute has another local name and does not match. The value found,
            // such as "rId1", is looked up among the relationships.
            for (const QXmlStreamAttribute& attribute : a)
                if (attribute.name() == u"id") // r:id, whatever the prefix
                    for (const auto& [id, target] : links.byId)
                        if (id == attribute.value())
                            parts.sheet = target;
            // The first <sheet> in the workbook's order decides, whatever number its part's name
            // bears; the rest of the XML is not read.
            break;
        }
        if (xml.hasError())
            notReadable(path, QStringLiteral("xl/workbook.xml: %1").arg(xml.errorString()));
    }
    // No relationship matched. Whether this part exists is checked in SheetReader::read().
    if (parts.sheet.isEmpty())
        parts.sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    // The customary name is taken only if the part is there, so the name stays empty for a
    // workbook without shared strings.
    if (parts.sharedStrings.isEmpty() && partIndex(zip, QStringLiteral("xl/sharedStrings.xml")) >= 0)
        parts.sharedStrings = QStringLiteral("xl/sharedStrings.xml");
    return parts;
}

// A cell reference's column, from 0: "C12" -> 2. -1 when it has no letters.
int columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        // The letters are digits of value 1 to 26: "AB" gives 1 * 26 + 2 = 28, so column 27 from
        // 0.
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
        // Stops before a long run of letters can overflow the int. The value returned is already
        // at least XlsxMostImportColumns, which readRows refuses.
        if (column > XlsxMostImportColumns)
            return column - 1;
    }
    return i == 0 ? -1 : column - 1;
}

QString columnName(int column)
{
    QString name;
    // The reverse of columnOf. There is no digit for zero, hence c - 1: column 27 starts with c =
    // 28, gives "B", goes on with c = 1 and gives "A", so "AB".
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// Holds the state of a single import. The strings and the progress count are not reset, so a
// reader serves one call of read().
class SheetReader {
public:
    SheetReader(const QString& path, zip_t* zip, const std::function<bool(size_t, size_t)>& progress)
        : path_(path), zip_(zip), progress_(progress)
    {
    }

    ImportSheet read()
    {
        const WorkbookParts parts = findParts(path_, zip_);
        ImportSheet sheet;
        sheet.workbook = true;
        sheet.sheetName = parts.sheetName;

        const zip_int64_t sheetIndex = partIndex(zip_, parts.sheet);
        if (sheetIndex < 0)
            notReadable(path_, QStringLiteral("в нея няма листа %1").arg(parts.sheet));
        // A shared strings part that is named but absent is no error yet; the import fails only if
        // a cell refers to a shared string.
        const zip_int64_t stringsIndex = parts.sharedStrings.isEmpty() ? -1 : partIndex(zip_, parts.sharedStrings);
        ZipPart sheetPart(path_, zip_, sheetIndex);
        std::unique_ptr<ZipPart> stringsPart;
        // Opened before anything is read, so that total_ covers both parts from the first progress
        // call.
        if (stringsIndex >= 0)
            stringsPart = std::make_unique<ZipPart>(path_, zip_, stringsIndex);
        total_ = sheetPart.entrySize() + (stringsPart ? stringsPart->entrySize() : 0);

        if (stringsPart)
            readSharedStrings(*stringsPart, parts.sharedStrings);
        // The strings now count as done: with 300 bytes of strings and 700 of sheet, the rows
        // report from 300 of 1000 onwards.
        before_ = stringsPart ? stringsPart->entrySize() : 0;
        readRows(sheetPart, parts.sheet, sheet);
        return sheet;
    }

private:
    void askProgress(const ZipPart& part)
    {
        // Called for each shared string and each row, but the progress is asked on every 4096th
        // call, counted across both parts. A workbook with fewer strings and rows than that never
        // asks it.
        if (progress_ && ++asked_ % 4096 == 0 && !progress_(before_ + part.bytesRead(), total_))
            throw ImportCancelled{};
    }

    // To be called after the reading loop, which ends on an error just as on the end of the input.
    // The unzipping failure comes first: it cuts the XML short, so the XML error would only be its
    // consequence.
    void failOn(const QXmlStreamReader& xml, const ZipPart& zipped, const QString& part)
    {
        if (!zipped.failure().isEmpty())
            notReadable(path_, QStringLiteral("%1: %2").arg(part, zipped.failure()));
        if (xml.hasError())
            notReadable(path_, QStringLiteral("%1, ред %2: %3").arg(part).arg(xml.lineNumber()).arg(xml.errorString()));
    }

    void readSharedStrings(ZipPart& part, const QString& name)
    {
        QXmlStreamReader xml(&part);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
                // Empty items are stored too, since cells refer to strings by their position.
                strings_.push_back(stringItem(xml));
                askProgress(part);
            }
        }
        failOn(xml, part, name);
    }

    QString sharedString(const QString& value, const QString& part, qint64 line)
    {
        bool ok = false;
        const qulonglong i = value.toULongLong(&ok);
        // Indexes count from 0: with three strings, "3" is refused, as is text that is no number.
        if (!ok || i >= strings_.size())
            notReadable(path_, QStringLiteral("%1, ред %2: няма общ текст с номер „%3“").arg(part).arg(line).arg(value));
        return strings_[i];
    }

    // The cell the reader stands on; it is left on the cell's end.
    QString cellText(QXmlStreamReader& xml, QStringView type, const QString& part)
    {
        QString value;
        bool haveInline = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"v")
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == u"is") {
                    value = stringItem(xml);
                    haveInline = true;
                } else
                    xml.skipCurrentElement(); // the formula, extensions
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
        }
        // An inline text wins over the type attribute, and stringItem has already unescaped it.
        if (haveInline)
            return value;
        // A cell of this type without a value reads as empty instead of failing as a bad index.
        // The shared strings were unescaped when read; a second pass would spoil literal
        // sequences.
        if (type == u"s")
            return value.isEmpty() ? value : sharedString(value, part, xml.lineNumber());
        // The text result of a formula comes straight from <v>, so its escapes are still to be
        // undone.
        if (type == u"str")
            return unescaped(value);
        if (type == u"b")
            return value == u"1" ? QStringLiteral("TRUE") : value == u"0" ? QStringLiteral("FALSE") : value;
        return value; // a number as written, an error ("#N/A"), a date in ISO form
    }

    void readRows(ZipPart& part, const QString& name, ImportSheet& sheet)
    {
        QXmlStreamReader xml(&part);
        size_t rowNumber = 0;
        QStringList cells;
        bool rowHasCells = false;
        // A row of cells that are all empty is kept (an exported record with
        // every field empty is such a row) unless no row with text follows
        // it: the formatted but empty rows below a table are no records.
        std::vector<size_t> emptyRowsWaiting;
        // Ends a row: stores it, puts it off or drops it, then clears the cells for the next one.
        // With text in rows 1 and 3 and only blank cells in rows 2 and 4, rows 1, 2 and 3 are
        // stored and 4 is left waiting and never added.
        const auto rowDone = [&] {
            while (!cells.isEmpty() && cells.back().isEmpty())
                cells.removeLast();
            if (cells.isEmpty()) {
                // Empty rows above the first row with text are dropped, as are rows without any
                // cell element.
                if (rowHasCells && !sheet.rows.empty())
                    emptyRowsWaiting.push_back(rowNumber);
            } else {
                for (const size_t empty : emptyRowsWaiting) {
                    // rows and sheetRowNumbers grow together, so that the same index in both means
                    // the same row.
                    sheet.rows.emplace_back();
                    sheet.sheetRowNumbers.push_back(empty);
                }
                emptyRowsWaiting.clear();
                sheet.rows.push_back(std::move(cells));
                sheet.sheetRowNumbers.push_back(rowNumber);
            }
            // A fresh list, because the cells may just have been moved away.
            cells = QStringList();
            rowHasCells = false;
        };
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement && xml.name() == u"row") {
                bool ok = false;
                const size_t r = xml.attributes().value(QLatin1String("r")).toULongLong(&ok);
                // Row numbers strictly rise: a missing, unreadable or repeated number gives the
                // previous one plus 1, so a second row 5 becomes 6.
                rowNumber = ok && r > rowNumber ? r : rowNumber + 1;
                askProgress(part);
            } else if (token == QXmlStreamReader::StartElement && xml.name() == u"c") {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView reference = a.value(QLatin1String("r"));
                rowHasCells = true;
                int column = reference.isEmpty() ? int(cells.size()) : columnOf(reference);
                if (column < 0)
                    column = int(cells.size());
                // Checked before the padding below, which this limit keeps bounded. An empty cell
                // that far right is refused too.
                if (column >= XlsxMostImportColumns)
                    notReadable(path_, QStringLiteral("клетка %1 е вдясно от колона %2, до която се чете")
                                           .arg(reference.toString(), columnName(XlsxMostImportColumns - 1)));
                // Read even if the cell turns out empty, since this also moves the reader to the
                // cell's end.
                const QString text = cellText(xml, a.value(QLatin1String("t")), name);
                if (column >= cells.size()) {
                    if (text.isEmpty())
                        continue;
                    // Fills the gap left by cells the sheet omits: after A1 alone, D1 has column
                    // 3, so two empty cells go in before its text.
                    while (cells.size() < column)
                        cells.append(QString());
                    cells.append(text);
                } else
                    cells[column] = text;
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
                rowDone();
            }
        }
        failOn(xml, part, name);
    }

    QString path_;
    // Not owned: ReadXlsx keeps the archive open until read() has returned.
    zip_t* zip_;
    // A reference, so the caller's function must outlive the reader.
    const std::function<bool(size_t, size_t)>& progress_;
    std::vector<QString> strings_;
    // Both in unzipped bytes: the size of the parts to read, and of the part finished before the
    // current one.
    size_t total_ = 0;
    size_t before_ = 0;
    size_t asked_ = 0;
};

} // namespace

ImportSheet ReadXlsxFile(const QString& path, const std::function<bool(size_t, size_t)>& progress)
{
    // The workbook is compressed: even a million rows take some tens of MB.
    const FileBytes bytes = ReadFileRaw(path);
    // The bytes are not copied, so they have to live until this call returns.
    return ReadXlsx(bytes.view(), path, progress);
}

ImportSheet ReadXlsx(std::string_view bytes, const QString& path, const std::function<bool(size_t, size_t)>& progress)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads from it while the archive is open and
    // does not free it.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    Zip zip(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!zip) {
        // An opened archive takes over the source; after a failed opening it is still ours to
        // free.
        if (source)
            zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        // The words are copied into a QString before zip_error_fini, which may free the text they
        // come from; notReadable throws, so the clean-up has to precede it.
        const QString why = code == ZIP_ER_NOZIP ? QStringLiteral("файлът не е ZIP архив, а работната книга XLSX е такъв")
                            : code == ZIP_ER_INCONS ? QStringLiteral("ZIP архивът е повреден")
                                                    : QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        notReadable(path, why);
    }
    return SheetReader(path, zip.get(), progress).read();
}
