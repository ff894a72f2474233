// Reading a workbook for import, from workbooks written here part by part the
// way spreadsheet programs write them (shared and inline strings, rich text,
// numbers, rows and cells left out, a sheet found through the workbook's
// relationships), and the workbooks that are refused with their reason.
#include "../../Workbooks.h"

#include "register/files/Files.h"
#include "register/exchange/XlsxImport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using Parts = WorkbookParts;

// Packs with the default of ZippedWorkbook's second argument; the damaged-bytes case further down
// calls ZippedWorkbook itself, as it needs the other form.
std::string zipped(const Parts& parts) { return ZippedWorkbook(parts); }

// The first sheet is tied to its part by r:id alone: rId7 is the second entry in Links. A reader
// that paired sheets with relationships by position, or by sheetId, would open other.xml.
const char* const Workbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Кросировки" sheetId="1" r:id="rId7"/><sheet name="Друг" sheetId="2" r:id="rId8"/></sheets>
</workbook>)";

// Targets are relative to xl/, so worksheets/frame.xml means xl/worksheets/frame.xml. The part
// names are not the usual sheet1.xml and sharedStrings.xml, so a reader with those names built in
// finds nothing here.
const char* const Links =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/other.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/frame.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>)";

// Cells point here by index from 0. Entry 1 is rich text: its two runs join to "Наета линия" and
// the phonetic text in rPh is left out. In entry 2 _x000D_ is a carriage return, while _x005F_ is
// an escaped underscore, so _x005F_x0041_ reads as the literal _x0041_ and not as "A". Four
// entries make 4 the first index that is not there, which the refusals below use.
const char* const Strings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">
<si><t>Връзка</t></si>
<si><r><rPr><b/></rPr><t>Наета</t></r><r><t xml:space="preserve"> линия</t></r><rPh sb="0" eb="1"><t>ナ</t></rPh></si>
<si><t>ред 1_x000D_
ред 2 и _x005F_x0041_</t></si>
<si><t>Път</t></si>
</sst>)";

// The rows must land on the second line of the sheet's XML: the refusals below expect "ред 2" for
// errors in them.
std::string sheetOf(const std::string& rows) { return SheetXml(rows); }

// A whole workbook in which the rows of the first sheet alone vary. Tests take the returned map
// and erase or overwrite parts by path to break one thing at a time. The second sheet holds a text
// of its own, so reading the wrong sheet shows up as wrong rows.
Parts bookWith(const std::string& rows)
{
    return {{"xl/workbook.xml", Workbook},
            {"xl/_rels/workbook.xml.rels", Links},
            {"xl/strings.xml", Strings},
            {"xl/worksheets/frame.xml", sheetOf(rows)},
            {"xl/worksheets/other.xml", sheetOf(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>грешен лист</t></is></c></row>)")}};
}
} // namespace

TEST(XlsxImport, ReadsTheFirstSheetAsTheSpreadsheetShowsIt)
{
    // Column AB is 1*26 + 2 = 28, so its cells land at index 27 and the columns left out before it
    // must be filled in. Row 4 has a formula whose stored result is taken, not the formula. The
    // cells of row 6 carry no address and take A and B from their order. Row 7 has a style but no
    // text, with nothing after it.
    const std::string rows =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>3</v></c><c r="AB1" t="inlineStr"><is><t>Бележки</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="C2"><v>123</v></c><c r="D2" t="b"><v>1</v></c><c r="AB2" t="s"><v>2</v></c></row>)"
        R"(<row r="3"><c r="A3" s="1"/></row>)"
        R"(<row r="4" spans="1:3"><c r="A4" s="3"/><c r="B4" t="str"><f>A2&amp;"x"</f><v>Наета линияx</v></c></row>)"
        R"(<row r="5"><c r="A5" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="6"><c t="inlineStr"><is><t>без адрес</t></is></c><c t="inlineStr"><is><t>и втора</t></is></c></row>)"
        R"(<row r="7"><c r="A7" s="1"/></row>)";
    const ImportSheet sheet = ReadXlsx(zipped(bookWith(rows)), QStringLiteral("book.xlsx"));

    EXPECT_TRUE(sheet.workbook);
    EXPECT_EQ(sheet.sheetName, QString::fromUtf8("Кросировки"));
    // Starts as 28 empty texts; the ones not set below stand for cells the row leaves out.
    QStringList header(28);
    header[0] = QString::fromUtf8("Връзка");
    header[1] = QString::fromUtf8("Път");
    header[27] = QString::fromUtf8("Бележки");
    QStringList second(28);
    second[0] = QString::fromUtf8("Наета линия");
    second[2] = QStringLiteral("123");
    second[3] = QStringLiteral("TRUE");
    // The carriage return comes from _x000D_ and the line feed from the real line break after it
    // in Strings.
    second[27] = QString::fromUtf8("ред 1\r\nред 2 и _x0041_");
    // Empty cells at a row's end are dropped, so row 3 is an empty list, while the empty A4 stays
    // because B4 after it has text.
    const std::vector<QStringList> expected = {
        header,
        second,
        {},
        {QString(), QString::fromUtf8("Наета линияx")},
        {QStringLiteral("#N/A")},
        {QString::fromUtf8("без адрес"), QString::fromUtf8("и втора")},
    };
    // Seven rows go in and six are expected, as row 7 is dropped. The sizes must match before the
    // loop indexes both lists.
    ASSERT_EQ(sheet.rows.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r)
        EXPECT_EQ(sheet.rows[r], expected[r]) << "row " << r;
    // A row of empty cells is kept (an exported record with every field
    // empty), unless no text follows it. The
    // rows keep their numbers in the sheet.
    EXPECT_EQ(sheet.sheetRowNumbers, (std::vector<size_t>{1, 2, 3, 4, 5, 6}));
}

TEST(XlsxImport, RowNumbersInThePreviewAreTheSheets)
{
    // Rows 2 to 4 and 6 to 8 are left out of the XML, so a row's place in the list and its number
    // in the sheet differ: the row at index 1 is row 5.
    const std::string rows =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Връзка</t></is></c><c r="B1" t="inlineStr"><is><t>Път</t></is></c></row>)"
        R"(<row r="5"><c r="A5" t="inlineStr"><is><t>1</t></is></c><c r="B5" t="inlineStr"><is><t>рег. 1-01</t></is></c></row>)"
        R"(<row r="9"><c r="A9" t="inlineStr"><is><t>2</t></is></c><c r="B9" t="inlineStr"><is><t>не е хоп</t></is></c></row>)";
    const ImportSheet sheet = ReadXlsx(zipped(bookWith(rows)));
    RecordStore none;
    // The first row read serves as the header and makes no record, so three rows read give two
    // planned, and the gaps in the sheet give none.
    const ImportPlan plan = PlanImport(sheet, MappingFromHeader(sheet.rows.at(0)), none);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].sourceRow, 5u);
    EXPECT_EQ(plan.rows[0].refused, QString());
    EXPECT_EQ(plan.rows[1].sourceRow, 9u);
    // A row that cannot be imported stays in the plan with its reason, so the preview can still
    // show it under its sheet number.
    EXPECT_NE(plan.rows[1].refused, QString());
}

TEST(XlsxImport, AWorkbookItCannotReadIsRefusedWithTheReason)
{
    Parts noWorkbook = bookWith("");
    noWorkbook.erase("xl/workbook.xml");
    Parts noSheet = bookWith("");
    noSheet.erase("xl/worksheets/frame.xml");
    // Sound as it stands; one case below passes its first half. That loses the directory a ZIP
    // keeps at its end, while the beginning still looks like an archive, hence a reason other than
    // "not a ZIP".
    const std::string whole = zipped(bookWith(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"));
    // A part whose bytes are not those zipped (the check sum tells).
    std::string damaged = ZippedWorkbook(bookWith(R"(<row r="1"><c r="A1"><v>12345</v></c></row>)"), true);
    // Skips the three characters of <v> and turns 12345 into 92345. The XML stays well formed, so
    // parsing alone would not notice. The search needs the part to lie uncompressed in the
    // archive, which is what the true above asks for.
    damaged[damaged.find("<v>12345") + 3] = '9';
    Parts cutShort = bookWith("");
    // Written without sheetOf and on a single line, so the message says "ред 1" where the other
    // broken sheet says "ред 2".
    cutShort["xl/worksheets/frame.xml"] = "<worksheet><sheetData><row>";
    // Each case breaks one thing. AMK is column 1*676 + 13*26 + 11 = 1025, just past 1024. The old
    // Excel file is the eight signature bytes and then zeros, so it has to be told by its
    // beginning.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason; // part of the message
    } cases[] = {
        {"not a zip", "Връзка;Път\r\n1;r1~1|\r\n", "файлът не е ZIP архив"},
        {"a zip without a workbook", zipped({{"word/document.xml", "<w/>"}}), "xl/workbook.xml"},
        {"no workbook part", zipped(noWorkbook), "xl/workbook.xml"},
        {"the sheet missing", zipped(noSheet), "xl/worksheets/frame.xml"},
        {"a shared string that is not there", zipped(bookWith(R"(<row r="1"><c r="A1" t="s"><v>4</v></c></row>)")),
         "„4“"},
        // The reason in words, the library's own after it at most.
        {"broken XML", zipped(bookWith(R"(<row r="1"><c r="A1" t="s"><v>0</v></row>)")),
         "xl/worksheets/frame.xml, ред 2: текстът на XML е повреден ("},
        {"a sheet cut short", zipped(cutShort),
         "xl/worksheets/frame.xml, ред 1: текстът на XML свършва преждевременно – частта е отрязана или повредена"},
        {"a workbook cut short", whole.substr(0, whole.size() / 2), "ZIP архивът е повреден или непълен"},
        {"zipped bytes damaged", damaged, "xl/worksheets/frame.xml: ZIP архивът е повреден ("},
        {"an old Excel file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + std::string(600, '\0'),
         "Excel 97–2003 (XLS) или е защитен с парола"},
        {"a cell too far right", zipped(bookWith(R"(<row r="1"><c r="AMK1" t="s"><v>0</v></c></row>)")), "AMK1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadXlsx(c.bytes, QStringLiteral("book.xlsx"));
            // Notes the failure and goes on, so one workbook wrongly accepted does not hide the
            // cases after it.
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            // The message opens with the file name passed in, then gives the reason checked next.
            EXPECT_TRUE(e.message().startsWith(
                QString::fromUtf8("„book.xlsx“ не може да се прочете като работна книга XLSX: ")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
    // A file that is not there has the reason every file has.
    try {
        ReadXlsxFile(QStringLiteral("/nonexistent/book.xlsx"));
        ADD_FAILURE() << "read";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("book.xlsx"))) << e.message().toStdString();
    }
}

TEST(XlsxImport, ALargeSheetReportsItsProgressAndCanBeStopped)
{
    std::string rows;
    for (int r = 1; r <= 20000; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c></row>";
    const std::string book = zipped(bookWith(rows));
    size_t calls = 0;
    size_t last = 0;
    // Returning true lets the reading go on. The amount done may repeat between calls but must not
    // fall back or pass the total.
    const ImportSheet whole = ReadXlsx(book, QString(), [&](size_t done, size_t total) {
        ++calls;
        EXPECT_LE(done, total);
        EXPECT_GE(done, last);
        last = done;
        return true;
    });
    EXPECT_EQ(whole.rows.size(), 20000u);
    EXPECT_EQ(whole.rows.back(), QStringList{QStringLiteral("20000")});
    // A lower bound, so the reader may report more often without breaking the test.
    EXPECT_GE(calls, 4u);
    // The refusal to go on comes out as ImportCancelled and not as a FileError, so a caller can
    // tell a stop from a bad file.
    EXPECT_THROW(ReadXlsx(book, QString(), [](size_t, size_t) { return false; }), ImportCancelled);
}

// A small workbook can unzip to gigabytes of XML: what a sheet and a cell can
// hold bounds what is read, and memory with it. Limits the test can lower
// stand for the ones that take gigabytes to reach.
TEST(XlsxImport, AWorkbookBeyondWhatASheetHoldsIsRefusedBeforeItFillsTheMemory)
{
    // Puts the text in B2, after a sound first row, so the message must name the cell where the
    // reading stopped and not the first one.
    const auto inlineCell = [](const std::string& text) {
        return R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Връзка</t></is></c></row><row r="2"><c r="B2" t="inlineStr"><is><t>)" +
               text + "</t></is></c></row>";
    };
    // Each letter takes two bytes in UTF-8, so this is 40,000 characters in 80,000 bytes; the
    // limit of 32767 counts characters.
    std::string cyrillic;
    for (int i = 0; i < 40000; ++i)
        cyrillic += "ж";
    Parts longSharedString = bookWith(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
    // The long text is entry 1, counted from 0, and no cell uses it: the texts are checked as they
    // are read, not when a cell asks for them.
    longSharedString["xl/strings.xml"] = "<sst><si><t>Връзка</t></si><si><t>" + cyrillic + "</t></si></sst>";
    // One row in the sheet keeps the row limit out of play, so the memory limit has to refuse it.
    // The longest text has 11 characters, 22 bytes in UTF-16, and 20,000 of them make 440,000
    // bytes, under 1 MB: what is counted must include more than the characters.
    Parts manySharedStrings = bookWith(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
    std::string strings = "<sst>";
    for (int i = 0; i < 20000; ++i)
        strings += "<si><t>текст " + std::to_string(i) + "</t></si>";
    manySharedStrings["xl/strings.xml"] = strings + "</sst>";
    // Rows and cells without numbers, so the row limit has to work on rows counted by their order.
    std::string smallRows;
    for (int r = 1; r <= 20000; ++r)
        smallRows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
    Parts withEntities = bookWith("");
    withEntities["xl/worksheets/frame.xml"] =
        R"(<!DOCTYPE w [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaa">]><worksheet><sheetData><row><c><v>&a;&a;</v></c></row></sheetData></worksheet>)";
    // The cell limit keeps its default. With smallRows the row limit strikes first, at row 101;
    // the memory case for the same rows therefore allows 100,000 rows.
    XlsxReadLimits lowered;
    lowered.mostRows = 100;
    lowered.mostHeldBytes = 1024 * 1024;
    const struct {
        const char* name;
        std::string bytes;
        XlsxReadLimits limits;
        const char* reason;
    } cases[] = {
        {"a cell of 40,000 characters", zipped(bookWith(inlineCell(cyrillic))), {},
         "клетка B2 има повече от 32767 знака, колкото най-много побира клетка"},
        {"a number of 40,000 digits", zipped(bookWith("<row><c><v>" + std::string(40000, '7') + "</v></c></row>")), {},
         "клетка A1 има повече от 32767 знака"},
        {"a cell of 2 MB in one piece", zipped(bookWith(inlineCell(std::string(2 << 20, 'x')))), {},
         "клетка B2 има повече от 32767 знака"},
        {"a shared string of 40,000 characters", zipped(longSharedString), {},
         "общият текст № 1 има повече от 32767 знака"},
        {"a sheet of spaces", zipped(bookWith(std::string(2 << 20, ' '))), {},
         "xl/worksheets/frame.xml, ред 2: над 575 КБ поред без нито един елемент на XML"},
        {"a row past the sheet's last", zipped(bookWith(R"(<row r="1048577"><c><v>1</v></c></row>)")), {},
         "листът продължава след ред 1048576, последния ред, който лист побира"},
        {"rows past the last", zipped(bookWith(smallRows)), lowered, "листът продължава след ред 100"},
        {"rows that take more memory than allowed", zipped(bookWith(smallRows)), {100000, 32767, 1024 * 1024},
         "листът и текстовете му заемат в паметта над 1 МБ"},
        {"shared strings that take more memory than allowed", zipped(manySharedStrings), lowered,
         "листът и текстовете му заемат в паметта над 1 МБ"},
        {"elements nested deeper than a workbook's", zipped(bookWith([] {
             // A hundred elements opened and not closed: the depth limit of 64 must strike before
             // the end of the text is found missing.
             std::string deep;
             for (int i = 0; i < 100; ++i)
                 deep += "<x>";
             return deep;
         }())),
         {}, "вложени на повече от 64 нива"},
        {"entities declared", zipped(withEntities),
         {}, "DOCTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadXlsx(c.bytes, QStringLiteral("book.xlsx"), {}, c.limits);
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
    }
    // Up to the limits, the sheet is read.
    EXPECT_EQ(ReadXlsx(zipped(bookWith(smallRows)), QString(), {}, {20000, 32767, 8 << 20}).rows.size(), 20000u);
    // Cuts at 65,534 bytes, which is exactly 32767 whole letters, the longest cell accepted.
    EXPECT_EQ(ReadXlsx(zipped(bookWith(inlineCell(cyrillic.substr(0, 2 * 32767))))).rows.at(1).at(1).size(), 32767);
}

// The bar moves over the unzipped bytes, also inside one long text where no
// row begins, and "Отказ" is taken there.
TEST(XlsxImport, TheProgressMovesAndACancelIsTakenInsideOneLongText)
{
    // 500,000 spaces stay under the 575 KB allowed without an element, so the cancel ends the
    // reading and not that limit.
    const std::string book = zipped(bookWith(std::string(500000, ' ')));
    size_t calls = 0;
    EXPECT_THROW(ReadXlsx(book, QString(),
                          [&](size_t done, size_t total) {
                              ++calls;
                              EXPECT_GT(done, 0u);
                              EXPECT_LE(done, total);
                              return false;
                          }),
                 ImportCancelled);
    // Once told to stop, the reader must not ask again.
    EXPECT_EQ(calls, 1u);
}
