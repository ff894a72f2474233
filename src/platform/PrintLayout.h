// The arithmetic of the printed list, free of any printer or window: where
// pages break, which columns share a page, where title and footer stand, what
// the footer says, and how high a row must be for its wrapped texts. The
// renderer and the preview draw what these functions decide, so counting,
// previewing and printing break the pages alike.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include "platform/RowHeight.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QFontMetrics;
class TPrintOptions;

// Screen pixels to a target's pixels: times the target's pixels per inch over
// the screen's, to the nearest whole pixel, a half going to the even one.
// Equal resolutions leave lengths as they are (the preview).
struct UnitScale {
    int targetDpi = 96;
    int screenDpi = 96;
    int64_t operator()(int64_t screenPixels) const;
    bool identity() const { return targetDpi == screenDpi; }
    double factor() const { return double(targetDpi) / double(screenDpi); }
};

// num / den to the nearest whole number, halves to even; den > 0.
int64_t DivRoundHalfEven(int64_t num, int64_t den);

// What the page breaks depend on. Page size in target pixels, everything else
// in screen pixels as the options and the list hold them.
struct PageFrame {
    int64_t width = 0;
    int64_t height = 0;
    UnitScale x, y;
    int64_t marginTop = 0, marginLeft = 0, marginRight = 0, marginBottom = 0;
    int64_t titleMargin = 0;  // between the title line and the header row
    int64_t titleHeight = 0;  // the title text, or the logo when it is taller
    int64_t footerHeight = 0; // the footer text in the footer font

    // Margins and the gap below the title taken from the options.
    static PageFrame From(const TPrintOptions& o, int64_t width, int64_t height, UnitScale x, UnitScale y);
    // The lowest y a row's bottom may reach: room is kept for the footer.
    int64_t rowLimit() const;
    // Where the header row starts on every page.
    int64_t headerTop() const;
};

// Columns printed side by side on one page, first..last.
struct ColumnBlock {
    int first = 0;
    int last = 0;
    bool operator==(const ColumnBlock&) const = default;
};

// Splits the columns into blocks that fit across the page. A block holds at
// least its first column, however wide. Blocks of hidden columns only (width
// 0, such as the record-index column left over at the end) carry no cell and
// are dropped.
std::vector<ColumnBlock> ColumnBlocks(std::span<const int> colWidths, const PageFrame& f);

// A visible column of a block with its left and right edge in target pixels.
struct ColumnSpan {
    int col = 0;
    int64_t left = 0;
    int64_t right = 0;
};
std::vector<ColumnSpan> BlockColumns(std::span<const int> colWidths, ColumnBlock block, const PageFrame& f);

struct PagePlan {
    int number = 0;      // over all blocks, from 1
    int pageInBlock = 0; // from 1
    int block = 0;       // from 1
    int blockCount = 0;
    ColumnBlock columns;
    int firstRow = 0; // data rows firstRow .. endRow - 1 stand on this page
    int endRow = 0;
    bool oversized = false; // its one row is higher than the room on a page
};

// Lays the pages out one at a time, block after block, so that a caller that
// wants one page stops as soon as it has it. rowHeights holds every row of
// the list, the header row 0 included; a function giving them is asked for
// each row in order, within each block.
using RowHeightOf = std::function<int(int row)>;
class PageBreaker {
public:
    PageBreaker(std::span<const int> colWidths, std::span<const int> rowHeights, int firstRow, int lastRow,
                const PageFrame& frame);
    PageBreaker(std::span<const int> colWidths, RowHeightOf rowHeight, int rowCount, int firstRow, int lastRow,
                const PageFrame& frame);
    std::optional<PagePlan> Next();
    const std::vector<ColumnBlock>& Blocks() const { return blocks_; }
    // How far the layout has come through the rows of all blocks, 0..1.
    double Progress() const;

private:
    RowHeightOf rowHeight_;
    int firstRow_, lastRow_;
    PageFrame frame_;
    std::vector<ColumnBlock> blocks_;
    size_t block_ = 0;
    int row_ = 0;
    int pageInBlock_ = 0;
    int number_ = 0;
    int headerHeight_ = 0;
};

int CountPages(std::span<const int> colWidths, std::span<const int> rowHeights, int firstRow, int lastRow,
               const PageFrame& frame);

// "Page 3", or "Page 3-2" (third page of the second block) when the list
// takes more than one block.
QString PageText(const PagePlan& page);

// The three footer parts: the footer split at "|" (missing parts empty, any
// after the third dropped); in each, the first "date", then the first "time",
// then the first "page" is replaced. Case matters.
std::array<QString, 3> FooterParts(const QString& footer, const QString& date, const QString& time,
                                   const QString& pageText);

// Date-time formatting with the pattern letters the options use: d dd ddd
// dddd, m mm mmm mmmm (m right after an hour means minutes), yy yyyy, h hh,
// n nn, s ss, z zzz, am/pm a/p ampm, t tt, c, "/" and ":" for the locale's
// separators, quoted text as it is.
QString FormatDateTimePattern(const QString& pattern, const QDateTime& when, const QLocale& locale);

// Title and footer placement, in target pixels. The title and the middle
// footer part are centred on the page width, not between the margins.
int64_t TitleLeft(const PageFrame& f, int64_t titleWidth);
int64_t FooterPartLeft(const PageFrame& f, int part, int64_t partWidth); // part 0, 1 or 2
int64_t FooterPartTop(const PageFrame& f, int64_t partHeight);

