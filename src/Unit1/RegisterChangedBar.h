// The bar above the list that says another program changed the register,
// without stopping the user, with a button that merges those changes in now.
// While shown it takes its height from the top of the list.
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

    QLabel* text() const { return text_; }
    QPushButton* mergeButton() const { return merge_; }

signals:
    void mergeNowClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* list_;
    QLabel* text_;
    QPushButton* merge_;
};
