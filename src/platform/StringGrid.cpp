/*
 * Lays a single line edit over the current cell of a table and keeps the two in step. Typing goes
 * from the edit into the cell's item, while SetCells and placeEditor carry text the other way.
 * Mouse, keyboard and program moves that change the cell meet in currentChanged, which first
 * places the edit and then raises OnClick. Keys normally reach the edit first, so eventFilter
 * decides which of them move between cells. Row 0 and column 0 are fixed: editable() keeps them
 * from becoming current through these paths.
 */
#include "platform/StringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

TStringGrid::TStringGrid(int cols, int rows, QWidget* parent)
    : QTableWidget(rows, cols, parent), editor_(new QLineEdit(viewport()))
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Each section holds the cell and the grid line that follows it.
    for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
        // Lets a column be made as narrow as the caller asks; otherwise the style's minimum
        // section size would apply.
        h->setMinimumSectionSize(0);
        h->setSectionResizeMode(QHeaderView::Fixed);
    }
    // A default column is thus a section of 20 + 1 = 21 pixels, and a default row one of 22 + 1 =
    // 23.
    horizontalHeader()->setDefaultSectionSize(DefaultColWidth() + GridLineWidth());
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight() + GridLineWidth());
    for (int r = 0; r < rows; ++r)
        setRowHeight(r, DefaultRowHeight() + GridLineWidth());
    for (int c = 0; c < cols; ++c)
        setColumnWidth(c, DefaultColWidth() + GridLineWidth());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // Every cell gets an item, fixed ones included, because SetCells ignores a cell without one.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled);
            if (!editable(c, r))
                item->setBackground(palette().button());
            setItem(r, c, item);
        }

    editor_->setFrame(false);
    editor_->installEventFilter(this);
    // Focus given to the grid goes to the edit, so typing works at once.
    setFocusProxy(editor_);
    // textEdited comes only from the user's editing, not from setText, so SetCells and placeEditor
    // cause no echo here.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (QTableWidgetItem* i = item(currentRow(), currentColumn()))
            i->setText(text);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeEditor(); });
    // Must follow the creation of the items and the edit, as it runs currentChanged and
    // placeEditor. OnClick is still empty, so nobody is called.
    if (rows > 1 && cols > 1)
        setCurrentCell(1, 1);
}

bool TStringGrid::editable(int col, int row) const
{
    return row >= 1 && col >= 1 && row < rowCount() && col < columnCount();
}

QString TStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem* i = item(row, col);
    return i ? i->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text)
{
    QTableWidgetItem* i = item(row, col);
    if (!i)
        return;
    i->setText(text);
    // The comparison spares the caret, which setText would move to the end even for the same text.
    if (row == currentRow() && col == currentColumn() && editor_->text() != text)
        editor_->setText(text);
}

void TStringGrid::SetCurrentCell(int col, int row)
{
    // Requests for fixed or outside cells are dropped. Qt's setCurrentCell takes the row first,
    // unlike this method. Naming the cell that is already current raises no OnClick, since
    // currentChanged does not run.
    if (editable(col, row))
        setCurrentCell(row, col);
}

// With no current cell currentRow() is -1, and row 1 is taken instead.
void TStringGrid::SetCol(int col) { SetCurrentCell(col, std::max(1, currentRow())); }

void TStringGrid::SetRow(int row) { SetCurrentCell(std::max(1, currentColumn()), row); }

int TStringGrid::ColWidths(int col) const { return columnWidth(col) - GridLineWidth(); }

void TStringGrid::SetColWidth(int col, int width) { setColumnWidth(col, width + GridLineWidth()); }

QRect TStringGrid::CellRect(int col, int row) const
{
    // visualRect leaves out the grid line but counts from the viewport, so the viewport's offset
    // inside the frame is added.
    return visualRect(model()->index(row, col)).translated(viewport()->pos());
}

void TStringGrid::placeEditor()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !editable(current.column(), current.row())) {
        editor_->hide();
        return;
    }
    editor_->setGeometry(visualRect(current));
    const QString text = Cells(current.column(), current.row());
    if (editor_->text() != text)
        editor_->setText(text);
    // Selecting all lets the next typed character replace the cell's text.
    if (editor_->hasFocus())
        editor_->selectAll();
    editor_->show();
}

void TStringGrid::click()
{
    if (OnClick)
        OnClick();
}

void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableWidget::currentChanged(current, previous);
    // The edit is placed before OnClick runs, so a handler already finds it over the new cell with
    // that cell's text.
    placeEditor();
    if (current.isValid() && editable(current.column(), current.row()))
        click();
}

void TStringGrid::scrollTo(const QModelIndex&, ScrollHint)
{
    // Every cell is always in view.
}

void TStringGrid::mousePressEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    if (e->button() != Qt::LeftButton || !index.isValid() || !editable(index.column(), index.row()))
        return; // fixed cells and the space beyond the cells do nothing
    // Setting the same cell again would not run currentChanged, so the click is raised here; in
    // the other branch currentChanged raises it, giving one OnClick either way.
    if (index == currentIndex())
        click();
    else
        setCurrentCell(index.row(), index.column());
}

void TStringGrid::mouseMoveEvent(QMouseEvent*)
{
    // Dragging selects nothing.
}

void TStringGrid::mouseReleaseEvent(QMouseEvent*) {}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// Ignored so that the event passes on to the parent widget.
void TStringGrid::wheelEvent(QWheelEvent* e) { e->ignore(); }

bool TStringGrid::moveByKey(int key)
{
    int col = currentColumn();
    int row = currentRow();
    switch (key) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row = 1;
        break;
    case Qt::Key_PageDown:
        row = rowCount() - 1;
        break;
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    default:
        return false;
    }
    // Keeps the target off the fixed cells and inside the grid: Up from row 1 gives 0, which
    // becomes 1, so nothing moves and no OnClick follows. The key still counts as handled.
    col = std::clamp(col, 1, columnCount() - 1);
    row = std::clamp(row, 1, rowCount() - 1);
    if (col != currentColumn() || row != currentRow())
        setCurrentCell(row, col);
    return true;
}

void TStringGrid::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier) || !moveByKey(e->key()))
        e->ignore(); // Enter, Escape and shortcuts belong to the window
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != editor_)
        return QTableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        // With Shift the arrows stay in the edit and extend its selection.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
            return false;
        // Left and Right move the caret inside the text and leave the cell
        // only at its ends.
        const bool caretKey = k->key() == Qt::Key_Left || k->key() == Qt::Key_Right;
        if (caretKey) {
            const bool atEnd = k->key() == Qt::Key_Left ? editor_->cursorPosition() == 0
                                                        : editor_->cursorPosition() == editor_->text().size();
            // A partial selection also keeps the key in the edit, even with the caret at an end.
            // With "abc" fully selected the caret is at 3, so Right leaves the cell, but Left goes
            // to the edit first because 3 is not 0. An empty text is at both ends, so either key
            // leaves.
            if (!atEnd || (editor_->hasSelectedText() && editor_->selectedText() != editor_->text()))
                return false;
        }
        return moveByKey(k->key());
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click on the current cell lands on the edit; it is still a
        // click on the cell.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Calling event() directly does not pass through this filter again. The edit handles
            // the press before OnClick runs, and returning true keeps it from getting the same
            // press twice.
            editor_->event(event);
            click();
            return true;
        }
        return false;
    default:
        return false;
    }
}
