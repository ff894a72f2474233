// TSortGrid: the sortable string grid that shows the connection list. One
// fixed header row and one fixed column; cells are Windows-1251 byte strings
// made from the register's records (no object per cell), decoded only when
// painted.
// Rows scroll one whole row at a time, columns by pixels.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>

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

// The cells. The header row holds the column captions; every data row is
// either empty or a record row: a record index and a hop, whose texts the row
// source makes when they are read. Column 0 ("№") is the row's own number and
// the last column its record, both as decimal text. A list of a million
// records is filled in a few milliseconds and costs eight bytes a row, or
// nothing while it shows every record in order (setRecordRowsInOrder).
class GridCells {
public:
    static constexpr uint32_t NoRecord = 0xFFFFFFFFu;
    // An empty row that shows its number, as every row does after a sort.
    static constexpr uint32_t NumberedBlank = 0xFFFFFFFEu;
    // Makes the text of one of the columns 1 .. colCount-2 of a record row.
    using RowSource = std::function<void(uint32_t record, uint32_t hop, int col, std::string& text)>;
    // Where a column's text stands as it is in the record's line, a view of
    // it there (lasting while the register is unchanged) and true; false for
    // a column whose texts the row source makes. It may be called from two
    // threads at once.
    using RowView = std::function<bool(uint32_t record, int col, std::string_view& text)>;

    int colCount() const { return static_cast<int>(captions_.size()); }
    int rowCount() const { return rowCount_; }
    void setColCount(int n);
    void setRowCount(int n); // new data rows are empty
    // n rows: rows 1 .. n - 1 are records 0 .. n - 2 in order, hop 0.
    void setRecordRowsInOrder(int n);
    // A view returned for a record row lasts until cell() is asked for
    // another record row or the rows change.
    std::string_view cell(int col, int row) const;
    void setCaption(int col, std::string_view text);

    void setRowSource(RowSource source);
    void setRowView(RowView view);
    void setRecordRow(int row, uint32_t record, uint32_t hop);
    void clearRow(int row) { setRecordRow(row, NoRecord, 0); }
    uint32_t record(int row) const
    {
        if (inOrder_)
            return row >= 1 ? static_cast<uint32_t>(row - 1) : NoRecord;
        return rows_[static_cast<size_t>(row)].record;
    }
    uint32_t hop(int row) const { return inOrder_ ? 0 : rows_[static_cast<size_t>(row)].hop; }
    bool isRecordRow(int row) const { return record(row) < NumberedBlank; }
    // Moves whole rows: new row i is old row order[i - first], for rows
    // first.. ; an empty row that was not numbered becomes numbered.
    void permuteRows(int first, const std::vector<uint32_t>& order);
    // The texts of column col in rows first.. , one a row, for sorting: views
    // where the row view gives them, the rest made into made. They last
    // until the rows, the register or made change.
    void columnTexts(int col, int first, std::vector<std::string_view>& texts, std::vector<std::string>& buffers) const;
    // Drops the texts made so far.
    void forget() const { cachedRow_ = -1; }

private:
    struct RowRef {
        uint32_t record = NoRecord;
        uint32_t hop = 0;
    };
    void makeRows(); // rows_ for rows in order

    std::vector<std::string> captions_;
    int rowCount_ = 0;
    bool inOrder_ = false;     // rows as setRecordRowsInOrder made them, rows_ empty
    std::vector<RowRef> rows_; // row 0, the header, is never a record row
    RowSource source_;
    RowView view_;
    mutable int cachedRow_ = -1;
    mutable uint64_t cachedCols_ = 0;        // which texts of that row are made
    mutable std::vector<std::string> cache_; // the texts of the record row cachedRow_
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
    // The part of a data cell's text that a cell of the column's width and
    // at most the list's height can show (see ShownText).
    QString ShownCellText(int col, int row) const;
    void SetCaption(int col, std::string_view text);
    // Record rows (see GridCells): the row keeps only its record and a hop;
    // the source makes its texts when they are read.
    void SetRowSource(GridCells::RowSource source);
    void SetRowView(GridCells::RowView view) { cells_.setRowView(std::move(view)); }
    void SetRecordRow(int row, uint32_t record, uint32_t hop = 0);
    // records + 1 rows, showing records 0 .. records - 1 in order.
    void SetRecordRowsInOrder(int records);
    // The record a data row shows; GridCells::NoRecord for an empty row.
    uint32_t RecordOf(int row) const
    {
        return row >= 1 && row < RowCount() && cells_.isRecordRow(row) ? cells_.record(row) : GridCells::NoRecord;
    }
    // Many cell changes at once: repaint only at EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    // --- rows and columns ---
    int Row() const { return row_; }
    void SetRow(int row);
    int TopRow() const { return topRow_; }
    void SetTopRow(int row);
    int ColWidths(int col) const { return colWidths_[static_cast<size_t>(col)]; }
    void SetColWidth(int col, int width);
    int RowHeights(int row) const
    {
        return static_cast<size_t>(row) < rowHeights_.size() ? rowHeights_[static_cast<size_t>(row)] : uniformHeight_;
    }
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
    // Row heights, the numbers' width, current and top row, after the row
    // count changed from before.
    void rowCountChanged(int before);
    void setDataRowHeight(int row, uint16_t height);
    void updateScrollBars();
    int maxTopRow() const;
    int numbersColumnWidth() const;
    void scrollToShow(int row);
    int rowBorderAt(QPoint p) const; // the row whose bottom border is under p in column 0, or -1
    void drawArrow(QPainter& p, const QRect& cellRect, const QString& caption);
    // One row at y, the view vw wide and scrolled hscroll to the right: its
    // data columns, then the fixed column over them.
    void paintRow(QPainter& p, int row, int y, int hscroll, int vw);
    // One cell: its colours, its text, a fixed cell's raised edge and the
    // sort arrow, then what OnDrawCell adds.
    void paintCell(QPainter& p, const QRect& rect, int col, int row);
    void requestKeyboardMenu(); // the menu key or Shift+F10
    void changed();
    int fittedHeight(int row) const;
    void fitVisibleRows();

    GridCells cells_;
    std::vector<int> colWidths_;
    int numbersWidth_ = 64; // "№" as set; the column may be wider for its numbers
    // The header's height, then each data row's; only the header's while
    // every data row is uniformHeight_ high, as rows are until one is sized.
    std::vector<uint16_t> rowHeights_;
    uint16_t uniformHeight_ = 18;
    int defaultRowHeight_ = 18;
    int row_ = 1;
    int topRow_ = 1;
    int sortColumn_ = 0;
    SortDirection direction_ = SortDirection::Ascending;
    int updating_ = 0;
    bool painting_ = false;
    mutable QFont minAdvanceFont_;
    mutable int minAdvance_ = 1;
    bool keepCurrentInView_ = false;
    // Mouse state
    enum class Drag { None, Data, RowBorder, Header };
    Drag drag_ = Drag::None;
    int sizingRow_ = -1;
    int sizingTop_ = 0;
    std::unique_ptr<TPrintOptions> printOptions_;
};
