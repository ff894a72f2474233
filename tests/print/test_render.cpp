// The pages as drawn: the preview picture pixel by pixel, the printed pages
// through a PDF file read back with pdftotext, and the list's row fit.
#include "PrintFixture.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

// A page at screen resolution, so the preview picture is the page itself.
const PrinterPage kPage{800, 420, 96, 96};

bool Dark(QRgb c) { return qGray(c) < 96; }

// y of the first pixel down column x that is not the background.
int FirstMarkDown(const QImage& img, int x)
{
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) != PrintTest::kBase)
            return y;
    return -1;
}

// x of the first pixel along row y that is not the background.
int FirstMarkRight(const QImage& img, int y)
{
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != PrintTest::kBase)
            return x;
    return -1;
}

// Left and right end of the dark pixels in rows y0..y1.
std::pair<int, int> DarkSpan(const QImage& img, int y0, int y1)
{
    int left = img.width(), right = -1;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (Dark(img.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

bool AllBackground(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != PrintTest::kBase)
                return false;
    return true;
}

int PdfPages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(30000);
    const auto m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

namespace {
// A file named name in dir, holding bytes.
QString fileHolding(const QTemporaryDir& dir, const char* name, const char* bytes)
{
    const QString file = dir.filePath(QString::fromLatin1(name));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return file;
}

// "list.pdf" holding "old", as a PDF saved before.
QString oldPdf(const QTemporaryDir& dir) { return fileHolding(dir, "list.pdf", "old"); }

// A logo file that exists but holds no picture.
QString unreadableLogo(const QTemporaryDir& dir) { return fileHolding(dir, "bad.bmp", "not a bitmap"); }
} // namespace

TEST_F(PrintTest, TableStartsAtTheLeftMarginTitleCentredOnThePage)
{
    Fill(5);
    PrintSettings();
    for (uint32_t margin : {10u, 80u}) { // portrait and maximized
        options().MarginLeft = margin;
        const QImage img = RenderPreviewPage(*grid, kPage);
        ASSERT_EQ(img.size(), QSize(800, 420));
        const int headerTop = FirstMarkDown(img, int(margin) + 3);
        ASSERT_GT(headerTop, 20) << margin;
        EXPECT_EQ(FirstMarkRight(img, headerTop + 9), int(margin)) << margin;
        EXPECT_EQ(img.pixel(int(margin), headerTop + 9), qRgb(0, 0, 0)) << "left rule";

        // The title stands above the header row with the 20-pixel gap
        // between, centred on the page width whatever the margin.
        const auto [left, right] = DarkSpan(img, 20, headerTop - 21);
        ASSERT_LT(left, right);
        EXPECT_NEAR((left + right) / 2.0, 400, 2.0) << margin;
        EXPECT_EQ(DarkSpan(img, headerTop - 20, headerTop - 1).second, -1) << "gap under the title";
        EXPECT_EQ(DarkSpan(img, 0, 19).second, -1) << "top margin";
    }
}

TEST_F(PrintTest, HeaderRowAndNumberColumnOnTheFixedColourAllCellsFramed)
{
    Fill(3);
    PrintSettings();
    const QImage img = RenderPreviewPage(*grid, kPage);
    const int top = FirstMarkDown(img, 13);
    // Column 0 spans 10..40, column 1 starts at 41; rows are 18 high.
    const int headerMid = top + 9, row1Mid = top + 18 + 9;
    EXPECT_EQ(img.pixel(38, headerMid), kFixed);  // "№" header
    EXPECT_EQ(img.pixel(130, headerMid), kFixed); // a caption cell, right of its text
    EXPECT_EQ(img.pixel(38, row1Mid), kFixed);    // row number
    EXPECT_EQ(img.pixel(130, row1Mid), kBase);    // data cell
    // Single rules: between header row and row 1, between columns 0 and 1.
    EXPECT_EQ(img.pixel(130, top + 18), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(130, top + 17), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(130, top + 19), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(41, row1Mid), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(40, row1Mid), qRgb(0, 0, 0));
    EXPECT_NE(img.pixel(42, row1Mid), qRgb(0, 0, 0));

    options().BorderStyle = TPrintBorderStyle::bsNone;
    const QImage bare = RenderPreviewPage(*grid, kPage);
    EXPECT_EQ(bare.pixel(130, top + 18), kBase);
    EXPECT_EQ(bare.pixel(41, row1Mid), kBase);
    EXPECT_EQ(bare.pixel(10, headerMid), kFixed);
}

TEST_F(PrintTest, PreviewShowsTheChosenPageOrAnEmptyOne)
{
    Fill(60);
    PrintSettings();
    const int count = RenderPages(*grid, nullptr, RenderMode::Count, 1, 60, kPage);
    ASSERT_EQ(count, 4); // 17 rows a page
    std::vector<QImage> pages;
    for (uint32_t n = 1; n <= 4; ++n) {
        options().PreviewPage = n;
        pages.push_back(RenderPreviewPage(*grid, kPage));
        EXPECT_FALSE(AllBackground(pages.back())) << n;
    }
    EXPECT_NE(pages[0], pages[1]);
#ifndef Q_OS_WIN // Qt's offscreen screen on Windows draws the page's letters as boxes, alike on both pages
    EXPECT_NE(pages[1], pages[2]);
#endif
    for (uint32_t n : {0u, 5u, 1000u}) {
        options().PreviewPage = n;
        EXPECT_TRUE(AllBackground(RenderPreviewPage(*grid, kPage))) << n;
    }
}

TEST_F(PrintTest, LogoAtTheTopLeftPushesTheHeaderRowDown)
{
    Fill(3);
    PrintSettings();
    const int plainTop = FirstMarkDown(RenderPreviewPage(*grid, kPage), 60);

    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("logo.bmp"));
    QImage red(40, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(logo, "BMP"));
    options().Logo = ToCp1251(logo);
    const QImage img = RenderPreviewPage(*grid, kPage);
    EXPECT_EQ(img.pixel(10, 20), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(49, 79), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(50, 20), kBase);
    EXPECT_EQ(img.pixel(9, 20), kBase);
    EXPECT_EQ(FirstMarkDown(img, 60), 20 + 60 + 20); // the logo is taller than the title
    EXPECT_GT(20 + 60 + 20, plainTop);

    // A logo file that is not there: as without a logo.
    options().Logo = ToCp1251(dir.filePath(QStringLiteral("missing.bmp")));
    EXPECT_EQ(FirstMarkDown(RenderPreviewPage(*grid, kPage), 60), plainTop);

    // One that is not a picture stops the rendering.
    options().Logo = ToCp1251(unreadableLogo(dir));
    EXPECT_THROW(RenderPreviewPage(*grid, kPage), FileError);
}

TEST_F(PrintTest, PdfHoldsTitleHeaderRowRowsAndFooter)
{
    SKIP_WITHOUT_PDF_TOOLS();
    Fill(120);
    PrintSettings();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    SavePdf(*grid, file);

    const QStringList pages = PdfText(file).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    const QString title = QStringLiteral("Списък на връзките калвенор АТЦ Зарвелица");
    const QString date = FormatDateTimePattern(QStringLiteral("d-mmm-yyyy"), QDateTime::currentDateTime(), QLocale());
    for (int i = 0; i < pages.size(); ++i) {
        const QString& text = pages[i];
        EXPECT_TRUE(text.contains(title)) << i;
        EXPECT_TRUE(text.contains(QStringLiteral("Вид на връзка"))) << i;
        EXPECT_TRUE(text.contains(QStringLiteral("Реглета/Кабел-Чифт 1"))) << i;
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(i + 1))) << i;
        EXPECT_FALSE(text.contains(QStringLiteral("Page %1-").arg(i + 1))) << i;
        EXPECT_TRUE(text.contains(date)) << i;
        // The title comes first, then the captions, then the rows.
        EXPECT_LT(text.indexOf(title), text.indexOf(QStringLiteral("Вид на връзка"))) << i;
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Връзка 1 ")));
    EXPECT_TRUE(pages.back().contains(QStringLiteral("Връзка 120")));
    // The captions are printed only as the header row of each page.
    EXPECT_EQ(pages[0].count(QStringLiteral("Вид на връзка")), 1);

    // The printer's pages break where the preview's do.
    EXPECT_EQ(PdfPages(file), grid->PageCount());
}

TEST_F(PrintTest, PdfOfAListWiderThanThePageNumbersItsColumnBlocks)
{
    SKIP_WITHOUT_PDF_TOOLS();
    Fill(10);
    PrintSettings();
    // Wide columns as in a maximized window, wider than any portrait page.
    const int widths[] = {40, 160, 340, 300, 300, 300, 0};
    for (int c = 0; c < 7; ++c)
        grid->SetColWidth(c, widths[c]);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wide.pdf"));
    SavePdf(*grid, file);
    // Columns 0-2, 3-4 and 5-6 each fill a page of their own.
    const QStringList pages = PdfText(file).split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page 1-%1").arg(i + 1))) << i;
        // Each block repeats the title and shows its own captions.
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Списък на връзките"))) << i;
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("№")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Връзка 10")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("№")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Реглета/Кабел-Чифт 1")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Р1~10")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Връзка 10")));
    EXPECT_EQ(PdfPages(file), grid->PageCount());
}

TEST_F(PrintTest, FailedPdfLeavesNoFileBehind)
{
    Fill(3);
    PrintSettings();
    QTemporaryDir dir;
    const QString file = oldPdf(dir);

    options().Logo = ToCp1251(unreadableLogo(dir));
    EXPECT_THROW(SavePdf(*grid, file), FileError);
    EXPECT_EQ(Bytes(file), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file either

    options().Logo.clear();
    EXPECT_THROW(SavePdf(*grid, dir.filePath(QStringLiteral("no/such/folder/x.pdf"))), FileError);
}

TEST_F(PrintTest, PrintWithoutPrintersSaysSo)
{
    if (PrintersInstalled())
        GTEST_SKIP() << "this machine has printers";
    Fill(3);
    PrintSettings();
    Dialogs::takeShown();
    grid->Print();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QStringLiteral("Грешка: No Printer is installed")});
    EXPECT_EQ(options().ToRow, 0u); // the job never started
}

// Each space-separated word is a line of 13 pixels.
int WordLines(const QString& text, int) { return 13 * int(text.split(u' ', Qt::SkipEmptyParts).size()); }

TEST_F(PrintTest, RowFitSetsEveryDataRowFromItsTexts)
{
    Fill(4);
    for (int r = 1; r <= 4; ++r)
        SetText(2, r, "one");
    SetText(2, 2, "one two three");
    grid->SetRowHeight(3, 40); // dragged higher by the operator
    grid->SetRowHeight(0, 30); // the header row keeps its height
    grid->SetCaption(1, "a b c d e f g h");
    FitRowHeights(*grid, WordLines);
    EXPECT_EQ(grid->RowHeights(0), 30);
    EXPECT_EQ(grid->RowHeights(1), 18);
    EXPECT_EQ(grid->RowHeights(2), 43);
    EXPECT_EQ(grid->RowHeights(3), 18);
    EXPECT_EQ(grid->RowHeights(4), 18);

    // Measured in the list's own font: short texts keep the default height,
    // a long designation wraps in its column.
    SetText(2, 4, ToCp1251(QStringLiteral("много дълго наименование на връзката което не се събира")));
    FitRowHeights(*grid);
    EXPECT_EQ(grid->RowHeights(1), 18);
    EXPECT_EQ(grid->RowHeights(3), 18);
    const QFontMetrics fm(grid->font());
    const int lines = GreedyLines(fm, grid->CellText(2, 4), 204 - 4);
    EXPECT_GE(lines, 2);
    EXPECT_EQ(grid->RowHeights(4), LinesHeight(fm, lines) + 4);
    EXPECT_GT(grid->RowHeights(4), 18);
}

} // namespace

namespace {
// A text that needs exactly `width` pixels on one line in the list's font:
// one pixel less and it wraps.
QString TextOfWidth(const QFont& font, int width)
{
    const QFontMetrics fm(font);
    const int line = WrappedTextHeight(fm, QStringLiteral("X"), 1000);
    for (int a = 0; a < 60; ++a)
        for (int b = 0; b < 20; ++b) {
            const QString t = QStringLiteral("Край ") + QString(a, u'l') + QString(b, u'm');
            if (WrappedTextHeight(fm, t, width) == line && WrappedTextHeight(fm, t, width - 1) > line)
                return t;
        }
    return {};
}

// Horizontal black rules crossing column x from y0 down: a table with a
// header row and n rows has n + 2.
int RulesDown(const QImage& img, int x, int y0)
{
    int n = 0;
    bool in = false;
    for (int y = y0; y < img.height(); ++y) {
        const bool dark = Dark(img.pixel(x, y));
        n += dark && !in;
        in = dark;
    }
    return n;
}

// The highest "Връзка N" on each page of a PDF.
std::vector<int> LastRowPerPage(const QString& pdfText)
{
    std::vector<int> last;
    for (const QString& page : pdfText.split(u'\f', Qt::SkipEmptyParts)) {
        int n = 0;
        for (const auto& m : QRegularExpression(QStringLiteral("Връзка (\\d+)")).globalMatch(page))
            n = std::max(n, m.captured(1).toInt());
        last.push_back(n);
    }
    return last;
}
} // namespace

TEST_F(PrintTest, WrappedCellBreaksOnPaperAsItWasMeasured)
{
    SKIP_WITHOUT_PDF_TOOLS();
    // The PDF lays text out with the font's unhinted widths at 1200 dpi: a
    // text that just fits its column on screen could take a second line
    // there, which the row, fitted for one, cut off. Widths where that
    // happened, in the list's test font and in the font the program itself
    // uses (8 points, with its stand-in).
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont programFont(QStringLiteral("MS Sans Serif"));
    programFont.setPointSize(8);
    const struct {
        QFont font;
        int width;
    } cases[] = {{grid->font(), 117}, {grid->font(), 137}, {grid->font(), 181}, {programFont, 149}};
    for (const auto& c : cases) {
        grid->setFont(c.font);
        Fill(2);
        PrintSettings();
        grid->SetColWidth(2, c.width);
        const QString text = TextOfWidth(grid->font(), c.width - 4);
        ASSERT_FALSE(text.isEmpty());
        SetText(2, 1, ToCp1251(text));
        FitRowHeights(*grid);
        ASSERT_EQ(grid->RowHeights(1), grid->RowHeights(2)) << c.width; // one line on screen

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("list.pdf"));
        SavePdf(*grid, file);
        // The whole text stands on the line of its row number.
        const QStringList lines = PdfText(file).split(u'\n');
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [](const QString& l) { return l.contains(QStringLiteral("Край")); });
        ASSERT_NE(row, lines.end()) << c.width;
        EXPECT_TRUE(row->contains(text)) << c.width << ": " << row->toStdString();
    }
}

TEST_F(PrintTest, PreviewBreaksPagesWhereThePdfDoes)
{
    SKIP_WITHOUT_PDF_TOOLS();
    // The preview's pages hold the rows the printed pages hold. Rows of 19
    // pixels take 237.5 dots at 1200 dpi, so a page of them is laid out a
    // pixel or two longer in the printer's units than on screen; the top
    // margins 14..32 bring the page's end to every place within a row,
    // where the preview, laying out in screen pixels, broke a row later or
    // earlier than the PDF. Lists of mixed heights too.
    Printer().setPageOrientation(QPageLayout::Portrait);
    struct Case {
        uint32_t marginTop;
        unsigned seed; // 0: every row 19 pixels high
    };
    std::vector<Case> cases;
    for (uint32_t m = 14; m <= 32; ++m)
        cases.push_back({m, 0});
    for (unsigned seed = 1; seed <= 4; ++seed)
        cases.push_back({20, seed});
    for (const Case& c : cases) {
        Fill(c.seed ? 120 : 60);
        PrintSettings();
        options().MarginTop = c.marginTop;
        srand(c.seed);
        for (int r = 1; r < grid->RowCount(); ++r)
            grid->SetRowHeight(r, c.seed ? 18 + (rand() % 4) * 13 + rand() % 3 : 19);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("list.pdf"));
        SavePdf(*grid, file);
        const std::vector<int> printed = LastRowPerPage(PdfText(file));
        ASSERT_GE(printed.size(), 2u);

        TSortGridPreviewForm f(grid.get());
        ASSERT_TRUE(f.ShowPage());
        f.FinishCounting();
        EXPECT_EQ(f.Pages(), int(printed.size())) << c.marginTop << " " << c.seed;
        // Rows on preview page 1, counted by their rules in column "Връзка"
        // from below the title.
        EXPECT_EQ(RulesDown(f.PageImage(), 10 + 31 + 97 + 190, int(c.marginTop) + 27) - 2, printed[0])
            << c.marginTop << " " << c.seed;
    }
}

TEST_F(PrintTest, RowHigherThanAPageLeavesTheFooterClear)
{
    Fill(3);
    PrintSettings();
    grid->SetRowHeight(2, 2000);
    options().PreviewPage = 2; // the page of the high row
    const QImage img = RenderPreviewPage(*grid, kPage);
    // The column rules stop where the room for the footer begins.
    const QFontMetrics fm(QFont(grid->font().family()));
    int ruleBottom = -1;
    for (int y = 0; y < img.height(); ++y)
        if (Dark(img.pixel(10, y)))
            ruleBottom = y;
    const int footerRoom = 10 + 20 + 9; // bottom margin, gap, the footer's height at 7 points
    EXPECT_GT(ruleBottom, 300);
    EXPECT_LE(ruleBottom, kPage.height - footerRoom);
    const auto [left, right] = DarkSpan(img, kPage.height - 20, kPage.height - 11);
    EXPECT_GT(right, 700) << "the page number stands at the right";
}

TEST_F(PrintTest, PreviewShowsTheLastRowOfAFullPrinterPageWhole)
{
    // On this 300 dpi page each 19-pixel row takes 59 dots, so the printer
    // page holds 52 rows, the last ending 4 dots above the room kept for the
    // footer; the same rows at screen scale reach a few pixels into that
    // room. The preview shows the 52 rows whole, the last with its bottom
    // rule, and the footer clear of them.
    const PrinterPage page{2395, 3424, 300, 300};
    Fill(60);
    PrintSettings();
    grid->SetRowHeight(0, 18);
    for (int r = 1; r < grid->RowCount(); ++r)
        grid->SetRowHeight(r, 19);
    options().PreviewPage = 1;
    const QImage img = RenderPreviewPage(*grid, page);
    const int column = 10 + 31 + 97 + 190; // inside "Връзка"
    EXPECT_EQ(RulesDown(img, column, int(options().MarginTop) + 27) - 2, 52);
    int lastRule = -1;
    for (int y = 0; y < img.height(); ++y)
        if (Dark(img.pixel(column, y)))
            lastRule = y;
    const auto [footerLeft, footerRight] = DarkSpan(img, lastRule + 1, img.height() - 1);
    EXPECT_GT(footerLeft, 10) << "nothing of the table below its last rule";
    EXPECT_TRUE(Dark(img.pixel(10, lastRule))) << "the left rule reaches the last row's bottom";
    EXPECT_FALSE(Dark(img.pixel(10, lastRule + 1)));
    EXPECT_LT(lastRule, img.height() - 10 - 9) << "the footer stays clear";
}

#ifndef Q_OS_WIN
// A disk that fills up while the PDF is written: the pages stop at the first
// write that cannot be made, not after the last page, and no file is left.
TEST_F(PrintTest, PdfOnAFullDiskStopsAtTheFirstWriteThatFails)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a small disk of its own needs root";
    Fill(1500);
    PrintSettings();
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_EQ(mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k"), 0);
    const QString file = disk + QStringLiteral("/list.pdf");

    PrintRows rows(*grid, false);
    const PageDecor decor = PageDecor::From(*grid, options());
    PagePlanner plan(rows, ColumnWidths(*grid), 1, grid->RowCount() - 1,
                     decor.Frame(options(), PageOf(PrinterFor(options())), grid->logicalDpiY()));
    int drawn = 0, pages = 0;
    try {
        SavePlannedPdf(*grid, decor, plan, rows, file, [&](int, int all) {
            pages = all;
            return ++drawn > 0;
        });
        ADD_FAILURE() << "the export reported success";
    } catch (const FileError& e) {
        EXPECT_TRUE(e.message().startsWith(QString::fromUtf8("Файлът „%1“ не може да бъде записан.").arg(file)))
            << e.what();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("На диска няма свободно място."))) << e.what();
    }
    EXPECT_GT(pages, 20);
    EXPECT_LT(drawn, pages / 2) << "pages drawn after the disk was full: " << drawn << " of " << pages;
    EXPECT_TRUE(QDir(disk).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing left on the disk";
    EXPECT_EQ(umount(QFile::encodeName(disk).constData()), 0);
}
#endif

TEST_F(PrintTest, CancelledPdfLeavesTheOldFile)
{
    Fill(40);
    PrintSettings();
    QTemporaryDir dir;
    const QString file = oldPdf(dir);

    PrintRows rows(*grid, false);
    const PageDecor decor = PageDecor::From(*grid, options());
    PagePlanner plan(rows, ColumnWidths(*grid), 1, grid->RowCount() - 1,
                     decor.Frame(options(), PageOf(PrinterFor(options())), grid->logicalDpiY()));
    int drawn = 0;
    EXPECT_THROW(SavePlannedPdf(*grid, decor, plan, rows, file, [&](int, int) { return ++drawn < 1; }), PrintCancelled);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(Bytes(file), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.pdf")});
}
