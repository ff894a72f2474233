// Two copies of the program on one register in one folder, as two
// technicians keep it: what each saves reaches the file, a record both
// changed is settled in the conflict dialog, the bar tells of another
// program's writes, and the lock says who else has the register open.
#include "Fixture.h"

#include "Unit1/MergeConflictDialog.h"
#include "Unit1/RegisterChangedBar.h"
#include "register/files/Files.h"
#include "register/store/RecordEdit.h"
#include "register/files/FileRegisterStore.h"
#include "register/files/RegisterLock.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUndoStack>

#include <cerrno>
#include <functional>
#include <memory>

namespace {
const std::string Three = "T^L1^r1~1|^O|U^^^\r\n"
                          "T^L2^r1~2|^O|U^^^\r\n"
                          "T^L3^r1~3|^O|U^^^\r\n";

std::string line(const char* link) { return std::string("T^") + link + "^r1~9|^O|U^^^"; }

void replaceLine(TForm1& f, size_t i, const std::string& now)
{
    RecordEdit e;
    e.replace(i, std::string(f.Records[i]), now);
    f.ChangeRecords(std::move(e));
}

class SharedRegister : public FormTest {
protected:
    std::unique_ptr<TForm1> other;

    // The second copy, in the same folder: it is told who has the register open.
    TForm1& startOther()
    {
        Dialogs::queueAnswer(Dialogs::Answer::Ok);
        other = std::make_unique<TForm1>();
        other->show();
        return *other;
    }

    void TearDown() override
    {
        other.reset();
        FormTest::TearDown();
    }

    bool barShownWithin(int ms) const
    {
        return QTest::qWaitFor([&] { return form->ChangedBar->isVisible(); }, ms);
    }
};
} // namespace

TEST_F(SharedRegister, EditsOfDifferentRecordsInTwoCopiesBothReachTheFile)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    EXPECT_TRUE(Dialogs::takeShown().isEmpty()) << "the first copy has nobody to tell of";
    TForm1& b = startOther();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("е отворена и от"))) << shown[0].toStdString();

    replaceLine(a, 0, line("A1"));
    a.Bsave->click();
    replaceLine(b, 2, line("B3"));
    b.Bsave->click();

    EXPECT_EQ(get("Kalvenor.dat"), line("A1") + "\r\n" + "T^L2^r1~2|^O|U^^^\r\n" + line("B3") + "\r\n");
    EXPECT_EQ(b.Dirty(), 0);
    // The merge is one step of the second copy's undo, and its list shows the first copy's record.
    EXPECT_EQ(b.Undo->undoText(), QStringLiteral("обединяване с промените от файла"));
    QStringList links;
    for (int r = 1; r < b.SortGrid1->RowCount(); ++r)
        links << b.SortGrid1->CellText(2, r);
    EXPECT_EQ(links, (QStringList{"A1", "L2", "B3"}));

    // The case: another program appends records, a record is deleted here and saved.
    std::string appended = get("Kalvenor.dat");
    for (int i = 0; i < 10; ++i)
        appended += line(("X" + std::to_string(i)).c_str()) + "\r\n";
    put("Kalvenor.dat", appended);
    RecordEdit del;
    del.erase(1, std::string(b.Records[1]));
    b.ChangeRecords(std::move(del));
    b.Bsave->click();
    EXPECT_EQ(b.Records.size(), 12u);
    std::string expected = line("A1") + "\r\n" + line("B3") + "\r\n";
    for (int i = 0; i < 10; ++i)
        expected += line(("X" + std::to_string(i)).c_str()) + "\r\n";
    EXPECT_EQ(get("Kalvenor.dat"), expected);
}

TEST_F(SharedRegister, ARecordChangedInBothCopiesIsSettledInTheDialog)
{
    struct Case {
        ConflictAnswer::Kind kind;
        MergeChoice choice;
        std::string file; // the register file afterwards
        int dirty;        // the second copy's unsaved flag afterwards
    };
    const std::string rest = "T^L1^r1~1|^O|U^^^\r\n", tail = "T^L3^r1~3|^O|U^^^\r\n";
    const std::vector<Case> cases = {
        {ConflictAnswer::Merge, MergeChoice::Mine, rest + line("B2") + "\r\n" + tail, 0},
        {ConflictAnswer::Merge, MergeChoice::Theirs, rest + line("A2") + "\r\n" + tail, 0},
        {ConflictAnswer::Merge, MergeChoice::KeepBoth, rest + line("B2") + "\r\n" + line("A2") + "\r\n" + tail, 0},
        {ConflictAnswer::Cancel, MergeChoice::Mine, rest + line("A2") + "\r\n" + tail, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.choice) * 10 + c.kind);
        other.reset();
        form.reset();
        put("Kalvenor.dat", Three);
        TForm1& a = start();
        TForm1& b = startOther();
        Dialogs::takeShown();
        replaceLine(a, 1, line("A2"));
        a.Bsave->click();
        replaceLine(b, 1, line("B2"));
        MergeConflictDialog::queueAnswer({c.kind, {c.choice}});
        b.Bsave->click();
        const QStringList shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], MergeConflictDialog::title());
        EXPECT_EQ(get("Kalvenor.dat"), c.file);
        EXPECT_EQ(b.Dirty(), c.dirty);
    }
}

TEST_F(SharedRegister, TheBarTellsOfAnotherProgramsWriteNotOfOurOwnSave)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    replaceLine(a, 0, line("A1"));
    a.Bsave->click();
    EXPECT_FALSE(barShownWithin(1500)) << "our own save is not another program's";

    put("Kalvenor.dat", get("Kalvenor.dat") + line("X") + "\r\n");
    ASSERT_TRUE(barShownWithin(5000));
    EXPECT_EQ(a.ChangedBar->text()->text(), QStringLiteral("Регистърът е променен от друга програма"));

    // Merging now puts the record into memory; nothing is written, and an
    // unsaved change stays unsaved.
    replaceLine(a, 2, line("A3"));
    const std::string onDisk = get("Kalvenor.dat");
    a.ChangedBar->mergeButton()->click();
    EXPECT_FALSE(a.ChangedBar->isVisible());
    ASSERT_EQ(a.Records.size(), 4u);
    EXPECT_EQ(a.Records[2], line("A3"));
    EXPECT_EQ(a.Records[3], line("X"));
    EXPECT_EQ(get("Kalvenor.dat"), onDisk);
    EXPECT_EQ(a.Dirty(), 1);
    // Undo takes the merge back as one step.
    a.Undo->undo();
    EXPECT_EQ(a.Records.size(), 3u);
    a.Undo->redo();
    a.Bsave->click();
    EXPECT_EQ(get("Kalvenor.dat"), line("A1") + "\r\nT^L2^r1~2|^O|U^^^\r\n" + line("A3") + "\r\n" + line("X") + "\r\n");
}

TEST_F(SharedRegister, AnOpenDetailsPanelStoresIntoItsOwnRecordAfterAMerge)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    TForm1& b = startOther();
    Dialogs::takeShown();

    // The other copy adds a record in front of the one open here.
    a.OpenRecord(1);
    RecordEdit ins;
    ins.insert(0, line("B0"));
    b.ChangeRecords(std::move(ins));
    b.Bsave->click();
    a.MergeNowClick();
    a.LEoffice->setText(QStringLiteral("Нов"));
    a.Bok->click();
    ASSERT_EQ(a.Records.size(), 4u);
    EXPECT_EQ(a.Records[1], "T^L1^r1~1|^O|U^^^");
    EXPECT_NE(a.Records[2].find(cp("Нов")), std::string_view::npos) << a.Records[2];

    // The other copy changes the record open here: storing is refused.
    a.Bsave->click();
    a.OpenRecord(3);
    b.MergeNowClick();
    replaceLine(b, 3, line("B3"));
    b.Bsave->click();
    a.MergeNowClick();
    EXPECT_EQ(a.Records[3], line("B3"));
    a.LEoffice->setText(QStringLiteral("Друг"));
    a.Bok->click();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("вече не е в регистъра"))) << shown[0].toStdString();
    EXPECT_EQ(a.Records[3], line("B3"));
}

TEST_F(SharedRegister, AnEmptyFileOnDiskIsOverwrittenOnlyWhenTheUserSaysSo)
{
    for (const Dialogs::Answer answer : {Dialogs::Answer::No, Dialogs::Answer::Yes}) {
        form.reset();
        put("Kalvenor.dat", Three);
        TForm1& a = start();
        replaceLine(a, 0, line("A1"));
        put("Kalvenor.dat", "");
        Dialogs::queueAnswer(answer);
        a.Bsave->click();
        const QStringList shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QStringLiteral("на диска е празен"))) << shown[0].toStdString();
        if (answer == Dialogs::Answer::No) {
            EXPECT_EQ(get("Kalvenor.dat"), "");
            EXPECT_EQ(a.Dirty(), 1);
        } else {
            EXPECT_EQ(get("Kalvenor.dat"), line("A1") + "\r\nT^L2^r1~2|^O|U^^^\r\nT^L3^r1~3|^O|U^^^\r\n");
            EXPECT_EQ(a.Dirty(), 0);
        }
    }
}

TEST_F(SharedRegister, AFolderPutInTheRegistersPlaceIsCalledAFolder)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    replaceLine(a, 0, line("A1"));
    ASSERT_TRUE(QFile::remove(path("Kalvenor.dat")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Kalvenor.dat"));
    Dialogs::queueAnswer(Dialogs::Answer::No);
    a.Bsave->click();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(
        shown[0].contains(QString::fromUtf8("На мястото на файла „%1“ на диска има папка").arg(path("Kalvenor.dat"))))
        << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(QString::fromUtf8("празен"))) << shown[0].toStdString();
    EXPECT_TRUE(QFileInfo(path("Kalvenor.dat")).isDir());
    EXPECT_EQ(a.Dirty(), 1);
}

TEST_F(SharedRegister, AFileThatCannotBeReadIsLeftAloneAndTheReasonShown)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    replaceLine(a, 0, line("A1"));
    const std::string outside = Three + line("X") + "\r\n";
    put("Kalvenor.dat", outside);
    a.Session.fileStore()->document().setReader([](const QString& p) -> FileBytes { throw FileError(QStringLiteral("no access"), p); });
    a.Bsave->click();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("не може да бъде прочетен"))) << shown[0].toStdString();
    EXPECT_EQ(get("Kalvenor.dat"), outside);
    EXPECT_EQ(a.Dirty(), 1);
}

TEST_F(SharedRegister, PickListsChangedOnDiskAreMergedAsLists)
{
    put("Kalvenor.dat", Three);
    put("Type.ini", "A\r\nB\r\n");
    TForm1& a = start();
    a.Bset->click();
    a.Mtype->setPlainText(QString::fromUtf8("A\nB\nМоя"));
    put("Type.ini", "B\r\nTheirs\r\n");
    a.BpSetOk->click();
    // A deleted on disk is gone; each side's new item is kept, the file's after the item it follows there.
    // The merged list is written as every pick list is: Windows-1251, each line ending in CR LF.
    EXPECT_EQ(get("Type.ini"), "B\r\nTheirs\r\n\xCC\xEE\xFF\r\n");

    // The same on "Запази".
    put("Type.ini", "B\r\nTheirs\r\nMore\r\n\xCC\xEE\xFF\r\n");
    replaceLine(a, 0, line("A1"));
    a.Bsave->click();
    EXPECT_EQ(get("Type.ini"), "B\r\nTheirs\r\nMore\r\n\xCC\xEE\xFF\r\n");
    EXPECT_EQ(a.CBtype->Items(), (QStringList{"B", "Theirs", "More", QString::fromUtf8("Моя")}));
}

TEST_F(SharedRegister, SavingOnCloseMergesFirst)
{
    put("Kalvenor.dat", Three);
    TForm1& a = start();
    replaceLine(a, 0, line("A1"));
    put("Kalvenor.dat", Three + line("X") + "\r\n");
    Dialogs::queueAnswer(Dialogs::Answer::Yes); // "Базата данни не е съхранена..."
    EXPECT_TRUE(a.close());
    EXPECT_EQ(get("Kalvenor.dat"), line("A1") + "\r\nT^L2^r1~2|^O|U^^^\r\nT^L3^r1~3|^O|U^^^\r\n" + line("X") + "\r\n");
}

// A save that cannot have its turn says why and writes nothing: another
// copy saving (named), a copy that has only just made its lock file
// (nobody to name yet), and a lock file the system refused to make (the
// file and the system's reason named).
TEST_F(SharedRegister, ASaveWithoutItsTurnSaysWhyAndWritesNothing)
{
    put("Kalvenor.dat", Three);
    const QString saving = path("Kalvenor.dat.saving");
    struct Row {
        const char* what;
        std::function<void()> block;
        QString shown;
    };
    std::unique_ptr<RegisterLock> held;
    const LockFileCalls saved = LockCalls();
    const Row rows[] = {
        {"another copy saving",
         [&] {
             held = std::make_unique<RegisterLock>(path("Kalvenor.dat"), RegisterLock::Save);
             ASSERT_FALSE(held->take().has_value());
         },
         QStringLiteral("се записва в момента от %1 на компютър %2 от ")
             .arg(RegisterLock::currentUser(), RegisterLock::currentComputer())},
        {"a lock file just made",
         [&] {
             QFile f(saving);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("се записва в момента от друго копие на програмата. Нищо не е записано")},
        {"a lock file refused",
         [&] {
             LockCalls().create = [](const QString&, int& error) {
                 error = EPERM;
                 return LockFileCalls::NoHandle;
             };
         },
         QStringLiteral("не може да бъде записана в момента: файлът „%1“, с който копията на програмата се "
                        "редуват при записване, не може да бъде създаден. %2 Нищо не е записано")
             .arg(saving, FileErrorReason(EPERM))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        form.reset();
        TForm1& a = start();
        a.Session.setSaveLockWait(50);
        replaceLine(a, 0, line("A1"));
        row.block();
        a.Bsave->click();
        LockCalls() = saved;
        held.reset();
        QFile::remove(saving);
        const QStringList shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(row.shown)) << shown[0].toStdString();
        EXPECT_EQ(get("Kalvenor.dat"), Three);
        EXPECT_EQ(a.Dirty(), 1);
    }
}

// "Обедини промените" over a file another program emptied: kept or left as
// it is, the file is still empty, so the register is unsaved and closing asks.
TEST_F(SharedRegister, AnEmptiedFileMergedFromTheBarLeavesTheRegisterUnsaved)
{
    for (const Dialogs::Answer answer : {Dialogs::Answer::No, Dialogs::Answer::Yes}) {
        form.reset();
        put("Kalvenor.dat", Three);
        TForm1& a = start();
        ASSERT_EQ(a.Dirty(), 0);
        put("Kalvenor.dat", "");
        ASSERT_TRUE(barShownWithin(5000));
        Dialogs::queueAnswer(answer);
        a.ChangedBar->findChild<QPushButton*>()->click();
        const QStringList shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QStringLiteral("на диска е празен"))) << shown[0].toStdString();
        EXPECT_EQ(get("Kalvenor.dat"), "");
        EXPECT_EQ(a.Records.size(), 3u);
        EXPECT_EQ(a.Dirty(), 1);
    }
}
