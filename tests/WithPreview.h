// Opening a modal preview window in a test: it is looked at and closed from
// inside its own event loop.
#pragma once

#include "platform/SortGridPreview.h"

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs open(); once a preview window shows, calls inspect() on it and closes
// it. False when no preview opened.
inline bool WithPreview(const std::function<void()>& open, const std::function<void(TSortGridPreviewForm&)>& inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TSortGridPreviewForm*>(w); form && form->isVisible()) {
                poll.stop();
                seen = true;
                inspect(*form);
                form->reject();
                return;
            }
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}
