#include "platform/SortGrid.h"

#include "register/record/Cp1251.h"
#include "platform/PrintOptions.h"
#include "platform/RowHeight.h"
#include "platform/SortKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>

// ---------------------------------------------------------------- GridCells

void GridCells::setColCount(int n)
{
    captions_.resize(static_cast<size_t>(std::max(0, n)));
    // The last column shows the record, so texts made for the old column count may sit in the
    // wrong columns. Forgetting also makes cell() size cache_ again, which it does only when
    // cachedRow_ changes.
    forget();
}

void GridCells::setRowCount(int n)
{
    n = std::max(0, n);
    // Rows in order stay in order when some are taken off the end.
    if (inOrder_ && n > rowCount_)
        makeRows();
    if (!inOrder_)
        rows_.resize(static_cast<size_t>(n));
    rowCount_ = n;
    forget();
}

void GridCells::setRecordRowsInOrder(int n)
{
    rows_ = {};
    rowCount_ = std::max(0, n);
    inOrder_ = true;
    forget();
}

void GridCells::makeRows()
{
    if (!inOrder_)
        return;
    rows_.resize(static_cast<size_t>(rowCount_));
    for (int row = 1; row < rowCount_; ++row)
        rows_[static_cast<size_t>(row)] = RowRef{static_cast<uint32_t>(row - 1), 0};
    inOrder_ = false;
}

void GridCells::setCaption(int col, std::string_view text)
{
    if (col >= 0 && col < colCount())
        captions_[static_cast<size_t>(col)] = text;
}

void GridCells::setRowSource(RowSource source)
{
    source_ = std::move(source);
    forget();
}

void GridCells::setRowView(RowView view) { view_ = std::move(view); }

void GridCells::setRecordRow(int row, uint32_t record, uint32_t hop)
{
    if (inOrder_ && row >= 1 && record == static_cast<uint32_t>(row - 1) && hop == 0)
        return;
    makeRows();
    rows_[static_cast<size_t>(row)] = RowRef{record, hop};
    if (cachedRow_ == row)
        forget();
}

std::string_view GridCells::cell(int col, int row) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= colCount())
        return {};
    if (row == 0)
        return captions_[static_cast<size_t>(col)];
    if (!isRecordRow(row) && (col != 0 || record(row) != NumberedBlank))
        return {};
    if (cachedRow_ != row) {
        cachedRow_ = row;
        cachedCols_ = 0;
        cache_.resize(captions_.size());
    }
    const uint64_t bit = uint64_t(1) << (col & 63);
    std::string& text = cache_[static_cast<size_t>(col)];
    if (!(cachedCols_ & bit)) {
        text.clear();
        if (col == 0)
            text = std::to_string(row);
        else if (col == colCount() - 1)
            text = std::to_string(record(row));
        else if (source_)
            source_(record(row), hop(row), col, text);
        cachedCols_ |= bit;
    }
    return text;
}

void GridCells::permuteRows(int first, const std::vector<uint32_t>& order)
{
    // The rows are made anew in one pass (rows in order have none to move).
    std::vector<RowRef> moved(static_cast<size_t>(rowCount_));
    auto at = [this](int row) { return RowRef{record(row), hop(row)}; };
    for (int row = 0; row < first; ++row)
        moved[static_cast<size_t>(row)] = at(row);
    for (size_t i = 0; i < order.size(); ++i) {
        RowRef r = at(first + static_cast<int>(order[i]));
        if (r.record == NoRecord)
            r.record = NumberedBlank;
        moved[static_cast<size_t>(first) + i] = r;
    }
    for (int row = first + static_cast<int>(order.size()); row < rowCount_; ++row)
        moved[static_cast<size_t>(row)] = at(row);
    rows_.swap(moved);
    inOrder_ = false;
    forget();
}

void GridCells::columnTexts(int col, int first, std::vector<std::string_view>& texts,
                            std::vector<std::string>& buffers) const
{
    buffers.resize(3);
    std::string& made = buffers[0];
    const auto count = static_cast<size_t>(std::max(0, rowCount_ - first));
    texts.resize(count);
    // Rows whose text the view does not give, in order, to be made here;
    // every row where the column is not the view's.
    std::vector<uint32_t> toMake;
    const bool viewed = view_ && col > 0 && col < colCount() - 1;
    if (viewed) {
        std::vector<uint32_t> secondToMake;
        // Rows that no longer stand in the order of their records read the
        // lines all over memory: their short texts are copied end to end
        // while in reach, so that the sort reads them from one place.
        const bool copy = !inOrder_;
        SortKeys::InTwo(count, [&](size_t begin, size_t end) {
            std::vector<uint32_t>& mine = begin == 0 ? toMake : secondToMake;
            std::string& copies = buffers[begin == 0 ? 1 : 2];
            copies.clear();
            if (copy)
                copies.reserve((end - begin) * 12); // room only; never outgrown
            for (size_t i = begin; i < end; ++i) {
                const int row = first + static_cast<int>(i);
                const uint32_t r = record(row);
                if (r >= NumberedBlank)
                    texts[i] = {}; // an empty row, whose number is not sorted
                else if (!view_(r, col, texts[i]))
                    mine.push_back(static_cast<uint32_t>(i));
                else if (copy && texts[i].size() <= 32 && copies.size() + texts[i].size() <= copies.capacity()) {
                    const size_t at = copies.size();
                    copies += texts[i];
                    texts[i] = std::string_view(copies).substr(at);
                }
            }
        });
        toMake.insert(toMake.end(), secondToMake.begin(), secondToMake.end());
    }
    const size_t toMakeCount = viewed ? toMake.size() : count;
    auto rowAt = [&](size_t k) { return viewed ? toMake[k] : k; };
    // Made end to end into one buffer, then cut into views once it has
    // stopped growing.
    made.clear();
    made.reserve(toMakeCount * 16); // room only
    std::vector<size_t> ends(toMakeCount);
    for (size_t k = 0; k < toMakeCount; ++k) {
        made += cell(col, first + static_cast<int>(rowAt(k)));
        ends[k] = made.size();
    }
    for (size_t k = 0, from = 0; k < toMakeCount; from = ends[k++])
        texts[rowAt(k)] = std::string_view(made).substr(from, ends[k] - from);
}

// ---------------------------------------------------------------- TSortGrid

TSortGrid::TSortGrid(QWidget* parent)
    : QAbstractScrollArea(parent), printOptions_(std::make_unique<TPrintOptions>())
{
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // With both bars always on, a change of their ranges cannot show or hide a bar and so alter
    // the viewport size that updateScrollBars has just measured.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, mouseMoveEvent would come only with a button held, and the cursor could
    // not change over a row border.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setTracking(true); // the rows follow the thumb while it is dragged
}

// Defined here because deleting printOptions_ needs the complete TPrintOptions, which the header
// only declares.
TSortGrid::~TSortGrid() = default;

void TSortGrid::changed()
{
    if (updating_)
        return;
    updateScrollBars();
    viewport()->update();
}

void TSortGrid::BeginUpdate() { ++updating_; }

void TSortGrid::EndUpdate()
{
    // Updates nest: only the outermost EndUpdate refreshes the bars and the view, so each
    // BeginUpdate needs its own EndUpdate.
    if (--updating_ == 0)
        changed();
}

void TSortGrid::SetColCount(int n)
{
    BeginUpdate();
    cells_.setColCount(n);
    // Columns that stay keep their widths; new ones start at 64 pixels. The widths must match the
    // column count before EndUpdate, which adds them up for the scroll bar.
    colWidths_.resize(static_cast<size_t>(n), 64);
    EndUpdate();
}

void TSortGrid::SetRowCount(int n)
{
    n = std::max(n, 1);
    if (n == RowCount())
        return;
    BeginUpdate();
    const int before = RowCount();
    cells_.setRowCount(n);
    rowCountChanged(before);
    EndUpdate();
}

void TSortGrid::SetRecordRowsInOrder(int records)
{
    BeginUpdate();
    const int before = RowCount();
    cells_.setRecordRowsInOrder(std::max(records, 0) + 1);
    rowCountChanged(before);
    EndUpdate();
}

void TSortGrid::rowCountChanged(int before)
{
    const int n = RowCount();
    const auto fresh = static_cast<uint16_t>(defaultRowHeight_);
    if (rowHeights_.empty())
        rowHeights_.push_back(fresh);
    // New rows are as high as the default; rows of one height need no list
    // of heights while that is the default.
    if (rowHeights_.size() > 1 || (uniformHeight_ != fresh && n > before)) {
        if (rowHeights_.size() == 1)
            rowHeights_.resize(static_cast<size_t>(std::clamp(before, 1, n)), uniformHeight_);
        rowHeights_.resize(static_cast<size_t>(n), fresh);
    }
    if (ColCount() > 0)
        colWidths_[0] = numbersColumnWidth();
    row_ = std::clamp(row_, 1, std::max(1, n - 1));
    topRow_ = std::clamp(topRow_, 1, std::max(1, maxTopRow()));
}

QString TSortGrid::CellText(int col, int row) const { return FromCp1251(Cell(col, row)); }

QString TSortGrid::ShownCellText(int col, int row) const
{
    const QFontMetrics fm(font());
    // The scan below decodes over two hundred characters, so its result is kept until the font
    // changes.
    if (minAdvanceFont_ != font()) {
        // The narrowest character the list can show, for ShownPart.
        minAdvanceFont_ = font();
        minAdvance_ = 1 << 20;
        for (int b = 0x20; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const QString ch = FromCp1251(std::string_view(&c, 1));
            if (ch.size() == 1 && ch[0].isPrint())
                minAdvance_ = std::min(minAdvance_, fm.horizontalAdvance(ch[0]));
        }
        minAdvance_ = std::max(1, minAdvance_);
    }
    // The extra line covers one that is only partly in view: a viewport 300 pixels high with a
    // line spacing of 16 gives 18 + 1 = 19 lines.
    const int lines = viewport()->height() / std::max(1, fm.lineSpacing()) + 1;
    return FromCp1251(ShownPart(Cell(col, row), ColWidths(col) - 4, lines, minAdvance_));
}

void TSortGrid::SetCaption(int col, std::string_view text)
{
    cells_.setCaption(col, text);
    if (!updating_)
        viewport()->update();
}

void TSortGrid::ResetRowHeights()
{
    if (rowHeights_.size() > 1)
        std::vector<uint16_t>{rowHeights_[0]}.swap(rowHeights_);
    uniformHeight_ = static_cast<uint16_t>(defaultRowHeight_);
    changed();
}

void TSortGrid::setDataRowHeight(int row, uint16_t height)
{
    if (static_cast<size_t>(row) >= rowHeights_.size()) {
        if (height == uniformHeight_)
            return;
        rowHeights_.resize(static_cast<size_t>(RowCount()), uniformHeight_);
    }
    rowHeights_[static_cast<size_t>(row)] = height;
}

void TSortGrid::SetRowSource(GridCells::RowSource source)
{
    cells_.setRowSource(std::move(source));
    if (!updating_)
        viewport()->update();
}

void TSortGrid::SetRecordRow(int row, uint32_t record, uint32_t hop)
{
    // Refusing row 0 keeps the header from ever becoming a record row.
    if (row < 1 || row >= RowCount())
        return;
    cells_.setRecordRow(row, record, hop);
    if (!updating_)
        viewport()->update();
}

void TSortGrid::SetRow(int row)
{
    if (RowCount() < 2)
        return;
    // Callers may pass a row beyond either end: the keys simply add or subtract a row or a page
    // and rely on this clamp.
    row = std::clamp(row, 1, RowCount() - 1);
    row_ = row;
    scrollToShow(row_);
    // Rows sized for the first time may grow and push the current row out
    // of view; the paint that sizes them scrolls it back (see fitVisibleRows).
    keepCurrentInView_ = true;
    viewport()->update();
}

void TSortGrid::scrollToShow(int row)
{
    if (row < topRow_) {
        SetTopRow(row);
        return;
    }
    int h = RowHeights(0) + 1;
    // The top row counts as shown even if it is too tall to fit, so making it current does not
    // scroll.
    int last = topRow_;
    const int avail = viewport()->height();
    for (int r = topRow_; r < RowCount(); ++r) {
        h += RowHeights(r) + 1;
        if (h > avail)
            break;
        last = r;
    }
    if (row > last) {
        // Scroll so that the row is the last one fully shown.
        int top = row;
        int used = RowHeights(0) + 1 + RowHeights(row) + 1;
        // Walks up from the wanted row while whole rows still fit above it. With a header and rows
        // of 18 pixels, each plus its line, and 100 pixels available, showing row 10 starts at 38
        // and reaches 57, 76 and 95, so row 7 becomes the top row.
        while (top > 1 && used + RowHeights(top - 1) + 1 <= avail) {
            --top;
            used += RowHeights(top) + 1;
        }
        SetTopRow(top);
    }
}

void TSortGrid::SetTopRow(int row)
{
    row = std::clamp(row, 1, std::max(1, maxTopRow()));
    if (row == topRow_)
        return;
    topRow_ = row;
    // With its signals on, the bar would call scrollContentsBy, which takes the change for the
    // operator's scrolling and clears keepCurrentInView_.
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(topRow_ - 1);
    // During a paint, paintEvent itself decides whether another one is needed.
    if (!painting_)
        viewport()->update();
}

void TSortGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    if (col == 0)
        numbersWidth_ = std::max(0, width);
    colWidths_[static_cast<size_t>(col)] = col == 0 ? numbersColumnWidth() : std::max(0, width);
    changed();
}

// "№" as wide as it was set, and wider where its largest number needs it
// (a register of a hundred thousand lines and more), so no number is cut.
int TSortGrid::numbersColumnWidth() const
{
    if (numbersWidth_ == 0 || RowCount() < 2)
        return numbersWidth_;
    const int largest = QFontMetrics(font()).horizontalAdvance(QString::number(RowCount() - 1));
    return std::max(numbersWidth_, 2 + largest + 4); // the text's inset on the left, and room on the right
}

void TSortGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    const auto h = static_cast<uint16_t>(std::clamp(height, 0, 65535));
    if (RowHeights(row) == h)
        return;
    if (row == 0)
        rowHeights_[0] = h;
    else
        setDataRowHeight(row, h);
    changed();
}

void TSortGrid::ClearRows(int from)
{
    if (from >= RowCount())
        return;
    BeginUpdate();
    for (int r = std::max(from, 1); r < RowCount(); ++r)
        cells_.clearRow(r);
    direction_ = SortDirection::Ascending;
    EndUpdate();
}

void TSortGrid::HideCols(int first, int last)
{
    for (int c = first; c <= last; ++c)
        SetColWidth(c, 0);
}

void TSortGrid::SetSortColumn(int col)
{
    if (col != sortColumn_ && col >= 0 && col < ColCount()) {
        sortColumn_ = col;
        viewport()->update();
    }
}

// ---------------------------------------------------------------- geometry

int TSortGrid::maxTopRow() const
{
    // The highest top row with which the last row is still fully shown.
    const int avail = viewport()->height() - (RowCount() > 0 ? RowHeights(0) + 1 : 0);
    int used = 0;
    int top = RowCount() - 1;
    while (top >= 1) {
        used += RowHeights(top) + 1;
        // The row at top no longer fits, so the one below it is the answer. If even the last row
        // alone is too tall, that row is returned. With 81 pixels below the header and 20 data
        // rows taking 19 each, row 16 brings the sum to 95 and the result is 17.
        if (used > avail)
            return std::max(1, top + 1 <= RowCount() - 1 ? top + 1 : top);
        --top;
    }
    return 1;
}

int TSortGrid::VisibleRowCount() const
{
    const int avail = viewport()->height() - (RowHeights(0) + 1);
    int used = 0, n = 0;
    for (int r = topRow_; r < RowCount(); ++r) {
        used += RowHeights(r) + 1;
        if (used > avail)
            break;
        ++n;
    }
    return n;
}

void TSortGrid::updateScrollBars()
{
    if (RowCount() == 0)
        return;
    QScrollBar* v = verticalScrollBar();
    const int maxTop = maxTopRow();
    {
        // Setting the range may move the bar's value, and the signal would change topRow_ through
        // scrollContentsBy before it is clamped here.
        const QSignalBlocker block(v);
        v->setRange(0, maxTop - 1);
        // The thumb's length shows the visible share of the rows.
        v->setPageStep(std::max(1, VisibleRowCount()));
        v->setSingleStep(1);
        topRow_ = std::clamp(topRow_, 1, maxTop);
        v->setValue(topRow_ - 1);
    }
    int total = 0;
    for (int c = 1; c < ColCount(); ++c)
        total += ColWidths(c) + 1;
    // The fixed column does not scroll, so it is taken off the view's width instead of being added
    // to the total.
    const int fixed = ColCount() > 0 ? ColWidths(0) + 1 : 0;
    QScrollBar* h = horizontalScrollBar();
    const int avail = std::max(0, viewport()->width() - fixed);
    h->setRange(0, std::max(0, total - avail));
    h->setPageStep(std::max(1, avail));
    h->setSingleStep(16);
}

QRect TSortGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        return {};
    int y;
    if (row == 0) {
        y = 0;
    } else {
        // Rows above the top row have no position, and the loop below gives up once it passes the
        // bottom of the view. Columns are not tested this way: one scrolled to the left still gets
        // a rectangle, and its x may be negative.
        if (row < topRow_)
            return {};
        y = RowHeights(0) + 1;
        for (int r = topRow_; r < row; ++r) {
            y += RowHeights(r) + 1;
            if (y > viewport()->height())
                return {};
        }
    }
    int x;
    if (col == 0) {
        x = 0;
    } else {
        // With widths 30, 64, 64 and a scroll of 16, column 2 starts at 31 - 16 + 65 = 80.
        x = ColWidths(0) + 1 - horizontalScrollBar()->value();
        for (int c = 1; c < col; ++c)
            x += ColWidths(c) + 1;
    }
    return QRect(x, y, ColWidths(col), RowHeights(row));
}

void TSortGrid::MouseToCell(QPoint p, int& col, int& row) const
{
    // Each cell also owns the grid line to its right and below, so no gaps lie between cells. Row
    // and column are found separately, and one may be -1 while the other is valid.
    col = row = -1;
    if (RowCount() == 0 || ColCount() == 0)
        return;
    // Row
    if (p.y() >= 0 && p.y() <= RowHeights(0)) {
        row = 0;
    } else {
        int y = RowHeights(0) + 1;
        for (int r = topRow_; r < RowCount() && y <= p.y(); ++r) {
            if (p.y() < y + RowHeights(r) + 1) {
                row = r;
                break;
            }
            y += RowHeights(r) + 1;
        }
    }
    // Column
    if (p.x() >= 0 && p.x() <= ColWidths(0)) {
        col = 0;
    } else {
        int x = ColWidths(0) + 1 - horizontalScrollBar()->value();
        for (int c = 1; c < ColCount(); ++c) {
            // The last test keeps a column that has scrolled under the fixed one from taking
            // points there.
            if (p.x() >= x && p.x() < x + ColWidths(c) + 1 && p.x() > ColWidths(0)) {
                col = c;
                break;
            }
            x += ColWidths(c) + 1;
        }
    }
}

int TSortGrid::rowBorderAt(QPoint p) const
{
    if (p.x() < 0 || p.x() > ColWidths(0))
        return -1;
    int y = RowHeights(0) + 1;
    for (int r = topRow_; r < RowCount(); ++r) {
        y += RowHeights(r) + 1; // the line below row r
        // The border can be grasped 2 pixels to either side of its line. With a header and top row
        // of 18 pixels the line lies at y = 37, so 35 to 39 hit it. Where two borders are that
        // close, the upper one wins.
        if (std::abs(p.y() - (y - 1)) <= 2)
            return r;
        if (y - 1 > p.y() + 2)
            break;
    }
    return -1;
}

// ---------------------------------------------------------------- painting

void TSortGrid::drawArrow(QPainter& p, const QRect& cell, const QString& caption)
{
    // An 8 x 7 triangle, 2 pixels right of the caption, level with the top
    // of its letters; drawn a pixel row at a time so that its size is exact.
    const QFontMetrics fm(p.font());
    const int x = cell.left() + 2 + fm.horizontalAdvance(caption) + 2;
    // (The capital's own outline, not the font's cap height, which some
    // Windows fonts report as their whole ascent.)
    const int y = cell.top() + 2 + fm.ascent() + fm.tightBoundingRect(QStringLiteral("Н")).top();
    const QColor ink = palette().color(QPalette::ButtonText);
    for (int i = 0; i < 7; ++i) {
        const int half = (i + 1) / 2; // rows 2, 4, 4, 6, 6, 8, 8 pixels wide from the point
        // Ascending draws the point at the top, descending the same rows from the bottom up.
        const int row = direction_ == SortDirection::Ascending ? y + i : y + 6 - i;
        p.fillRect(x + 3 - half, row, 2 + 2 * half, 1, ink);
    }
}

void TSortGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (RowCount() == 0 || ColCount() == 0)
        return;

    const int vh = viewport()->height();
    const int vw = viewport()->width();
    const int hscroll = horizontalScrollBar()->value();
    painting_ = true;
    const int firstTop = topRow_;
    // Must come before any position is worked out, since it can change both the row heights and
    // topRow_.
    fitVisibleRows();
    painting_ = false;
    int y = RowHeights(0) + 1;
    for (int r = topRow_; r < RowCount() && y < vh; ++r) {
        paintRow(p, r, y, hscroll, vw);
        y += RowHeights(r) + 1;
    }
    paintRow(p, 0, 0, hscroll, vw);
    // A paint of part of the list cannot show it scrolled: paint it all.
    if (topRow_ != firstTop && !e->region().contains(viewport()->rect()))
        viewport()->update();
}

void TSortGrid::paintRow(QPainter& p, int row, int y, int hscroll, int vw)
{
    const QColor lines = palette().color(QPalette::Mid);
    const int h = RowHeights(row);
    int x = ColWidths(0) + 1 - hscroll;
    // The data columns go first, because when scrolled they run under column 0, which the second
    // pass paints over them.
    for (int pass = 0; pass < 2; ++pass) {
        const int cFirst = pass == 0 ? 1 : 0;
        const int cLast = pass == 0 ? ColCount() - 1 : 0;
        if (pass == 1)
            x = 0;
        for (int c = cFirst; c <= cLast; ++c) {
            const int w = ColWidths(c);
            if (x > vw)
                break;
            if (w > 0 && x + w >= 0)
                paintCell(p, QRect(x, y, w, h), c, row);
            // Grid lines right and below the cell.
            p.setPen(lines);
            p.drawLine(x + w, y, x + w, y + h);
            p.drawLine(x, y + h, x + w, y + h);
            x += w + 1;
        }
    }
}

void TSortGrid::paintCell(QPainter& p, const QRect& rect, int col, int row)
{
    const QPalette& pal = palette();
    const bool fixed = row == 0 || col == 0;
    QColor bg, fg;
    if (fixed) {
        bg = pal.color(QPalette::Button);
        fg = pal.color(QPalette::ButtonText);
    } else if (row == row_) {
        // Taken from the active colours so that the current row looks the same when the window is
        // inactive.
        bg = pal.color(QPalette::Active, QPalette::Highlight);
        fg = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        bg = pal.color(QPalette::Base);
        fg = pal.color(QPalette::Text);
    }
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, bg);
    const QString text = fixed ? CellText(col, row) : ShownCellText(col, row);
    p.setPen(fg);
    p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    if (fixed) {
        // A raised edge.
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(rect.topLeft(), rect.topRight());
        p.drawLine(rect.topLeft(), rect.bottomLeft());
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(rect.bottomLeft(), rect.bottomRight());
        p.drawLine(rect.topRight(), rect.bottomRight());
        if (row == 0 && col == sortColumn_)
            drawArrow(p, rect, text);
    }
    p.restore();
    // The callback gets its own saved state, so a pen, font or clip it sets does not reach the
    // next cell.
    if (OnDrawCell) {
        p.save();
        p.setClipRect(rect);
        OnDrawCell(col, row, p, rect, bg, fg);
        p.restore();
    }
}

// The height a data row needs for its texts (see FittedRowHeight), at most
// the list's own height.
int TSortGrid::fittedHeight(int row) const
{
    if (!cells_.isRecordRow(row))
        return DefaultRowHeight();
    const QFontMetrics fm(font());
    const int h = FittedRowHeight(
        DefaultRowHeight(), colWidths_, [&](int c) { return ShownCellText(c, row); },
        [&fm](const QString& text, int width) { return WrappedTextHeight(fm, text, width); });
    // The cap leaves room for the header, the row and their two lines: a view of 300 with a header
    // of 18 allows 280, as 19 + 281 = 300. A taller row could never be fully shown.
    return std::min(h, std::max(DefaultRowHeight(), viewport()->height() - RowHeights(0) - 2));
}

// Rows in view grow to their texts before they are painted (they never
// shrink here). Rows that grow may push the current row out of view just
// after it was made current: the list then scrolls it back, which brings
// lower rows into view to be sized in turn, until the row stands in view.
void TSortGrid::fitVisibleRows()
{
    const int vh = viewport()->height();
    for (int round = 0; round < 1000; ++round) {
        bool grew = false;
        int y = RowHeights(0) + 1;
        for (int r = topRow_; r < RowCount() && y < vh; ++r) {
            const int h = fittedHeight(r);
            if (h > RowHeights(r)) {
                setDataRowHeight(r, static_cast<uint16_t>(std::min(h, 65535)));
                grew = true;
            }
            y += RowHeights(r) + 1;
        }
        if (grew)
            updateScrollBars();
        if (!keepCurrentInView_)
            return;
        const int top = topRow_;
        scrollToShow(row_);
        if (topRow_ == top)
            keepCurrentInView_ = false;
    }
}

void TSortGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void TSortGrid::scrollContentsBy(int, int)
{
    keepCurrentInView_ = false; // the operator scrolls away from it
    // The base class calls this for both bars. The position is read from the bar, not from the
    // distances passed, and the whole view is repainted.
    topRow_ = verticalScrollBar()->value() + 1;
    viewport()->update();
}

// ---------------------------------------------------------------- mouse & keys

void TSortGrid::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    drag_ = Drag::None;
    // Borders are tested before cells, as the pixels around a border also belong to a row.
    const int border = rowBorderAt(pos);
    if (border >= 0 && e->button() == Qt::LeftButton) {
        drag_ = Drag::RowBorder;
        sizingRow_ = border;
        // The row's top stays fixed during the drag, so its height is simply the pointer's
        // distance from it (see mouseMoveEvent).
        sizingTop_ = CellRect(0, border).top();
        if (border == 0)
            sizingTop_ = 0;
        return;
    }
    int col, row;
    MouseToCell(pos, col, row);
    if (row > 0 && col > 0 && e->button() == Qt::LeftButton) {
        drag_ = Drag::Data;
        SetRow(row);
    } else if (row == 0) {
        drag_ = Drag::Header;
    }
}

void TSortGrid::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (drag_ == Drag::RowBorder) {
        SetRowHeight(sizingRow_, std::max(1, pos.y() - sizingTop_));
        return;
    }
    if (drag_ == Drag::Data && (e->buttons() & Qt::LeftButton)) {
        int col, row;
        MouseToCell(pos, col, row);
        // Only the row matters here, so the selection follows the pointer even over the fixed
        // column or beside the columns.
        if (row > 0)
            SetRow(row);
        return;
    }
    viewport()->setCursor(rowBorderAt(pos) >= 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
}

void TSortGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const Drag drag = drag_;
    // Cleared before the callback runs, so nothing it does can meet a drag that is already over.
    drag_ = Drag::None;
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::RightButton && OnContextPopup) {
        bool handled = false;
        OnContextPopup(pos, handled);
    }
    if (drag == Drag::Data || drag == Drag::RowBorder)
        return; // the end of a drag never sorts
    // The list must hold the window's focus (a press gives it), whether or not
    // the window is active yet: right after a dialog, or with no window
    // manager, it may not be.
    if (window()->focusWidget() != this || e->modifiers() != Qt::NoModifier || e->buttons() != Qt::NoButton)
        return;
    int col, row;
    MouseToCell(pos, col, row);
    if (row != 0 || col < 0)
        return;
    // A right click on the header thus asks for the menu first and then sorts descending; other
    // buttons sort ascending.
    SortByColumn(col, e->button() == Qt::RightButton ? SortDirection::Descending : SortDirection::Ascending);
}

void TSortGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click is a press as well (it may make a row current) ...
    mousePressEvent(e);
    // ... and then raises the list's double-click event.
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

void TSortGrid::contextMenuEvent(QContextMenuEvent* e)
{
    // The mouse's menu request is taken at the right button's release (see
    // mouseReleaseEvent); here only the keyboard's.
    if (e->reason() == QContextMenuEvent::Mouse) {
        e->accept();
        return;
    }
    requestKeyboardMenu();
}

void TSortGrid::requestKeyboardMenu()
{
    if (OnContextPopup) {
        bool handled = false;
        OnContextPopup(QPoint(-1, -1), handled);
    }
}

void TSortGrid::keyPressEvent(QKeyEvent* e)
{
    // A page is the number of rows fully shown, and at least 1 so that the page keys still move
    // when the top row alone overfills the view.
    const int page = std::max(1, VisibleRowCount());
    switch (e->key()) {
    case Qt::Key_Up:
        SetRow(row_ - 1);
        break;
    case Qt::Key_Down:
        SetRow(row_ + 1);
        break;
    case Qt::Key_PageUp:
        SetRow(row_ - page);
        break;
    case Qt::Key_PageDown:
        SetRow(row_ + page);
        break;
    case Qt::Key_Home:
        SetRow(1);
        break;
    case Qt::Key_End:
        SetRow(RowCount() - 1);
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_F10:
        // Shift+F10 asks for the menu as the menu key does.
        if ((e->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) {
            QAbstractScrollArea::keyPressEvent(e);
            return;
        }
        requestKeyboardMenu();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Reached only by keys handled above; the others have gone to the base class and returned.
    e->accept();
}
