// Import from CSV: the encoding and separator found, the rows read, hops in
// the list's own texts and as written, the mapping a header suggests, rows
// refused with their reasons, pairs in use named, and the round trip: the
// whole register exported (to CSV, and to XLSX where the build has it) and
// imported into an empty one gives the same lines byte for byte.
#include "RegisterGenerator.h"

#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/Files.h"
#include "register/exchange/Import.h"
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#include "register/exchange/XlsxImport.h"
#endif

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Turns a UTF-8 literal into Windows-1251, the bytes in which these tests hold register lines.
// Lines in plain ASCII go without it, since both encodings write ASCII alike.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Gives the whole register as one CSV text in memory: WriteCsv hands its output over in pieces,
// and the callback joins them in the order they come.
std::string exported(const RecordStore& s, char separator)
{
    std::string out;
    WriteCsv(RegisterTable(s), {separator, true}, [&](std::string_view piece) { out += piece; });
    return out;
}

// Goes the way from CSV bytes to planned rows: the text is split into a sheet, its first row picks
// the mapping, and the rows after it are planned against the given records. The text must hold at
// least one row, since the header is taken with at(0).
ImportPlan plan(const std::string& csv, const RecordStore& records)
{
    const ImportSheet sheet = ReadCsv(csv);
    return PlanImport(sheet, MappingFromHeader(sheet.rows.at(0)), records);
}

// The register lines of a plan in which no row should be refused. A refusal fails the test but
// does not stop it, and the row's line is still added, so positions in the result match positions
// in the plan.
std::vector<std::string> lines(const ImportPlan& p)
{
    std::vector<std::string> out;
    for (const ImportRow& r : p.rows) {
        EXPECT_EQ(r.refused, QString()) << "row " << r.sourceRow;
        out.push_back(r.line);
    }
    return out;
}
} // namespace

TEST(Import, FindsTheEncodingAndTheSeparatorAndReadsTheRows)
{
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        char separator;
        std::vector<QStringList> rows;
    };
    // Kept apart from the text that follows it: a hex escape takes in every hex digit after it, so
    // "\xBF" written directly before "a;b" would be read as one longer escape.
    const std::string bom = "\xEF\xBB\xBF";
    // Plain ASCII counts as UTF-8, and a header without any separator gives the semicolon. The
    // Windows-1251 case can be told apart because its Cyrillic bytes do not form valid UTF-8. In
    // the case of empty lines, "a;b\r\n\r\n;\r\n\n" gives two rows: the header and the two empty
    // cells around ";".
    const Case cases[] = {
        {"UTF-8 with BOM, semicolons", bom + "a;b\r\nж;\"x;y\"\r\n", TextEncoding::Utf8WithBom, ';',
         {{"a", "b"}, {"ж", "x;y"}}},
        {"UTF-8, commas, LF", "a,b,c\n1,,\"say \"\"hi\"\"\"\n", TextEncoding::Utf8, ',',
         {{"a", "b", "c"}, {"1", "", "say \"hi\""}}},
        {"Windows-1251, tabs, CR", cp("вид\tвръзка\rЖ\t1"), TextEncoding::Windows1251, '\t',
         {{"вид", "връзка"}, {"Ж", "1"}}},
        {"line breaks inside quotes stay", "a;b\r\n\"1\r\n2\";\"3\n\"\r\n", TextEncoding::Utf8, ';',
         {{"a", "b"}, {"1\r\n2", "3\n"}}},
        {"empty lines are no rows; a row of empty cells is", "a;b\r\n\r\n;\r\n\n", TextEncoding::Utf8, ';',
         {{"a", "b"}, {"", ""}}},
        {"a separator inside quotes in the header does not count", "\"a,b\";c\r\n", TextEncoding::Utf8, ';',
         {{"a,b", "c"}}},
        {"one column", "a\r\nb", TextEncoding::Utf8, ';', {{"a"}, {"b"}}},
        {"nothing", "", TextEncoding::Utf8, ';', {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportSheet sheet = ReadCsv(c.bytes);
        EXPECT_EQ(sheet.encoding, c.encoding);
        EXPECT_EQ(sheet.separator, c.separator);
        EXPECT_EQ(sheet.rows, c.rows);
    }
}

TEST(Import, ReadsHopsAsTheListShowsThemAndAsTheFileHoldsThem)
{
    struct Case {
        const char* text;
        // No value means that the text is not read as a hop.
        std::optional<std::string> hop;
    };
    // The shown form pads a pair to two digits, so reading it drops the padding: 05 gives 5 and
    // 105 stays. Three near cases must stay apart: "-0" is an empty pair, "-00" is the pair 0, and
    // a pair written as "r12~05" keeps its zero.
    const Case cases[] = {
        {"рег. 12-05", "r12~5|"}, // the list shows pair 5 as 05
        {"рег. 12-15", "r12~15|"},
        {"каб. 3-105", "c3~105|"},
        {"каб. К3-101", cp("cК3~101|")},
        {"каб. К3-1-12", cp("cК3-1~12|")}, // the last hyphen parts name and pair
        {"неп. -0", "u~|"},                // no pair shows as 0
        {"рег. 12-00", "r12~0|"},
        {"r12~05", "r12~05|"}, // as written: taken exactly, the bar added
        {"c3~105|", "c3~105|"},
        {"u9~", "u9~|"},
        {"рег. 12", std::nullopt}, // no pair
        {"x7~1", std::nullopt},    // no kind letter
        {"r12", std::nullopt},
        {"12-05", std::nullopt},
        {"рег. 1^2-05", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadHop(QString::fromUtf8(c.text)), c.hop);
    }
    QString why;
    // Both forms may stand in one path. A part that ends in a bar is taken as the register holds
    // it, so x7~1| passes here, though ReadHop refuses "x7~1" without its bar.
    EXPECT_EQ(ReadPath(QString::fromUtf8("рег. 5-01, x7~1|c3~2|")), "r5~1|x7~1|c3~2|");
    // An empty path is a valid path without hops, whereas empty text given to ReadHop is no hop.
    EXPECT_EQ(ReadPath(QString()), "");
    EXPECT_EQ(ReadPath(QString::fromUtf8("рег. 5-01, кабел 3"), &why), std::nullopt);
    EXPECT_EQ(why, QString::fromUtf8("„кабел 3“ не е хоп, който може да се прочете"));
}

// A space the spreadsheet hides would make, in the register, a name or pair
// of its own that no check connects with the one meant; hops run together
// would make one strip of two. Such a cell is refused, the reason naming the
// hop; a hop as the register file holds it is taken exactly, spaces too.
TEST(Import, AHopThatWouldNotBeTheOneMeantIsRefusedNamingIt)
{
    // In each case exactly one of line and reason is set, the other being null; the checks below
    // turn null into an empty string.
    const struct {
        const char* cell;
        ImportField field;
        // A line has seven fields parted by "^": type, link, path, office and unit with "|"
        // between them, notes, and two more that stay empty here. A path alone therefore stands
        // between "^^" and "^|^^^".
        const char* line;   // the record taken, or
        const char* reason; // why the row is refused
    } cases[] = {
        {"рег. 12-05 ", ImportField::Path, nullptr,
         "„Път“: „рег. 12-05 “: чифтът „05 “ завършва с интервал, а с него това е друг чифт"},
        {"рег. 12- 05", ImportField::Path, nullptr,
         "„Път“: „рег. 12- 05“: чифтът „ 05“ започва с интервал, а с него това е друг чифт"},
        {"рег. 12 -05", ImportField::Path, nullptr,
         "„Път“: „рег. 12 -05“: името „12 “ завършва с интервал, а с него това е друго име"},
        {"каб. 3-1, рег.  12-05", ImportField::Path, nullptr,
         "„Път“: „рег.  12-05“: името „ 12“ започва с интервал, а с него това е друго име"},
        {" рег. 12-05", ImportField::Path, nullptr, "„Път“: „ рег. 12-05“ започва с интервал"},
        {"рег. 12-05 ", ImportField::Hop1, nullptr,
         "„Реглета/Кабел-Чифт 1“: „рег. 12-05 “: чифтът „05 “ завършва с интервал, а с него това е друг чифт"},
        {"  ", ImportField::Hop1, nullptr, "„Реглета/Кабел-Чифт 1“: вместо хоп има само интервали"},
        {"рег. 5-01,каб. 3-1", ImportField::Path, nullptr,
         "„Път“: „рег. 5-01“ и „каб. 3-1“ не са отделени със „, “ (запетая и интервал)"},
        {"рег. 5-01\nкаб. 3-1", ImportField::Path, nullptr,
         "„Път“: „рег. 5-01“ и „каб. 3-1“ не са отделени със „, “ (запетая и интервал)"},
        {"рег. 5-01, каб. 3-1, ", ImportField::Path, nullptr, "„Път“: след „каб. 3-1“ идва „, “ без хоп"},
        {"рег. 5-01, r1~1|c^2~2|", ImportField::Path, nullptr, "„Път“: „c^2~2|“: „^“ (U+005E) не може да се запише"},
        {"каб. 3-1, рег. 1✓-05", ImportField::Path, nullptr, "„Път“: „рег. 1✓-05“: „✓“ (U+2713) не може да се запише"},
        {"r12~05 ", ImportField::Path, nullptr,
         "„Път“: „r12~05 “ завършва с интервал; ако той е част от чифта, запишете и „|“ след него"},
        {"r12~05| ", ImportField::Hop1, nullptr, "„Реглета/Кабел-Чифт 1“: „r12~05| “ завършва с интервал"},
        {"r12~05 |", ImportField::Path, "^^r12~05 |^|^^^", nullptr},
        {"каб. 3-1, c К3 ~ 1 |", ImportField::Path, "^^c3~1|c К3 ~ 1 |^|^^^", nullptr},
        {"рег. 12-05", ImportField::Hop1, "^^r12~5|^|^^^", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        ImportSheet sheet;
        // The first row is taken as the header and gives no record, so one planned row is
        // expected. The mapping is passed directly and does not depend on the caption.
        sheet.rows = {{FieldCaption(c.field)}, {QString::fromUtf8(c.cell)}};
        const ImportPlan p = PlanImport(sheet, {c.field}, RecordStore());
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0].refused, c.reason ? QString::fromUtf8(c.reason) : QString());
        EXPECT_EQ(p.rows[0].line, c.line ? cp(c.line) : std::string());
    }
}

// A file of which no column was recognised (a first line "sep=;", or text
// in UTF-16) would otherwise give one empty record for each of its rows.
TEST(Import, AFileOfWhichNoColumnGivesAFieldAddsNothing)
{
    // The mapping is sought in "sep=;", which names no field. The real header then counts as a row
    // of data like the one below it, which makes two refused rows.
    const ImportPlan p = plan("sep=;\r\nВръзка;Път\r\n1;r1~1|\r\n", RecordStore());
    EXPECT_TRUE(p.noColumnMapped);
    EXPECT_EQ(p.taken, 0u);
    ASSERT_EQ(p.rows.size(), 2u);
    for (const ImportRow& r : p.rows) {
        EXPECT_EQ(r.refused, QString::fromUtf8("нито една колона не е дадена на поле на записа"));
        EXPECT_EQ(r.line, "");
    }
}

TEST(Import, TheHeaderSuggestsTheMapping)
{
    using F = ImportField;
    // Counts hops from 1 and relies on the Hop enumerators following one another without a gap.
    const auto hop = [](int n) { return static_cast<F>(static_cast<int>(F::Hop1) + n - 1); };
    // The header our own export writes must map column for column, the path as written included;
    // the round trip below depends on it.
    EXPECT_EQ(MappingFromHeader(RegisterTable(RecordStore()).header),
              (ColumnMapping{F::Type, F::Link, F::Path, F::Office, F::Unit, F::Notes, F::RecordedPath}));
    // Letter case does not matter ("вид на връзката"), an unknown caption such as "№" gives no
    // field, and a field goes to the first column that names it: the second "Връзка" is left out.
    EXPECT_EQ(MappingFromHeader(QString::fromUtf8("№;вид на връзката;Връзка;Реглета/Кабел-Чифт 1;"
                                                  "Реглета/Кабел-Чифт 2;Реглета/Кабел-Чифт 3;Бележки;Връзка")
                                    .split(u';')),
              (ColumnMapping{F::None, F::Type, F::Link, hop(1), hop(2), hop(3), F::Notes, F::None}));
}

TEST(Import, RowsThatCannotBeTakenAreRefusedWithTheirReasons)
{
    RecordStore none;
    // "^" and "|" are refused because they part the fields of a line, and "✓" because Windows-1251
    // has no such character. A line break is refused in the type but allowed in the notes, as the
    // sixth row shows.
    const std::string csv = QString::fromUtf8("Вид на връзката;Връзка;Реглета/Кабел-Чифт 1;Служба;Бележки\r\n"
                                              "ISDN;1^2;;;\r\n"
                                              "ISDN;✓;;;\r\n"
                                              "\"a\nb\";3;;;\r\n"
                                              "ISDN;4;рег. 12;;\r\n"
                                              "ISDN;5;;o|u;\r\n"
                                              "ISDN;6;рег. 1-01;Сл;\"ред 1\r\nред 2\"\r\n"
                                              "ISDN;7;x1~1;;\r\n")
                                .toStdString();
    const ImportPlan p = plan(csv, none);
    ASSERT_EQ(p.rows.size(), 7u);
    EXPECT_EQ(p.taken, 1u);
    // One entry for each data row, in order; the empty one marks the only row taken.
    const QString reasons[] = {
        "„Връзка“: „^“ (U+005E) не може да се запише",
        "„Връзка“: „✓“ (U+2713) не може да се запише",
        "„Вид на връзката“: U+000A не може да се запише",
        "„Реглета/Кабел-Чифт 1“: „рег. 12“ не е хоп, който може да се прочете",
        "„Служба“: „|“ (U+007C) не може да се запише",
        "",
        "„Реглета/Кабел-Чифт 1“: „x1~1“ не е хоп, който може да се прочете",
    };
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Rows are counted from 1 with the header as row 1, so the first data row is 2. They are
        // rows and not lines of text: the third one spans two lines, yet the next is still row 5.
        EXPECT_EQ(p.rows[i].sourceRow, i + 2);
        EXPECT_EQ(p.rows[i].refused, reasons[i]);
        EXPECT_EQ(p.rows[i].line.empty(), !reasons[i].isEmpty());
    }
    // The line break in the notes is stored as the bytes 0C 09, and the shown pair 01 becomes 1.
    EXPECT_EQ(p.rows[5].line, cp("ISDN^6^r1~1|^Сл|^ред 1") + "\x0C\x09" + cp("ред 2^^"));
}

TEST(Import, PairsInUseAreNamedAndTheRowsStillTaken)
{
    RecordStore records;
    records.append("ISDN^104^r12~05|^|^^^"); // the pair 5 with its zero: the same pair
    // Four records on one pair, one more than a message names, so that the last has to be counted
    // instead.
    for (int link = 105; link <= 108; ++link)
        records.append("ISDN^" + std::to_string(link) + cp("^cК9~9|^|^^^"));
    const std::string csv = QString::fromUtf8("Вид на връзката;Връзка;Път\r\n"
                                              "LL;1;рег. 12-05\r\n"
                                              "LL;2;каб. 3-07, каб. 3-07\r\n"
                                              "LL;3;каб. 3-07\r\n"
                                              "LL;4;рег. 12-06\r\n"
                                              "LL;5;каб. к9-09\r\n")
                                .toStdString();
    const ImportPlan p = plan(csv, records);
    ASSERT_EQ(p.rows.size(), 5u);
    EXPECT_EQ(p.taken, 5u);
    // Every row but the fourth, whose pair 6 nobody uses. Being in use is a notice and not a
    // refusal, so all five are still taken.
    EXPECT_EQ(p.withPairsInUse, 4u);
    EXPECT_EQ(p.rows[0].pairsInUse, QString::fromUtf8("рег. 12-05 – ISDN 104 (ред 1)"));
    EXPECT_EQ(p.rows[1].pairsInUse, QString::fromUtf8("каб. 3-07 – този ред още веднъж"));
    // Only earlier uses are named: the row before does not mention this one. File row 3 holds the
    // pair twice but is named once, and its number counts the header.
    EXPECT_EQ(p.rows[2].pairsInUse, QString::fromUtf8("каб. 3-07 – ред 3 на файла"));
    EXPECT_EQ(p.rows[3].pairsInUse, QString());
    // Letter case aside, as storing a record counts it; three named, the rest counted.
    EXPECT_EQ(p.rows[4].pairsInUse,
              QString::fromUtf8("каб. к9-09 – ISDN 105 (ред 2), ISDN 106 (ред 3), ISDN 107 (ред 4), … и още 1"));

    std::vector<std::string> types, names;
    // The planned lines yield the types and hop names that pick lists could gain. NewPickItems
    // leaves out those already known, letter case aside: "LL" is known as "ll" and "к9" as "К9",
    // so only the name 3 is new.
    PickCandidates(lines(p), types, names);
    EXPECT_EQ(NewPickItems({"ll", "12"}, types), QStringList());
    EXPECT_EQ(NewPickItems({"ll", "12", "К9"}, names), QStringList{"3"});
}

TEST(Import, TheWholeRegisterExportedComesBackByteForByte)
{
    RecordStore s;
    // The pairs 5 and 05 of one strip look the same in the list's text, so they come back distinct
    // only through the column that holds the path as written.
    s.append(cp("Наета линия^0104^r12~5|r12~05|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("ред 2^^"));
    s.append("^^^|^^^");
    // Cells beginning with "=", "-", "@" or "+", which a spreadsheet could take for formulas, must
    // return unchanged.
    s.append("=1+1^-5^r5~1|x7~1|c3~2|^@o|+u|v^'=x\x09'^^");
    s.append("LL^8^r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|^|^^^");
    // Hops without a pair or a name, separators and quotes inside fields, and bytes at the edge of
    // the encoding: 98 is unassigned in Windows-1251. The literal is split after "\x0C" because
    // the "a" would otherwise be read as part of the escape.
    s.append("LL^9^r12|u~|r1~1|^a, b|\"q\"^\x0C" "a\x98\xFF^^");
    s.append(cp("ISDN^ с интервали ^c К3 ~ 1 |^;|,^\t^^"));
    s.append("LL^'=1^r5~1|^o|u|v^'@^^"); // apostrophes of the register's own, before formula characters
    // And a generated register of every kind of record the generator makes.
    QTemporaryDir dir;
    // The generator must run before the load below, which reads the register file it leaves in
    // this directory.
    GenerateRegister(3000, dir.path());
    RecordStore generated;
    generated.loadFile(dir.filePath(QStringLiteral("Kalvenor.dat")));
    for (size_t i = 0; i < generated.size(); ++i)
        s.append(generated[i]);
    // Empty records at the end are records too, not the empty rows below a table.
    s.append("^^^|^^^");
    s.append("^^^|^^^");

    std::vector<std::string> original;
    for (size_t i = 0; i < s.size(); ++i)
        original.emplace_back(s[i]);
    // ASSERT returns from this lambda only, so a mismatch ends one comparison while the other
    // formats are still tried. The sizes are compared first because the loop indexes both lists.
    const auto expectOriginal = [&](const std::vector<std::string>& back) {
        ASSERT_EQ(back.size(), original.size());
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_EQ(back[i], original[i]) << "record " << i;
    };
    // The import is not told the separator and has to find it, also where commas and semicolons
    // stand inside fields.
    for (char separator : {';', ','}) {
        SCOPED_TRACE(separator);
        RecordStore empty;
        expectOriginal(lines(plan(exported(s, separator), empty)));
    }
#ifdef KALVENOR_XLSX
    SCOPED_TRACE("xlsx");
    const QString book = dir.filePath(QStringLiteral("register.xlsx"));
    ExportXlsx(book, RegisterTable(s));
    const ImportSheet sheet = ReadXlsxFile(book);
    RecordStore empty;
    // The workbook leaves out the cells of empty fields, so equal lines also show that the reader
    // puts each value back in its own column.
    expectOriginal(lines(PlanImport(sheet, MappingFromHeader(sheet.rows.at(0)), empty)));
#endif
}

TEST(Import, ALargeFileReportsItsProgressAndCanBeStopped)
{
    ImportSheet sheet;
    sheet.rows.push_back({"Връзка"});
    for (int i = 0; i < 40000; ++i)
        sheet.rows.push_back({QString::number(i)});
    const ColumnMapping mapping = {ImportField::Link};
    RecordStore none;
    std::vector<size_t> seen;
    // The callback gets the rows done and the total, without the header, and returns true to go
    // on. It is called before the first row and then every 16384 rows; the end at 40000 is not
    // reported.
    const ImportPlan whole = PlanImport(sheet, mapping, none, [&](size_t done, size_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, 40000u);
        return true;
    });
    EXPECT_EQ(whole.taken, 40000u);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 16384, 32768}));
    seen.clear();
    EXPECT_THROW(PlanImport(sheet, mapping, none,
                            [&](size_t done, size_t) {
                                seen.push_back(done);
                                // Goes on at 0 and stops at 16384. The plan is then given up by an
                                // exception, not returned in part, and no further call follows.
                                return done == 0;
                            }),
                 ImportCancelled);
    EXPECT_EQ(seen, (std::vector<size_t>{0, 16384}));
}

TEST(Import, ThePathAsWrittenIsThePathWhateverThePathColumnHolds)
{
    // The path column of a hand-made path cannot be read as hops, and need not be.
    const std::string csv = QString::fromUtf8("Вид на връзката;Път;Път (както е записан)\r\n"
                                              "LL;х;х\r\n"
                                              "LL;рег. 1-01;\r\n")
                                .toStdString();
    RecordStore none;
    // The recorded path wins even when it is empty: the second row's readable "рег. 1-01" is
    // ignored and its path stays empty. In the first row "х" is taken exactly, without a bar
    // added.
    EXPECT_EQ(lines(plan(csv, none)), (std::vector<std::string>{cp("LL^^х^|^^^"), "LL^^^|^^^"}));
}
