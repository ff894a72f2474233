/*
 * Steps into the tooltip events of an item view through a delegate. ShowCutTextsOnHover installs
 * it, helpEvent picks what to show for the hovered cell, and cuts measures the text with the
 * view's own style and the cell's font. Nothing is kept between hovers, so a resized column or a
 * changed text counts from the next tooltip event on.
 */
#include "platform/CutTextTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {
class CutTextTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        QString tip = index.data(Qt::ToolTipRole).toString();
        // A tip equal to the text is left alone, so the same words never appear twice.
        if (cuts(o, view) && tip != o.text)
            tip = tip.isEmpty() ? o.text : o.text + QStringLiteral("\n\n") + tip;
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
        return true;
    }

private:
    // Whether the cell shows less than its text: wider than the room the
    // style leaves for it, or, wrapped, taller.
    static bool cuts(const QStyleOptionViewItem& o, const QAbstractItemView* view)
    {
        if (o.text.isEmpty())
            return false;
        const QStyle* style = view->style();
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, view);
        // This margin comes off both sides: a room 100 wide with a margin of 3 leaves 94 for the
        // text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const int width = room.width() - 2 * margin;
        if (o.features & QStyleOptionViewItem::WrapText) {
            // The very tall rectangle lets the wrapped text take all the height it needs, and the
            // width of at least 1 keeps it valid in a narrow column. A single word too long to
            // wrap shows up as excess width.
            const QRect needed =
                o.fontMetrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, o.text);
            return needed.width() > width || needed.height() > room.height();
        }
        const QStringList lines = o.text.split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, o.fontMetrics.horizontalAdvance(line));
        return widest > width || int(lines.size()) * o.fontMetrics.lineSpacing() > room.height();
    }
};
} // namespace

// The view does not take ownership of a delegate it is given, so the view is also made its parent,
// which deletes it.
void ShowCutTextsOnHover(QAbstractItemView* view) { view->setItemDelegate(new CutTextTips(view)); }
