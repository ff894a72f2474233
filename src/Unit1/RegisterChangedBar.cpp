#include "Unit1/RegisterChangedBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

RegisterChangedBar::RegisterChangedBar(QWidget* list)
    : QFrame(list->parentWidget()), list_(list),
      text_(new QLabel(QStringLiteral("Регистърът е променен от друга програма"))),
      merge_(new QPushButton(QStringLiteral("Обедини промените"))),
      retry_(new QPushButton(QStringLiteral("Опитай сега")))
{
    // The look of a desktop message bar: a warm-coloured band with a
    // darker rim and the warning sign, so it is seen from across the room.
    setObjectName(QStringLiteral("registerChangedBar"));
    setStyleSheet(QStringLiteral("QFrame#registerChangedBar { background: #fde9c7; border: 1px solid #f67400; "
                                 "border-radius: 3px; } QLabel { color: black; }"));
    auto* icon = new QLabel;
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 4, 3);
    layout->addWidget(icon);
    layout->addWidget(text_);
    layout->addStretch();
    layout->addWidget(merge_);
    layout->addWidget(retry_);
    retry_->hide();
    connect(merge_, &QPushButton::clicked, this, &RegisterChangedBar::mergeNowClicked);
    connect(retry_, &QPushButton::clicked, this, &RegisterChangedBar::retryClicked);
    list_->installEventFilter(this);
    hide();
}

void RegisterChangedBar::showBar()
{
    // Offline, the change is told once the server answers again.
    if (offline_)
        changed_ = true;
    else
        expand();
}

void RegisterChangedBar::hideBar()
{
    if (offline_)
        changed_ = false;
    else
        collapse();
}

void RegisterChangedBar::showOffline(const QString& registerName)
{
    if (!offline_)
        changed_ = isVisible();
    offline_ = true;
    // Short enough for the bar of the smallest window; the rest as its tip.
    text_->setText(QStringLiteral("Няма връзка със сървъра: промените са само в паметта. Програмата опитва отново сама."));
    text_->setToolTip(QStringLiteral("Сървърът на регистъра „%1“ не отговаря. Промените остават в паметта и в "
                                     "„Отмени“ и се записват със следващото „Запази“, щом сървърът отговори; "
                                     "„Запази като...“ ги записва във файл и сега.")
                          .arg(registerName));
    merge_->hide();
    retry_->show();
    collapse(); // shown again at the new text's height
    expand();
}

void RegisterChangedBar::backOnline()
{
    if (!offline_)
        return;
    offline_ = false;
    text_->setText(QStringLiteral("Регистърът е променен от друга програма"));
    text_->setToolTip({});
    retry_->hide();
    merge_->show();
    collapse();
    if (changed_)
        expand();
    changed_ = false;
}

void RegisterChangedBar::expand()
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

void RegisterChangedBar::collapse()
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

// Only watches: the event goes on to the list, which still handles its own resize.
bool RegisterChangedBar::eventFilter(QObject* watched, QEvent* event)
{
    // The list is resized with the window; the bar keeps its width.
    if (watched == list_ && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QFrame::eventFilter(watched, event);
}
