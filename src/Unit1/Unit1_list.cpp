#include "Unit1/Unit1.h"

#include "platform/SortGrid.h"

#include <QPainter>

#include <algorithm>
#include <string>
#include <QPushButton>

// Every data cell shows its text wrapped at word boundaries within the
// column, as far as the cell can show it; the list has sized the row to it.
void TForm1::SortGrid1DrawCell(int col, int row, QPainter& canvas, const QRect& rect, const QColor& bg,
                               const QColor& fg)
{
    if (row == 0 || col == 0)
        return;
    canvas.fillRect(rect, bg);
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // A column narrower than a character still takes one word per line.
    canvas.setPen(fg);
    canvas.drawText(QRect(inner.left(), inner.top(), std::max(inner.width(), 1), inner.height()), flags,
                    SortGrid1->ShownCellText(col, row));
}

// After a sort the first row is current ("№" counts from the top again), and
// the rows go back to the default height until they are shown.
void TForm1::SortGrid1EndSort(int /*col*/)
{
    SortGrid1->BeginUpdate();
    SortGrid1->SetRow(1);
    SortGrid1->ResetRowHeights();
    SortGrid1->EndUpdate();
}

void TForm1::RefreshList(bool keepSort)
{
    const int sortCol = SortGrid1->SortColumn();
    const SortDirection dir = SortGrid1->Direction();
    // The list shows the whole register, a search result or the register
    // check; a change of the register shows the same kind of list again.
    if (BshowAll->isVisibleTo(this) && ListShowsCheck())
        showCheckFindings(false); // kept up to date by the change itself
    else if (BshowAll->isVisibleTo(this))
        BpFind->click();
    else
        LoadSortGrid1();
    if (keepSort && sortCol != 0)
        SortGrid1->SortByColumn(sortCol, dir);
}

void TForm1::ShowAddedRecords(size_t first)
{
    if (Records.empty())
        return;
    first = std::min(first, Records.size() - 1);
    const auto rowOf = [this, first] {
        for (int r = 1; r < SortGrid1->RowCount(); ++r)
            if (SortGrid1->RecordOf(r) == first)
                return r;
        return 0;
    };
    int row = rowOf();
    if (row == 0 && BshowAll->isVisibleTo(this)) {
        // A search result without them gives way to the whole register.
        BshowAllClick();
        row = rowOf();
    }
    if (row == 0)
        return;
    // At the top of the list, so that those after it show below it.
    SortGrid1->SetTopRow(row);
    SortGrid1->SetRow(row);
}
