// A record's fields as the list and the windows beside it show them.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

// Text of list column col (3 to 5) for a line: its hops 1 to 3, or, for a
// search result that shows the matching hop (hop > 0), that hop in column 3
// and nothing in 4 and 5.
std::string HopColumnText(std::string_view line, int col, int hop);
// Text of list column col (1 to 5) for a line: the type, the link, or the
// hop HopColumnText gives.
std::string ListColumnText(std::string_view line, int col, int hop);

// For the windows that set records side by side (a merge's conflicts, a
// connection's versions): type, link, path (every hop as the list shows it,
// joined by hopSeparator), office, unit and notes (a line break in them
// shown as lineBreak).
QStringList RecordFieldTexts(std::string_view line, const QString& hopSeparator, const QString& lineBreak);
