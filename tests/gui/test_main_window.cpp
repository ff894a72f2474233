/*
 * Drives the main window through real clicks, key presses and mouse events, then checks what the
 * list shows, what Records and the Dirty flag hold and what reaches the disk. A test puts its
 * files in the test folder and then calls start(), which loads them, so data meant to be read has
 * to be there first; obstacles meant only for a save are put in place after it. Clicks that open a
 * menu, question or file dialog run it to its end, so the answers are queued beforehand and
 * takeShown() afterwards tells what was shown. ListTest starts the window in SetUp, so its tests
 * use the form directly.
 */
#include "Fixture.h"

#include "register/store/RecordEdit.h"

#include "register/files/Files.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#ifdef Q_OS_WIN
#include "../HeldFile.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using Dialogs::Answer;

namespace {
// Asked both when another register is opened and when the window is closed with the Dirty flag
// set.
const char* Question = "Предупреждение: Базата данни не е съхранена. Искате ли тя да бъде запазена?";
} // namespace

TEST_F(FormTest, StartsWithNoFilesAndSaveCreatesThem)
{
    TForm1& f = start();
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Калвенор АТЦ Зарвелица"));
    // The caption row and 24 blank rows: an empty register still shows a full-looking list.
    EXPECT_EQ(grid().RowCount(), 25);
    for (int r = 1; r < 25; ++r)
        EXPECT_EQ(rowTexts(r).join(""), "") << "row " << r;
    EXPECT_EQ(cell(1, 0), QString::fromUtf8("Вид на връзка"));
    EXPECT_EQ(cell(6, 0), "");
    // Column 6 carries the index of each row's record and is hidden by its zero width, so its text
    // can still be read by the tests.
    EXPECT_EQ(grid().ColWidths(6), 0);
    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_FALSE(f.Pfind->isVisible());
    EXPECT_FALSE(f.Pset->isVisible());
    EXPECT_FALSE(f.BshowAll->isVisible());
    EXPECT_EQ(f.Dirty(), 0);

    f.Bsave->click();
    // A missing file would give "<missing>", so the empty string shows that the file was created
    // and holds nothing.
    for (const char* name : {"Kalvenor.dat", "Type.ini", "RegCab.ini"})
        EXPECT_EQ(get(name), "") << name;
    EXPECT_TRUE(Dialogs::takeShown().isEmpty()); // Save says nothing when it works
}

TEST_F(FormTest, ListShowsEachLineByTheFormatRules)
{
    // Mixed input on purpose: CRLF and bare LF line ends, a blank line in the middle and a last
    // line with no line end. All five count as records, so the blank one keeps its index and row.
    put("Kalvenor.dat", cp("Наета линия^104^r12~5|c3~105|u~|r9~1|^Сл|Под^^^\r\n"
                           "\r\n"
                           "t^link\r\n"
                           "a^b^x1~2|r7|^^^\n"
                           "a^b^c^d"));
    put("Type.ini", cp("Наета линия\r\nISDN\r\n"));
    put("RegCab.ini", cp("Р1\r\n"));
    TForm1& f = start();
    EXPECT_EQ(grid().RowCount(), 6);
    // Columns 3 to 5 take the first three pairs, so r9~1 in the first record is not seen. The
    // second number is padded to two digits (r12~5 gives 12-05) but a longer one stays whole
    // (3-105), and u~ gives "-0". An unknown kind, x1~2, leaves its cell blank without moving r7
    // into it. A link with no "^" after it loses its last character: "link" shows as "lin". The
    // last column is the record's index, one less than the row number.
    const QStringList want[] = {
        {"1", "Наета линия", "104", "рег. 12-05", "каб. 3-105", "неп. -0", "0"},
        {"2", "", "", "", "", "", "1"},
        {"3", "t", "lin", "", "", "", "2"},
        {"4", "a", "b", "", "рег. 7", "", "3"},
        {"5", "a", "b", "", "", "", "4"},
    };
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(rowTexts(r), want[r - 1]) << "row " << r;
    EXPECT_EQ(f.CBtype->Items(), (QStringList{QString::fromUtf8("Наета линия"), "ISDN"}));
    EXPECT_EQ(f.CBcol2->Items(), QStringList{QString::fromUtf8("Р1")});
    EXPECT_EQ(grid().Row(), 1);
}

TEST_F(FormTest, ResizeScalesTheListFromTheReferenceSize)
{
    TForm1& f = start();
    struct Case {
        QSize outer, list;
        int cols[6];
    };
    // Sizes scale from 780 x 566 and are cut to whole pixels, not rounded. At 900 wide the list is
    // 760 * 900 / 780 = 876.9, so 876, and the first column is 30 * 900 / 780 = 34.6, so 34. One
    // pixel less than the reference already takes a pixel off every column shown.
    const Case cases[] = {
        {{780, 566}, {760, 500}, {30, 96, 204, 134, 137, 133}},
        {{779, 565}, {759, 499}, {29, 95, 203, 133, 136, 132}},
        {{900, 650}, {876, 574}, {34, 110, 235, 154, 158, 153}},
    };
    for (const Case& c : cases) {
        // resize() takes the size without the window frame, while the cases give the outer size,
        // so the frame's share is subtracted first.
        f.resize(c.outer - (f.OuterSize() - f.size()));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.OuterSize(), c.outer);
        EXPECT_EQ(grid().size(), c.list);
        EXPECT_EQ(grid().pos(), QPoint(10, 36));
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(grid().ColWidths(col), c.cols[col]) << c.outer.width() << " col " << col;
        EXPECT_EQ(grid().ColWidths(6), 0);
    }
}

TEST_F(FormTest, CtrlFOpensTheSearchPanelFromAnywhere)
{
    TForm1& f = start();
    struct Case {
        Qt::KeyboardModifiers mods;
        bool opens;
    };
    // The modifiers must be Ctrl alone; one more held down makes it a different shortcut.
    const Case cases[] = {{Qt::ControlModifier, true},
                          {Qt::ControlModifier | Qt::ShiftModifier, false},
                          {Qt::ControlModifier | Qt::AltModifier, false},
                          {Qt::NoModifier, false}};
    for (const Case& c : cases) {
        // From the list, and from an edit field of a floating panel.
        for (int where = 0; where < 2; ++where) {
            // Hidden before each key press, or a panel opened by the case before would pass for
            // one opened by this key.
            f.Pfind->hide();
            QWidget* target = grid().viewport();
            if (where == 1) {
                f.Bset->click();
                // With the focus in a text field the key goes to that field first, so this half
                // shows that the field does not swallow the shortcut.
                f.Mtype->setFocus();
                target = f.Mtype;
            } else {
                grid().setFocus();
            }
            QTest::keyClick(target, Qt::Key_F, c.mods);
            EXPECT_EQ(f.Pfind->isVisible(), c.opens) << int(c.mods) << " where " << where;
        }
    }
}

// With only a Cyrillic layout a letter key gives a Cyrillic letter, but its
// key code stays that of the key: every shortcut follows the key, not the
// letter on it. The keys as the Bulgarian layout (and its phonetic variant)
// gives them, one after the other, with what each leaves on the screen.
TEST_F(FormTest, ShortcutsFollowTheKeyWhateverTheLayout)
{
    put("Kalvenor.dat", "t^A^^|^^^\r\nt^B^^|^^^\r\n");
    TForm1& f = start();
    // Deleting the first record through ChangeRecords leaves one step to undo, with one record in
    // memory. The cases below move back and forth over that single step.
    RecordEdit deletion;
    deletion.erase(0, std::string(f.Records[0]));
    f.ChangeRecords(deletion);
    ASSERT_EQ(f.Records.size(), 1u);
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scanCode;
        quint32 virtualKey; // Windows names the key by its virtual-key code
        size_t records;     // after the key
        bool findOpen;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The order matters, as each case starts from what the one before left: undo brings the count
    // to 2, redo to 1, undo to 2, Shift redo to 1, and the remaining keys must leave it at 1.
    const Case cases[] = {
        {"ю on the Z key undoes", 0x042E, ctrl, 52, 0x5A, 2, false},
        {"щ on the Y key redoes", 0x0429, ctrl, 29, 0x59, 1, false},
        {"з on the Z key (phonetic) undoes", 0x0417, ctrl, 52, 0x5A, 2, false},
        {"Shift+ю on the Z key redoes", 0x042E, ctrlShift, 52, 0x5A, 1, false},
        {"й on the X key does nothing", 0x0419, ctrl, 53, 0x58, 1, false},
        {"ю on the Z key without Ctrl does nothing", 0x042E, Qt::NoModifier, 52, 0x5A, 1, false},
        {"ф on another key does nothing", 0x0424, ctrl, 56, 0x42, 1, false},
        {"о on the F key opens the search", 0x041E, ctrl, 41, 0x46, 1, true},
        {"ф on the F key (phonetic) opens the search", 0x0424, ctrl, 41, 0x46, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.Pfind->hide();
        grid().setFocus();
        // Built by hand because QTest::keyClick cannot set the native scan code and virtual key,
        // which are what tell the physical key apart from the letter it gives.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scanCode, c.virtualKey, 0, QString());
        QCoreApplication::sendEvent(grid().viewport(), &press);
        EXPECT_EQ(f.Records.size(), c.records);
        EXPECT_EQ(f.Pfind->isVisible(), c.findOpen);
    }
}

#ifdef Q_OS_WIN
// The register is typed in Bulgarian: loading switches the keyboard to the
// Bulgarian layout.
TEST_F(FormTest, LoadingSwitchesTheKeyboardToBulgarian)
{
    start();
    // Only the low word of the layout handle is compared, as it holds the language; the high word
    // depends on which variant of the layout is installed.
    EXPECT_EQ(LOWORD(reinterpret_cast<quintptr>(GetKeyboardLayout(0))), 0x0402);
}
#endif

// A window already loaded with eight records whose links run from 10 down to 3, so row r shows
// link 11 - r and the file's order is not the order of the links.
class ListTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        std::string lines;
        for (int i = 0; i < 8; ++i)
            lines += "type^" + std::to_string(10 - i) + "^^|^^^\r\n";
        put("Kalvenor.dat", lines);
        start();
    }
};

TEST_F(ListTest, RightClickMakesTheRowUnderThePointerCurrent)
{
    TForm1& f = *form;
    const QPoint origin = f.frameGeometry().topLeft();

    // On a data cell of row 5.
    Dialogs::queueMenuChoice(-1);
    clickCell(2, 5, Qt::RightButton);
    EXPECT_EQ(grid().Row(), 5);
    // The menu opens at the clicked point, measured from the window's outer corner and moved by a
    // fixed (40, 60). The keyboard case below gives (39, 59), which is the same sum for the point
    // (-1, -1).
    EXPECT_EQ(Dialogs::lastMenuPos(), cellCenter(2, 5) + origin + QPoint(40, 60));

    // On the "№" cell of row 5 while row 2 is current: row 2 stays.
    clickCell(1, 2);
    ASSERT_EQ(grid().Row(), 2);
    Dialogs::queueMenuChoice(-1);
    clickCell(0, 5, Qt::RightButton);
    EXPECT_EQ(grid().Row(), 2);

    // From the keyboard: the row stays and the menu opens near the window's corner.
    Dialogs::queueMenuChoice(-1);
    // Sent with the Keyboard reason, as the menu key does. The event's own position is the
    // viewport's corner, and the expected place shows that it is not used.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), viewport()->mapToGlobal(QPoint(0, 0)));
    QCoreApplication::sendEvent(viewport(), &key);
    EXPECT_EQ(grid().Row(), 2);
    EXPECT_EQ(Dialogs::lastMenuPos(), origin + QPoint(39, 59));
    // Counts dialogs and menus that opened with no answer queued, so a second menu from one click
    // would show up here.
    EXPECT_EQ(Dialogs::unansweredCount(), 0);
}

TEST_F(ListTest, ShiftF10OpensTheMenuAsTheMenuKeyDoes)
{
    TForm1& f = *form;
    clickCell(2, 3);
    // No menu choice is queued yet: a menu opened by this key would be counted as unanswered.
    QTest::keyClick(viewport(), Qt::Key_F10); // F10 alone opens nothing
    EXPECT_EQ(Dialogs::unansweredCount(), 0);
    Dialogs::queueMenuChoice(-1);
    QTest::keyClick(viewport(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(Dialogs::lastMenuPos(), f.frameGeometry().topLeft() + QPoint(39, 59));
    EXPECT_EQ(grid().Row(), 3);
}

// Enter presses the focused button, wherever it is.
TEST_F(FormTest, EnterPressesTheFocusedButton)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    TForm1& f = start();
    f.activateWindow();
    // Only an active window can hold the keyboard focus, so without this wait the focus check
    // below could fail before the key is tried.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    struct Case {
        const char* name;
        std::function<QPushButton*()> prepare; // gives the button to focus
        std::function<bool()> pressed;
    };
    // Each case proves the press by its effect. Storing the details turns a^1 into a^X and closes
    // the panel; confirming the pick lists writes Type.ini at once, without waiting for the
    // register to be saved; the last opens the search panel.
    const Case cases[] = {
        {"Запази of the details panel",
         [&] {
             QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
             f.LElink->setText("X");
             return f.Bok;
         },
         [&] { return !f.Pdetails->isVisible() && f.Records[0] == "a^X^^|^^^"; }},
        {"Запази of the pick lists",
         [&] {
             f.Bset->click();
             f.Mtype->setPlainText("T\n");
             return f.BpSetOk;
         },
         [&] { return !f.Pset->isVisible() && get("Type.ini") == "T\r\n"; }},
        {"Търси of the top bar", [&] { return f.Bfind; }, [&] { return f.Pfind->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton* b = c.prepare();
        b->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), b);
        QTest::keyClick(b, Qt::Key_Return);
        EXPECT_TRUE(c.pressed());
    }
}

// Eight records fill rows 1 to 8, so End lands on 8, Up on 7, and Home on 1 rather than on the
// caption row 0.
TEST_F(ListTest, ArrowKeysMoveTheCurrentRowAndKeepItInView)
{
    grid().setFocus();
    QTest::keyClick(viewport(), Qt::Key_End);
    EXPECT_EQ(grid().Row(), 8);
    QTest::keyClick(viewport(), Qt::Key_Up);
    EXPECT_EQ(grid().Row(), 7);
    QTest::keyClick(viewport(), Qt::Key_Home);
    EXPECT_EQ(grid().Row(), 1);
}

TEST_F(FormTest, PanelsFollowTheDraggingPointer)
{
    TForm1& f = start();
    f.Bset->click();
    ASSERT_TRUE(f.Pset->isVisible());
    const QPoint startPos = f.Pset->pos();
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        const QPoint before = f.Pset->pos();
        // Grab the panel's surface at (5, 200), move far outside, release.
        QTest::mousePress(f.Pset, b, {}, QPoint(5, 200));
        // The pointer goes from (5, 200) to (-300, 700) in the panel's own coordinates, so the
        // panel must move by (-305, 500), even though that takes it out of the window. The global
        // position is worked out before the panel moves. The held button is given in the buttons
        // state, since a move event has no button of its own.
        QMouseEvent move(QEvent::MouseMove, QPointF(-300, 700), f.Pset->mapToGlobal(QPointF(-300, 700)), Qt::NoButton,
                         b, Qt::NoModifier);
        QCoreApplication::sendEvent(f.Pset, &move);
        // These coordinates are counted from the panel's new place, far from the grabbed point;
        // the release must still not move it again.
        QTest::mouseRelease(f.Pset, b, {}, QPoint(-300, 700));
        EXPECT_EQ(f.Pset->pos(), before + QPoint(-305, 500));
        // A move after the release drags nothing.
        QMouseEvent after(QEvent::MouseMove, QPointF(50, 50), f.Pset->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.Pset, &after);
        EXPECT_EQ(f.Pset->pos(), before + QPoint(-305, 500));
    }
    // Two drags, one with each mouse button, add up: 2 * (-305, 500).
    EXPECT_EQ(f.Pset->pos(), startPos + QPoint(-610, 1000));
}

TEST_F(FormTest, SaveAsWritesACopyAndSaveKeepsTheRegisterFile)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    TForm1& f = start();
    f.SetDirty(1);
    addRecord(f, "b^2^^|^^^");
    Dialogs::queueFileName(path("copy.dat"));
    f.btn_saveas->click();
    EXPECT_EQ(get("copy.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\n");
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\n");
    // The register's own file still lacks the new record, so writing the copy does not clear the
    // flag.
    EXPECT_EQ(f.Dirty(), 1);
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8("Съхраняване на база данни като ...")});

    addRecord(f, "c^3^^|^^^");
    f.Bsave->click();
    // The save goes to the register opened at the start and not to copy.dat, which keeps its two
    // records below.
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\nc^3^^|^^^\r\n");
    EXPECT_EQ(get("Kalvenor.dat.bak"), "a^1^^|^^^\r\n"); // the file the save replaced
    EXPECT_EQ(get("copy.dat"), "a^1^^|^^^\r\nb^2^^|^^^\r\n");
    EXPECT_EQ(f.Dirty(), 0);

    // A cancelled dialog writes nothing.
    Dialogs::queueFileName("");
    f.btn_saveas->click();
    // The whole folder is compared, so a stray file from the cancelled dialog would be seen. The
    // copy has no history, lock or .bak of its own. QDir sorts without regard to case, which puts
    // copy.dat first.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"copy.dat", "Kalvenor.dat", "Kalvenor.dat.bak", "Kalvenor.dat.history", "Kalvenor.dat.lock",
                           "Kalvenor.dat.lock.who", "RegCab.ini", "Type.ini"}));
}

TEST_F(FormTest, OpenThenSaveWritesBackToTheOpenedFile)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    put("Type.ini", "T\r\n");
    QDir(dir.path()).mkdir("other");
    // Bare LF line ends, to show below that saving writes CRLF whatever the file had.
    put("other/x.dat", "b^2^r1~1|^|^^^\nc^3^^|^^^\n");
    TForm1& f = start();

    Dialogs::queueFileName(path("other/x.dat"));
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8("Отваряне на база данни")});
    EXPECT_EQ(grid().RowCount(), 3);
    EXPECT_EQ(rowTexts(2), (QStringList{"2", "c", "3", "", "", "", "1"}));
    EXPECT_EQ(f.DataFile(), path("other/x.dat"));
    EXPECT_EQ(QDir::currentPath(), dir.path()); // the working folder is never changed

    f.Bsave->click();
    EXPECT_EQ(get("other/x.dat"), "b^2^r1~1|^|^^^\r\nc^3^^|^^^\r\n");
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\n");
    EXPECT_EQ(get("Type.ini"), "T\r\n"); // the pick lists stay where they were loaded from
    EXPECT_FALSE(QFile::exists(path("other/Type.ini")));

    // A name that does not exist does nothing.
    Dialogs::queueFileName(path("none.dat"));
    // The menu choice and the file name are both queued before the click, which goes through the
    // menu and the file dialog before it returns.
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    EXPECT_EQ(f.DataFile(), path("other/x.dat"));
    EXPECT_EQ(f.Records.size(), 2u);
}

TEST_F(FormTest, PickListsStayInTheStartFolderAfterDialogs)
{
    // Started outside the program's folder: the files are read and written here.
    put("Type.ini", "A\r\n");
    TForm1& f = start();
    Dialogs::queueFileName("");
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    Dialogs::queueFileName(path("copy.dat"));
    f.btn_saveas->click();
    f.Bsave->click();
    EXPECT_EQ(get("Type.ini"), "A\r\n");
    // Saving a copy in between did not redirect the save: the register goes to its default name in
    // the start folder, empty because no record was added.
    EXPECT_EQ(get("Kalvenor.dat"), "");
    EXPECT_EQ(QDir::currentPath(), dir.path());
}

TEST_F(FormTest, OpenWithUnsavedChangesAsksFirst)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    put("x.dat", "x^9^^|^^^\r\n");
    TForm1& f = start();
    addRecord(f, "new^2^^|^^^");
    f.SetDirty(1);

    // Cancel: nothing happens, no file dialog.
    Dialogs::queueAnswer(Answer::Cancel);
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    // The question is the only thing shown: the title of a file dialog would be a second entry.
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8(Question)});
    EXPECT_EQ(f.Records.size(), 2u);

    // Yes: saved first, then opened.
    Dialogs::queueAnswer(Answer::Yes);
    Dialogs::queueFileName(path("x.dat"));
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    // The record added in memory is in the old file, which shows that the save ran before the
    // other register replaced it.
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\r\nnew^2^^|^^^\r\n");
    EXPECT_EQ(f.Records.size(), 1u);
    EXPECT_EQ(f.Dirty(), 0);

    // No: the changes are dropped; memory holds the register opened, so
    // nothing is unsaved (no question with flag 0 first).
    Dialogs::takeShown();
    addRecord(f, "more^3^^|^^^");
    f.SetDirty(1);
    Dialogs::queueAnswer(Answer::No);
    Dialogs::queueFileName(path("Kalvenor.dat"));
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    // The register opened again is the one saved in the step above, with its two records; "more"
    // belonged to x.dat and is gone.
    EXPECT_EQ(f.Records.size(), 2u);
    EXPECT_EQ(f.Dirty(), 0);
    EXPECT_EQ(get("x.dat"), "x^9^^|^^^\r\n");
}

TEST_F(FormTest, OpenWithAFailingSaveKeepsTheRegister)
{
    TForm1& f = start();
    // Made only after start(), so that the loading is not disturbed and it is the save that fails.
    QDir(dir.path()).mkdir("RegCab.ini"); // a folder where a file must be written
    addRecord(f, "keep^1^^|^^^");
    f.SetDirty(1);
    Dialogs::queueAnswer(Answer::Yes);
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click(); // no file dialog follows
    EXPECT_EQ(f.Records.size(), 1u);
    EXPECT_EQ(f.Dirty(), 1);
    const QStringList shown = Dialogs::takeShown();
    // The question and then the error. A third entry would mean that the file dialog opened
    // although the save had failed.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(
        shown[1].startsWith(QString::fromUtf8("Грешка: Файлът „%1“ не може да бъде създаден.").arg(path("RegCab.ini"))))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains("RegCab.ini"));
    EXPECT_TRUE(shown[1].endsWith(QString::fromUtf8("На мястото на файла има папка със същото име.")))
        << shown[1].toStdString();
}

TEST_F(FormTest, CloseQuestion)
{
    struct Case {
        int dirty;
        bool queue;
        Answer answer;
        bool failSave;
        bool closes;
        std::string file;
    };
    // In the last case the register itself is written before Type.ini fails, so the file holds the
    // record although the window stays open and the flag stays set.
    const Case cases[] = {
        {0, false, Answer::No, false, true, "<missing>"},     // nothing asked
        {1, true, Answer::No, false, true, "<missing>"},      // nothing saved
        {1, true, Answer::Yes, false, true, "r^1^^|^^^\r\n"}, // saved, closes
        {1, true, Answer::Yes, true, false, "r^1^^|^^^\r\n"}, // the save fails part-way: stays open
    };
    for (const Case& c : cases) {
        QFile::remove(path("Kalvenor.dat"));
        // Type.ini can be left by the case before as a file or as a folder; the call that does not
        // fit simply fails, and between them the place is cleared.
        QDir(dir.path()).rmdir("Type.ini");
        QFile::remove(path("Type.ini"));
        TForm1& f = start();
        addRecord(f, "r^1^^|^^^");
        // Set after the record is added, so the flag alone decides: with 0 the window closes
        // without a question even though memory holds a record that no file has.
        f.SetDirty(c.dirty);
        if (c.failSave)
            QDir(dir.path()).mkdir("Type.ini");
        if (c.queue)
            Dialogs::queueAnswer(c.answer);
        EXPECT_EQ(f.close(), c.closes);
        EXPECT_EQ(f.isVisible(), !c.closes);
        const QStringList shown = Dialogs::takeShown();
        EXPECT_EQ(shown.isEmpty(), c.dirty == 0);
        if (c.dirty) {
            // Only the first entry is compared, because a failed save adds its error after the
            // question.
            EXPECT_EQ(shown.front(), QString::fromUtf8(Question));
        }
        EXPECT_EQ(get("Kalvenor.dat"), c.file);
        if (!c.closes) {
            EXPECT_EQ(f.Records.size(), 1u); // the register is still in memory
            EXPECT_EQ(f.Dirty(), 1);
        }
    }
}

// The files are read in the order register, Type.ini, RegCab.ini, and the failure in the middle
// one shows both sides: what was loaded before it stays, and the steps after it are not run.
TEST_F(FormTest, UnreadableFileAtStartUpStopsTheLoading)
{
    put("Kalvenor.dat", "a^1^^|^^^\r\n");
    put("RegCab.ini", "R\r\n");
    // Type.ini exists but cannot be read.
#ifdef Q_OS_WIN
    put("Type.ini", "T\r\n");
    HeldFile held(path("Type.ini"), HeldFile::Sharing::None);
    ASSERT_TRUE(held.held());
#else
    if (geteuid() == 0) {
        // Permissions do not stop root, so a link to the process's own memory stands in: it opens,
        // but reading from its beginning fails.
        ASSERT_TRUE(QFile::link("/proc/self/mem", path("Type.ini")));
    } else {
        put("Type.ini", "T\r\n");
        QFile::setPermissions(path("Type.ini"), QFileDevice::Permissions());
    }
#endif
    TForm1& f = start();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    // The text is compared only up to the verb, since the file may fail at opening or at reading
    // depending on how it was made unreadable.
    EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8("Грешка: Файлът „%1“ не може да бъде").arg(path("Type.ini"))))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(path("Type.ini")));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Records.size(), 1u);          // loaded before the failure
    EXPECT_TRUE(f.CBcol2->Items().isEmpty()); // not read after it
    EXPECT_EQ(cell(1, 1), "");                // the list was not filled
    EXPECT_EQ(grid().ColWidths(6), 17);       // nor the index column hidden
}

TEST_F(FormTest, SaveLeavesARegisterThatCouldNotBeReadAlone)
{
    const std::string reg = "a^1^^|^^^\r\nb^2^^|^^^\r\n";
    put("Kalvenor.dat", reg);
    put("Type.ini", "T\r\n");
    put("RegCab.ini", "R\r\n");
    // The register may not be read by the user running the program (as
    // root, the test runs as an unprivileged user for this part; on Windows
    // another program holds it locked while the window opens).
#ifdef Q_OS_WIN
    HeldFile held(path("Kalvenor.dat"), HeldFile::Sharing::None);
    ASSERT_TRUE(held.held());
    TForm1& f = start();
    // Released before the save, so the files could be written by then; what keeps them unchanged
    // is the program's own refusal.
    held.release();
#else
    // The folder and the pick lists are made writable for everyone, so that the save is not
    // stopped there by permissions and leaving them alone is the program's decision.
    chmod(QFile::encodeName(dir.path()).constData(), 0777);
    chmod(QFile::encodeName(path("Type.ini")).constData(), 0666);
    chmod(QFile::encodeName(path("RegCab.ini")).constData(), 0666);
    chmod(QFile::encodeName(path("Kalvenor.dat")).constData(), 0600);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        // Only the effective user changes, so the process can return to root further down.
        ASSERT_EQ(seteuid(65534), 0);
    } else {
        chmod(QFile::encodeName(path("Kalvenor.dat")).constData(), 0);
    }
    TForm1& f = start();
#endif
    QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(
        QString::fromUtf8("Грешка: Файлът „%1“ не може да бъде отворен.").arg(path("Kalvenor.dat"))))
        << shown[0].toStdString();

    f.Bsave->click();
    shown = Dialogs::takeShown();
#ifndef Q_OS_WIN
    if (asRoot) {
        // Back to root before the checks that read the register: its mode is 0600 and the
        // unprivileged user does not own it.
        ASSERT_EQ(seteuid(0), 0);
    }
#endif
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Грешка: ")) << shown[0].toStdString();
    // The loading stopped at the register, so the pick lists were not read either. Memory holds
    // them empty, and writing them would wipe T and R; one message names all three files.
    for (const char* name : {"Kalvenor.dat", "Type.ini", "RegCab.ini"})
        EXPECT_TRUE(shown[0].contains(path(name))) << name << ": " << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("„Запази като...“"))) << shown[0].toStdString();
#ifndef Q_OS_WIN
    chmod(QFile::encodeName(path("Kalvenor.dat")).constData(), 0600);
#endif
    EXPECT_EQ(get("Kalvenor.dat"), reg);
    EXPECT_EQ(get("Type.ini"), "T\r\n");
    EXPECT_EQ(get("RegCab.ini"), "R\r\n");
    // A .bak appears when a save replaces the register, so its absence shows that the save did not
    // get that far.
    EXPECT_FALSE(QFile::exists(path("Kalvenor.dat.bak")));

    // "Запази като..." puts the register in a new file, which "Запази" then uses.
    addRecord(f, "c^3^^|^^^");
    f.SetDirty(1);
    Dialogs::queueFileName(path("new.dat"));
    f.btn_saveas->click();
    EXPECT_EQ(get("new.dat"), "c^3^^|^^^\r\n");
    // Unlike an ordinary "Запази като...", which leaves the register file as it was, this one
    // moves to the new file, because the old one may not be written.
    EXPECT_EQ(f.DataFile(), path("new.dat"));
    Dialogs::takeShown();
    addRecord(f, "d^4^^|^^^");
    f.Bsave->click();
    EXPECT_EQ(get("new.dat"), "c^3^^|^^^\r\nd^4^^|^^^\r\n");
    EXPECT_EQ(get("Kalvenor.dat"), reg);
    EXPECT_EQ(f.Dirty(), 1); // the pick lists that were never read are still left alone
    shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    // The message now names the pick lists but not the register, which was written.
    EXPECT_TRUE(shown[0].contains(path("Type.ini"))) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(path("new.dat"))) << shown[0].toStdString();
}

TEST_F(FormTest, AByteZeroIsToldAtStartUp)
{
    std::string bytes;
    for (int i = 1; i <= 10; ++i)
        bytes += "t^" + std::to_string(i) + "^^|^^^\r\n";
    // The zero byte is appended as a character of its own, as a literal holding it would end there
    // when made into a string.
    bytes += std::string("t^11", 4) + '\0' + "^^|^^^\r\nmore\r\n";
    put("Kalvenor.dat", bytes);
    TForm1& f = start();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Предупреждение: ")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(path("Kalvenor.dat"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("ред 11"))) << shown[0].toStdString();
    // What follows the zero byte: "^^|^^^" is 6 bytes, its line end 2, and "more" with its line
    // end 6, together 14. The zero itself is not counted.
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("14 байта"))) << shown[0].toStdString();
    EXPECT_EQ(grid().RowCount(), 12);
    f.Bsave->click();
    // The save replaces the file with what memory holds, so the bytes left out at loading survive
    // only in the .bak, which must match the original byte for byte.
    EXPECT_EQ(get("Kalvenor.dat.bak"), bytes);
}

// The window shrinks, but never so far that a button of the top bar or of a
// panel (where it opens) is cut off.
TEST_F(FormTest, TheWindowShrinksNoFurtherThanItsButtonsReach)
{
    TForm1& f = start();
    f.resize(300, 200);
    // The request for 300 is refused in favour of the window's minimum width; the loop below
    // checks that this minimum is large enough.
    EXPECT_GT(f.width(), 300);
    const std::pair<const char*, std::function<void()>> panels[] = {
        {"top bar", [] {}},
        {"details", [&f] { f.N2Click(); }},
        {"search", [&f] { f.Bfind->click(); }},
        {"pick lists", [&f] { f.Bset->click(); }},
        {"pairs", [&f] { f.pairMapButton->click(); }},
    };
    for (const auto& [name, open] : panels) {
        SCOPED_TRACE(name);
        open();
        for (const QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
            // Buttons of panels that are closed are passed over, so each round covers the top bar
            // and the one panel just opened.
            if (!b->isVisibleTo(&f))
                continue;
            // A button's position is relative to its own panel, so it is mapped to the window
            // before it is compared with the window's area.
            const QRect at(b->mapTo(&f, QPoint(0, 0)), b->size());
            EXPECT_TRUE(f.rect().contains(at)) << b->text().toStdString() << " at " << at.x() << "," << at.y();
        }
        // Closed again so that the next round starts with no panel open.
        for (TPanel* p : {f.Pdetails, f.Pfind, f.Pset, f.pairMapPanel})
            p->hide();
    }
}
