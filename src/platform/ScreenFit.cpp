#include "platform/ScreenFit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect PlaceOnScreen(QSize wanted, QSize minimum, const QMargins& frame, const QRect& available, const QRect& over)
{
    const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                     std::max(1, available.height() - frame.top() - frame.bottom()));
    const QSize size = wanted.expandedTo(minimum).boundedTo(room);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over.isEmpty() ? available.center() : over.center());
    // Inside the free area, frame and all; the top left wins where it cannot.
    const QRect inner = available.marginsRemoved(frame);
    r.moveLeft(std::max(inner.left(), std::min(r.left(), inner.right() - r.width() + 1)));
    r.moveTop(std::max(inner.top(), std::min(r.top(), inner.bottom() - r.height() + 1)));
    return r;
}

namespace {
// The window manager's frame: as the window it opens from has it, or a
// usual title bar and border before any window has been shown.
QMargins frameOf(const QWidget* from)
{
    if (from && from->isVisible()) {
        const QRect outer = from->frameGeometry(), inner = from->geometry();
        const QMargins m(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
        if (m.top() > 0 || m.left() > 0)
            return m;
    }
    return {8, 32, 8, 8};
}
} // namespace

void FitOnScreen(QWidget* window, QSize wanted, Centred centred)
{
    const QWidget* from = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen* screen = from ? from->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QSize minimum = window->layout() ? window->layout()->totalMinimumSize() : window->minimumSizeHint();
    const QRect over = centred == Centred::OverParent && from && from->isVisible() ? from->geometry() : QRect();
    const QMargins frame = frameOf(from);
    const QRect r =
        PlaceOnScreen(wanted, minimum.expandedTo(window->minimumSize()), frame, screen->availableGeometry(), over);
    window->resize(r.size());
    window->move(r.topLeft() - QPoint(frame.left(), frame.top())); // a window's position is its frame's
}
