// CSV export: the bytes written for a small register against a fixture file,
// the fixture read back by Python's csv module, and the quoting rules.
#include "register/Cp1251.h"
#include "register/Export.h"
#include "register/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Writes a small register as CSV and compares it byte for byte with fixture files, which Python's
// csv module then reads back as an independent check of the fixtures themselves. Other tests cover
// the quoting of single fields, exports that are cancelled or fail and must leave the target as it
// was, and the recognition of the register's own files by path or link. Record text goes in as
// CP1251 and comes out as UTF-8.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// The register behind the fixture: notes with a line break, a quote and a
// semicolon; a link with a comma; an unknown hop kind; an empty record; a
// path beyond six hops; a short line.
void fillSample(RecordStore& s)
{
    // The bytes 0x0C 0x09 are the line break inside notes; the export turns them into CR LF. The
    // bar between Счетоводство and Склад splits one stored field into two columns.
    s.append(cp("Наета линия^104^r12~5|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("казва \"да\"; после^^"));
    s.append(cp("ISDN^7,5^u9~1|r2~22|^|Поделение^^^"));
    s.append("^^^|^^^");
    // Seven hops, and the path column must carry them all. The "o" has no bar before it and lands
    // in Поделение, leaving Служба empty.
    s.append("LL^8^r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|^o^^^");
    // With no caret to close the path its last byte, the bar, is dropped; the pair 1 is then lost
    // and the hop reads "каб. 5-0".
    s.append("LL^9^c5~1|");
}

std::string fixture(const char* name)
{
    return ReadFileBytes(QDir(QStringLiteral(KALVENOR_TEST_DATA)).filePath(QString::fromLatin1(name)));
}

std::string exported(const CsvTable& t, char separator)
{
    std::string out;
    WriteCsv(t, separator, [&](std::string_view piece) { out += piece; });
    return out;
}

using Rows = std::vector<std::vector<std::string>>; // UTF-8

// The file read by Python's csv module: its rows of fields.
Rows readWithPython(const QString& file, char separator)
{
    // newline='' keeps the CR LF inside quoted fields as written, and utf-8-sig accepts the file
    // with or without a byte order mark. json.dumps escapes other than ASCII letters, so the
    // console's encoding cannot spoil the answer.
    const char* script = "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                         "    rows = list(csv.reader(f, delimiter=sys.argv[2]))\n"
                         "print(json.dumps(rows))\n";
    QProcess p;
    // Arguments go to the program without a shell, so a semicolon as separator needs no quoting.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), file, QString(QLatin1Char(separator))});
    // Also taken when python3 cannot be started. The empty result then fails the caller's
    // comparison as well.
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
    // One table serves both separators, since the reader undoes the quoting that differs between
    // them.
    const Rows expected = {
        {"Вид на връзката", "Връзка", "Път", "Служба", "Поделение", "Бележки"},
        {"Наета линия", "104", "рег. 12-05, каб. 3-105", "Счетоводство", "Склад", "ред 1\r\nказва \"да\"; после"},
        {"ISDN", "7,5", "неп. 9-01, рег. 2-22", "", "Поделение", ""},
        {"", "", "", "", "", ""},
        {"LL", "8", "рег. 1-01, рег. 2-02, рег. 3-03, рег. 4-04, рег. 5-05, рег. 6-06, каб. 7-07", "", "o", ""},
        {"LL", "9", "каб. 5-0", "", "", ""}, // a short line loses the closing bar, as the list shows it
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
    // A field is quoted for its own separator, a quote, CR or LF, not for the other separator or
    // for blanks at its ends. A lone quote becomes four: it is doubled, then enclosed.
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
        AppendCsvField(out, c.field, c.separator);
        EXPECT_EQ(out, c.written);
    }
}

TEST(Export, ACancelledOrFailedExportLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    WriteBytesFile(file, "old");
    RecordStore s;
    for (int i = 0; i < 40000; ++i)
        s.append("ISDN^" + std::to_string(i) + "^r1~2|^|^^^");
    std::vector<size_t> seen;
    // Lets the call at 0 pass and refuses the next one, at 16384, so the export stops with rows
    // already produced.
    const auto stopAfterFirst = [&](size_t done, size_t total) {
        seen.push_back(done);
        EXPECT_EQ(total, 40000u);
        return done == 0;
    };
    EXPECT_THROW(ExportCsv(file, RegisterTable(s), ';', stopAfterFirst), ExportCancelled);
    EXPECT_EQ(ReadFileBytes(file), "old");
    EXPECT_EQ(seen, (std::vector<size_t>{0, 16384}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.csv"}); // no temporary file left

    // A folder in the way: the error names the file.
    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    QDir().mkdir(folder);
    try {
        ExportCsv(folder, RegisterTable(s), ';');
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("folder.csv")));
    }

    // Whole, with every row and the last progress at the end.
    seen.clear();
    ExportCsv(file, RegisterTable(s), ',', [&](size_t done, size_t) {
        seen.push_back(done);
        return true;
    });
    // Progress comes after each 16384 rows and once more at the end, for the last 7232.
    EXPECT_EQ(seen, (std::vector<size_t>{0, 16384, 32768, 40000}));
    const std::string bytes = ReadFileBytes(file);
    // 40000 records and the header; no field here holds a line break, so each "\n" ends a row.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 40001);
    EXPECT_TRUE(bytes.ends_with("ISDN,39999,\xD1\x80\xD0\xB5\xD0\xB3. 1-02,,,\r\n"));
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
    // Type.ini was never created, so there is no file on disk to compare with.
    EXPECT_TRUE(IsOneOfFiles(dir.filePath(QStringLiteral("Type.ini")), own)); // not there yet: by name
    EXPECT_FALSE(IsOneOfFiles(dir.filePath(QStringLiteral("Kalvenor.csv")), own));
    // The same file name in another folder is a different file and must stay allowed as a target.
    EXPECT_FALSE(IsOneOfFiles(dir.filePath(QStringLiteral("sub/Kalvenor.dat")), own));
}
