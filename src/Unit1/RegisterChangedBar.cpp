#include "Unit1/RegisterChangedBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

RegisterChangedBar::RegisterChangedBar(QWidget* list)
    : QFrame(list->parentWidget()), list_(list),
      text_(new QLabel(QStringLiteral("Регистърът е променен от друга програма"))),
      merge_(new QPushButton(QStringLiteral("Обедини промените")))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xC2)); // a quiet yellow, as notices usually are
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->addWidget(text_);
    layout->addStretch();
    layout->addWidget(merge_);
    connect(merge_, &QPushButton::clicked, this, &RegisterChangedBar::mergeNowClicked);
    list_->installEventFilter(this);
    hide();
}

void RegisterChangedBar::showBar()
{
    if (isVisible())
        return;
    const QRect g = list_->geometry();
    const int h = sizeHint().height();
    list_->setGeometry(g.x(), g.y() + h, g.width(), std::max(g.height() - h, 0));
    show();
    place();
    raise();
}

void RegisterChangedBar::hideBar()
{
    if (!isVisible())
        return;
    hide();
    const QRect g = list_->geometry();
    const int h = height();
    list_->setGeometry(g.x(), g.y() - h, g.width(), g.height() + h);
}

void RegisterChangedBar::place()
{
    const int h = sizeHint().height();
    setGeometry(list_->x(), list_->y() - h, list_->width(), h);
}

bool RegisterChangedBar::eventFilter(QObject* watched, QEvent* event)
{
    // The list is resized with the window; the bar keeps its width.
    if (watched == list_ && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QFrame::eventFilter(watched, event);
}
