/*
 * Asks the user things through message boxes, file choosers, a password prompt and menus, each of
 * which can also be answered ahead of time from a queue. The usual path records the request, takes
 * the oldest queued answer if there is one, otherwise in test mode counts it as unanswered and
 * returns the cancelling result, and only after that opens the real window. The queues, records
 * and counter are globals shared by all callers without locking, so calls belong on the GUI
 * thread.
 */
#include "platform/Dialogs.h"

#include "register/files/Files.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <deque>

namespace Dialogs {
namespace {
// Decides only what happens when a queue is empty; queued answers are used whether it is on or
// off.
bool testMode = false;
std::deque<Answer> answers;
std::deque<QString> fileNames;
std::deque<int> menuChoices;
std::deque<std::function<bool(QDialog&)>> dialogAnswers;
QPoint menuPos(-1, -1);
QStringList shown;
// Message boxes only, while shown also holds the titles of file choosers and dialogs.
QStringList boxesShown;
int unanswered = 0;

QMessageBox::StandardButton toButton(Answer a)
{
    switch (a) {
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Ok:
        return QMessageBox::Ok;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon toIcon(Icon i)
{
    switch (i) {
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QString titleOf(Icon icon)
{
    switch (icon) {
    case Icon::Warning:
        return QStringLiteral("Предупреждение");
    case Icon::Question:
        return QStringLiteral("Потвърждение");
    case Icon::Error:
        return QStringLiteral("Грешка");
    case Icon::Information:
        return QStringLiteral("Информация");
    }
    return {};
}

Answer ask(QWidget* parent, Icon icon, const QString& title, const QString& text, const QList<Answer>& buttons,
           Answer escapeAnswer, const QStringList& captions)
{
    shown << title + QStringLiteral(": ") + text;
    boxesShown << shown.back();
    if (!answers.empty()) {
        // The queued answer is not compared with the buttons offered, so whoever queues it must
        // pick one the caller expects.
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    if (testMode) {
        ++unanswered;
        return escapeAnswer;
    }
    QMessageBox box(toIcon(icon), title, text, QMessageBox::NoButton, parent);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const Answer a = buttons[i];
        QPushButton* b = box.addButton(toButton(a));
        // Captions pair with buttons by position; with three buttons and two captions the third
        // keeps its standard text.
        if (i < captions.size())
            b->setText(captions[i]);
        if (a == buttons.front())
            box.setDefaultButton(b);
        if (a == escapeAnswer)
            box.setEscapeButton(b);
    }
    const int r = box.exec();
    // The box reports a standard button, which is turned back into the Answer it was made from; a
    // result matching none of them counts as the escape answer.
    for (Answer a : buttons)
        if (r == toButton(a))
            return a;
    return escapeAnswer;
}

namespace {
void tell(QWidget* parent, Icon icon, const QString& title, const QString& text)
{
    // A box with only OK needs no answer: in test mode it is only recorded.
    if (testMode && answers.empty()) {
        shown << title + QStringLiteral(": ") + text;
        boxesShown << shown.back();
        return;
    }
    // While answers are queued, even an OK box takes the front one. To answer Yes to a question
    // that follows such a box, queue Ok first and then Yes.
    ask(parent, icon, title, text, {Answer::Ok}, Answer::Ok);
}
} // namespace

void showError(QWidget* parent, const QString& text) { tell(parent, Icon::Error, titleOf(Icon::Error), text); }

void showWarning(QWidget* parent, const QString& text) { tell(parent, Icon::Warning, titleOf(Icon::Warning), text); }

void showFileError(QWidget* parent, const FileError& e) { showError(parent, e.message()); }

namespace {
QString fileName(QWidget* parent, const QString& title, const QString& filter, bool save)
{
    shown << title;
    if (!fileNames.empty()) {
        const QString n = fileNames.front();
        fileNames.pop_front();
        return n;
    }
    if (testMode) {
        ++unanswered;
        // An empty name is also what the real choosers return when cancelled, so the caller sees
        // an ordinary cancel.
        return {};
    }
    // No initial folder, no default suffix; saving does not ask before replacing.
    if (save)
        return QFileDialog::getSaveFileName(parent, title, QString(), filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}
} // namespace

QString openFileName(QWidget* parent, const QString& title, const QString& filter)
{
    return fileName(parent, title, filter, false);
}

QString saveFileName(QWidget* parent, const QString& title, const QString& filter)
{
    return fileName(parent, title, filter, true);
}

bool exec(QDialog* dialog)
{
    shown << dialog->windowTitle();
    if (!dialogAnswers.empty()) {
        // The answer leaves the queue before it runs, so if it makes the dialog open another one,
        // that one gets the next entry.
        const auto answer = std::move(dialogAnswers.front());
        dialogAnswers.pop_front();
        // The dialog is not shown here; the function may fill in its controls, and its return
        // value stands for accepted or not.
        return answer(*dialog);
    }
    if (testMode) {
        ++unanswered;
        return false;
    }
    return dialog->exec() == QDialog::Accepted;
}

std::optional<QString> askPassword(QWidget* parent, const QString& title, const QString& text)
{
    QDialog d(parent);
    d.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&d);
    auto* said = new QLabel(text, &d);
    said->setWordWrap(true);
    said->setMinimumWidth(320);
    layout->addWidget(said);
    auto* edit = new QLineEdit(&d);
    // Gives a queued dialog answer a name by which to find the field and fill it.
    edit->setObjectName(QStringLiteral("password"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отказ"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    const bool given = exec(&d);
    // Stays without a value on cancel, which keeps that apart from OK pressed on an empty field,
    // where it holds an empty string.
    std::optional<QString> password;
    if (given)
        password = edit->text();
    // The edit's own copy goes before the dialog does.
    edit->clear();
    return password;
}

QAction* popup(QMenu* menu, const QPoint& screenPos)
{
    // Recorded before any choice is made, so lastMenuPos also tells where a menu that got no
    // answer would have opened.
    menuPos = screenPos;
    if (!menuChoices.empty()) {
        // The index counts all the menu's actions from 0, separators included. One out of range,
        // such as -1, acts as closing the menu without a choice.
        const int i = menuChoices.front();
        menuChoices.pop_front();
        const QList<QAction*> actions = menu->actions();
        if (i < 0 || i >= actions.size())
            return nullptr;
        // Triggering runs whatever is connected to the action, as a click in the real menu does,
        // and the action is returned as well.
        actions[i]->trigger();
        return actions[i];
    }
    if (testMode) {
        ++unanswered;
        return nullptr;
    }
    return menu->exec(screenPos);
}

void queueMenuChoice(int actionIndex) { menuChoices.push_back(actionIndex); }
QPoint lastMenuPos() { return menuPos; }

void setTestMode(bool on) { testMode = on; }
void queueAnswer(Answer a) { answers.push_back(a); }
void queueFileName(const QString& name) { fileNames.push_back(name); }
void queueDialog(std::function<bool(QDialog&)> answer) { dialogAnswers.push_back(std::move(answer)); }
// Hands over what was recorded since the last call and empties this list alone; boxesShown keeps
// its own entries until it is taken.
QStringList takeShown()
{
    QStringList s = shown;
    shown.clear();
    return s;
}
QStringList takeBoxesShown()
{
    QStringList s = boxesShown;
    boxesShown.clear();
    return s;
}
int unansweredCount() { return unanswered; }
// Entries left in a queue would answer the next dialogs to come up, so queues and records go
// together; testMode stays as it was set.
void reset()
{
    answers.clear();
    fileNames.clear();
    menuChoices.clear();
    dialogAnswers.clear();
    menuPos = QPoint(-1, -1);
    shown.clear();
    boxesShown.clear();
    unanswered = 0;
}

} // namespace Dialogs
