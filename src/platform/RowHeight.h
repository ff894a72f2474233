// How high a row of the connection list is: the one rule the list on screen
// and its printout share. Every data cell (column 1 on) shows its whole text
// wrapped at spaces within its column, 2 pixels in from each side; the row
// is as high as its tallest text plus 4, and never lower than the default.
#pragma once

#include <QString>

#include <functional>
#include <span>
#include <string>
#include <string_view>

class QFontMetrics;

// Height of text broken into lines at spaces to fit width.
using TextMeasure = std::function<int(const QString& text, int width)>;
int WrappedTextHeight(const QFontMetrics& fm, const QString& text, int width);
// The same, quicker over many texts (a whole register).
TextMeasure MeasureWith(const QFontMetrics& fm);

// The height a data row needs: its tallest wrapped cell text plus 4, never
// less than defaultHeight. Cells of columns 1.. are measured `inset` pixels
// narrower than their column (4, as the list shows them; on paper the text
// stands further in when the left padding is larger); column 0 and hidden
// columns (width 0) are not measured.
int FittedRowHeight(int defaultHeight, std::span<const int> colWidths, const std::function<QString(int col)>& cellText,
                    const TextMeasure& measure, int inset = 4);

// The part of a Windows-1251 text that a cell wrapping it at spaces into a
// width of `width` pixels can show in its first `lines` lines, when no
// character is narrower than `minAdvance` pixels. Wrapped the same way, it
// gives the same first `lines` lines as the whole text: a run of letters and
// digits wider than the cell stands alone on its line, so it is cut to a
// line's worth, and the text ends a line's worth after the last line that
// can show. So a cell holding a whole pasted document costs what it shows.
std::string ShownPart(std::string_view text, int width, int lines, int minAdvance);
