// XLSX export, read back from the workbook's own XML (unzipped by Python's
// zipfile module): one sheet, text cells only, zeros and Cyrillic kept, the
// header bold and frozen, the columns sized; too long cells cut and counted;
// too many rows refused.
#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/exchange/XlsxExport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

QJsonObject readXlsx(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QDir(QStringLiteral(KALVENOR_TEST_DATA)).filePath(QStringLiteral("../read_xlsx.py")), file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QStringList texts(const QJsonArray& row)
{
    QStringList out;
    for (const QJsonValue& c : row)
        out << c.toObject()[QStringLiteral("text")].toString();
    return out;
}
} // namespace

TEST(XlsxExport, EveryCellIsTextWithZerosAndCyrillicKeptUnderABoldFrozenHeader)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Python is a program of the Linux side; the Windows run has none to start";
#endif
    QTemporaryDir dir;
    RecordStore s;
    s.append(cp("Наета линия^0123^r12~5|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("ред 2^^"));
    s.append("ISDN^=HYPERLINK(\"http://x\")^r5~1|x7~1|^|00^-5 _x0041_ \x01^^");
    s.append("^^^|^^^");
    s.append("LL^007^^|^" + std::string(40000, 'n') + "^^");
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    const XlsxSummary summary = ExportXlsx(file, RegisterTable(s));
    EXPECT_EQ(summary.cutCells, 1u);

    const QJsonObject book = readXlsx(file);
    EXPECT_EQ(book[QStringLiteral("sheets")].toArray(), QJsonArray{QStringLiteral("Връзки")});
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(texts(rows[0].toArray()),
              (QStringList{"Вид на връзката", "Връзка", "Път", "Служба", "Поделение", "Бележки", "Път (както е записан)"}));
    EXPECT_EQ(texts(rows[1].toArray()), (QStringList{"Наета линия", "0123", "рег. 12-05, каб. 3-105", "Счетоводство",
                                                     "Склад", "ред 1\r\nред 2", "r12~5|c3~105|"}));
    // Empty fields leave their cells out.
    EXPECT_EQ(texts(rows[2].toArray()),
              (QStringList{"ISDN", "=HYPERLINK(\"http://x\")", "рег. 5-01, x7~1|", "00", "-5 _x0041_ \x01",
                           "r5~1|x7~1|"}));
    // The record with every field empty keeps its row by one blank cell.
    EXPECT_EQ(texts(rows[3].toArray()), QStringList{QString()});
    EXPECT_EQ(rows[3].toArray()[0].toObject()[QStringLiteral("ref")], QStringLiteral("A4"));
    EXPECT_EQ(texts(rows[4].toArray()), (QStringList{"LL", "007", QString(32767, QLatin1Char('n'))}));
    EXPECT_EQ(rows[4].toArray()[0].toObject()[QStringLiteral("ref")], QStringLiteral("A5"));

    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (const QJsonValue& v : rows[r].toArray()) {
            const QJsonObject c = v.toObject();
            SCOPED_TRACE(c[QStringLiteral("ref")].toString().toStdString());
            if (!c[QStringLiteral("text")].toString().isEmpty()) {
                EXPECT_TRUE(c[QStringLiteral("type")] == QStringLiteral("inlineStr") ||
                            c[QStringLiteral("type")] == QStringLiteral("s"));
            }
            EXPECT_FALSE(c[QStringLiteral("formula")].toBool());
            EXPECT_TRUE(c[QStringLiteral("textFormat")].toBool());
            EXPECT_EQ(c[QStringLiteral("bold")].toBool(), r == 0);
        }
    }
    EXPECT_EQ(book[QStringLiteral("pane")].toObject(),
              (QJsonObject{{"ySplit", "1"}, {"state", "frozen"}, {"topLeftCell", "A2"}}));
    // As wide as the longest line of each column, at least 6 and at most 60.
    std::vector<int> widths; // the sheet adds its padding to each
    for (const QJsonValue& w : book[QStringLiteral("widths")].toArray())
        widths.push_back(static_cast<int>(w.toDouble()));
    EXPECT_EQ(widths, (std::vector<int>{17, 24, 24, 14, 11, 60, 23}));
}

// (A cancelled export: with the CSV export's, in test_export.cpp.)
TEST(XlsxExport, ARegisterTooLargeForASheetIsRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xlsx"));
    WriteBytesFile(file, "old");
    CsvTable huge;
    huge.header = {QStringLiteral("a")};
    huge.rows = XlsxMostRows; // with the header, one row too many
    huge.row = [](size_t, std::vector<std::string>& fields) { fields = {"x"}; };
    try {
        ExportXlsx(file, huge);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("1048575"))) << e.message().toStdString();
    }
    EXPECT_EQ(ReadFileBytes(file), "old");
}
