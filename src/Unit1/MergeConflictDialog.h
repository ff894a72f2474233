// Records changed both here and in the file by another program: each shown
// field by field as the details panel names them, ours on the left and the
// file's on the right, every field that differs marked; one choice for each
// (mine, theirs or keep both). The user may also save the register
// under another name instead, or cancel.
#pragma once

#include "register/document/Merge.h"
#include "session/RegisterSession.h" // ConflictAnswer

#include <QDialog>

#include <vector>

class QButtonGroup;

class MergeConflictDialog : public QDialog {
    Q_OBJECT
public:
    MergeConflictDialog(const std::vector<MergeConflict>& conflicts, QWidget* parent = nullptr);

    // The choice now selected for each conflict.
    std::vector<MergeChoice> choices() const;
    ConflictAnswer answer() const { return answer_; }

    // Shows the dialog and waits for the answer, or takes a queued one.
    static ConflictAnswer ask(QWidget* parent, const std::vector<MergeConflict>& conflicts);
    // For tests: the next answer ask() gives without opening the dialog
    // (queued with the other dialogs' answers).
    static void queueAnswer(const ConflictAnswer& a);

    static QString title();

private:
    std::vector<QButtonGroup*> groups_;
    ConflictAnswer answer_;
};
