/*
 * Turns the pair counts of strips and cables into a column of stacked bars, one row each, and
 * answers pointing and clicking on them. New loads become bars through BarOf, and both new loads
 * and a new order go through sort(), which rearranges the stored bars and resizes the widget to
 * fit them. An index therefore names a bar only until the next sort. Painting, tips and clicks
 * share the same fixed row height, so a row's number is its index in the sorted list. DrawBars
 * takes its painter, area and row height from the caller, so it does not depend on the widget's
 * own size.
 */
#include "Unit1/FrameOverview.h"

#include "Unit1/PairPicture.h"
#include "platform/SortKeys.h"
#include "register/record/Cp1251.h"
#include "register/record/Record.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace {
// A hop's kind by its letter; any letter but r and c is an unknown hop.
const KindOfHop& kindOf(char letter)
{
    // A null result means the letter is not known; the fallback is dereferenced unchecked, so
    // UnknownKindLetter must itself have an entry among the kinds.
    const KindOfHop* k = HopKindOfLetter(letter);
    return k ? *k : *HopKindOfLetter(UnknownKindLetter);
}

QString prefixOf(char kind) { return FromCp1251(kindOf(kind).prefix); }

// Strips first, then cables, then unknown hops: the order of HopKinds.
int kindRank(char kind) { return static_cast<int>(&kindOf(kind) - HopKinds); }

// The place of each bar by name: strips, then cables, then the rest; within
// each, names that are numbers by their value, then the others in
// alphabetical order.
std::vector<uint32_t> nameRanks(const std::vector<FrameOverview::Bar>& bars)
{
    // Holds the converted names for the whole function: the string views collected below point
    // into these strings, so the vector must not change while they are in use.
    std::vector<std::string> names(bars.size());
    for (size_t i = 0; i < bars.size(); ++i)
        names[i] = ToCp1251(bars[i].name);
    const QLocale c = QLocale::c();
    std::vector<uint32_t> order;
    for (int kind = 0; kind < 3; ++kind)
        for (bool numbers : {true, false}) {
            // `group` and `texts` grow in step: SortKeys::Order answers with positions in `texts`,
            // and `group` turns these back into bar indices.
            std::vector<uint32_t> group;
            std::vector<std::string_view> texts;
            for (uint32_t i = 0; i < bars.size(); ++i)
                if (kindRank(bars[i].kind) == kind && SortKeys::ReadNumber(names[i], c).has_value() == numbers) {
                    group.push_back(i);
                    texts.emplace_back(names[i]);
                }
            for (uint32_t k : SortKeys::Order(texts, false, c))
                order.push_back(group[k]);
        }
    // Inverts the order: if `order` is {2, 0, 1}, bar 2 gets rank 0, bar 0 rank 1 and bar 1 rank
    // 2.
    std::vector<uint32_t> rank(bars.size());
    for (uint32_t place = 0; place < order.size(); ++place)
        rank[order[place]] = place;
    return rank;
}
} // namespace

FrameOverview::Bar FrameOverview::BarOf(const StripLoad& load)
{
    Bar b;
    b.kind = load.kind;
    b.name = FromCp1251(load.name);
    b.label = prefixOf(load.kind) + b.name;
    // Pairs without a number are split the same way as numbered ones: with usedOnce 10, unnumbered
    // 5 and unnumberedTwice 2, `once` is 13 and `twice` is usedTwice + 2.
    b.once = load.usedOnce + (load.unnumbered - load.unnumberedTwice);
    b.twice = load.usedTwice + load.unnumberedTwice;
    b.free = load.free();
    b.highest = load.highest;
    b.texts = load.unnumbered;
    return b;
}

FrameOverview::FrameOverview(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // Qt does not clear the background with this attribute set, so paintEvent must fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FrameOverview::SetLoads(const std::vector<StripLoad>& loads)
{
    bars_.clear();
    bars_.reserve(loads.size());
    for (const StripLoad& l : loads)
        bars_.push_back(BarOf(l));
    sort();
}

void FrameOverview::SetOrder(Order order)
{
    order_ = order;
    sort();
}

void FrameOverview::sort()
{
    // Ranks are by the bars' present positions, so only indices are sorted and the bars stay in
    // place until the order is final.
    const std::vector<uint32_t> rank = nameRanks(bars_);
    std::vector<uint32_t> order(bars_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (order_ == Order::ByFullness) {
            // taken/total, the fuller first, compared without division
            const uint64_t l = uint64_t(bars_[a].taken()) * bars_[b].total();
            const uint64_t r = uint64_t(bars_[b].taken()) * bars_[a].total();
            if (l != r)
                return l > r;
        }
        return rank[a] < rank[b];
    });
    std::vector<Bar> sorted;
    sorted.reserve(bars_.size());
    // Each index occurs once in `order`, so no bar is moved from twice.
    for (uint32_t i : order)
        sorted.push_back(std::move(bars_[i]));
    bars_ = std::move(sorted);
    setFixedHeight(std::max(1, int(bars_.size()) * RowHeight));
    update();
}

QString FrameOverview::TipOf(int i) const
{
    const Bar& b = bars_[size_t(i)];
    QString tip = QStringLiteral("%1\nзаети чифтове: %2").arg(b.label).arg(b.taken());
    if (b.twice > 0)
        tip += QStringLiteral(", от тях повече от веднъж: %1").arg(b.twice);
    tip += QStringLiteral("\nсвободни до най-големия зает (%1): %2").arg(b.highest).arg(b.free);
    if (b.texts > 0)
        tip += QStringLiteral("\nбез номер: %1").arg(b.texts);
    return tip;
}

QRect FrameOverview::BarRect(int i) const { return QRect(0, i * RowHeight, width(), RowHeight); }

int FrameOverview::BarAt(QPoint p) const
{
    // Negative y must be refused before the division, which rounds towards zero: -5 / 18 is 0 and
    // would hit the first bar.
    if (p.y() < 0 || p.x() < 0 || p.x() >= width())
        return -1;
    const int i = p.y() / RowHeight;
    return i < int(bars_.size()) ? i : -1;
}

void FrameOverview::DrawBars(QPainter& p, const QRect& area, int first, int last, int rowHeight) const
{
    const QFontMetrics fm = p.fontMetrics();
    const int labelWidth = rowHeight * 6;
    const int numbersWidth = fm.horizontalAdvance(QStringLiteral("99999 / 99999")) + rowHeight / 2;
    const int barLeft = area.left() + labelWidth;
    const int barWidth = std::max(1, area.width() - labelWidth - numbersWidth);
    const int pad = std::max(1, rowHeight / 6);
    const QColor colors[3] = {PairPicture::ColorOf(PairPicture::State::Used),
                              PairPicture::ColorOf(PairPicture::State::UsedTwice),
                              PairPicture::ColorOf(PairPicture::State::Free)};
    for (int i = first; i < last; ++i) {
        const Bar& b = bars_[size_t(i)];
        // Rows are placed relative to `first`, so any run of bars starts at the top of `area`.
        const int top = area.top() + (i - first) * rowHeight;
        const QRect labelRect(area.left() + pad, top, labelWidth - 2 * pad, rowHeight);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(b.label, Qt::ElideRight, labelRect.width()));
        p.drawText(QRect(barLeft + barWidth + pad, top, numbersWidth - pad, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("%1 / %2").arg(b.taken()).arg(b.total()));

        const QRect bar(barLeft, top + pad, barWidth, rowHeight - 2 * pad);
        const uint32_t parts[3] = {b.once, b.twice, b.free};
        // At least 1, so that a bar without any pairs does not divide by zero.
        const double total = std::max<double>(1.0, b.total());
        double x = bar.left();
        for (int k = 0; k < 3; ++k) {
            const double w = bar.width() * (parts[k] / total);
            // A part of a single pair on a long strip still shows.
            const int from = int(x), to = std::max(int(x + w), parts[k] > 0 ? from + 1 : from);
            // The right edge is exclusive here, while QRect::right() is the last pixel inside,
            // hence the + 1 in the clamp.
            if (to > from)
                p.fillRect(QRect(from, bar.top(), std::min(to, bar.right() + 1) - from, bar.height()), colors[k]);
            x += w;
        }
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so it is
        // shrunk to stay on the bar.
        p.drawRect(bar.adjusted(0, 0, -1, -1));
    }
}

void FrameOverview::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(e->rect(), palette().color(QPalette::Base));
    // Only the rows the scroll area shows: a thousand strips cost no more than twenty.
    const int first = std::max(0, e->rect().top() / RowHeight);
    // One past the last row touched: an exposed area from y 20 to 49 gives first 1 and last 3, so
    // bars 1 and 2 are drawn.
    const int last = std::min(int(bars_.size()), e->rect().bottom() / RowHeight + 1);
    if (first < last)
        DrawBars(p, QRect(0, first * RowHeight, width(), (last - first) * RowHeight), first, last, RowHeight);
}

bool FrameOverview::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // The row's rectangle goes along with the tip, so Qt hides it once the pointer leaves that
        // row and the next bar can show its own.
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = BarAt(help->pos());
        if (i >= 0)
            QToolTip::showText(help->globalPos(), TipOf(i), this, BarRect(i));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

void FrameOverview::mousePressEvent(QMouseEvent* e)
{
    // The name is handed over as a reference into the stored bars; a handler that sets new loads
    // or another order must copy it first.
    const int i = BarAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i >= 0 && OnClick)
        OnClick(bars_[size_t(i)].kind, bars_[size_t(i)].name);
}
