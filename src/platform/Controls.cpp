#include "platform/Controls.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QMouseEvent>

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::SendToBackAndHide()
{
    lower();
    hide();
}

void TPanel::mousePressEvent(QMouseEvent* e)
{
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

void TPanel::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove)
        OnMouseMove(this, e->buttons(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

void TPanel::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

// ---------------------------------------------------------------- TLabeledEdit

TLabeledEdit::TLabeledEdit(const QString& caption, QWidget* parent)
    : QLineEdit(parent), label_(new QLabel(caption, parent))
{
    label_->setBuddy(this);
}

void TLabeledEdit::SetBounds(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
}

void TLabeledEdit::moveEvent(QMoveEvent* e)
{
    QLineEdit::moveEvent(e);
    label_->adjustSize();
    label_->move(x(), y() - label_->height() - 3);
}

void TLabeledEdit::showEvent(QShowEvent* e)
{
    QLineEdit::showEvent(e);
    label_->show();
}

void TLabeledEdit::hideEvent(QHideEvent* e)
{
    QLineEdit::hideEvent(e);
    label_->hide();
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(QWidget* parent, bool editable) : QComboBox(parent)
{
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(16);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Completion is done here, inline, so that it also selects the item.
    setCompleter(nullptr);
    if (editable) {
        setCompleter(nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
    }
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        if (OnSelect)
            OnSelect();
    });
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString&) {
        if (OnChange && !completing_)
            OnChange();
    });
}

void TComboBox::SetText(const QString& t)
{
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(t);
    if (OnChange)
        OnChange();
}

void TComboBox::SetItemIndex(int i) { setCurrentIndex(i); }

int TComboBox::IndexOfText(const QString& text) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TComboBox::Items() const
{
    QStringList l;
    l.reserve(count());
    for (int i = 0; i < count(); ++i)
        l << itemText(i);
    return l;
}

void TComboBox::SetItems(const QStringList& items)
{
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(QString());
}

void TComboBox::AddItem(const QString& item)
{
    const QSignalBlocker block(this);
    const QString text = currentText();
    const int index = currentIndex();
    addItem(item);
    // Adding an item never changes what the field shows.
    setCurrentIndex(index);
    if (isEditable())
        setEditText(text);
}

void TComboBox::ClearItems()
{
    const QSignalBlocker block(this);
    clear();
    if (isEditable())
        setEditText(QString());
}

void TComboBox::keyPressEvent(QKeyEvent* e)
{
    backspace_ = e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
    QComboBox::keyPressEvent(e);
    backspace_ = false;
}

void TComboBox::edited(const QString& text)
{
    // Typing that matches no item, or erasing, leaves the text as typed.
    int found = -1;
    if (!text.isEmpty() && !backspace_) {
        for (int i = 0; i < count(); ++i)
            if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                found = i;
                break;
            }
    }
    if (found < 0) {
        if (currentIndex() != -1) {
            const QSignalBlocker block(this);
            setCurrentIndex(-1);
            setEditText(text);
        }
        return;
    }
    // Complete to the item and select the part the user did not type.
    {
        completing_ = true;
        const QSignalBlocker block(this);
        setCurrentIndex(found);
        setEditText(itemText(found));
        lineEdit()->setSelection(static_cast<int>(text.size()), static_cast<int>(itemText(found).size() - text.size()));
        completing_ = false;
    }
    if (OnChange)
        OnChange();
    if (OnSelect)
        OnSelect();
}

void TComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    // The drop-down list taking the focus is not leaving the box.
    if (view() && view()->isVisible())
        return;
    if (OnExit)
        OnExit();
}
