#include "platform/Controls.h"

#include "platform/PickList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTextDocument>

QString MemoText(const QPlainTextEdit* memo)
{
    QString text = memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::SendToBackAndHide()
{
    // Left to itself the focus would move on to the next control of the
    // window, a button of the top bar that the next Space would press.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    lower();
    hide();
    if (hadFocus && focusAfterHide)
        focusAfterHide->setFocus(Qt::OtherFocusReason);
}

bool TPanel::focusNextPrevChild(bool next)
{
    QWidget* from = QApplication::focusWidget();
    if (!from || !isAncestorOf(from))
        return QFrame::focusNextPrevChild(next);
    // Walk the window's focus chain from the focused control and take the
    // first control of this panel that Tab may stop on.
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() &&
            w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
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
    placeLabel(); // a hidden edit gets its move event only when shown
}

void TLabeledEdit::placeLabel()
{
    label_->adjustSize();
    label_->move(x(), y() - label_->height() - 3);
}

void TLabeledEdit::moveEvent(QMoveEvent* e)
{
    QLineEdit::moveEvent(e);
    placeLabel();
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
    SetDropDownCount(16);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list_ = new PickList(this);
    setModel(list_);
    // Connected after the combo box's own handlers, so these run last and
    // undo what it does to the text and the chosen item when the list
    // changes under it.
    connect(list_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { listChanging(); });
    connect(list_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { listChanged(first, last - first + 1, 0); });
    connect(list_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { listChanging(); });
    connect(list_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { listChanged(first, 0, last - first + 1); });
    connect(list_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { listChanging(); });
    connect(list_, &QAbstractItemModel::modelReset, this, [this] { listChanged(0, 0, -1); });
    // Every item is one line: the drop-down measures one and lays out the
    // rest from it, whatever the number of items.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    // Completion is done here, inline, so that it also chooses the item.
    setCompleter(nullptr);
    if (editable)
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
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
    {
        const QSignalBlocker block(this);
        setCurrentIndex(-1);
        if (isEditable())
            setEditText(t);
    }
    if (OnChange)
        OnChange();
}

void TComboBox::SetItemIndex(int i) { setCurrentIndex(i); }

int TComboBox::IndexOfText(const QString& text) const { return list_->indexOf(text); }

QStringList TComboBox::Items() const { return list_->texts(); }

void TComboBox::SetItems(const QStringList& items)
{
    list_->setTexts(items);
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(QString());
}

void TComboBox::AddItem(const QString& item) { list_->append(item); }

void TComboBox::DeleteItem(int index) { list_->remove(index); }

void TComboBox::ClearItems()
{
    list_->clear();
    const QSignalBlocker block(this);
    if (isEditable())
        setEditText(QString());
}

void TComboBox::SetDropDownCount(int n)
{
    dropDownCount_ = n;
    const QScreen* on = screen();
    const int fits = on ? on->availableGeometry().height() / std::max(1, fontMetrics().height()) + 1 : 100;
    setMaxVisibleItems(std::min(n, std::max(fits, 16)));
}

void TComboBox::CopyItems(const TComboBox* other)
{
    list_->assign(*other->list_);
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(QString());
}

void TComboBox::listChanging()
{
    keptText_ = currentText();
    keptItem_ = currentIndex();
    keptBlocked_ = blockSignals(true);
}

void TComboBox::listChanged(int first, int inserted, int removed)
{
    int item = keptItem_;
    if (removed < 0)
        item = -1; // every item replaced
    else if (item >= first + removed)
        item += inserted - removed;
    else if (item >= first)
        item = removed > 0 ? -1 : item + inserted;
    setCurrentIndex(item);
    if (isEditable() && currentText() != keptText_)
        setEditText(keptText_);
    blockSignals(keptBlocked_);
}

void TComboBox::Leave()
{
    if (isHidden())
        return;
    hidePopup();
    if (hasFocus())
        clearFocus(); // the focus-out runs OnExit
    else if (OnExit)
        OnExit();
}

void TComboBox::keyPressEvent(QKeyEvent* e)
{
    typing_ = !e->text().isEmpty() && e->text().at(0).isPrint();
    QComboBox::keyPressEvent(e);
    typing_ = false;
}

int TComboBox::completionItem(const QString& typed) const { return list_->firstStartingWith(typed); }

void TComboBox::edited(const QString& text)
{
    // Only a character typed at the end completes; erasing, pasting or
    // typing in the middle leaves the text as it is and chooses no item.
    const int found =
        typing_ && !text.isEmpty() && lineEdit()->cursorPosition() == text.size() ? completionItem(text) : -1;
    if (found < 0) {
        if (currentIndex() != -1) {
            const int pos = lineEdit()->cursorPosition();
            const QSignalBlocker block(this);
            setCurrentIndex(-1);
            setEditText(text);
            lineEdit()->setCursorPosition(pos);
        }
        return;
    }
    // The field shows the item chosen; the rest of the item is selected, so
    // the next character typed replaces it.
    const QString item = list_->text(found);
    {
        completing_ = true;
        const QSignalBlocker block(this);
        setCurrentIndex(found);
        setEditText(item);
        lineEdit()->setSelection(static_cast<int>(item.size()), -static_cast<int>(item.size() - text.size()));
        completing_ = false;
    }
    if (OnChange)
        OnChange();
    // Each completion is a choice, also of the item chosen before.
    if (OnSelect)
        OnSelect();
}

void TComboBox::focusInEvent(QFocusEvent* e)
{
    QComboBox::focusInEvent(e);
    // Typing replaces the whole text; a click into the field places the caret after this.
    if (lineEdit() && e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
        lineEdit()->selectAll();
}

void TComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    // The drop-down list opening, or another window taking the focus, is not
    // leaving the box.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (view() && view()->isVisible())
        return;
    if (OnExit)
        OnExit();
}
