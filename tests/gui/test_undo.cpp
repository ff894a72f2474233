// Undo and redo of every change of the register: the lines in memory, the
// files after a save, the menu's captions, the list and an open details
// panel after each step, and the unsaved-changes flag.
#include "Fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUndoStack>

using Dialogs::Answer;

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const std::string Loaded = "ISDN^104^r12~5|^Sl|Pod^^^\r\n"
                           "ISDN^200^c3~7|^|^a\x0C\x09"
                           "b^^\r\n"
                           "LL^050^^|^^^\r\n";
const char* CloseQuestion = "Предупреждение: Базата данни не е съхранена. Искате ли тя да бъде запазена?";
const char* GoneMessage = "Грешка: Записът, отворен за промяна, вече не е в регистъра. Промените не са запазени.";

// Menu positions: "Подробности", "Добави", "Изтрий", -, "Отмени", "Повтори".
constexpr int MenuUndo = 4;
constexpr int MenuRedo = 5;
} // namespace

class UndoTest : public FormTest {
protected:
    TForm1& f() const { return *form; }

    TForm1& startWith(const std::string& data = Loaded)
    {
        put("Kalvenor.dat", data);
        put("Type.ini", "ISDN\r\nLL\r\n");
        put("RegCab.ini", "12\r\n");
        start();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return f();
    }

    std::string memory() const
    {
        std::string s;
        for (size_t i = 0; i < f().Records.size(); ++i)
            s += std::string(f().Records[i]) + "\r\n";
        return s;
    }

    // The row of the list showing a link, or -1.
    int rowOf(const QString& link) const
    {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (cell(2, r) == link)
                return r;
        return -1;
    }

    void menu(int item, int row) const
    {
        Dialogs::queueMenuChoice(item);
        clickCell(2, row, Qt::RightButton);
        QCoreApplication::processEvents(); // the command runs once the click is handled
    }

    void key(int k, Qt::KeyboardModifiers mods) const
    {
        QWidget* w = QApplication::focusWidget();
        QTest::keyClick(w ? w : form.get(), Qt::Key(k), mods);
    }
    void undoKey() const
    {
        grid().setFocus();
        key(Qt::Key_Z, Qt::ControlModifier);
    }
    void redoKey() const
    {
        grid().setFocus();
        key(Qt::Key_Y, Qt::ControlModifier);
    }

    // Changes the link of the record in a row through the details panel.
    void changeLink(const QString& from, const QString& to) const
    {
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, rowOf(from)));
        ASSERT_TRUE(f().Pdetails->isVisible());
        f().LElink->setText(to);
        QTest::mouseClick(f().Bok, Qt::LeftButton);
    }
    void deleteLink(const QString& link) const
    {
        Dialogs::queueAnswer(Answer::Yes);
        menu(2, rowOf(link));
    }
    void addInFrontOf(const QString& link, const QString& newLink) const
    {
        menu(1, rowOf(link));
        ASSERT_TRUE(f().Pdetails->isVisible());
        f().CBtype->SetText("LL");
        f().LElink->setText(newLink);
        QTest::mouseClick(f().Bok, Qt::LeftButton);
    }
    void storePickLists(const QString& types) const
    {
        QTest::mouseClick(f().Bset, Qt::LeftButton);
        f().Mtype->setPlainText(types);
        QTest::mouseClick(f().BpSetOk, Qt::LeftButton);
    }
};

TEST_F(UndoTest, EveryChangeUndoesToTheLinesLoadedAndRedoesToTheLinesMade)
{
    startWith();
    changeLink("104", "105");
    deleteLink("200");
    addInFrontOf("050", "049");
    storePickLists("T1\nT2\n");
    const std::string made = memory();
    EXPECT_EQ(made, "ISDN^105^r12~5|^Sl|Pod^^^\r\nLL^049^^|^^^\r\nLL^050^^|^^^\r\n");
    EXPECT_EQ(f().CBtype->Items(), (QStringList{"T1", "T2"}));
    EXPECT_EQ(f().Undo->count(), 4);

    for (int i = 0; i < 4; ++i)
        undoKey();
    EXPECT_EQ(memory(), Loaded);
    EXPECT_EQ(f().CBtype->Items(), (QStringList{"ISDN", "LL"}));
    EXPECT_EQ(f().Dirty(), 1); // the pick-list files were written by the panel
    QTest::mouseClick(f().Bsave, Qt::LeftButton);
    EXPECT_EQ(get("Kalvenor.dat"), Loaded);
    EXPECT_EQ(get("Type.ini"), "ISDN\r\nLL\r\n");

    // Ctrl+Y and Ctrl+Shift+Z both redo.
    redoKey();
    redoKey();
    grid().setFocus();
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(memory(), made);
    EXPECT_EQ(f().CBtype->Items(), (QStringList{"T1", "T2"}));
    EXPECT_FALSE(f().Undo->canRedo());
    EXPECT_TRUE(Dialogs::takeShown().filter("Грешка").isEmpty());
}

TEST_F(UndoTest, MenuNamesTheStepAndUndoesFromTheList)
{
    startWith();
    EXPECT_EQ(f().undoAction->text(), u("Отмени"));
    EXPECT_FALSE(f().undoAction->isEnabled());
    EXPECT_EQ(f().redoAction->text(), u("Повтори"));
    EXPECT_FALSE(f().redoAction->isEnabled());

    deleteLink("104");
    EXPECT_EQ(f().undoAction->text(), u("Отмени: изтриване на 104"));
    EXPECT_TRUE(f().undoAction->isEnabled());
    menu(MenuUndo, 1);
    EXPECT_EQ(memory(), Loaded);
    EXPECT_EQ(f().redoAction->text(), u("Повтори: изтриване на 104"));
    EXPECT_EQ(f().undoAction->text(), u("Отмени"));

    changeLink("200", "201");
    EXPECT_EQ(f().undoAction->text(), u("Отмени: промяна на 201"));
    EXPECT_EQ(f().redoAction->text(), u("Повтори")); // a new change drops what could be redone
    menu(MenuUndo, 1);
    EXPECT_EQ(f().redoAction->text(), u("Повтори: промяна на 201"));
    menu(MenuRedo, 1);
    EXPECT_EQ(rowOf("201"), 2);
    addInFrontOf("104", "");
    EXPECT_EQ(f().undoAction->text(), u("Отмени: добавяне на запис"));
    storePickLists("X\n");
    EXPECT_EQ(f().undoAction->text(), u("Отмени: промяна на списъците за избор"));
}

TEST_F(UndoTest, KeysInATextFieldUndoTheTypingThereOnly)
{
    startWith();
    deleteLink("050");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
    ASSERT_TRUE(f().Pdetails->isVisible());
    f().LElink->setFocus();
    f().LElink->selectAll();
    QTest::keyClicks(f().LElink, "999");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(f().LElink->text(), "999");
    EXPECT_EQ(f().Records.size(), 2u); // the delete stands
    f().Mnotes->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f().Records.size(), 2u);
}

TEST_F(UndoTest, TheListShowsTheChangeInItsSortAndSearchWithTheRecordCurrent)
{
    startWith("ISDN^3^^|^^^\r\nLL^1^^|^^^\r\nISDN^2^^|^^^\r\nISDN^5^^|^^^\r\n");
    deleteLink("3"); // the list is refilled in register order, as any change does
    grid().SortByColumn(2, SortDirection::Descending);
    grid().SetRow(4);

    undoKey();
    EXPECT_EQ(grid().SortColumn(), 2);
    EXPECT_EQ(grid().Direction(), SortDirection::Descending);
    EXPECT_EQ((QStringList{cell(2, 1), cell(2, 2), cell(2, 3), cell(2, 4)}), (QStringList{"5", "3", "2", "1"}));
    EXPECT_EQ(cell(0, 1), "1");
    EXPECT_EQ(grid().Row(), 2); // the record brought back
    redoKey();
    EXPECT_EQ((QStringList{cell(2, 1), cell(2, 2), cell(2, 3)}), (QStringList{"5", "2", "1"}));
    EXPECT_EQ(cell(6, grid().Row()), "0"); // the record now where the deleted one was

    // A search result stays a search result.
    QTest::mouseClick(f().Bfind, Qt::LeftButton);
    f().ChBtype->setChecked(true);
    f().CBtypeF->SetText("ISDN");
    QTest::mouseClick(f().BpFind, Qt::LeftButton);
    ASSERT_EQ(grid().RowCount(), 3); // 2 and 5
    undoKey();                       // the "3" is back and matches
    EXPECT_TRUE(f().BshowAll->isVisible());
    EXPECT_EQ((QStringList{cell(2, 1), cell(2, 2), cell(2, 3)}), (QStringList{"3", "2", "5"}));
    EXPECT_EQ(grid().Row(), 1);
}

TEST_F(UndoTest, AnOpenDetailsPanelNeverStoresIntoAnotherRecord)
{
    // A record changed under the open panel by an undo cannot be stored over.
    startWith();
    changeLink("104", "105");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, rowOf("105")));
    ASSERT_TRUE(f().Pdetails->isVisible());
    undoKey();
    EXPECT_EQ(cell(2, 1), "104");
    f().LEunit->setText("X");
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeShown(), QStringList{u(GoneMessage)});
    EXPECT_EQ(memory(), Loaded);
    QTest::mouseClick(f().Bcan, Qt::LeftButton);

    // A record added back in front of the open one moves it along.
    deleteLink("104");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, rowOf("050")));
    ASSERT_EQ(f().RecIndex, 1);
    undoKey();
    EXPECT_EQ(f().RecIndex, 2);
    f().LEunit->setText("X");
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(f().Records[2], "LL^050^^|X^^^");
    EXPECT_EQ(f().Records[0], "ISDN^104^r12~5|^Sl|Pod^^^");

    // ... also when it comes back exactly where the open record stands.
    deleteLink("200");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, rowOf("050")));
    ASSERT_EQ(f().RecIndex, 1);
    undoKey();
    EXPECT_EQ(f().RecIndex, 2);
    f().LEunit->setText("Y");
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(f().Records[2], "LL^050^^|Y^^^");
    EXPECT_EQ(f().Records[1], "ISDN^200^c3~7|^|^a\x0C\x09"
                              "b^^");

    // A record deleted under the open panel by a redo cannot be stored.
    deleteLink("104");
    undoKey();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, rowOf("104")));
    ASSERT_TRUE(f().Pdetails->isVisible());
    redoKey();
    EXPECT_EQ(rowOf("104"), -1);
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(Dialogs::takeShown().filter("Грешка"), QStringList{u(GoneMessage)});
    EXPECT_EQ(memory(), "ISDN^200^c3~7|^|^a\x0C\x09"
                        "b^^\r\nLL^050^^|Y^^^\r\n");
}

TEST_F(UndoTest, UnsavedFlagFollowsWhetherMemoryEqualsTheFiles)
{
    // c: change a record, p: store the pick lists, s: save, u: undo, r: redo.
    // After each action the flag expected, and at the end whether closing asks.
    struct Case {
        const char* actions;
        const char* flags;
    };
    const Case cases[] = {
        {"cur", "101"},         {"ccuu", "1110"}, {"csur", "1010"}, {"ccsuurr", "1101110"}, {"csuc", "1011"},
        {"cuc", "101"},         {"p", "0"},       {"pur", "010"},   {"cpuu", "1111"},       {"cups", "1000"},
        {"csuucrr", "1011111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions);
        startWith();
        int n = 0;
        std::string flags;
        for (const char* a = c.actions; *a; ++a) {
            switch (*a) {
            case 'c':
                changeLink(cell(2, 1), QString::number(++n));
                break;
            case 'p':
                storePickLists(QStringLiteral("P%1\n").arg(++n));
                break;
            case 's':
                QTest::mouseClick(f().Bsave, Qt::LeftButton);
                break;
            case 'u':
                undoKey();
                break;
            case 'r':
                redoKey();
                break;
            }
            flags += char('0' + f().Dirty());
        }
        EXPECT_EQ(flags, c.flags);
        // The close question is asked exactly when memory differs from the files.
        Dialogs::takeShown();
        Dialogs::queueAnswer(Answer::No);
        EXPECT_TRUE(f().close());
        const bool asked = Dialogs::takeShown().contains(u(CloseQuestion));
        EXPECT_EQ(asked, flags.back() == '1');
        if (!asked)
            Dialogs::reset(); // the queued answer was not needed
        form.reset();
    }
}

TEST_F(UndoTest, OpeningAnotherRegisterLeavesNothingToUndo)
{
    startWith();
    deleteLink("104");
    put("other.dat", "X^1^^|^^^\r\n");
    Dialogs::queueAnswer(Answer::No);
    Dialogs::queueFileName(path("other.dat"));
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    QTest::mouseClick(f().btn_open, Qt::LeftButton);
    EXPECT_EQ(memory(), "X^1^^|^^^\r\n");
    EXPECT_FALSE(f().Undo->canUndo());
    EXPECT_EQ(f().Dirty(), 0);
    undoKey();
    EXPECT_EQ(memory(), "X^1^^|^^^\r\n");
}
