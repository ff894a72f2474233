#include "platform/SortGrid.h"

#include "register/Cp1251.h"
#include "platform/PrintOptions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- GridCells
//
// A row is stored as its cells one after another, each as a varint length
// followed by the bytes. Rows live in 256 KiB blocks.

namespace {
constexpr size_t BlockSize = 256 * 1024;

size_t varintSize(size_t n)
{
    size_t s = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++s;
    }
    return s;
}

char* putVarint(char* p, size_t n)
{
    while (n >= 0x80) {
        *p++ = static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *p++ = static_cast<char>(n);
    return p;
}

const char* getVarint(const char* p, size_t& n)
{
    n = 0;
    int shift = 0;
    for (;;) {
        const unsigned char b = static_cast<unsigned char>(*p++);
        n |= static_cast<size_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return p;
        shift += 7;
    }
}

size_t rowBytes(const char* row, int cols)
{
    const char* p = row;
    for (int c = 0; c < cols; ++c) {
        size_t n;
        p = getVarint(p, n);
        p += n;
    }
    return static_cast<size_t>(p - row);
}
} // namespace

GridCells::GridCells() = default;
GridCells::~GridCells() = default;

void GridCells::setColCount(int n)
{
    if (n == cols_)
        return;
    // Re-lay every row with the new number of cells.
    const int common = std::min(n, cols_);
    std::vector<const char*> old = rows_;
    std::vector<std::vector<std::string>> saved(old.size());
    for (size_t r = 0; r < old.size(); ++r)
        for (int c = 0; c < common; ++c)
            saved[r].emplace_back(cell(c, static_cast<int>(r)));
    cols_ = n;
    forget();
    blocks_.clear();
    free_ = nullptr;
    room_ = live_ = dead_ = 0;
    std::fill(rows_.begin(), rows_.end(), nullptr);
    for (size_t r = 0; r < saved.size(); ++r) {
        std::vector<std::string_view> v(static_cast<size_t>(n));
        for (int c = 0; c < common; ++c)
            v[static_cast<size_t>(c)] = saved[r][static_cast<size_t>(c)];
        setRow(static_cast<int>(r), v);
    }
}

void GridCells::setRowCount(int n)
{
    if (n < static_cast<int>(rows_.size())) {
        for (size_t r = static_cast<size_t>(n); r < rows_.size(); ++r)
            if (rows_[r]) {
                const size_t bytes = rowBytes(rows_[r], cols_);
                live_ -= bytes;
                dead_ += bytes;
            }
    }
    rows_.resize(static_cast<size_t>(std::max(0, n)), nullptr);
    refs_.resize(rows_.size());
    forget();
    compactIfWasteful();
}

void GridCells::setRowSource(RowSource source)
{
    source_ = std::move(source);
    forget();
}

void GridCells::release(int row)
{
    const char*& slot = rows_[static_cast<size_t>(row)];
    if (slot) {
        const size_t n = rowBytes(slot, cols_);
        live_ -= n;
        dead_ += n;
        slot = nullptr;
    }
    refs_[static_cast<size_t>(row)] = RowRef{};
    if (cachedRow_ == row)
        forget();
}

void GridCells::setRecordRow(int row, uint32_t number, uint32_t record, uint32_t hop)
{
    release(row);
    refs_[static_cast<size_t>(row)] = RowRef{number, record, hop};
}

std::string_view GridCells::recordCell(int col, int row) const
{
    if (cachedRow_ != row) {
        cachedRow_ = row;
        cachedCols_ = 0;
        cache_.resize(static_cast<size_t>(cols_));
    }
    const uint64_t bit = uint64_t(1) << (col & 63);
    std::string& text = cache_[static_cast<size_t>(col)];
    if (!(cachedCols_ & bit)) {
        const RowRef& ref = refs_[static_cast<size_t>(row)];
        text.clear();
        if (col == 0)
            text = std::to_string(ref.number);
        else if (col == cols_ - 1)
            text = std::to_string(ref.record);
        else if (source_)
            source_(ref.record, ref.hop, col, text);
        cachedCols_ |= bit;
    }
    return text;
}

std::string_view GridCells::cell(int col, int row) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= cols_)
        return {};
    const char* p = rows_[static_cast<size_t>(row)];
    if (!p) {
        if (!isRecordRow(row))
            return {};
        return recordCell(col, row);
    }
    size_t n;
    for (int c = 0; c < col; ++c) {
        p = getVarint(p, n);
        p += n;
    }
    p = getVarint(p, n);
    return {p, n};
}

const char* GridCells::store(std::span<const std::string_view> cells, size_t bytes)
{
    char* at;
    if (bytes > BlockSize / 8) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        at = blocks_.back().get();
    } else {
        if (room_ < bytes) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
            free_ = blocks_.back().get();
            room_ = BlockSize;
        }
        at = free_;
        free_ += bytes;
        room_ -= bytes;
    }
    char* p = at;
    for (int c = 0; c < cols_; ++c) {
        const std::string_view s =
            c < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(c)] : std::string_view();
        p = putVarint(p, s.size());
        if (!s.empty())
            std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    live_ += bytes;
    return at;
}

void GridCells::setRow(int row, std::span<const std::string_view> cells)
{
    size_t bytes = 0;
    bool empty = true;
    for (int c = 0; c < cols_; ++c) {
        const size_t n = c < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(c)].size() : 0;
        bytes += varintSize(n) + n;
        empty = empty && n == 0;
    }
    const char*& slot = rows_[static_cast<size_t>(row)];
    const char* old = slot;
    slot = empty ? nullptr : store(cells, bytes); // store first: cells may view the old row
    if (old) {
        const size_t n = rowBytes(old, cols_);
        live_ -= n;
        dead_ += n;
    }
    refs_[static_cast<size_t>(row)] = RowRef{};
    if (cachedRow_ == row)
        forget();
    compactIfWasteful();
}

void GridCells::setCell(int col, int row, std::string_view text)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= cols_)
        return;
    if (isRecordRow(row)) {
        // Its number and record are kept as numbers while they are numbers.
        uint32_t value = 0;
        const bool number = !text.empty() && text.size() <= 9 && (text[0] != '0' || text.size() == 1) &&
                            std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (number && (col == 0 || col == cols_ - 1)) {
            for (char ch : text)
                value = value * 10 + static_cast<uint32_t>(ch - '0');
            RowRef& ref = refs_[static_cast<size_t>(row)];
            (col == 0 ? ref.number : ref.record) = value;
            if (cachedRow_ == row)
                forget();
            return;
        }
        // Any other change makes it an ordinary row with its texts.
        std::vector<std::string> texts;
        for (int c = 0; c < cols_; ++c)
            texts.emplace_back(recordCell(c, row));
        std::vector<std::string_view> cells(texts.begin(), texts.end());
        cells[static_cast<size_t>(col)] = text;
        setRow(row, cells);
        return;
    }
    // The row's cells in one walk; a text of the old length is written over
    // the old one (every row owns its bytes), as when rows are renumbered.
    std::string_view v[16];
    std::vector<std::string_view> many;
    std::string_view* cells = v;
    if (cols_ > 16) {
        many.resize(static_cast<size_t>(cols_));
        cells = many.data();
    }
    const char* p = rows_[static_cast<size_t>(row)];
    for (int c = 0; c < cols_; ++c) {
        size_t n = 0;
        if (p) {
            p = getVarint(p, n);
            cells[c] = {p, n};
            p += n;
        }
    }
    if (p && cells[col].size() == text.size()) {
        if (!text.empty())
            std::memmove(const_cast<char*>(cells[col].data()), text.data(), text.size());
        return;
    }
    cells[col] = text;
    setRow(row, std::span<const std::string_view>(cells, static_cast<size_t>(cols_)));
}

void GridCells::clearRow(int row)
{
    release(row);
    compactIfWasteful();
}

void GridCells::permuteRows(int first, const std::vector<uint32_t>& order)
{
    std::vector<const char*> moved(order.size());
    std::vector<RowRef> movedRefs(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        moved[i] = rows_[static_cast<size_t>(first) + order[i]];
        movedRefs[i] = refs_[static_cast<size_t>(first) + order[i]];
    }
    std::copy(moved.begin(), moved.end(), rows_.begin() + first);
    std::copy(movedRefs.begin(), movedRefs.end(), refs_.begin() + first);
    forget();
}

void GridCells::compactIfWasteful()
{
    if (dead_ < (4u << 20) || dead_ < live_)
        return;
    auto block = std::make_unique_for_overwrite<char[]>(live_ ? live_ : 1);
    char* p = block.get();
    for (const char*& r : rows_) {
        if (!r)
            continue;
        const size_t n = rowBytes(r, cols_);
        std::memcpy(p, r, n);
        r = p;
        p += n;
    }
    blocks_.clear();
    blocks_.push_back(std::move(block));
    free_ = nullptr;
    room_ = 0;
    dead_ = 0;
}

// ---------------------------------------------------------------- model

TSortGridModel::TSortGridModel(TSortGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

int TSortGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(0, grid_->RowCount() - 1);
}

int TSortGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : grid_->ColCount(); }

QVariant TSortGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return grid_->CellText(index.column(), index.row() + 1);
}

QVariant TSortGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return section >= 0 && section < grid_->ColCount() ? grid_->CellText(section, 0) : QVariant();
    return section >= 0 && section + 1 < grid_->RowCount() ? grid_->CellText(0, section + 1) : QVariant();
}

// ---------------------------------------------------------------- TSortGrid

TSortGrid::TSortGrid(QWidget* parent)
    : QAbstractScrollArea(parent), model_(new TSortGridModel(this)), printOptions_(std::make_unique<TPrintOptions>())
{
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setTracking(true); // the rows follow the thumb while it is dragged
}

TSortGrid::~TSortGrid() = default;

void TSortGrid::changed()
{
    if (updating_)
        return;
    updateScrollBars();
    viewport()->update();
}

void TSortGrid::BeginUpdate()
{
    if (updating_++ == 0)
        model_->beginResetModel();
}

void TSortGrid::EndUpdate()
{
    if (--updating_ == 0) {
        model_->endResetModel();
        changed();
    }
}

void TSortGrid::SetColCount(int n)
{
    BeginUpdate();
    cells_.setColCount(n);
    colWidths_.resize(static_cast<size_t>(n), 64);
    EndUpdate();
}

void TSortGrid::SetRowCount(int n)
{
    n = std::max(n, 1);
    if (n == RowCount())
        return;
    BeginUpdate();
    cells_.setRowCount(n);
    rowHeights_.resize(static_cast<size_t>(n), static_cast<uint16_t>(defaultRowHeight_));
    row_ = std::clamp(row_, 1, std::max(1, n - 1));
    topRow_ = std::clamp(topRow_, 1, std::max(1, maxTopRow()));
    EndUpdate();
}

QString TSortGrid::CellText(int col, int row) const { return FromCp1251(Cell(col, row)); }

void TSortGrid::SetCell(int col, int row, std::string_view text)
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        return;
    cells_.setCell(col, row, text);
    if (!updating_) {
        if (row > 0)
            emit model_->dataChanged(model_->index(row - 1, col), model_->index(row - 1, col));
        viewport()->update();
    }
}

void TSortGrid::SetRowCells(int row, std::span<const std::string_view> cells)
{
    if (row < 0 || row >= RowCount())
        return;
    cells_.setRow(row, cells);
    if (!updating_) {
        if (row > 0)
            emit model_->dataChanged(model_->index(row - 1, 0), model_->index(row - 1, ColCount() - 1));
        viewport()->update();
    }
}

void TSortGrid::ResetRowHeights()
{
    if (RowCount() > 1)
        std::fill(rowHeights_.begin() + 1, rowHeights_.end(), static_cast<uint16_t>(defaultRowHeight_));
    changed();
}

void TSortGrid::SetRowSource(GridCells::RowSource source)
{
    cells_.setRowSource(std::move(source));
    if (!updating_)
        viewport()->update();
}

void TSortGrid::SetRecordRow(int row, uint32_t number, uint32_t record, uint32_t hop)
{
    if (row < 1 || row >= RowCount())
        return;
    cells_.setRecordRow(row, number, record, hop);
    if (!updating_) {
        emit model_->dataChanged(model_->index(row - 1, 0), model_->index(row - 1, ColCount() - 1));
        viewport()->update();
    }
}

void TSortGrid::SetRow(int row)
{
    if (RowCount() < 2)
        return;
    row = std::clamp(row, 1, RowCount() - 1);
    row_ = row;
    scrollToShow(row_);
    // Rows painted for the first time may grow and push the current row out
    // of view; the paint that does so scrolls it back (see paintEvent).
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
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(topRow_ - 1);
    if (!painting_)
        viewport()->update();
}

void TSortGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    colWidths_[static_cast<size_t>(col)] = std::max(0, width);
    changed();
}

void TSortGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    const auto h = static_cast<uint16_t>(std::clamp(height, 0, 65535));
    if (rowHeights_[static_cast<size_t>(row)] == h)
        return;
    rowHeights_[static_cast<size_t>(row)] = h;
    if (painting_) {
        // A row grown by its own painting is painted again at once (see
        // paintEvent); only the scroll bars are left to follow.
        heightsChangedInPaint_ = true;
        return;
    }
    changed();
}

void TSortGrid::ClearRows(int from)
{
    if (from >= RowCount())
        return;
    BeginUpdate();
    for (int r = std::max(from, 0); r < RowCount(); ++r)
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
        x = ColWidths(0) + 1 - horizontalScrollBar()->value();
        for (int c = 1; c < col; ++c)
            x += ColWidths(c) + 1;
    }
    return QRect(x, y, ColWidths(col), RowHeights(row));
}

void TSortGrid::MouseToCell(QPoint p, int& col, int& row) const
{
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
    const int y = cell.top() + 2 + (fm.ascent() - fm.capHeight());
    const QColor ink = palette().color(QPalette::ButtonText);
    for (int i = 0; i < 7; ++i) {
        const int half = (i + 1) / 2; // rows 2, 4, 4, 6, 6, 8, 8 pixels wide from the point
        const int row = direction_ == SortDirection::Ascending ? y + i : y + 6 - i;
        p.fillRect(x + 3 - half, row, 2 + 2 * half, 1, ink);
    }
}

void TSortGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor lines = pal.color(QPalette::Mid);
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    if (RowCount() == 0 || ColCount() == 0)
        return;

    const int vh = viewport()->height();
    const int vw = viewport()->width();
    const int hscroll = horizontalScrollBar()->value();

    auto paintRow = [&](int row, int y) {
        const int h = RowHeights(row);
        // Data columns first, then the fixed column over them.
        int x = ColWidths(0) + 1 - hscroll;
        for (int pass = 0; pass < 2; ++pass) {
            const int cFirst = pass == 0 ? 1 : 0;
            const int cLast = pass == 0 ? ColCount() - 1 : 0;
            if (pass == 1)
                x = 0;
            for (int c = cFirst; c <= cLast; ++c) {
                const int w = ColWidths(c);
                if (x > vw)
                    break;
                if (w > 0 && x + w >= 0) {
                    const QRect rect(x, y, w, h);
                    const bool fixed = row == 0 || c == 0;
                    QColor bg, fg;
                    if (fixed) {
                        bg = face;
                        fg = pal.color(QPalette::ButtonText);
                    } else if (row == row_) {
                        bg = pal.color(QPalette::Active, QPalette::Highlight);
                        fg = pal.color(QPalette::Active, QPalette::HighlightedText);
                    } else {
                        bg = pal.color(QPalette::Base);
                        fg = pal.color(QPalette::Text);
                    }
                    p.save();
                    p.setClipRect(rect);
                    p.fillRect(rect, bg);
                    const QString text = CellText(c, row);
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
                        if (row == 0 && c == sortColumn_)
                            drawArrow(p, rect, text);
                    }
                    p.restore();
                    if (OnDrawCell) {
                        p.save();
                        p.setClipRect(rect);
                        OnDrawCell(c, row, p, rect, bg, fg);
                        p.restore();
                    }
                }
                // Grid lines right and below the cell.
                p.setPen(lines);
                p.drawLine(x + w, y, x + w, y + h);
                p.drawLine(x, y + h, x + w, y + h);
                x += w + 1;
            }
        }
    };

    // OnDrawCell may make a row higher while it is painted; such a row is
    // painted once more at its new height before the rows below it, so one
    // paint shows the final picture. Heights only grow here, so this ends.
    auto paintAll = [&] {
        p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
        int y = RowHeights(0) + 1;
        for (int r = topRow_; r < RowCount() && y < vh; ++r) {
            for (int pass = 0; pass < 4; ++pass) {
                const int before = RowHeights(r);
                paintRow(r, y);
                if (RowHeights(r) == before)
                    break;
            }
            y += RowHeights(r) + 1;
        }
        paintRow(0, 0);
    };

    painting_ = true;
    heightsChangedInPaint_ = false;
    const int firstTop = topRow_;
    paintAll();
    // Rows that grew may have pushed the current row out of view just after
    // it was made current: scroll it back and paint again. Each scroll brings
    // lower rows into view, where they grow, until the row stands in view.
    for (int round = 0; round < 1000 && keepCurrentInView_; ++round) {
        if (heightsChangedInPaint_)
            updateScrollBars();
        const int top = topRow_;
        scrollToShow(row_);
        if (topRow_ == top)
            keepCurrentInView_ = false;
        else
            paintAll();
    }
    painting_ = false;
    if (heightsChangedInPaint_)
        updateScrollBars();
    // A paint of part of the list cannot show it scrolled: paint it all.
    if (topRow_ != firstTop && !e->region().contains(viewport()->rect()))
        viewport()->update();
}

void TSortGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void TSortGrid::scrollContentsBy(int, int)
{
    keepCurrentInView_ = false; // the operator scrolls away from it
    topRow_ = verticalScrollBar()->value() + 1;
    viewport()->update();
}

// ---------------------------------------------------------------- mouse & keys

void TSortGrid::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    drag_ = Drag::None;
    const int border = rowBorderAt(pos);
    if (border >= 0 && e->button() == Qt::LeftButton) {
        drag_ = Drag::RowBorder;
        sizingRow_ = border;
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
        if (row > 0)
            SetRow(row);
        return;
    }
    viewport()->setCursor(rowBorderAt(pos) >= 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
}

void TSortGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const Drag drag = drag_;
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
    e->accept();
}
