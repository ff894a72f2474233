// CSV export: the bytes written for a small register against a fixture file
// (made by Python's csv module from the rows below), the fixture read back by
// Python, the quoting rules and the formula guard; XLSX export read back from
// the workbook's XML.
#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/Files.h"
#include "register/record/RecordPath.h"
#ifdef KALVENOR_XLSX
#include "register/exchange/XlsxExport.h"
#endif

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// The register behind the fixture: notes with a line break, a quote and a
// semicolon; a link with a comma; an unknown hop kind; an empty record; a
// path beyond six hops; a short line; a hop the path editor cannot show;
// fields a spreadsheet would take for formulas.
void fillSample(RecordStore& s)
{
    s.append(cp("Наета линия^104^r12~5|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("казва \"да\"; после^^"));
    s.append(cp("ISDN^7,5^u9~1|r2~22|^|Поделение^^^"));
    s.append("^^^|^^^");
    s.append("LL^8^r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|^o^^^");
    s.append("LL^9^c5~1|");
    s.append("LL^10^r5~1|x7~1|^|^^^");
    s.append("-^=1+1^^@o|+u^'=x^^");
}

std::string fixture(const char* name)
{
    return ReadFileBytes(QDir(QStringLiteral(KALVENOR_TEST_DATA)).filePath(QString::fromLatin1(name)));
}

std::string exported(const CsvTable& t, char separator, bool guard = true)
{
    std::string out;
    WriteCsv(t, {separator, guard}, [&](std::string_view piece) { out += piece; });
    return out;
}

using Rows = std::vector<std::vector<std::string>>; // UTF-8

// The file read by Python's csv module: its rows of fields.
Rows readWithPython(const QString& file, char separator)
{
    const char* script = "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                         "    rows = list(csv.reader(f, delimiter=sys.argv[2]))\n"
                         "print(json.dumps(rows))\n";
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file, QString(QLatin1Char(separator))});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    Rows rows;
    for (const QJsonValue& r : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        rows.emplace_back();
        for (const QJsonValue& f : r.toArray())
            rows.back().push_back(f.toString().toStdString());
    }
    return rows;
}
} // namespace

TEST(Export, WholeRegisterMatchesTheFixtureByteForByte)
{
    RecordStore s;
    fillSample(s);
    EXPECT_EQ(exported(RegisterTable(s), ';'), fixture("register-semicolon.csv"));
    EXPECT_EQ(exported(RegisterTable(s), ','), fixture("register-comma.csv"));
}

TEST(Export, PythonsCsvModuleReadsTheFixtureBackFieldForField)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Python is a program of the Linux side; the Windows run has none to start";
#endif
    const Rows expected = {
        {"Вид на връзката", "Връзка", "Път", "Служба", "Поделение", "Бележки", "Път (както е записан)"},
        {"Наета линия", "104", "рег. 12-05, каб. 3-105", "Счетоводство", "Склад", "ред 1\r\nказва \"да\"; после",
         "r12~5|c3~105|"},
        {"ISDN", "7,5", "неп. 9-01, рег. 2-22", "", "Поделение", "", "u9~1|r2~22|"},
        {"", "", "", "", "", "", ""},
        // The seventh hop does not fit the path editor: it goes out as written.
        {"LL", "8", "рег. 1-01, рег. 2-02, рег. 3-03, рег. 4-04, рег. 5-05, рег. 6-06, c7~7|", "", "o", "",
         "r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|"},
        {"LL", "9", "c5~1", "", "", "", "c5~1"}, // a short line loses the closing bar, as the program reads it
        {"LL", "10", "рег. 5-01, x7~1|", "", "", "", "r5~1|x7~1|"},
        {"'-", "'=1+1", "", "'@o", "'+u", "''=x", ""},
    };
    for (const auto& [name, separator] :
         {std::pair{"register-semicolon.csv", ';'}, std::pair{"register-comma.csv", ','}}) {
        SCOPED_TRACE(name);
        const QString file = QDir(QStringLiteral(KALVENOR_TEST_DATA)).filePath(QString::fromLatin1(name));
        EXPECT_EQ(readWithPython(file, separator), expected);
    }
}

TEST(Export, QuotesOnlyWhatNeedsIt)
{
    struct Case {
        std::string field;
        char separator;
        std::string written;
    };
    const Case cases[] = {
        {"", ';', ""},
        {"plain text", ';', "plain text"},
        {cp("Кирилица"), ';', "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"},
        {"a,b", ';', "a,b"},
        {"a,b", ',', "\"a,b\""},
        {"a;b", ';', "\"a;b\""},
        {"a;b", ',', "a;b"},
        {"\"", ',', "\"\"\"\""},
        {"say \"x\"", ';', "\"say \"\"x\"\"\""},
        {"a\r\nb", ';', "\"a\r\nb\""},
        {"a\nb", ';', "\"a\nb\""},
        {"a\rb", ',', "\"a\rb\""},
        {" lead and trail ", ',', " lead and trail "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::string out;
        AppendCsvField(out, c.field, {c.separator, false});
        EXPECT_EQ(out, c.written);
    }
}

TEST(Export, TheFormulaGuardPutsAnApostropheBeforeWhatASpreadsheetWouldCalculate)
{
    struct Case {
        std::string field;
        bool formula;
        std::string guarded; // as written with the guard, separator ";"
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", true, "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=1+1", true, "'=1+1"},
        {"+359 2 123", true, "'+359 2 123"},
        {"-12", true, "'-12"},
        {"@SUM(A1)", true, "'@SUM(A1)"},
        {"\tx", true, "'\tx"},
        {"\r\nnotes", true, "\"'\r\nnotes\""},
        {"'=x", true, "''=x"},   // an apostrophe already there is kept, so that reading
        {"''-1", true, "'''-1"}, // back takes away exactly the one the guard put
        {"'x", false, "'x"},
        {"'", false, "'"},
        {"", false, ""},
        {"0123", false, "0123"},
        {"a=b", false, "a=b"},
        {" =1", false, " =1"},
        {"\n=1", false, "\"\n=1\""},
        {cp("рег. 12-05"), false, "\xD1\x80\xD0\xB5\xD0\xB3. 12-05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(TakenForFormula(c.field), c.formula);
        std::string guarded, exact;
        AppendCsvField(guarded, c.field, {';', true});
        AppendCsvField(exact, c.field, {';', false});
        EXPECT_EQ(guarded, c.guarded);
        EXPECT_EQ(std::count(exact.begin(), exact.end(), '\''), std::count(c.field.begin(), c.field.end(), '\''));
        // What the guard wrote reads back as the field.
        const std::string written = c.formula ? "'" + c.field : c.field;
        EXPECT_EQ(WithoutFormulaGuard(written), c.field);
    }
    RecordStore s;
    fillSample(s);
    EXPECT_TRUE(exported(RegisterTable(s), ';', false).ends_with("-;=1+1;;@o;+u;'=x;\r\n"));
}

TEST(Export, ThePathColumnKeepsEveryHop)
{
    struct Case {
        const char* path;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        {"", ""},
        {"r12~5|c3~105|", "рег. 12-05, каб. 3-105"},
        {"r5~1|x7~1|", "рег. 5-01, x7~1|"},           // an unknown kind letter: from there on as written
        {"r5~1|x7~1|c3~2|", "рег. 5-01, x7~1|c3~2|"}, // the hops after it too
        {"r5~1||", "рег. 5-01, |"},                   // an empty hop
        {"r12|c3~1|", "r12|c3~1|"},                   // a hop without "~"
        {"r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|r7~7|r8~8|",
         "рег. 1-01, рег. 2-02, рег. 3-03, рег. 4-04, рег. 5-05, рег. 6-06, r7~7|r8~8|"},
        {"r5~1|c3~2", "рег. 5-01, c3~2"}, // bytes after the last bar
        {"u~|", "неп. -0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FromCp1251(PathText(c.path)), QString::fromUtf8(c.text));
    }
    RecordStore s;
    s.append("LL^10^r5~1|x7~1|^|^^^");
    std::vector<std::string> fields;
    RegisterTable(s).row(0, fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"LL", "10", cp("рег. 5-01, x7~1|"), "", "", "", "r5~1|x7~1|"}));
}

TEST(Export, ACancelledOrFailedExportLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    RecordStore s;
    for (int i = 0; i < 40000; ++i)
        s.append("ISDN^" + std::to_string(i) + "^r1~2|^|^^^");
    std::vector<size_t> seen;
    size_t expectedTotal = 0;
    size_t stopAt = 0;
    const auto stopWhenPast = [&](size_t done, size_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, expectedTotal);
        return done <= stopAt;
    };
    using Progress = std::function<bool(size_t, size_t)>;
    const struct {
        QString name;
        size_t total; // the XLSX export counts the rows as a third of its work
        size_t stopAt;
        std::function<void(const QString&, const Progress&)> exportTo;
    } exporters[] = {
        {"out.csv", 40000, 0, [&](const QString& f, const Progress& p) { ExportCsv(f, RegisterTable(s), {}, p); }},
#ifdef KALVENOR_XLSX
        {"out.xlsx", 120000, 0, [&](const QString& f, const Progress& p) { ExportXlsx(f, RegisterTable(s), p); }},
        // Stopped while the workbook is closed, after every row is written.
        {"closing.xlsx", 120000, 40000,
         [&](const QString& f, const Progress& p) { ExportXlsx(f, RegisterTable(s), p); }},
#endif
    };
    QStringList written;
    for (const auto& e : exporters) {
        SCOPED_TRACE(e.name.toStdString());
        WriteBytesFile(dir.filePath(e.name), "old");
        written << e.name;
        written.sort();
        seen.clear();
        expectedTotal = e.total;
        stopAt = e.stopAt;
        EXPECT_THROW(e.exportTo(dir.filePath(e.name), stopWhenPast), ExportCancelled);
        EXPECT_EQ(ReadFileBytes(dir.filePath(e.name)), "old");
        if (stopAt == 0)
            EXPECT_EQ(seen, (std::vector<size_t>{0, 16384}));
        else {
            ASSERT_GE(seen.size(), 5u); // the rows, then the closing
            EXPECT_EQ(std::vector<size_t>(seen.begin(), seen.begin() + 4), (std::vector<size_t>{0, 16384, 32768, 40000}));
            EXPECT_GT(seen.back(), 40000u); // asked while closing or once closed
            EXPECT_LE(seen.back(), 120000u);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), written); // no temporary file left
    }

    // A folder in the way: the error names the file.
    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    QDir().mkdir(folder);
    try {
        ExportCsv(folder, RegisterTable(s), {});
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("folder.csv")));
    }

    // Whole, with every row and the last progress at the end.
    seen.clear();
    ExportCsv(file, RegisterTable(s), {',', true}, [&](size_t done, size_t) {
        seen.push_back(done);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 16384, 32768, 40000}));
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 40001);
    EXPECT_TRUE(bytes.ends_with("ISDN,39999,\xD1\x80\xD0\xB5\xD0\xB3. 1-02,,,,r1~2|\r\n"));
}

TEST(Export, RecognisesTheRegistersOwnFilesHoweverNamed)
{
    QTemporaryDir dir;
    WriteBytesFile(dir.filePath(QStringLiteral("Kalvenor.dat")), "x");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
#ifndef Q_OS_WIN // a link there is a shortcut file, which opens nothing by itself
    QFile::link(dir.filePath(QStringLiteral("Kalvenor.dat")), dir.filePath(QStringLiteral("link.dat")));
#endif
    const QStringList own = {dir.filePath(QStringLiteral("Kalvenor.dat")), dir.filePath(QStringLiteral("Type.ini")),
                             dir.filePath(QStringLiteral("RegCab.ini"))};
    EXPECT_TRUE(IsOneOfFiles(dir.filePath(QStringLiteral("Kalvenor.dat")), own));
    EXPECT_TRUE(IsOneOfFiles(dir.filePath(QStringLiteral("sub/../Kalvenor.dat")), own));
#ifndef Q_OS_WIN
    EXPECT_TRUE(IsOneOfFiles(dir.filePath(QStringLiteral("link.dat")), own));
#endif
    EXPECT_TRUE(IsOneOfFiles(dir.filePath(QStringLiteral("Type.ini")), own)); // not there yet: by name
    EXPECT_FALSE(IsOneOfFiles(dir.filePath(QStringLiteral("Kalvenor.csv")), own));
    EXPECT_FALSE(IsOneOfFiles(dir.filePath(QStringLiteral("sub/Kalvenor.dat")), own));
}
