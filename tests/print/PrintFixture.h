// A connection list as the main window lays it out, for the printing tests:
// seven columns (the last one hidden), captions in the header row, a known
// font and known colours.
#pragma once

#include "register/record/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/PrintOptions.h"
#include "platform/SortGrid.h"
#include "platform/SortGridPreview.h"
#include "register/files/Files.h"
#include "Unit1/ListPrintOptions.h"

#include "../BoxTitles.h"
#include "../WithPreview.h"
#include "QtPrint.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// A PDF is read back with poppler's tools, which are Linux programs: the
// Windows test run, under Wine, has none to start.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_PDF_TOOLS() GTEST_SKIP() << "reads the PDF back with poppler's tools, which are Linux programs"
#else
#define SKIP_WITHOUT_PDF_TOOLS() static_cast<void>(0)
#endif

// A file's bytes; "<missing>" where it cannot be read.
inline QByteArray Bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The height of n lines set one under another: each line's height, with the
// font's leading between them (none in most fonts on Linux, a few pixels in
// some Windows fonts).
inline int LinesHeight(const QFontMetrics& fm, int n) { return n * fm.height() + (n - 1) * fm.leading(); }

// How many lines greedy wrapping at single spaces gives a text of plain
// words in a width: a word goes to the next line when the line with it would
// be wider. Counted apart from the program's own measuring.
inline int GreedyLines(const QFontMetrics& fm, const QString& text, int width)
{
    int lines = 1;
    QString line;
    for (const QString& word : text.split(u' ')) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && fm.horizontalAdvance(longer) > width) {
            ++lines;
            line = word;
        } else {
            line = longer;
        }
    }
    return lines;
}

class PrintTest : public ::testing::Test {
public:
    static constexpr QRgb kBase = 0xffffffff;  // the list's background
    static constexpr QRgb kFixed = 0xffd4d0c8; // header row and "№" column

protected:
    void SetUp() override
    {
        Dialogs::reset();
        grid = std::make_unique<TSortGrid>();
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        grid->setFont(f);
        QPalette pal = grid->palette();
        pal.setColor(QPalette::Base, QColor::fromRgb(kBase));
        pal.setColor(QPalette::Button, QColor::fromRgb(kFixed));
        grid->setPalette(pal);
        grid->SetColCount(7);
        const int widths[] = {30, 96, 204, 134, 137, 133, 0};
        for (int c = 0; c < 7; ++c)
            grid->SetColWidth(c, widths[c]);
        const char* captions[] = {
            "№", "Вид на връзка", "Връзка", "Реглета/Кабел-Чифт 1", "Реглета/Кабел-Чифт 2", "Реглета/Кабел-Чифт 3"};
        grid->SetRowCount(1);
        for (int c = 0; c < 6; ++c)
            grid->SetCaption(c, ToCp1251(QString::fromUtf8(captions[c])));
        grid->SetRowSource([this](uint32_t record, uint32_t, int col, std::string& text) {
            const auto it = texts.find({col, record});
            text = it == texts.end() ? std::string() : it->second;
        });
    }

    // Data row `row` shows record row - 1, whose text in column col is set here.
    void SetText(int col, int row, std::string_view text)
    {
        grid->SetRecordRow(row, static_cast<uint32_t>(row - 1));
        texts[{col, static_cast<uint32_t>(row - 1)}] = text;
        grid->update();
    }

    void TearDown() override
    {
        grid.reset();
        ExpectBulgarianTitles(Dialogs::takeBoxesShown());
        Dialogs::reset();
    }

    // Rows 1..n with their number, a type, a designation and hops; every
    // row at the default height.
    void Fill(int n)
    {
        grid->SetRowCount(n + 1);
        for (int r = 1; r <= n; ++r) {
            // "№" is the row's number and the hidden last column its record.
            const QString cells[] = {QStringLiteral("ЛК"), QStringLiteral("Връзка %1").arg(r),
                                     QStringLiteral("Р1~%1").arg(r), QStringLiteral("К2~%1").arg(r), QString()};
            for (int c = 1; c < 6; ++c)
                SetText(c, r, ToCp1251(cells[c - 1]));
            grid->SetRowHeight(r, grid->DefaultRowHeight());
        }
    }

    // The options "Разпечатай" sets, in portrait.
    void PrintSettings() { SetListPrintOptions(*grid->PrintOptions(), false); }

    TPrintOptions& options() { return *grid->PrintOptions(); }

    // The text pdftotext finds in a PDF file, page by page (form feeds).
    static QString PdfText(const QString& file)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    std::unique_ptr<TSortGrid> grid;
    std::map<std::pair<int, uint32_t>, std::string> texts; // what SetText set, by column and record
};
