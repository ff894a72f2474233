// The list grid's cell store, with ordinary rows and record rows (rows whose
// texts are made from a record when read).
#include "platform/SortGrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>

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
        grid.SetRowSource([this](uint32_t rec, uint32_t hop, int col, std::string& text) {
            ++made;
            text = records.at(rec) + (col == 1 ? "" : "-" + std::to_string(hop));
        });
        for (uint32_t i = 0; i < 3; ++i)
            grid.SetRecordRow(static_cast<int>(i) + 1, i + 1, i, 7);
    }
};
} // namespace

TEST_F(RecordGrid, RowsShowTheirRecordsAndKeepNumbersAsNumbers)
{
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"2", "a", "a-7", "1"}));
    // Renumbering keeps the row a record row; its texts stay made from the record.
    grid.SetCell(0, 2, "9");
    records[1] = "z";
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"9", "z", "z-7", "1"}));
    // Changing a text turns it into an ordinary row holding its texts.
    grid.SetCell(1, 2, "own");
    records[1] = "y";
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"9", "own", "z-7", "1"}));
    // A leading zero is not a plain number: the row keeps that text as it is.
    grid.SetCell(0, 3, "03");
    EXPECT_EQ(texts(grid, 3), (std::vector<std::string>{"03", "c", "c-7", "2"}));
}

TEST_F(RecordGrid, SortMovesRecordRowsWhole)
{
    grid.SortByColumn(1, SortDirection::Ascending);
    EXPECT_EQ(texts(grid, 1), (std::vector<std::string>{"2", "a", "a-7", "1"}));
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"1", "b", "b-7", "0"}));
    EXPECT_EQ(texts(grid, 3), (std::vector<std::string>{"3", "c", "c-7", "2"}));
    grid.ClearRows(2);
    EXPECT_EQ(texts(grid, 2), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(texts(grid, 1)[1], "a");
}

TEST_F(RecordGrid, TextsAreMadeOnlyWhenRead)
{
    made = 0;
    for (int i = 0; i < 1000; ++i)
        grid.Cell(2, 1); // the same cell again: made once
    EXPECT_EQ(made, 1);
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(grid.model()->data(grid.model()->index(2, 2)).toString(), "c-7");
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
