// The bar above the list that says another program changed the register,
// without stopping the user, with a button that merges those changes in now;
// or, for a register on a server that stopped answering, that this copy is
// offline, with a button that tries the server at once. While shown it
// takes its height from the top of the list.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

class RegisterChangedBar : public QFrame {
    Q_OBJECT
public:
    // Sits above `list`, in the same parent.
    explicit RegisterChangedBar(QWidget* list);

    void showBar();
    void hideBar();
    // Offline until back online; what others changed meanwhile is told
    // after, by showBar().
    void showOffline(const QString& registerName);
    void backOnline();
    bool offline() const { return offline_; }

    QLabel* text() const { return text_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* retryButton() const { return retry_; }

signals:
    void mergeNowClicked();
    void retryClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void expand();
    void collapse();

    QWidget* list_;
    QLabel* text_;
    QPushButton* merge_;
    QPushButton* retry_;
    bool offline_ = false;
    bool changed_ = false; // told while offline, shown once back
};
