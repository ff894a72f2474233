// The conflict dialog and the bar that tells of outside changes, driven as the
// user drives them, with the merge and the file watcher they sit on.
#include "Unit1/MergeConflictDialog.h"
#include "Unit1/RegisterChangedBar.h"
#include "platform/Dialogs.h"
#include "register/record/Cp1251.h"
#include "register/files/FileWatcher.h"
#include "register/files/Files.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// Drives the conflict dialog and the change bar with real mouse clicks and checks them against a
// LineMerge of three versions of a text, or against a FileWatcher on a real file. A dialog test
// builds base, ours and theirs, hands merge.conflicts() to the dialog, reads its tables back
// through shownConflicts() and may feed the answer to merge.lines(). Cyrillic literals pass
// through cp() first, because the merge is given CP1251 bytes. The fixture puts the shared Dialogs
// state into test mode and fails a test that leaves a dialog unanswered.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Compares the whole caption, so the texts in the tests must follow the dialog's wording letter
// for letter. Gives null when no button matches.
QPushButton* buttonNamed(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the dialog shows of each conflict, field by field: the field's name,
// then its value on each side, "*" after the name when the field is marked
// as differing (bold).
std::vector<QStringList> shownConflicts(const MergeConflictDialog& dialog)
{
    std::vector<QStringList> out;
    // findChildren() follows the order in which children were added, so the result is in conflict
    // order only while the dialog creates its tables in that order.
    for (const QTableWidget* t : dialog.findChildren<QTableWidget*>()) {
        QStringList rows;
        for (int r = 0; r < t->rowCount(); ++r) {
            const QTableWidgetItem* caption = t->verticalHeaderItem(r);
            QString row = caption->text() + (caption->font().bold() ? QStringLiteral(" *") : QString());
            for (int c = 0; c < t->columnCount(); ++c) {
                // item() is null for a cell that was never set, so the dialog has to put an item
                // even into an empty cell, such as the notes of a record without any.
                row += QStringLiteral(" | ") + t->item(r, c)->text();
                // A row is marked as a whole: a bold caption with a plain value, or the reverse,
                // fails here, which is why the returned text needs only one "*".
                EXPECT_EQ(t->item(r, c)->font().bold(), caption->font().bold()) << row.toStdString();
            }
            rows << row;
        }
        out.push_back(rows);
    }
    return out;
}

class MergePieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs::reset();
        Dialogs::setTestMode(true);
    }
    void TearDown() override
    {
        // Must come before reset(), which sets the count back to zero.
        EXPECT_EQ(Dialogs::unansweredCount(), 0);
        Dialogs::reset();
    }
};
} // namespace

TEST_F(MergePieces, ConflictDialogShowsTheFieldsAndTakesAChoicePerConflict)
{
    // Ours changes the number in both records. Theirs changes only the route of the first and
    // deletes the second. The merge works on whole lines, so the first record conflicts although
    // the two sides touched different fields.
    const std::string base = cp("Абонат^2-31-40^r12~5|c3~7|^Отдел|Склад^^^\r\n"
                                "ISDN^9-00^r1~1|^^^^\r\n");
    const std::string ours = cp("Абонат^2-31-41^r12~5|c3~7|^Отдел|Склад^^^\r\n"
                                "ISDN^9-01^r1~1|^^^^\r\n");
    const std::string theirs = cp("Абонат^2-31-40^r12~6|^Отдел|Склад^^^\r\n");
    const LineMerge merge(LinesOf(base), LinesOf(ours), LinesOf(theirs));
    ASSERT_EQ(merge.conflicts().size(), 2u);

    MergeConflictDialog dialog(merge.conflicts());
    dialog.show();
    const std::vector<QStringList> shown = shownConflicts(dialog);
    ASSERT_EQ(shown.size(), 2u);
    // Each hop of a route gets a line of its own and its pair is padded to two digits:
    // "r12~5|c3~7|" becomes "рег. 12-05" and "каб. 3-07". The number and the route differ, so just
    // those two rows carry the mark.
    EXPECT_EQ(shown[0], (QStringList{QStringLiteral("Вид на връзката | Абонат | Абонат"),
                                     QStringLiteral("Връзка * | 2-31-41 | 2-31-40"),
                                     QStringLiteral("Път на връзката по калвенора * | рег. 12-05\nкаб. 3-07 | рег. 12-06"),
                                     QStringLiteral("Служба | Отдел | Отдел"), QStringLiteral("Поделение | Склад | Склад"),
                                     QStringLiteral("Бележки |  | ")}));
    // Deleted in the file: every field of ours is one the file no longer has.
    EXPECT_EQ(shown[1], (QStringList{QStringLiteral("Вид на връзката * | ISDN | (изтрит)"),
                                     QStringLiteral("Връзка * | 9-01 | "),
                                     QStringLiteral("Път на връзката по калвенора * | рег. 1-01 | "),
                                     QStringLiteral("Служба * |  | "), QStringLiteral("Поделение * |  | "),
                                     QStringLiteral("Бележки * |  | ")}));

    // Keep both is chosen until the user says otherwise.
    EXPECT_EQ(dialog.choices(), (std::vector<MergeChoice>{MergeChoice::KeepBoth, MergeChoice::KeepBoth}));
    // Every conflict has a button with this caption. The null check keeps the first one found, so
    // only the first conflict is switched and the second stays at KeepBoth.
    QRadioButton* theirsButton = nullptr;
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
        if (b->text() == QStringLiteral("От файла") && !theirsButton)
            theirsButton = b;
    ASSERT_NE(theirsButton, nullptr);
    QTest::mouseClick(theirsButton, Qt::LeftButton);
    QTest::mouseClick(buttonNamed(&dialog, QStringLiteral("Обедини и запази")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.answer().kind, ConflictAnswer::Merge);
    ASSERT_EQ(dialog.answer().choices, (std::vector<MergeChoice>{MergeChoice::Theirs, MergeChoice::KeepBoth}));
    // Theirs yields the file's first line. KeepBoth for the deleted record has only our line to
    // keep, so the result is two lines, not three.
    EXPECT_EQ(merge.lines(dialog.answer().choices),
              (LineViews{LinesOf(theirs)[0], LinesOf(ours)[1]}));
}

TEST_F(MergePieces, ConflictDialogShowsNotesThatDiffer)
{
    // The same record with other notes on each side, one of them two lines long.
    const std::string base = cp("Абонат^2-31-40^r12~5|^Отдел|Склад^стара^^\r\n");
    const std::string ours = cp("Абонат^2-31-40^r12~5|^Отдел|Склад^нова тук^^\r\n");
    // The bytes 0C 09 inside the notes keep the record on one line of the file. The dialog shows
    // the pair as a single line break.
    const std::string theirs = cp("Абонат^2-31-40^r12~5|^Отдел|Склад^от файла\x0c\x09втори ред^^\r\n");
    const LineMerge merge(LinesOf(base), LinesOf(ours), LinesOf(theirs));
    ASSERT_EQ(merge.conflicts().size(), 1u);

    MergeConflictDialog dialog(merge.conflicts());
    dialog.show();
    const std::vector<QStringList> shown = shownConflicts(dialog);
    ASSERT_EQ(shown.size(), 1u);
    // The whole line is in conflict, yet only the notes row is marked, since the other fields are
    // equal on both sides.
    EXPECT_EQ(shown[0], (QStringList{QStringLiteral("Вид на връзката | Абонат | Абонат"),
                                     QStringLiteral("Връзка | 2-31-40 | 2-31-40"),
                                     QStringLiteral("Път на връзката по калвенора | рег. 12-05 | рег. 12-05"),
                                     QStringLiteral("Служба | Отдел | Отдел"), QStringLiteral("Поделение | Склад | Склад"),
                                     QStringLiteral("Бележки * | нова тук | от файла\nвтори ред")}));
}

TEST_F(MergePieces, ConflictDialogSaveAsAndCancel)
{
    // Changed here, deleted by the other program.
    const std::string base = "a^1^^^^^\r\nb^2^^^^^\r\n", ours = "a^1^^^^^\r\nb^3^^^^^\r\n", theirs = "a^1^^^^^\r\n";
    const LineMerge merge(LinesOf(base), LinesOf(ours), LinesOf(theirs));
    ASSERT_EQ(merge.conflicts().size(), 1u);
    {
        MergeConflictDialog dialog(merge.conflicts());
        dialog.show();
        QTest::mouseClick(buttonNamed(&dialog, QStringLiteral("Запази като...")), Qt::LeftButton);
        EXPECT_EQ(dialog.answer().kind, ConflictAnswer::SaveAs);
    }
    {
        // A fresh dialog, so the answer of the one before cannot carry over.
        MergeConflictDialog dialog(merge.conflicts());
        dialog.show();
        QTest::mouseClick(buttonNamed(&dialog, QStringLiteral("Отказ")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.answer().kind, ConflictAnswer::Cancel);
    }
}

TEST_F(MergePieces, ConflictDialogAnsweredThroughTheSeam)
{
    const std::string base = "a\r\n", ours = "b\r\n", theirs = "c\r\n";
    const LineMerge merge(LinesOf(base), LinesOf(ours), LinesOf(theirs));
    // Has to be queued before ask(), which takes the answer in place of a user. One queued answer
    // serves one call, so the second ask() below finds none.
    MergeConflictDialog::queueAnswer({ConflictAnswer::Merge, {MergeChoice::Mine}});
    const ConflictAnswer a = MergeConflictDialog::ask(nullptr, merge.conflicts());
    EXPECT_EQ(a.kind, ConflictAnswer::Merge);
    EXPECT_EQ(merge.lines(a.choices), LineViews{"b"});
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QStringLiteral("Промени от друга програма")});

    // Unanswered in test mode: cancelled, and counted so a test notices.
    EXPECT_EQ(MergeConflictDialog::ask(nullptr, merge.conflicts()).kind, ConflictAnswer::Cancel);
    EXPECT_EQ(Dialogs::unansweredCount(), 1);
    // Clears the count provoked on purpose, or TearDown() would fail the test.
    Dialogs::reset();
}

TEST_F(MergePieces, BarAppearsAfterAnOutsideWriteNotAfterOurOwnSave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Kalvenor.dat"));
    WriteBytesFile(file, "a\r\n");
    QWidget window;
    window.resize(780, 566);
    // Owned by window through the parent, so it is not deleted here.
    auto* list = new QWidget(&window);
    list->setGeometry(10, 36, 760, 500);
    RegisterChangedBar bar(list);
    FileWatcher watcher;
    // The file must already exist with its first contents: their fingerprint is what the watcher
    // starts from as known.
    watcher.watch(file, ReadFingerprint(file));
    QObject::connect(&watcher, &FileWatcher::changedOutside, &bar, &RegisterChangedBar::showBar);
    window.show();
    // Runs the event loop for about a second (20 times 50 ms) so that the watcher can notice and
    // signal. The time is fixed because the first use expects nothing to happen, and there is no
    // event to wait for.
    auto settle = [] {
        for (int k = 0; k < 20; ++k)
            QTest::qWait(50);
    };

    const std::string ours = "a\r\nb\r\n";
    WriteBytesFile(file, ours);
    // Called before the event loop runs again, so the watcher learns of our own write before it
    // can handle a notice about it. After settle() it would be too late, and the bar could appear
    // for our own save.
    watcher.setKnown(file, FingerprintOf(file, ours));
    settle();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(list->geometry(), QRect(10, 36, 760, 500));

    // No setKnown() follows, and that alone makes this write count as one from outside.
    WriteBytesFile(file, "x\r\n");
    settle();
    ASSERT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.text()->text(), QStringLiteral("Регистърът е променен от друга програма"));
    // Above the list, which gives up that much of its top.
    EXPECT_EQ(bar.geometry().bottom() + 1, list->y());
    // 36 + 500 - 1 = 535, the same bottom row as before: the list gets shorter from the top and is
    // not pushed down.
    EXPECT_EQ(list->geometry().bottom(), 535);
    EXPECT_EQ(bar.width(), list->width());

    int clicked = 0;
    QObject::connect(&bar, &RegisterChangedBar::mergeNowClicked, [&] { ++clicked; });
    QTest::mouseClick(bar.mergeButton(), Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    bar.hideBar();
    // Hiding gives back exactly the height that was taken, so showing and hiding again cannot
    // shrink the list bit by bit.
    EXPECT_EQ(list->geometry(), QRect(10, 36, 760, 500));
}
