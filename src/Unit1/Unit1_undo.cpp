// Undo and redo: every change of the register in memory is one step of the
// session's undo stack; the form names the steps in its menu and follows
// them in the list and the details panel.
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "platform/SortGrid.h"
#include "register/store/RecordEdit.h"
#include "register/frame/RegisterCheck.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>

#include <algorithm>

namespace {
// Whether a key goes to a field that has its own undo (a typed text).
bool focusEditsText()
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return false;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->isEditable();
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w);
}
} // namespace

void TForm1::buildUndo()
{
    Undo = Session.undoStack();
    PMenu1->addSeparator();
    undoAction = PMenu1->addAction(QStringLiteral("Отмени"));
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z)); // shown in the menu; the keys are taken in UndoKeyDown
    redoAction = PMenu1->addAction(QStringLiteral("Повтори"));
    redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(undoAction, &QAction::triggered, this, [this] { guarded([this] { UndoClick(); }); });
    connect(redoAction, &QAction::triggered, this, [this] { guarded([this] { RedoClick(); }); });

    auto captions = [this] {
        undoAction->setEnabled(Undo->canUndo());
        undoAction->setText(Undo->canUndo() ? QStringLiteral("Отмени: ") + Undo->undoText()
                                            : QStringLiteral("Отмени"));
        redoAction->setEnabled(Undo->canRedo());
        redoAction->setText(Undo->canRedo() ? QStringLiteral("Повтори: ") + Undo->redoText()
                                            : QStringLiteral("Повтори"));
    };
    // Bound to the menu item, not the form: the stack empties itself as the
    // session is torn down.
    connect(Undo, &QUndoStack::indexChanged, undoAction, captions);
    captions();
    connect(&Session, &RegisterSession::recordsChanged, this, &TForm1::recordsChanged);
}

int TForm1::Dirty() const { return Session.dirty() ? 1 : 0; }

void TForm1::SetDirty(int flag) { Session.setDirty(flag != 0); }

void TForm1::ChangeRecords(RecordEdit edit, QString name) { Session.applyEdit(std::move(edit), std::move(name)); }

void TForm1::UndoClick()
{
    if (Undo->canUndo())
        Undo->undo();
}

void TForm1::RedoClick()
{
    if (Undo->canRedo())
        Undo->redo();
}

void TForm1::ForgetChanges() { Session.forgetChanges(); }

bool TForm1::UndoKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // In a text field the keys undo the typing there.
    if (focusEditsText())
        return false;
    if (key == Qt::Key_Z && shift == Qt::ControlModifier) {
        guarded([this] { UndoClick(); });
        return true;
    }
    if ((key == Qt::Key_Y && shift == Qt::ControlModifier) ||
        (key == Qt::Key_Z && shift == (Qt::ControlModifier | Qt::ShiftModifier))) {
        guarded([this] { RedoClick(); });
        return true;
    }
    return false;
}

void TForm1::recordsChanged(const RecordEdit& edit, bool forward, bool first)
{
    // The check's findings, while the list shows them, follow the change.
    if (listShowsCheck_ && checkFindings_)
        checkFindings_->follow(edit, forward, Records, PairsIndex());

    // An open details panel keeps working on the same record: records added
    // or deleted in front of it move it, and one deleted under it can no
    // longer be stored. A record changed under it is caught when storing.
    const auto& lines = edit.lines();
    for (size_t k = 0; k < lines.size(); ++k) {
        const RecordEdit::Line& l = lines[forward ? k : lines.size() - 1 - k];
        const bool adds = forward ? !l.before : !l.after;
        const bool deletes = forward ? !l.after : !l.before;
        const int at = static_cast<int>(l.index);
        if (adds && at <= RecIndex)
            ++RecIndex;
        else if (deletes && at < RecIndex)
            --RecIndex;
        else if (deletes && at == RecIndex && !detailsAdding_)
            openedGone_ = true;
    }

    if (first) {
        // The change as the operator made it refills the list as always.
        RefreshList();
        return;
    }

    // An undone, redone or merged change is shown in the list as it stands:
    // the same search and sort, with the record it touched as the current row.
    RefreshList(true);
    if (Records.empty())
        return;
    const size_t touched = std::min<size_t>(forward ? lines.back().index : lines.front().index, Records.size() - 1);
    for (int r = 1; r < SortGrid1->RowCount(); ++r) {
        if (SortGrid1->RecordOf(r) == touched) {
            SortGrid1->SetRow(r);
            break;
        }
    }
}
