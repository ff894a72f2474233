// Sorting the grid's rows by one column, as a click on its header does.
#include "platform/SortGrid.h"

#include "platform/BusyCursor.h"
#include "platform/SortKeys.h"

void TSortGrid::SortByColumn(int col, SortDirection dir)
{
    if (RowCount() < 3 || col < 0 || col >= ColCount())
        return;
    const BusyCursor busy;

    // Each row's text is read once, where it stands in the record's line
    // or made (see GridCells::columnTexts); the rows then move once, whole.
    const int first = 1;
    std::vector<std::string_view> texts;
    std::vector<std::string> made;
    cells_.columnTexts(col, first, texts, made);
    const std::vector<uint32_t> order = SortKeys::Order(texts, dir == SortDirection::Descending, SortKeys::Locale());

    BeginUpdate();
    // After a sort every row shows its number, empty rows too.
    cells_.permuteRows(first, order);
    // Heights move with their rows, where rows differ in height.
    if (rowHeights_.size() > 1) {
        std::vector<uint16_t> heights(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            heights[i] = rowHeights_[first + order[i]];
        std::copy(heights.begin(), heights.end(), rowHeights_.begin() + first);
    }
    sortColumn_ = col;
    direction_ = dir;
    EndUpdate();

    if (OnEndSort)
        OnEndSort(col);
}
