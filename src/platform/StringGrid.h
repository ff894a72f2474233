// TStringGrid: a small editable grid of texts with one fixed header row and
// one fixed column, as the path editor uses it. Column widths are the widths
// of the cells; a one-pixel grid line follows every column and every row.
// The current cell is always open for typing: an edit lies over it and keeps
// the cell's text up to date as the operator types. The grid never scrolls:
// it is sized to show all its cells.
#pragma once

#include <QTableWidget>

#include <functional>

class QLineEdit;

class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(int cols, int rows, QWidget* parent = nullptr);
    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount(); }
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    int Row() const { return currentRow(); }
    int Col() const { return currentColumn(); }
    // Moving the current cell raises OnClick; fixed cells cannot be current.
    void SetCol(int col);
    void SetRow(int row);
    void SetCurrentCell(int col, int row);
    int ColWidths(int col) const;
    void SetColWidth(int col, int width);
    int DefaultColWidth() const { return 20; }
    int DefaultRowHeight() const { return 22; }
    int GridLineWidth() const { return 1; }
    // The cell's own area, without its grid lines, in the grid's coordinates.
    QRect CellRect(int col, int row) const;
    // The edit over the current cell.
    QLineEdit* InplaceEditor() const { return editor_; }

    // Raised when a non-fixed cell is clicked (the current one too), and
    // whenever the current cell moves, by the keyboard or by the program.
    std::function<void()> OnClick;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool editable(int col, int row) const;
    bool moveByKey(int key); // true: the key moved (or tried to move) the current cell
    void placeEditor();
    void click();
    QLineEdit* editor_;
};
