// Every window of the program opens wholly on the screen it opens on: a
// window designed larger than a small screen is made smaller (its layout
// gives way down to its minimum), and one opening near an edge is moved in.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window whose client area would like the size `wanted` goes on a
// screen whose free area is `available`: its frame (`frame` around the
// client area) inside that area, its client area no smaller than `minimum`
// unless the screen is smaller still, centred over `over` (the window it
// opens from; an empty rectangle centres it on the screen). Gives the client
// area's geometry.
QRect PlaceOnScreen(QSize wanted, QSize minimum, const QMargins& frame, const QRect& available, const QRect& over);

// Sizes and places a top-level window so, on the screen of the window it
// opens from, once its layout is built: centred over that window, or on the
// screen. A window opening maximized keeps this as its normal size.
enum class Centred { OverParent, OnScreen };
void FitOnScreen(QWidget* window, QSize wanted, Centred centred = Centred::OverParent);
