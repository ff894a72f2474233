// TSortGrid: the sortable string grid that shows the connection list. One
// fixed header row and one fixed column; cells are Windows-1251 byte strings
// kept in a compact store (no object per cell), decoded only when painted.
// Rows scroll one whole row at a time, columns by pixels.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class TPrintOptions;
class QPrinter;

enum class SortDirection { Ascending, Descending };

// The cells: rows of byte strings in large blocks. A row is rewritten whole
// when one of its cells changes; the old bytes are reclaimed by compaction.
//
// A row may instead be a record row: it holds only three numbers, its "№"
// (column 0), its record (shown in the last column) and a hop, and the texts
// of the columns between are made by the row source when they are read. A
// list of a million records is filled that way in a few milliseconds and
// costs a dozen bytes a row. A record row becomes an ordinary row when one of
// its texts is changed; its number and record can be set as decimal texts.
class GridCells {
public:
    static constexpr uint32_t NoRecord = 0xFFFFFFFFu;
    // Makes the text of one of the columns 1 .. colCount-2 of a record row.
    using RowSource = std::function<void(uint32_t record, uint32_t hop, int col, std::string& text)>;

    GridCells();
    ~GridCells();
    int colCount() const { return cols_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    void setColCount(int n);
    void setRowCount(int n); // new rows are empty
    std::string_view cell(int col, int row) const;
    void setCell(int col, int row, std::string_view text);
    void setRow(int row, std::span<const std::string_view> cells);
    void clearRow(int row);
    // Moves whole rows: new row i is old row order[i - first], for rows first.. .
    void permuteRows(int first, const std::vector<uint32_t>& order);

    void setRowSource(RowSource source);
    void setRecordRow(int row, uint32_t number, uint32_t record, uint32_t hop);
    bool isRecordRow(int row) const { return refs_[static_cast<size_t>(row)].record != NoRecord; }
    // A view returned by cell() for a record row lasts until cell() is asked
    // for another record row; forget() drops the texts made so far.
    void forget() const { cachedRow_ = -1; }

private:
    struct RowRef {
        uint32_t number = 0;
        uint32_t record = NoRecord;
        uint32_t hop = 0;
    };
    const char* store(std::span<const std::string_view> cells, size_t bytes);
    void compactIfWasteful();
    void release(int row);
    std::string_view recordCell(int col, int row) const;
    int cols_ = 0;
    std::vector<const char*> rows_; // null: all cells empty, or a record row
    std::vector<RowRef> refs_;
    RowSource source_;
    mutable int cachedRow_ = -1;
    mutable uint64_t cachedCols_ = 0;        // which texts of that row are made
    mutable std::vector<std::string> cache_; // the texts of the record row cachedRow_
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    size_t room_ = 0;
    size_t live_ = 0, dead_ = 0;
};

class TSortGrid;

// A read-only item model over the grid's cells, for accessibility and checks.
class TSortGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSortGridModel(TSortGrid* grid);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    friend class TSortGrid;
    TSortGrid* grid_;
};

class TSortGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TSortGrid(QWidget* parent = nullptr);
    ~TSortGrid() override;

    // --- content ---
    int ColCount() const { return cells_.colCount(); }
    void SetColCount(int n);
    int RowCount() const { return cells_.rowCount(); }
    void SetRowCount(int n);
    std::string_view Cell(int col, int row) const { return cells_.cell(col, row); }
    QString CellText(int col, int row) const;
    void SetCell(int col, int row, std::string_view text);
    void SetRowCells(int row, std::span<const std::string_view> cells);
    // Record rows (see GridCells): the row keeps only its number, its record
    // and a hop; the source makes its texts when they are read.
    void SetRowSource(GridCells::RowSource source);
    void SetRecordRow(int row, uint32_t number, uint32_t record, uint32_t hop = 0);
    // Many cell changes at once: repaint and model reset only at EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // --- rows and columns ---
    int Row() const { return row_; }
    void SetRow(int row);
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    int ColWidths(int col) const { return colWidths_[static_cast<size_t>(col)]; }
    void SetColWidth(int col, int width);
    int RowHeights(int row) const { return rowHeights_[static_cast<size_t>(row)]; }
    void SetRowHeight(int row, int height);
    void ResetRowHeights(); // every data row back to DefaultRowHeight()
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int h) { defaultRowHeight_ = h; }
    int GridLineWidth() const { return 1; }
    // Empties every cell of rows from..last and sets the sort direction back
    // to ascending; does nothing when from >= RowCount().
    void ClearRows(int from);
    // Hides columns first..last by giving them width 0.
    void HideCols(int first, int last);

    // --- sorting ---
    int SortColumn() const { return sortColumn_; }
    void SetSortColumn(int col);
    SortDirection Direction() const { return direction_; }
    // Sorts the data rows by a column as a header click does (needs at least
    // two data rows); raises OnEndSort.
    void SortByColumn(int col, SortDirection dir);

    // --- geometry, in viewport coordinates ---
    QRect CellRect(int col, int row) const; // empty when not visible
    // Column and row under a point; -1 where there is none.
    void MouseToCell(QPoint p, int& col, int& row) const;
    int VisibleRowCount() const; // data rows that fit fully below the header

    // --- printing ---
    TPrintOptions* PrintOptions() const { return printOptions_.get(); }
    void PrintPreview();
    void Print();
    int PageCount();

    TSortGridModel* model() const { return model_; }

    // Events of the grid, set by the form.
    // Called for each visible cell of non-zero width after the grid's own drawing.
    std::function<void(int col, int row, QPainter& p, const QRect& rect, const QColor& bg, const QColor& fg)>
        OnDrawCell;
    std::function<void(int col)> OnEndSort;
    std::function<void()> OnDblClick;
    // A request for the context menu: pos in viewport coordinates, (-1,-1) from the keyboard.
    std::function<void(QPoint pos, bool& handled)> OnContextPopup;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollBars();
    int maxTopRow() const;
    void scrollToShow(int row);
    int rowBorderAt(QPoint p) const; // the row whose bottom border is under p in column 0, or -1
    void drawArrow(QPainter& p, const QRect& cellRect, const QString& caption);
    void requestKeyboardMenu(); // the menu key or Shift+F10
    void changed();

    GridCells cells_;
    TSortGridModel* model_;
    std::vector<int> colWidths_;
    std::vector<uint16_t> rowHeights_;
    int defaultRowHeight_ = 18;
    int row_ = 1;
    int topRow_ = 1;
    int sortColumn_ = 0;
    SortDirection direction_ = SortDirection::Ascending;
    int updating_ = 0;
    bool painting_ = false;
    bool heightsChangedInPaint_ = false;
    bool keepCurrentInView_ = false;
    // Mouse state
    enum class Drag { None, Data, RowBorder, Header };
    Drag drag_ = Drag::None;
    int sizingRow_ = -1;
    int sizingTop_ = 0;
    std::unique_ptr<TPrintOptions> printOptions_;
};
