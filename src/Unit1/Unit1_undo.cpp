// Undo and redo: every change of the register in memory is one step of the
// form's undo stack, holding only the lines (or the pick lists) it changed.
#include "Unit1/Unit1.h"

#include "platform/Controls.h"
#include "platform/SortGrid.h"
#include "register/Cp1251.h"
#include "register/Record.h"
#include "register/RecordEdit.h"
#include "register/RegisterCheck.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>

#include <algorithm>
#include <string>

namespace {
// The link of a record line as a step names it; long links are shortened.
QString linkForName(std::string_view line)
{
    QString link = FromCp1251(FieldView(line, 2, '^')).simplified();
    if (link.size() > 40)
        link = link.left(39) + QChar(0x2026);
    return link;
}

QString nameOf(const RecordEdit& edit)
{
    if (edit.lines().size() != 1)
        return QStringLiteral("промяна на %1 записа").arg(edit.lines().size());
    const RecordEdit::Line& l = edit.lines().front();
    const QString link = linkForName(l.after ? *l.after : *l.before);
    const QString verb = !l.before  ? QStringLiteral("добавяне")
                         : !l.after ? QStringLiteral("изтриване")
                                    : QStringLiteral("промяна");
    return link.isEmpty() ? verb + QStringLiteral(" на запис") : verb + QStringLiteral(" на ") + link;
}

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

// A change of record lines.
class RecordsStep : public QUndoCommand {
public:
    RecordsStep(TForm1* form, RecordEdit edit, const QString& name)
        : QUndoCommand(name), form_(form), edit_(std::move(edit))
    {
    }
    void redo() override
    {
        form_->recordsChanged(edit_, true, !done_);
        done_ = true;
    }
    void undo() override { form_->recordsChanged(edit_, false, false); }

private:
    TForm1* form_;
    RecordEdit edit_;
    bool done_ = false;
};

// Both pick lists set at once.
class PickListsStep : public QUndoCommand {
public:
    PickListsStep(TForm1* form, QStringList oldTypes, QStringList oldNames, QStringList types, QStringList names)
        : QUndoCommand(QStringLiteral("промяна на списъците за избор")), form_(form), oldTypes_(std::move(oldTypes)),
          oldNames_(std::move(oldNames)), types_(std::move(types)), names_(std::move(names))
    {
    }
    void redo() override { form_->setPickLists(types_, names_); }
    void undo() override { form_->setPickLists(oldTypes_, oldNames_); }

private:
    TForm1* form_;
    QStringList oldTypes_, oldNames_, types_, names_;
};

void TForm1::buildUndo()
{
    Undo = new QUndoStack(this);
    PMenu1->addSeparator();
    Nundo = PMenu1->addAction(QStringLiteral("Отмени"));
    Nundo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z)); // shown in the menu; the keys are taken in UndoKeyDown
    Nredo = PMenu1->addAction(QStringLiteral("Върни"));
    Nredo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(Nundo, &QAction::triggered, this, [this] { guarded([this] { UndoClick(); }); });
    connect(Nredo, &QAction::triggered, this, [this] { guarded([this] { RedoClick(); }); });

    auto captions = [this] {
        Nundo->setEnabled(Undo->canUndo());
        Nundo->setText(Undo->canUndo() ? QStringLiteral("Отмени: ") + Undo->undoText() : QStringLiteral("Отмени"));
        Nredo->setEnabled(Undo->canRedo());
        Nredo->setText(Undo->canRedo() ? QStringLiteral("Върни: ") + Undo->redoText() : QStringLiteral("Върни"));
    };
    // Bound to the menu item, not the form: the stack empties itself as the
    // form is torn down, after the menu is gone.
    connect(Undo, &QUndoStack::indexChanged, Nundo, captions);
    captions();
}

int TForm1::Dirty() const { return Undo->isClean() ? 0 : 1; }

void TForm1::SetDirty(int flag)
{
    // Clearing marks memory as equal to the files here (a save); setting it
    // says memory differs from the files in a way no step leads back from.
    if (flag == 0)
        Undo->setClean();
    else
        Undo->resetClean();
}

void TForm1::ChangeRecords(RecordEdit edit, QString name)
{
    if (edit.empty())
        return;
    if (name.isEmpty())
        name = nameOf(edit);
    Undo->push(new RecordsStep(this, std::move(edit), name));
}

void TForm1::ChangePickLists(const QStringList& types, const QStringList& names, const std::function<void()>& write)
{
    const bool saved = Undo->isClean();
    Undo->push(new PickListsStep(this, CBtype->Items(), CBcol2->Items(), types, names));
    write();
    // The pick-list files now hold what memory holds. Memory equals all the
    // files if the register did before; otherwise the state once saved no
    // longer matches the pick-list files, and nothing in the stack does.
    if (saved)
        Undo->setClean();
    else
        Undo->resetClean();
}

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

void TForm1::ForgetChanges() { Undo->clear(); }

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

void TForm1::setPickLists(const QStringList& types, const QStringList& names)
{
    // Replacing the items also empties what the two choosers show.
    CBtype->ClearItems();
    CBcol2->ClearItems();
    CBtype->SetItems(types);
    CBcol2->SetItems(names);
}

void TForm1::followInPairIndex(const RecordEdit& edit, bool forward)
{
    Pairs.follow(edit, forward);
    // The check's findings, while the list shows them, follow the change too.
    if (listShowsCheck_ && checkFindings_)
        checkFindings_->follow(edit, forward, Records, Pairs);
}

void TForm1::recordsChanged(const RecordEdit& edit, bool forward, bool first)
{
    if (forward)
        edit.apply(Records);
    else
        edit.revert(Records);
    followInPairIndex(edit, forward);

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

    // An undone or redone change is shown in the list as it stands: the same
    // search and sort, with the record it touched as the current row.
    const int sortCol = SortGrid1->SortColumn();
    const SortDirection dir = SortGrid1->Direction();
    RefreshList();
    if (sortCol != 0)
        SortGrid1->SortByColumn(sortCol, dir);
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
