#include "Unit1/Unit1.h"

#include "platform/SortGrid.h"

#include <QPainter>

#include <algorithm>
#include <string>
#include <QPushButton>

// Every data cell shows its whole text, wrapped at word boundaries within the
// column; the row grows to the tallest wrapped text (never shrinks here).
void TForm1::SortGrid1DrawCell(int col, int row, QPainter& canvas, const QRect& rect, const QColor& bg,
                               const QColor& fg)
{
    if (row == 0 || col == 0)
        return;
    canvas.fillRect(rect, bg);
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    const QString text = SortGrid1->CellText(col, row);
    constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // A column narrower than a character still takes one word per line.
    const QRect area(inner.left(), inner.top(), std::max(inner.width(), 1), 1 << 20);
    const int h = canvas.fontMetrics().boundingRect(area, flags, text).height();
    if (SortGrid1->RowHeights(row) < h + 4)
        SortGrid1->SetRowHeight(row, h + 4);
    canvas.setPen(fg);
    canvas.drawText(QRect(inner.left(), inner.top(), area.width(), inner.height()), flags, text);
}

// After a sort the first row is current, "№" counts from the top again, and
// the rows go back to the default height until they are painted.
void TForm1::SortGrid1EndSort(int /*col*/)
{
    SortGrid1->BeginUpdate();
    SortGrid1->SetRow(1);
    for (int r = 1; r < SortGrid1->RowCount(); ++r)
        SortGrid1->SetCell(0, r, std::to_string(r));
    SortGrid1->ResetRowHeights();
    SortGrid1->EndUpdate();
}

void TForm1::RefreshList()
{
    if (BshowAll->isVisibleTo(this))
        BpFind->click();
    else
        LoadSortGrid1();
}
