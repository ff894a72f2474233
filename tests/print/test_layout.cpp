// The page arithmetic: unit conversion, column blocks, page breaks, page and
// footer texts, title and footer placement, and the row fit.
#include "platform/PrintLayout.h"

#include "QtPrint.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(UnitConversion, RoundsToNearestWithHalvesToEven)
{
    struct Case {
        int64_t screen;
        int targetDpi;
        int64_t expected;
    };
    // 144 dpi makes every odd length land on a half.
    const Case cases[] = {
        {1, 144, 2},                 // 1.5
        {3, 144, 4},                 // 4.5
        {5, 144, 8},                 // 7.5
        {7, 144, 10},                // 10.5
        {2, 144, 3},                 // exact
        {10, 600, 62},               // 62.5
        {11, 600, 69},               // 68.75
        {3, 600, 19},                // 18.75
        {0, 600, 0},   {18, 96, 18}, // the preview: unchanged
    };
    for (const Case& c : cases) {
        const UnitScale s{c.targetDpi, 96};
        EXPECT_EQ(s(c.screen), c.expected) << c.screen << " px at " << c.targetDpi << " dpi";
    }
    EXPECT_EQ(DivRoundHalfEven(-3, 2), -2); // -1.5
    EXPECT_EQ(DivRoundHalfEven(-5, 2), -2); // -2.5
}

// A frame at screen resolution: rows start at 20 + 14 + 20 + 18 = 72 and may
// reach down to 300 - (10 + 9 + 20) = 261, so 189 pixels hold rows.
PageFrame SmallFrame(int64_t width = 500)
{
    PageFrame f;
    f.width = width;
    f.height = 300;
    f.marginTop = 20;
    f.titleHeight = 14;
    f.titleMargin = 20;
    f.marginBottom = 10;
    f.footerHeight = 9;
    f.marginLeft = 10;
    f.marginRight = 10;
    return f;
}

std::vector<int> Rows(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> h{18}; // the header row
    for (auto [count, height] : runs)
        h.insert(h.end(), size_t(count), height);
    return h;
}

using Pages = std::vector<std::pair<int, int>>; // first row, end row of each page

Pages Layout(const std::vector<int>& colWidths, const std::vector<int>& rowHeights, const PageFrame& f,
             int firstRow = 1)
{
    PageBreaker breaker(colWidths, rowHeights, firstRow, int(rowHeights.size()) - 1, f);
    Pages pages;
    while (const auto p = breaker.Next())
        pages.emplace_back(p->firstRow, p->endRow);
    return pages;
}

TEST(PageBreaks, RowsFillThePageDownToTheFooterReserve)
{
    const std::vector<int> oneBlock{30, 96, 204};
    struct Case {
        const char* name;
        std::vector<int> rows;
        Pages expected;
    };
    const Case cases[] = {
        {"nine rows of 21 just fit", Rows({{9, 21}}), {{1, 10}}},
        {"one pixel more moves the last row on", Rows({{8, 21}, {1, 22}}), {{1, 9}, {9, 10}}},
        {"ten rows", Rows({{10, 21}}), {{1, 10}, {10, 11}}},
        {"three full pages and a bit", Rows({{28, 21}}), {{1, 10}, {10, 19}, {19, 28}, {28, 29}}},
        {"hidden rows take no room", Rows({{4, 21}, {50, 0}, {5, 21}}), {{1, 60}}},
        {"no data rows: one page with the header", Rows({}), {{1, 1}}},
        {"a row higher than the page gets a page of its own",
         Rows({{1, 21}, {1, 500}, {1, 21}}),
         {{1, 2}, {2, 3}, {3, 4}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Layout(oneBlock, c.rows, SmallFrame()), c.expected) << c.name;

    // The print job may start further down; rows before it are not printed.
    EXPECT_EQ(Layout(oneBlock, Rows({{12, 21}}), SmallFrame(), 5), (Pages{{5, 13}}));
}

TEST(PageBreaks, OnAPrinterTheReserveIsConvertedAsOneSum)
{
    // At 144 dpi: the 1 + 1 + 20 pixels of reserve convert to 33 as a sum,
    // where converting them one by one would give 2 + 2 + 30 = 34.
    PageFrame f;
    f.width = 1000;
    f.height = 300;
    f.x = f.y = UnitScale{144, 96};
    f.marginBottom = 1;
    f.footerHeight = 1;
    // Header row of 18 -> 27; rows of 10 -> 15. Limit 300 - 33 = 267: 16 rows
    // end at 27 + 240 = 267 exactly.
    const std::vector<int> rows = Rows({{17, 10}});
    EXPECT_EQ(Layout({30}, rows, f), (Pages{{1, 17}, {17, 18}}));
}

TEST(ColumnBlocks, ColumnsSplitWhereThePageWidthEnds)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        int64_t pageWidth;
        std::vector<ColumnBlock> expected;
    };
    const Case cases[] = {
        // 10 + 31 + 97 + 205 + 135 = 478 fits in 490; the next column does not.
        {"list columns on a narrow page", {30, 96, 204, 134, 137, 133, 0}, 500, {{0, 3}, {4, 6}}},
        {"all on one page", {30, 96, 204, 134, 137, 133, 0}, 800, {{0, 6}}},
        {"a column wider than the page stands alone", {30, 600, 40}, 500, {{0, 0}, {1, 1}, {2, 2}}},
        {"a first column wider than the page", {700, 30}, 500, {{0, 0}, {1, 1}}},
        // 10 + 101 + 101 = 212 = the limit: the hidden column's one pixel
        // does not fit, and a block of it alone would show nothing.
        {"a left-over hidden column makes no block", {100, 100, 0}, 222, {{0, 1}}},
        {"one pixel more keeps it in", {100, 100, 0}, 223, {{0, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColumnBlocks(c.widths, SmallFrame(c.pageWidth)), c.expected) << c.name;
}

TEST(ColumnBlocks, CellsOfABlockStartAtTheLeftMarginEachOneRuleApart)
{
    PageFrame f = SmallFrame(500);
    f.x = UnitScale{144, 96};
    f.marginLeft = 7; // 10.5 -> 10
    const std::vector<int> widths{30, 96, 0, 204};
    const auto spans = BlockColumns(widths, {0, 3}, f);
    ASSERT_EQ(spans.size(), 3u); // the hidden column is never drawn
    EXPECT_EQ(spans[0].col, 0);
    EXPECT_EQ(spans[0].left, 10);
    EXPECT_EQ(spans[0].right, 10 + 45);
    EXPECT_EQ(spans[1].left, 10 + 46); // 31 -> 46.5 -> 46
    EXPECT_EQ(spans[1].right, 10 + 46 + 144);
    EXPECT_EQ(spans[2].col, 3);
    EXPECT_EQ(spans[2].left, 10 + 46 + 146 + 2); // 97 -> 146 (145.5), hidden 1 -> 2 (1.5)
}

TEST(PageText, NumbersPagesWithinBlocksAndBlocksWhenThereAreSeveral)
{
    const std::vector<int> rows = Rows({{12, 21}}); // two pages per block
    const std::vector<int> twoBlocks{30, 600}, oneBlock{30, 60};
    std::vector<QString> texts;
    PageBreaker two(twoBlocks, rows, 1, 12, SmallFrame());
    while (const auto p = two.Next())
        texts.push_back(PageText(*p));
    EXPECT_EQ(texts, (std::vector<QString>{"Page 1-1", "Page 2-1", "Page 1-2", "Page 2-2"}));

    texts.clear();
    PageBreaker one(oneBlock, rows, 1, 12, SmallFrame());
    while (const auto p = one.Next())
        texts.push_back(PageText(*p));
    EXPECT_EQ(texts, (std::vector<QString>{"Page 1", "Page 2"}));
    EXPECT_EQ(CountPages(twoBlocks, rows, 1, 12, SmallFrame()), 4);
}

TEST(Footer, KeywordsAreReplacedOnceEachCaseSensitive)
{
    using Parts = std::array<QString, 3>;
    struct Case {
        const char* footer;
        Parts expected;
    };
    const Case cases[] = {
        {"date|time|page", {"5-Mar-2024", "9:07", "Page 2"}},
        {"|page", {"", "Page 2", ""}},
        {"a|b|c|page", {"a", "b", "c"}},
        {"Date|Time|Page", {"Date", "Time", "Page"}},
        {"date date|page page", {"5-Mar-2024 date", "Page 2 page", ""}},
        {"", {"", "", ""}},
        {"|", {"", "", ""}},
        {"printed date at time, page", {"printed 5-Mar-2024 at 9:07, Page 2", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FooterParts(QString::fromUtf8(c.footer), "5-Mar-2024", "9:07", "Page 2"), c.expected) << c.footer;

    // Each keyword is looked for in what the ones before it left: a date
    // that happens to hold "page" gets the page text.
    EXPECT_EQ(FooterParts("date", "pages", "", "Page 1")[0], "Page 1s");
}

TEST(DateTimeFormat, PatternsGiveTheLocaleMonthAndTimeForms)
{
    const QDateTime morning(QDate(2024, 3, 5), QTime(9, 7, 4));
    const QDateTime evening(QDate(2024, 12, 25), QTime(23, 59));
    const QDateTime pastMidnight(QDate(2024, 12, 26), QTime(0, 5));
    const QDateTime pastNoon(QDate(2024, 12, 26), QTime(12, 5));
    const QLocale bg("bg_BG"), en("en_US"), fi("fi_FI");
    struct Case {
        const char* pattern;
        QDateTime when;
        const QLocale* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"d-mmm-yyyy", morning, &bg, "5-март-2024"},
        {"d-mmm-yyyy", morning, &en, "5-Mar-2024"},
        {"d-mmm-yyyy", evening, &en, "25-Dec-2024"},
        {"h:nn", morning, &en, "9:07"},
        {"h:nn", evening, &bg, "23:59"},
        {"h:nn", morning, &fi, "9.07"}, // the locale's time separator
        {"dd.mm.yy hh:nn:ss", morning, &en, "05.03.24 09:07:04"},
        {"h:mm", morning, &en, "9:07"}, // m after an hour is minutes
        {"mmmm yyyy", morning, &en, "March 2024"},
        {"h:nn am/pm", evening, &en, "11:59 pm"},
        {"h:nn am/pm", pastMidnight, &en, "12:05 am"}, // a 12-hour clock has no hour 0
        {"hh:nn a/p", pastNoon, &en, "12:05 p"},
        {"h:nn", pastMidnight, &en, "0:05"},
        {"\"at\" h 'o''clock'", morning, &en, "at 9 oclock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTimePattern(QString::fromUtf8(c.pattern), c.when, *c.locale), QString::fromUtf8(c.expected))
            << c.pattern << " " << c.locale->name().toStdString();
}

TEST(TitleAndFooter, CentredOnThePageWidthAndStandingOnTheBottomMargin)
{
    // An A4 printable area at 600 dpi, margins of the portrait list.
    PageFrame f;
    f.width = 4800;
    f.height = 6800;
    f.x = f.y = UnitScale{600, 96};
    f.marginLeft = 10;
    f.marginRight = 10;
    f.marginBottom = 10;
    // Title 101 wide: half is 50 -> 312.5 -> 312, from the page's middle.
    EXPECT_EQ(TitleLeft(f, 101), 2400 - 312);
    // The margins do not move the title.
    f.marginLeft = 80;
    EXPECT_EQ(TitleLeft(f, 101), 2400 - 312);
    EXPECT_EQ(FooterPartLeft(f, 0, 55), 500);            // 80 -> 500
    EXPECT_EQ(FooterPartLeft(f, 1, 55), 2400 - 344 / 2); // 55 -> 343.75 -> 344
    EXPECT_EQ(FooterPartLeft(f, 2, 55), 4800 - 469);     // 55 + 10 + 10 -> 468.75 -> 469
    EXPECT_EQ(FooterPartTop(f, 9), 6800 - 119);          // 9 + 10 -> 118.75 -> 119
}

// Each space-separated word is a line of 13 pixels.
int WordLines(const QString& text, int) { return 13 * int(text.split(u' ', Qt::SkipEmptyParts).size()); }

TEST(RowFit, TallestWrappedCellPlusFourNeverBelowTheDefault)
{
    const std::vector<int> widths{30, 96, 204, 134, 0};
    struct Case {
        const char* name;
        std::vector<QString> cells;
        int expected;
    };
    const Case cases[] = {
        {"three lines", {"1", "ab", "one two three", "x", "7"}, 43},
        {"single lines", {"1", "ab", "one", "x", "7"}, 18},
        {"empty row", {"", "", "", "", ""}, 18},
        {"column 0 is not measured", {"a b c d e f", "ab", "", "", ""}, 18},
        {"a hidden column is not measured", {"", "", "", "", "a b c d e f"}, 18},
        {"two lines", {"1", "a b", "", "", ""}, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FittedRowHeight(
                      18, widths, [&](int col) { return c.cells[size_t(col)]; }, WordLines),
                  c.expected)
            << c.name;

    // Texts are measured 4 pixels narrower than their column; the hidden
    // column not at all.
    std::vector<int> seen;
    FittedRowHeight(
        18, widths, [](int) { return QString(); },
        [&](const QString&, int w) {
            seen.push_back(w);
            return 0;
        });
    EXPECT_EQ(seen, (std::vector<int>{92, 200, 130}));
}

TEST(RowFit, RealFontWrapsAtSpacesOnly)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    const int line = WrappedTextHeight(fm, QStringLiteral("X"), 1000);
    const int word = fm.horizontalAdvance(QStringLiteral("wordy"));
    const QString three = QStringLiteral("wordy wordy wordy");
    EXPECT_EQ(WrappedTextHeight(fm, three, word + 2), 3 * line + 2 * fm.leading()); // leading between lines
    EXPECT_EQ(WrappedTextHeight(fm, three, fm.horizontalAdvance(three) + 2), line);
    // A word longer than the column is not broken: still one line, so the
    // hidden record-index column never raises a row.
    EXPECT_EQ(WrappedTextHeight(fm, QStringLiteral("123456"), -4), line);
    EXPECT_LE(line + 4, 18);
}

} // namespace
