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

// A raised, single-bordered panel. Presses on its surface (not on a child
// control) are reported, so the form can drag it.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);
    std::function<void(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
    std::function<void(TPanel*, Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    std::function<void(TPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;
    // Sends the panel behind its siblings and hides it.
    void SendToBackAndHide();

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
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
    QLabel* label_;
};

// Editable combo box. Item lookup ignores letter case; typing completes the
// text to the first item that begins with it (letter case ignored), and such
// a completion counts as choosing that item (OnSelect).
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr, bool editable = true);
    QString Text() const { return currentText(); }
    void SetText(const QString& t);
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int i);
    // Index of the item equal to text, letter case ignored, or -1.
    int IndexOfText(const QString& text) const;
    QStringList Items() const;
    void SetItems(const QStringList& items); // keeps the text empty
    void AddItem(const QString& item);
    void ClearItems();
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int n) { setMaxVisibleItems(n); }

    std::function<void()> OnSelect; // an item was chosen from the list or by completion
    std::function<void()> OnChange; // the text changed
    std::function<void()> OnExit;   // focus left the box

protected:
    void focusOutEvent(QFocusEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void edited(const QString& text);
    bool completing_ = false;
    bool backspace_ = false;
};
