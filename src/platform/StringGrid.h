// TStringGrid: a small editable grid of texts with one fixed header row and
// one fixed column, as the path editor uses it.
#pragma once

#include <QTableWidget>

#include <functional>

class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(int cols, int rows, QWidget* parent = nullptr);
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    int Row() const { return currentRow(); }
    int Col() const { return currentColumn(); }
    void SetCol(int col);
    void SetRow(int row);
    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidth(int col, int w) { setColumnWidth(col, w); }
    int DefaultColWidth() const { return 20; }
    int DefaultRowHeight() const { return 22; }

    // Raised when a non-fixed cell is clicked or the current cell moves.
    std::function<void()> OnClick;
};
