#include "register/exchange/XlsxImport.h"

#include "register/files/Files.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The file is no workbook the program can read; why, in words for the user.
[[noreturn]] void notReadable(const QString& path, const QString& why)
{
    throw FileError(QStringLiteral("„%1“ не може да се прочете като работна книга XLSX: %2.")
                        .arg(QDir::toNativeSeparators(path), why),
                    path);
}

// A library's own words, after the reason in the user's language.
QString libraryWords(const QString& words)
{
    QString w = words.trimmed();
    while (w.endsWith(u'.'))
        w.chop(1);
    return w.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(w);
}

// Why libzip could not open or unzip: the reason, then libzip's words.
QString zipReason(const zip_error_t* error)
{
    const QString words = libraryWords(QString::fromUtf8(zip_error_strerror(const_cast<zip_error_t*>(error))));
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("файлът не е ZIP архив, а работната книга XLSX е такъв");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("част от нея е компресирана по начин, който програмата не познава") + words;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("тя е защитена с парола; запишете я без парола") + words;
    case ZIP_ER_MEMORY:
        return QStringLiteral("няма достатъчно памет") + words;
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("ZIP архивът е разделен на няколко файла") + words;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN:
        return QStringLiteral("файлът не може да се прочете") + words;
    default: // INCONS, CRC, ZLIB, EOF, COMPRESSED_DATA and the like: the bytes are not as zipped
        return QStringLiteral("ZIP архивът е повреден") + words;
    }
}

// Why Qt's XML reader stopped: the reason, then its own words.
QString xmlReason(const QXmlStreamReader& xml)
{
    const QString words = libraryWords(xml.errorString());
    switch (xml.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("текстът на XML свършва преждевременно – частта е отрязана или повредена") + words;
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("текстът на XML е повреден") + words;
    default:
        return QStringLiteral("текстът на XML не може да се прочете") + words;
    }
}

struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipClose>;

// How often, in unzipped bytes, the progress is asked.
constexpr zip_uint64_t ProgressStep = 128 * 1024;

// One part of the workbook, read as it is unzipped. No exception is thrown
// through the XML reader: the part stops giving bytes (which ends the
// reader's input) and tells why through stop().
class ZipPart : public QIODevice {
public:
    enum class Stop { None, Failed, Cancelled, RunTooLong, TooLarge };

    ZipPart(const QString& path, zip_t* zip, zip_int64_t index)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            size_ = st.size;
        file_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
        if (!file_)
            notReadable(path, zipReason(zip_get_error(zip)));
        open(QIODevice::ReadOnly);
    }
    ~ZipPart() override { close(); }
    bool isSequential() const override { return true; }
    zip_uint64_t entrySize() const { return size_; }
    Stop stop() const { return stop_; }
    const QString& failure() const { return failure_; }
    // The XML reader has given a token: the bytes of the next one count from here.
    void tokenTaken() { run_ = 0; }
    // No token may take more than most bytes: the XML reader holds a token
    // whole, so a sheet of nothing but spaces would otherwise fill memory.
    void setMostRun(zip_uint64_t most) { mostRun_ = most; }
    void setMostBytes(zip_uint64_t most) { mostBytes_ = most; }
    // Asked with the bytes unzipped so far, every ProgressStep; false stops.
    void setOnRead(std::function<bool(zip_uint64_t)> onRead) { onRead_ = std::move(onRead); }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        if (stop_ != Stop::None)
            return -1;
        const zip_int64_t n = zip_fread(file_.get(), data, static_cast<zip_uint64_t>(most));
        if (n < 0) {
            failure_ = zipReason(zip_file_get_error(file_.get()));
            stop_ = Stop::Failed;
            return -1;
        }
        read_ += static_cast<zip_uint64_t>(n);
        run_ += static_cast<zip_uint64_t>(n);
        if (run_ > mostRun_)
            stop_ = Stop::RunTooLong;
        else if (read_ > mostBytes_)
            stop_ = Stop::TooLarge;
        else if (onRead_ && read_ - asked_ >= ProgressStep) {
            asked_ = read_;
            if (!onRead_(read_))
                stop_ = Stop::Cancelled;
        }
        return stop_ == Stop::None ? n : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    zip_uint64_t size_ = 0;
    zip_uint64_t read_ = 0;
    zip_uint64_t run_ = 0;
    zip_uint64_t asked_ = 0;
    zip_uint64_t mostRun_ = ~zip_uint64_t(0);
    zip_uint64_t mostBytes_ = ~zip_uint64_t(0);
    std::function<bool(zip_uint64_t)> onRead_;
    Stop stop_ = Stop::None;
    QString failure_;
};

// Elements nest a few levels in a workbook; the XML reader keeps every open
// one, so a part of nothing but opening tags would fill memory.
constexpr int MostDepth = 64;

// The XML of one part, read token by token; any failure (the zip's, the
// XML's, a token or a text too long, a cancel) throws at once.
class PartReader {
public:
    PartReader(const QString& path, zip_t* zip, zip_int64_t index, const QString& name, qsizetype mostChars)
        : path_(path), name_(name), mostChars_(mostChars), part_(path, zip, index), xml_(&part_)
    {
        // A cell's text of the most characters, each written as a character
        // reference, with room for the markup around it.
        part_.setMostRun(16 * zip_uint64_t(mostChars) + 64 * 1024);
    }
    ZipPart& part() { return part_; }
    QXmlStreamReader& xml() { return xml_; }
    bool atEnd() const { return xml_.atEnd(); }
    const QString& name() const { return name_; }
    // What the text being read belongs to, for the message when it is too
    // long: "клетка B2".
    void setWhere(const QString& where) { where_ = where; }

    [[noreturn]] void fail(const QString& why) const
    {
        notReadable(path_, QStringLiteral("%1, ред %2: %3").arg(name_).arg(xml_.lineNumber()).arg(why));
    }

    QXmlStreamReader::TokenType next()
    {
        const QXmlStreamReader::TokenType token = xml_.readNext();
        part_.tokenTaken();
        switch (part_.stop()) {
        case ZipPart::Stop::None:
            break;
        case ZipPart::Stop::Cancelled:
            throw ImportCancelled{};
        case ZipPart::Stop::Failed:
            notReadable(path_, QStringLiteral("%1: %2").arg(name_, part_.failure()));
        case ZipPart::Stop::RunTooLong:
            if (!where_.isEmpty())
                tooLong();
            fail(QStringLiteral("над %1 КБ поред без нито един елемент на XML (например само интервали)")
                     .arg((16 * mostChars_ + 64 * 1024) / 1024));
        case ZipPart::Stop::TooLarge:
            notReadable(path_, QStringLiteral("%1 е по-голяма, отколкото е тази част в работна книга").arg(name_));
        }
        if (token == QXmlStreamReader::Invalid)
            fail(xmlReason(xml_));
        if (token == QXmlStreamReader::DTD)
            fail(QStringLiteral("XML има декларация DOCTYPE, каквато в работна книга няма"));
        if (token == QXmlStreamReader::StartElement && ++depth_ > MostDepth)
            fail(QStringLiteral("елементите на XML са вложени на повече от %1 нива").arg(MostDepth));
        if (token == QXmlStreamReader::EndElement)
            --depth_;
        return token;
    }

    // The text of the element the reader stands on, of its children's too;
    // the reader is left on the element's end.
    QString text()
    {
        QString out;
        int depth = 0;
        while (!atEnd()) {
            const QXmlStreamReader::TokenType token = next();
            if (token == QXmlStreamReader::Characters) {
                out += xml_.text();
                if (out.size() > mostChars_)
                    tooLong();
            } else if (token == QXmlStreamReader::StartElement)
                ++depth;
            else if (token == QXmlStreamReader::EndElement && depth-- == 0)
                break;
        }
        return out;
    }

    [[noreturn]] void tooLong() const
    {
        notReadable(path_, QStringLiteral("%1 има повече от %2 знака, колкото най-много побира клетка")
                               .arg(where_)
                               .arg(mostChars_));
    }

private:
    QString path_;
    QString name_;
    QString where_;
    qsizetype mostChars_;
    int depth_ = 0;
    ZipPart part_;
    QXmlStreamReader xml_;
};

zip_int64_t partIndex(zip_t* zip, const QString& name)
{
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
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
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
QString stringItem(PartReader& reader, qsizetype mostChars)
{
    QXmlStreamReader& xml = reader.xml();
    QString text;
    const QString item = xml.name().toString();
    int depthInGuide = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.next();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh")
                ++depthInGuide;
            else if (xml.name() == u"t" && depthInGuide == 0) {
                text += reader.text();
                if (text.size() > mostChars)
                    reader.tooLong();
            }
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
    QString styles;        // empty when the workbook has none
};

QString partFromTarget(const QString& target)
{
    // Targets are relative to xl/, or absolute from the package's root.
    return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
}

// The workbook's own parts are small; one larger than this is no workbook's.
constexpr zip_uint64_t MostSmallPartBytes = 64 * 1024 * 1024;

// The part of xl/workbook.xml's relationship sheetId, and those of the shared
// strings and the styles.
void readWorkbookLinks(const QString& path, zip_t* zip, const QString& sheetId, WorkbookParts& parts)
{
    const QString name = QStringLiteral("xl/_rels/workbook.xml.rels");
    const zip_int64_t index = partIndex(zip, name);
    if (index < 0)
        return;
    PartReader reader(path, zip, index, name, 32767);
    reader.part().setMostBytes(MostSmallPartBytes);
    QXmlStreamReader& xml = reader.xml();
    while (!reader.atEnd()) {
        if (reader.next() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QString target = partFromTarget(a.value(QLatin1String("Target")).toString());
        const QStringView type = a.value(QLatin1String("Type"));
        if (type.endsWith(u"/sharedStrings"))
            parts.sharedStrings = target;
        else if (type.endsWith(u"/styles"))
            parts.styles = target;
        if (!sheetId.isEmpty() && a.value(QLatin1String("Id")) == sheetId)
            parts.sheet = target;
    }
}

WorkbookParts findParts(const QString& path, zip_t* zip)
{
    WorkbookParts parts;
    const QString name = QStringLiteral("xl/workbook.xml");
    const zip_int64_t index = partIndex(zip, name);
    if (index < 0)
        notReadable(path, QStringLiteral("в нея няма xl/workbook.xml"));
    QString sheetId;
    {
        PartReader reader(path, zip, index, name, 32767);
        reader.part().setMostBytes(MostSmallPartBytes);
        QXmlStreamReader& xml = reader.xml();
        while (!reader.atEnd()) {
            if (reader.next() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            parts.sheetName = a.value(QLatin1String("name")).toString();
            for (const QXmlStreamAttribute& attribute : a)
                if (attribute.name() == u"id") // r:id, whatever the prefix
                    sheetId = attribute.value().toString();
            break;
        }
    }
    readWorkbookLinks(path, zip, sheetId, parts);
    if (parts.sheet.isEmpty())
        parts.sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    if (parts.sharedStrings.isEmpty() && partIndex(zip, QStringLiteral("xl/sharedStrings.xml")) >= 0)
        parts.sharedStrings = QStringLiteral("xl/sharedStrings.xml");
    if (parts.styles.isEmpty() && partIndex(zip, QStringLiteral("xl/styles.xml")) >= 0)
        parts.styles = QStringLiteral("xl/styles.xml");
    return parts;
}

// A cell reference's column, from 0: "C12" -> 2. -1 when it has no letters.
int columnOf(QStringView reference)
{
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
        if (column > XlsxMostImportColumns)
            return column - 1;
    }
    return i == 0 ? -1 : column - 1;
}

QString columnName(int column)
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

bool isTrue(QStringView value) { return value == u"1" || value == u"true"; }

// A workbook holds at most this many cell formats.
constexpr size_t MostCellFormats = 65536;

class SheetReader {
public:
    SheetReader(const QString& path, zip_t* zip, const std::function<bool(size_t, size_t)>& progress,
                const XlsxReadLimits& limits)
        : path_(path), zip_(zip), progress_(progress), limits_(limits)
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
        const zip_int64_t stringsIndex = parts.sharedStrings.isEmpty() ? -1 : partIndex(zip_, parts.sharedStrings);
        const zip_int64_t stylesIndex = parts.styles.isEmpty() ? -1 : partIndex(zip_, parts.styles);
        PartReader sheetPart(path_, zip_, sheetIndex, parts.sheet, limits_.mostCellChars);
        std::unique_ptr<PartReader> stringsPart, stylesPart;
        if (stringsIndex >= 0)
            stringsPart = std::make_unique<PartReader>(path_, zip_, stringsIndex, parts.sharedStrings,
                                                       limits_.mostCellChars);
        if (stylesIndex >= 0) {
            stylesPart = std::make_unique<PartReader>(path_, zip_, stylesIndex, parts.styles, limits_.mostCellChars);
            stylesPart->part().setMostBytes(MostSmallPartBytes);
        }
        // The bar moves over the unzipped bytes of the parts, in the order they are read.
        total_ = sheetPart.part().entrySize();
        for (PartReader* p : {stringsPart.get(), stylesPart.get()})
            if (p)
                total_ += p->part().entrySize();
        if (stylesPart)
            readStyles(*stylesPart);
        if (stringsPart)
            readSharedStrings(*stringsPart);
        readRows(sheetPart, sheet);
        return sheet;
    }

private:
    void reportProgress(PartReader& reader)
    {
        if (!progress_)
            return;
        const size_t before = before_;
        reader.part().setOnRead([this, before](zip_uint64_t done) {
            return progress_(std::min<size_t>(before + done, total_), total_);
        });
        before_ += reader.part().entrySize();
    }

    // The rows and texts read take memory; beyond the limit the workbook is refused.
    void hold(size_t bytes)
    {
        held_ += bytes;
        if (held_ > limits_.mostHeldBytes)
            notReadable(path_, QStringLiteral("листът и текстовете му заемат в паметта над %1 МБ, колкото най-много "
                                              "се внасят наведнъж; разделете листа на части")
                                   .arg(limits_.mostHeldBytes / (1024 * 1024)));
    }
    static size_t textBytes(const QString& text)
    {
        return text.isEmpty() ? 0 : 32 + 2 * size_t(text.size());
    }

    // The cell formats that mark an empty record: the export writes an
    // empty record's row as a blank cell whose format has its formula
    // hidden, which nothing shows and nobody else has a reason to set.
    void readStyles(PartReader& reader)
    {
        reportProgress(reader);
        QXmlStreamReader& xml = reader.xml();
        bool inCellFormats = false;
        size_t format = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.next();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"cellXfs")
                    inCellFormats = true;
                else if (inCellFormats && xml.name() == u"xf")
                    ++format;
                else if (inCellFormats && xml.name() == u"protection" && format > 0 && format <= MostCellFormats &&
                         isTrue(xml.attributes().value(QLatin1String("hidden"))))
                    emptyRecordFormats_.push_back(format - 1);
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                inCellFormats = false;
        }
    }

    void readSharedStrings(PartReader& reader)
    {
        reportProgress(reader);
        QXmlStreamReader& xml = reader.xml();
        while (!reader.atEnd()) {
            if (reader.next() == QXmlStreamReader::StartElement && xml.name() == u"si") {
                reader.setWhere(QStringLiteral("общият текст № %1").arg(strings_.size()));
                strings_.push_back(stringItem(reader, limits_.mostCellChars));
                reader.setWhere(QString());
                hold(sizeof(QString) + textBytes(strings_.back()));
            }
        }
    }

    QString sharedString(const QString& value, PartReader& reader)
    {
        bool ok = false;
        const qulonglong i = value.toULongLong(&ok);
        if (!ok || i >= strings_.size())
            reader.fail(QStringLiteral("няма общ текст с номер „%1“").arg(value));
        return strings_[i];
    }

    // The cell the reader stands on; it is left on the cell's end. *shared
    // tells whether the text is one of the shared strings (held already).
    QString cellText(PartReader& reader, QStringView type, bool* shared)
    {
        QXmlStreamReader& xml = reader.xml();
        QString value;
        bool haveInline = false;
        *shared = false;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.next();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"v")
                    value = reader.text();
                else if (xml.name() == u"is") {
                    value = stringItem(reader, limits_.mostCellChars);
                    haveInline = true;
                } else
                    reader.text(); // the formula, extensions: passed over
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
        }
        if (haveInline)
            return value;
        if (type == u"s") {
            *shared = !value.isEmpty();
            return value.isEmpty() ? value : sharedString(value, reader);
        }
        if (type == u"str")
            return unescaped(value);
        if (type == u"b")
            return value == u"1" ? QStringLiteral("TRUE") : value == u"0" ? QStringLiteral("FALSE") : value;
        return value; // a number as written, an error ("#N/A"), a date in ISO form
    }

    bool marksEmptyRecord(QStringView format) const
    {
        bool ok = false;
        const size_t f = format.toULongLong(&ok);
        return ok && std::find(emptyRecordFormats_.begin(), emptyRecordFormats_.end(), f) != emptyRecordFormats_.end();
    }

    void readRows(PartReader& reader, ImportSheet& sheet)
    {
        reportProgress(reader);
        QXmlStreamReader& xml = reader.xml();
        size_t rowNumber = 0;
        QStringList cells;
        bool rowHasCells = false;
        bool rowIsRecord = false;
        // A row of cells that are all empty is kept when a row with text
        // follows it, or when the export marked it as an empty record: the
        // formatted but empty rows below a table are no records.
        std::vector<size_t> emptyRowsWaiting;
        const auto keep = [&](QStringList&& row, size_t number) {
            hold(sizeof(QStringList) + sizeof(size_t) + 16 + size_t(row.capacity()) * sizeof(QString));
            sheet.rows.push_back(std::move(row));
            sheet.sheetRowNumbers.push_back(number);
        };
        const auto rowDone = [&] {
            while (!cells.isEmpty() && cells.back().isEmpty())
                cells.removeLast();
            if (cells.isEmpty() && !(rowIsRecord && !sheet.rows.empty())) {
                if (rowHasCells && !sheet.rows.empty()) {
                    hold(sizeof(size_t));
                    emptyRowsWaiting.push_back(rowNumber);
                }
            } else {
                for (const size_t empty : emptyRowsWaiting)
                    keep(QStringList(), empty);
                emptyRowsWaiting.clear();
                keep(std::move(cells), rowNumber);
            }
            cells = QStringList();
            rowHasCells = false;
            rowIsRecord = false;
        };
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.next();
            if (token == QXmlStreamReader::StartElement && xml.name() == u"row") {
                bool ok = false;
                const size_t r = xml.attributes().value(QLatin1String("r")).toULongLong(&ok);
                rowNumber = ok && r > rowNumber ? r : rowNumber + 1;
                if (rowNumber > limits_.mostRows)
                    reader.fail(QStringLiteral("листът продължава след ред %1, последния ред, който лист побира")
                                    .arg(limits_.mostRows));
            } else if (token == QXmlStreamReader::StartElement && xml.name() == u"c") {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView reference = a.value(QLatin1String("r"));
                rowHasCells = true;
                rowIsRecord = rowIsRecord || marksEmptyRecord(a.value(QLatin1String("s")));
                int column = reference.isEmpty() ? int(cells.size()) : columnOf(reference);
                if (column < 0)
                    column = int(cells.size());
                if (column >= XlsxMostImportColumns)
                    notReadable(path_, QStringLiteral("клетка %1 е вдясно от колона %2, до която се чете")
                                           .arg(reference.toString(), columnName(XlsxMostImportColumns - 1)));
                reader.setWhere(QStringLiteral("клетка %1%2").arg(columnName(column)).arg(rowNumber));
                bool shared = false;
                const QString text = cellText(reader, a.value(QLatin1String("t")), &shared);
                reader.setWhere(QString());
                if (!shared)
                    hold(textBytes(text));
                if (column >= cells.size()) {
                    if (text.isEmpty())
                        continue;
                    while (cells.size() < column)
                        cells.append(QString());
                    cells.append(text);
                } else
                    cells[column] = text;
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
                rowDone();
            }
        }
    }

    QString path_;
    zip_t* zip_;
    const std::function<bool(size_t, size_t)>& progress_;
    const XlsxReadLimits& limits_;
    std::vector<QString> strings_;
    std::vector<size_t> emptyRecordFormats_;
    size_t total_ = 0;
    size_t before_ = 0;
    size_t held_ = 0;
};

} // namespace

ImportSheet ReadXlsxFile(const QString& path, const std::function<bool(size_t, size_t)>& progress,
                         const XlsxReadLimits& limits)
{
    // The workbook is compressed: even a million rows take some tens of MB.
    const FileBytes bytes = ReadFileRaw(path);
    return ReadXlsx(bytes.view(), path, progress, limits);
}

ImportSheet ReadXlsx(std::string_view bytes, const QString& path, const std::function<bool(size_t, size_t)>& progress,
                     const XlsxReadLimits& limits)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    Zip zip(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!zip) {
        if (source)
            zip_source_free(source);
        QString why = zipReason(&error);
        if (zip_error_code_zip(&error) == ZIP_ER_NOZIP) {
            // A zip's first part begins so; without its end (the directory of
            // parts) the file was cut short or damaged.
            if (bytes.starts_with("PK\x03\x04"))
                why = QStringLiteral("ZIP архивът е повреден или непълен (краят му липсва)");
            // Excel keeps a workbook with a password, and one of its old XLS
            // format, in a compound file.
            else if (bytes.starts_with("\xD0\xCF\x11\xE0"))
                why = QStringLiteral("файлът е работна книга на Excel 97–2003 (XLS) или е защитен с парола; "
                                     "запишете го в Excel като XLSX без парола");
        }
        zip_error_fini(&error);
        notReadable(path, why);
    }
    return SheetReader(path, zip.get(), progress, limits).read();
}
