// The list grid's rows: record rows whose texts are made from a record when
// read, and how much of a very long text a cell shows.
#include "platform/RowHeight.h"
#include "platform/SortGrid.h"

#include <QFontMetrics>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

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

namespace {
using Texts = std::vector<std::string>;

// A list of every record in order, as the window first shows a register:
// its rows take no room until one changes or the list is sorted, and must
// read as rows set one by one would. Column 1 is read where it stands in
// the record, but for record 2, whose text the source makes.
struct InOrderGrid : ::testing::Test {
    TSortGrid grid;
    std::vector<std::string> records{"c", "a", "b", "a"};
    void SetUp() override
    {
        grid.SetColCount(4);
        grid.SetRowSource([this](uint32_t rec, uint32_t hop, int col, std::string& text) {
            text = records.at(rec) + (col == 1 ? "" : "-" + std::to_string(hop));
        });
        grid.SetRowView([this](uint32_t rec, int col, std::string_view& text) {
            if (col != 1 || rec == 2)
                return false;
            text = records.at(rec);
            return true;
        });
        grid.SetRecordRowsInOrder(4);
    }
    std::vector<uint32_t> recordsShown() const
    {
        std::vector<uint32_t> out;
        for (int row = 1; row < grid.RowCount(); ++row)
            out.push_back(grid.RecordOf(row));
        return out;
    }
};
} // namespace

TEST_F(InOrderGrid, RowsAreTheRecordsInOrderUntilOneChanges)
{
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(texts(grid, 3), (Texts{"3", "b", "b-0", "2"}));
    EXPECT_EQ(grid.RecordOf(0), GridCells::NoRecord);
    // One row set to what it shows already, then one changed (a search hit
    // with its hop): the others keep their records.
    grid.SetRecordRow(1, 0, 0);
    grid.SetRecordRow(2, 3, 5);
    EXPECT_EQ(texts(grid, 2), (Texts{"2", "a", "a-5", "3"}));
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 3, 2, 3}));
    // Filled in order again after a change.
    grid.SetRecordRowsInOrder(2);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(texts(grid, 2), (Texts{"2", "a", "a-0", "1"}));
}

TEST_F(InOrderGrid, FewerRowsKeepTheirRecordsAndMoreRowsComeEmpty)
{
    grid.SetRowCount(3);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 1}));
    grid.SetRowCount(5);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 1, GridCells::NoRecord, GridCells::NoRecord}));
    EXPECT_EQ(texts(grid, 4), (Texts{"", "", "", ""}));
}

TEST_F(InOrderGrid, SortReadsTextsInPlaceOrMadeAndKeepsTiesInOrder)
{
    grid.SortByColumn(1, SortDirection::Ascending);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{1, 3, 2, 0}));
    EXPECT_EQ(texts(grid, 3), (Texts{"3", "b", "b-0", "2"}));
    grid.SortByColumn(1, SortDirection::Descending);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{0, 2, 1, 3}));

    // An empty row below the records sorts as an empty text and is
    // numbered from then on.
    grid.SetRecordRowsInOrder(4);
    grid.SetRowCount(6);
    grid.SortByColumn(1, SortDirection::Ascending);
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{GridCells::NoRecord, 1, 3, 2, 0}));
    EXPECT_EQ(texts(grid, 1), (Texts{"1", "", "", ""}));
}

// Rows of one height keep no height each: rows added after the default
// changed take the new default, the old rows keep theirs, and a row sized
// alone carries its height through a sort.
TEST_F(InOrderGrid, RowHeightsFollowTheirRowsWhenKeptAsOne)
{
    grid.SetDefaultRowHeight(18);
    grid.ResetRowHeights();
    grid.SetDefaultRowHeight(25);
    grid.SetRowCount(7);
    std::vector<int> heights;
    for (int row = 1; row < grid.RowCount(); ++row)
        heights.push_back(grid.RowHeights(row));
    EXPECT_EQ(heights, (std::vector<int>{18, 18, 18, 18, 25, 25}));
    grid.SetRecordRowsInOrder(4);
    grid.ResetRowHeights();
    grid.SetRowHeight(1, 40); // record 0, "c"
    grid.SortByColumn(1, SortDirection::Ascending);
    heights.clear();
    for (int row = 1; row < grid.RowCount(); ++row)
        heights.push_back(grid.RowHeights(row));
    EXPECT_EQ(recordsShown(), (std::vector<uint32_t>{1, 3, 2, 0}));
    EXPECT_EQ(heights, (std::vector<int>{25, 25, 25, 40}));
}

// A list long enough to be sorted on two threads: the texts read in place
// and those made (every seventh record's) land where a stable sort puts
// them, in both halves of the list.
TEST(InOrderGridLong, SortsAsAStableSortOfTheTexts)
{
    TSortGrid grid;
    grid.SetColCount(3);
    std::vector<std::string> records(30000);
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = std::string(1, char('a' + (i * 7919) % 26)) + std::string(1, char('a' + (i * 104729) % 23));
    grid.SetRowSource([&](uint32_t rec, uint32_t, int, std::string& text) { text = records.at(rec); });
    grid.SetRowView([&](uint32_t rec, int, std::string_view& text) {
        if (rec % 7 == 0)
            return false;
        text = records.at(rec);
        return true;
    });
    grid.SetRecordRowsInOrder(static_cast<int>(records.size()));
    for (const SortDirection dir : {SortDirection::Ascending, SortDirection::Descending}) {
        std::vector<uint32_t> want(records.size());
        for (uint32_t i = 0; i < want.size(); ++i)
            want[i] = i;
        // From the order the list stands in.
        for (int row = 1; row < grid.RowCount(); ++row)
            want[static_cast<size_t>(row) - 1] = grid.RecordOf(row);
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            return dir == SortDirection::Ascending ? records[a] < records[b] : records[a] > records[b];
        });
        grid.SortByColumn(1, dir);
        std::vector<uint32_t> got;
        for (int row = 1; row < grid.RowCount(); ++row)
            got.push_back(grid.RecordOf(row));
        EXPECT_EQ(got, want);
    }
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
