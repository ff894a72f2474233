#include "platform/StringGrid.h"

#include <QHeaderView>

TStringGrid::TStringGrid(int cols, int rows, QWidget* parent) : QTableWidget(rows, cols, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight());
    horizontalHeader()->setDefaultSectionSize(DefaultColWidth());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto* item = new QTableWidgetItem;
            if (r == 0 || c == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            setItem(r, c, item);
        }
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
        if (row > 0 && col > 0 && OnClick)
            OnClick();
    });
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (row > 0 && col > 0 && OnClick)
            OnClick();
    });
}

QString TStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem* i = item(row, col);
    return i ? i->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text)
{
    if (QTableWidgetItem* i = item(row, col))
        i->setText(text);
}

void TStringGrid::SetCol(int col) { setCurrentCell(std::max(1, currentRow()), col); }

void TStringGrid::SetRow(int row) { setCurrentCell(row, std::max(1, currentColumn())); }
