// The list grid's rows: record rows whose texts are made from a record when
// read, and how much of a very long text a cell shows.
#include "platform/RowHeight.h"
#include "platform/SortGrid.h"

#include <QFontMetrics>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {
std::vector<std::string> texts(const TSortGrid& g, int row)
{
    std::vector<std::string> out;
    for (int c = 0; c < g.ColCount(); ++c)
        out.emplace_back(g.Cell(c, row));
    return out;
}

// A grid of 4 columns: "№", two texts made from the record, and the record.
struct RecordGrid : ::testing::Test {
    TSortGrid grid;
    std::vector<std::string> records{"b", "a", "c"};
    int made = 0;
    void SetUp() override
    {
        grid.SetColCount(4);
        grid.SetRowCount(4);
        grid.SetCaption(1, "kind");
        grid.SetRowSource([this](uint32_t rec, uint32_t hop, int col, std::string& text) {
            ++made;
            text = records.at(rec) + (col == 1 ? "" : "-" + std::to_string(hop));
        });
        for (uint32_t i = 0; i < 3; ++i)
            grid.SetRecordRow(static_cast<int>(i) + 1, i, 7);
    }
};
} // namespace

TEST_F(RecordGrid, RowsShowTheirNumberTextsAndRecord)
{
    EXPECT_EQ(texts(grid, 0), (std::vector<std::string>{"", "kind", "", ""}));
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"2", "a", "a-7", "1"}));
    EXPECT_EQ(grid.RecordOf(2), 1u);
    EXPECT_EQ(grid.RecordOf(0), GridCells::NoRecord); // the header row
    EXPECT_EQ(grid.RecordOf(4), GridCells::NoRecord); // past the end
    // The texts follow the record when the row is set again.
    records[1] = "z";
    grid.SetRecordRow(2, 1, 3);
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"2", "z", "z-3", "1"}));
}

TEST_F(RecordGrid, SortMovesRecordRowsWholeAndNumbersFollowThePlace)
{
    grid.SortByColumn(1, SortDirection::Ascending);
    EXPECT_EQ(texts(grid, 1), (std::vector<std::string>{"1", "a", "a-7", "1"}));
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"2", "b", "b-7", "0"}));
    EXPECT_EQ(texts(grid, 3), (std::vector<std::string>{"3", "c", "c-7", "2"}));
    grid.SortByColumn(0, SortDirection::Descending);
    EXPECT_EQ(grid.RecordOf(1), 2u);
    EXPECT_EQ(grid.RecordOf(3), 1u);
    grid.ClearRows(2);
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(grid.RecordOf(2), GridCells::NoRecord);
    EXPECT_EQ(texts(grid, 1)[1], "c");
    EXPECT_EQ(texts(grid, 0)[1], "kind"); // the captions stay
}

TEST_F(RecordGrid, TextsAreMadeOnlyWhenRead)
{
    made = 0;
    for (int i = 0; i < 1000; ++i)
        grid.Cell(2, 1); // the same cell again: made once
    EXPECT_EQ(made, 1);
}

// A cell shows the same first lines of the part ShownPart keeps as of the
// whole text, whatever the text: letters, long runs, blanks and punctuation.
TEST(ShownPart, GivesTheSameFirstLinesAsTheWholeText)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics fm(font);
    int minAdvance = 1000;
    for (char c = 0x20; c < 0x7F; ++c)
        minAdvance = std::min(minAdvance, fm.horizontalAdvance(QChar(c)));
    const int line = WrappedTextHeight(fm, QStringLiteral("X"), 1000);
    QRandomGenerator rng(18);
    const char alphabet[] = "aaaaaaaaWWii    ..--/,1";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int pieces = rng.bounded(1, 25);
        for (int p = 0; p < pieces; ++p) {
            const int len = rng.bounded(100) < 10 ? rng.bounded(100, 1500) : rng.bounded(1, 12);
            const char ch = alphabet[rng.bounded(int(sizeof alphabet) - 1)];
            const bool run = rng.bounded(2) == 0;
            for (int i = 0; i < len; ++i)
                text += run ? ch : alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        }
        const int width = rng.bounded(1, 300);
        const int lines = rng.bounded(1, 8);
        const std::string shown = ShownPart(text, width, lines, minAdvance);
        ASSERT_LE(shown.size(), text.size());
        const int whole = std::min(WrappedTextHeight(fm, QString::fromLatin1(text), width), lines * line);
        const int part = std::min(WrappedTextHeight(fm, QString::fromLatin1(shown), width), lines * line);
        ASSERT_EQ(part, whole) << "width " << width << ", lines " << lines << ", text " << text;
    }
    // A twenty-megabyte text is cut to a few lines' worth.
    std::string huge;
    for (int i = 0; huge.size() < (20u << 20); ++i)
        huge += i % 7 ? "word " : "longerword ";
    EXPECT_LT(ShownPart(huge + " b " + huge, 200, 30, minAdvance).size(), 10000u);
    EXPECT_LT(ShownPart(std::string(1 << 20, 'a') + " b", 200, 30, minAdvance).size(), 10000u);
}

TEST(NumbersColumn, WidensToShowItsLargestNumberWhole)
{
    TSortGrid g;
    g.SetColCount(3);
    g.SetRowCount(25);
    g.SetColWidth(0, 30);
    EXPECT_EQ(g.ColWidths(0), 30);
    // A number is drawn 2 pixels in from the cell's left edge.
    const int needed = 2 + QFontMetrics(g.font()).horizontalAdvance(QStringLiteral("1000000"));
    g.SetRowCount(1000001);
    EXPECT_GE(g.ColWidths(0), needed) << "the largest numbers are cut";
    EXPECT_LE(g.ColWidths(0), needed + 8);
    g.SetColWidth(0, 31); // as the window's resize sets it
    EXPECT_GE(g.ColWidths(0), needed);
    g.SetRowCount(25);
    EXPECT_EQ(g.ColWidths(0), 31);
}
