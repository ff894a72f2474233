// Every message box and file dialog of the program goes through here, so a
// test can answer them: queued answers are taken in order, and with test mode
// on an unanswered dialog is recorded and answered "No"/cancelled instead of
// blocking.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QWidget;
class FileError;

namespace Dialogs {

enum class Answer { Yes, No, Cancel, Ok };
enum class Icon { Warning, Question, Error, Information };

// The title of the program's message boxes of each kind, in the window's
// language, one table for all of them. Only the delete question keeps the
// platform's own "Confirm" (DeleteQuestionTitle).
QString titleOf(Icon icon);
inline constexpr const char* DeleteQuestionTitle = "Confirm";

// Asks with the given buttons (any of Yes, No, Cancel, Ok); the first is
// the default (Enter), so a question whose "yes" drops or overwrites data
// lists No first; the order on screen is the platform's. Escape gives
// escapeAnswer. captions, when given, replace the
// buttons' own texts, one for each button in the same order.
Answer ask(QWidget* parent, Icon icon, const QString& title, const QString& text, const QList<Answer>& buttons,
           Answer escapeAnswer, const QStringList& captions = {});

// A standard error box with one OK button.
void showError(QWidget* parent, const QString& text);
void showFileError(QWidget* parent, const FileError& e);
// A standard warning box with one OK button: something the user must know
// that did not stop the work.
void showWarning(QWidget* parent, const QString& text);

// File dialogs; an empty result means cancelled.
QString openFileName(QWidget* parent, const QString& title, const QString& filter = {});
QString saveFileName(QWidget* parent, const QString& title, const QString& filter = {});

// Runs a dialog of the program's own modally; true when it was accepted.
bool exec(QDialog* dialog);

// Asks for a password in a dialog of its own (run by exec(), so a test
// answers it: its line edit is named "password"). The text typed is not
// shown, recorded or kept here; nothing: cancelled.
std::optional<QString> askPassword(QWidget* parent, const QString& title, const QString& text);

// Opens a popup menu at a screen point and returns the action chosen (already
// triggered), or null.
QAction* popup(QMenu* menu, const QPoint& screenPos);

// --- for tests ---
void queueMenuChoice(int actionIndex); // -1: the menu is closed without a choice
QPoint lastMenuPos();
void setTestMode(bool on);
void queueAnswer(Answer a);
void queueFileName(const QString& name); // an empty name cancels
// The next dialog run by exec() is handed to answer() instead of being shown:
// it may set the dialog's controls, and returns whether the dialog is accepted.
void queueDialog(std::function<bool(QDialog&)> answer);
// Texts of every box shown (or answered) since the last call, "title: text".
QStringList takeShown();
// The message boxes alone, "title: text", since the last call or reset(); not
// emptied by takeShown(), so a fixture can look over every box of a test.
QStringList takeBoxesShown();
// Dialogs asked for while nothing was queued (test mode only).
int unansweredCount();
void reset();

} // namespace Dialogs
