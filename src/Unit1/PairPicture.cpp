/*
 * Draws numbered cells in a grid and finds the cell under the pointer. SetCells stores the cells
 * and settles the cell width and the widget's size; CellRect turns a pair into its place and
 * PairAt goes the other way. Painting, tips and double clicks go through these two, so a change of
 * the layout must keep them in step. Pairs count from 1 while cells_ counts from 0.
 */
#include "Unit1/PairPicture.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr int NarrowestCell = 25;
constexpr int CellHeight = 17;
constexpr int Gap = 2;
constexpr int NumberPixels = 10; // the size of the numbers in the cells
} // namespace

PairPicture::PairPicture(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    resize(PerRow * (cellWidth_ + Gap) + Gap, CellHeight + 2 * Gap);
}

QFont PairPicture::numberFont() const
{
    QFont f = font();
    f.setPixelSize(NumberPixels);
    return f;
}

void PairPicture::SetCells(std::vector<Cell> cells)
{
    cells_ = std::move(cells);
    // Every cell as wide as the widest number drawn needs, with room either side.
    const QFontMetrics metrics(numberFont());
    // The last number has the most digits, so its width is taken for all the cells, though none
    // gets narrower than 25.
    cellWidth_ = std::max(NarrowestCell, metrics.horizontalAdvance(QString::number(CellCount())) + 6);
    // Rounds up: 23 cells take 3 rows. Without cells the widget keeps the height of one row.
    const int rows = (CellCount() + PerRow - 1) / PerRow;
    resize(PerRow * (cellWidth_ + Gap) + Gap, std::max(rows, 1) * (CellHeight + Gap) + Gap);
    update();
}

QRect PairPicture::CellRect(int pair) const
{
    // With cells 25 wide, pair 12 has index 11, so column 1 and row 1, and its corner is at x 2 +
    // 27 = 29 and y 2 + 19 = 21.
    const int i = pair - 1;
    return {Gap + (i % PerRow) * (cellWidth_ + Gap), Gap + (i / PerRow) * (CellHeight + Gap), cellWidth_, CellHeight};
}

int PairPicture::PairAt(QPoint p) const
{
    // Keeps negative positions out of the divisions, which round towards zero.
    if (p.x() < Gap || p.y() < Gap)
        return 0;
    const int col = (p.x() - Gap) / (cellWidth_ + Gap);
    const int row = (p.y() - Gap) / (CellHeight + Gap);
    const int pair = row * PerRow + col + 1;
    // Without the column test a point right of the tenth cell would count as the first pair of the
    // next row. The rectangle test turns away points in the gaps between cells.
    if (col >= PerRow || pair > CellCount() || !CellRect(pair).contains(p))
        return 0;
    return pair;
}

QColor PairPicture::ColorOf(State s)
{
    switch (s) {
    case State::Free:
        return QColor(0xFF, 0xFF, 0xFF);
    case State::Used:
        return QColor(0x9C, 0xD7, 0x9C);
    case State::UsedTwice:
        return QColor(0xF0, 0x6A, 0x6A);
    }
    return {};
}

void PairPicture::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setFont(numberFont());
    const QRect dirty = e->rect();
    for (int pair = 1; pair <= CellCount(); ++pair) {
        const QRect r = CellRect(pair);
        if (!r.intersects(dirty))
            continue;
        p.fillRect(r, ColorOf(CellOf(pair).state));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignCenter, QString::number(pair));
    }
}

bool PairPicture::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int pair = PairAt(help->pos());
        if (pair > 0) {
            const Cell& c = CellOf(pair);
            // A cell without a tip is announced as free, so a used pair has to bring its own text.
            const QString text = c.tip.isEmpty() ? QStringLiteral("Чифт %1: свободен").arg(pair) : c.tip;
            QToolTip::showText(help->globalPos(), text, this, CellRect(pair));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(e);
}

void PairPicture::mouseDoubleClickEvent(QMouseEvent* e)
{
    const int pair = PairAt(e->position().toPoint());
    if (pair > 0 && OnDoubleClick)
        OnDoubleClick(pair);
}
