#include "platform/SortGrid.h"

// (to be written)
void TSortGrid::SortByColumn(int, SortDirection) {}
