// Sorting the grid's rows by one column, as a click on its header does.
#include "platform/SortGrid.h"

#include "platform/BusyCursor.h"
#include "platform/SortKeys.h"

void TSortGrid::SortByColumn(int col, SortDirection dir)
{
    if (RowCount() < 3 || col < 0 || col >= ColCount())
        return;
    const BusyCursor busy;

    // Each row's text is read once, into one buffer end to end (a row's
    // texts are made when read); the rows then move once, whole.
    const int first = 1;
    std::vector<std::string_view> texts(static_cast<size_t>(RowCount() - first));
    std::vector<size_t> ends(texts.size());
    std::string made;
    made.reserve(texts.size() * 16);
    for (size_t i = 0; i < texts.size(); ++i) {
        made += cells_.cell(col, first + static_cast<int>(i));
        ends[i] = made.size();
    }
    for (size_t i = 0, from = 0; i < texts.size(); from = ends[i++])
        texts[i] = std::string_view(made).substr(from, ends[i] - from);
    const std::vector<uint32_t> order = SortKeys::Order(texts, dir == SortDirection::Descending, SortKeys::Locale());

    BeginUpdate();
    cells_.permuteRows(first, order);
    // After a sort every row shows its number, empty rows too.
    for (int row = first; row < RowCount(); ++row)
        if (cells_.record(row) == GridCells::NoRecord)
            cells_.setRecordRow(row, GridCells::NumberedBlank, 0);
    std::vector<uint16_t> heights(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        heights[i] = rowHeights_[first + order[i]];
    std::copy(heights.begin(), heights.end(), rowHeights_.begin() + first);
    sortColumn_ = col;
    direction_ = dir;
    EndUpdate();

    if (OnEndSort)
        OnEndSort(col);
}
