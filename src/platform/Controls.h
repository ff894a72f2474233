// Small controls the form is built from: a floating panel that reports mouse
// presses on its own surface, an edit with its caption above, and an
// editable combo box that finds items regardless of letter case and
// completes typed text to the first item that begins with it.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <functional>

class QPlainTextEdit;

// A memo's text exactly as typed, each line break one "\n". The plain-text
// read would turn no-break spaces into spaces.
QString MemoText(const QPlainTextEdit* memo);

// A raised, single-bordered panel. Presses on its surface (not on a child
// control) are reported, so the form can drag it. Sending it back hands the
// focus it held to focusAfterHide.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);
    std::function<void(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(TPanel*, Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    std::function<void(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;
    // Sends the panel behind its siblings and hides it.
    void SendToBackAndHide();
    QWidget* focusAfterHide = nullptr;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    // Tab and Shift+Tab go round the panel's own controls, in its tab order,
    // and never leave it for the window's other controls.
    bool focusNextPrevChild(bool next) override;
};

// An edit with its caption 3 pixels above it. The label is a sibling placed by
// SetBounds, like a captioned field on a panel.
class TLabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    TLabeledEdit(const QString& caption, QWidget* parent);
    QLabel* EditLabel() const { return label_; }
    void SetBounds(int left, int top, int width, int height);

protected:
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void placeLabel();
    QLabel* label_;
};

class PickList;

// Editable combo box over a pick list. Item lookup ignores letter case. Typing at the end of
// the text completes it to the first item that begins with it (letter case
// ignored): the field shows the item's text, with the part not typed
// selected, and the item is chosen (OnSelect, each time).
// Entering the box selects its whole text; leaving it never rewrites it.
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr, bool editable = true);
    QString Text() const { return currentText(); }
    void SetText(const QString& t); // no item chosen
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int i); // the field shows the item's text
    // Index of the item equal to text, letter case ignored, or -1.
    int IndexOfText(const QString& text) const;
    QStringList Items() const;
    void SetItems(const QStringList& items); // keeps the text empty
    void AddItem(const QString& item);       // the field keeps its text
    void DeleteItem(int index);              // the field keeps its text
    void ClearItems();
    PickList* List() const { return list_; }
    // A copy of other's items (shared until either changes); keeps the text empty.
    void CopyItems(const TComboBox* other);
    int DropDownCount() const { return dropDownCount_; }
    // The drop-down shows at most what fits on the screen: asking for more
    // would only make it measure every item before it opens.
    void SetDropDownCount(int n);
    // Leaves the box as a move of the focus would: OnExit runs once, also
    // when the box does not hold the focus. Nothing happens while it is hidden.
    void Leave();

    std::function<void()> OnSelect; // an item was chosen from the list or by completion
    std::function<void()> OnChange; // the text changed
    std::function<void()> OnExit;   // focus left the box for another control of the window

protected:
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void edited(const QString& text);
    // The item that typed text completes to, or -1.
    int completionItem(const QString& typed) const;
    // Around a change of the list: the box keeps its text and its item.
    void listChanging();
    void listChanged(int first, int inserted, int removed);
    PickList* list_ = nullptr;
    int dropDownCount_ = 16;
    QString keptText_;
    int keptItem_ = -1;
    bool keptBlocked_ = false;
    bool completing_ = false;
    bool typing_ = false; // the key being handled types a character
};
