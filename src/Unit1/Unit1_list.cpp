#include "Unit1/Unit1.h"

#include "platform/SortGrid.h"

// (to be written)
void TForm1::SortGrid1DrawCell(int, int, QPainter&, const QRect&, const QColor&, const QColor&) {}
void TForm1::SortGrid1EndSort(int) {}
