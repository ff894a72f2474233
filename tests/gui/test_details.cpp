// The details panel driven as the operator drives it: opened from the list
// and its menu, changed, stored, added and deleted; what reaches the
// register, the list and the dirty flag.
#include "Fixture.h"

#include "platform/StringGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

using Dialogs::Answer;

namespace {
// Both texts are whole boxes in the "title: text" form that takeShown() gives, so a check against
// them covers the title as well as the wording.
const char* DeleteQuestion = "Confirm: Наистина ли желаете да изтриете този запис?";
const char* GoneMessage = "Грешка: Записът, отворен за промяна, вече не е в регистъра. Промените не са запазени.";

// Joins register or ini lines the way the files hold them. The last line is closed by \r\n too:
// {"a", "b"} gives "a\r\nb\r\n". The result therefore serves both as a file to start from and as
// the file expected after saving.
std::string lines(std::initializer_list<std::string> l)
{
    std::string s;
    for (const std::string& line : l)
        s += line + "\r\n";
    return s;
}
} // namespace

// Drives the panel through real mouse and key events and reads the outcome from Records, the list
// and the files. The helpers work on the window that startWith() makes, so it has to be called
// before them.
class DetailsTest : public FormTest {
protected:
    // The files are put in place before start(), because the window reads them as it comes up.
    // Waiting for the window to be active matters for the checks of focus and for typeText(),
    // which needs a focus widget. In a loop over cases a further call overwrites both files and
    // replaces the window, so no case sees the Records of the one before.
    TForm1& startWith(const std::string& data, const std::string& types = "ISDN\r\n")
    {
        put("Kalvenor.dat", data);
        put("Type.ini", types);
        TForm1& f = start();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }

    // Rows count from 1 under the header row 0, so in an unsorted list open(2) opens record 1.
    void open(int row) const { QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, row)); }
    // Chooses "Подробности" (0), "Добави" (1) or "Изтрий" (2) from the menu of a row.
    void menu(int item, int row) const
    {
        // The choice is queued before the click, since the menu takes it while the click is being
        // handled.
        Dialogs::queueMenuChoice(item);
        clickCell(2, row, Qt::RightButton);
        QCoreApplication::processEvents(); // the command runs once the click is handled
    }

    // Looks up the focus widget anew for each character, so the text goes wherever the focus is by
    // then. The key code is taken from the capital letter while the event's text keeps the case
    // typed. It sends one QChar at a time, so a character made of a surrogate pair would arrive in
    // two halves; such text is set with SetText() instead.
    static void typeText(const QString& text)
    {
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(ch.toUpper().unicode()), QString(ch),
                                Qt::NoModifier);
    }

    // Copies the lines in the order of the register, which a sorted list does not follow: grid row
    // 3 may well be records()[0].
    std::vector<std::string> records() const
    {
        std::vector<std::string> r;
        for (size_t i = 0; i < form->Records.size(); ++i)
            r.emplace_back(form->Records[i]);
        return r;
    }

    // One hop of the path editor as "number,kind,name,pair". The path part "r12~5" in row 1 reads
    // "1,Реглета,12,5", and a row without a hop reads ",,,".
    QString pathRow(int row) const
    {
        QStringList l;
        for (int c = 0; c < 4; ++c)
            l << form->SGpath->Cells(c, row);
        return l.join(',');
    }
};

TEST_F(DetailsTest, OpensARecordFieldByFieldAndStoresTheChanges)
{
    // The line is cut at "^" into type, link, path, office and unit, and notes. In the path each
    // hop ends with "|", its first letter gives the kind (r for Реглета, c for Кабел) and "~"
    // parts the name from the pair. The bytes 0C 09 stand for one line break in the notes.
    const std::string line = cp("Наета линия^104^r12~5|c3~105|^Счетоводство|Склад^ред 1") + "\x0C\x09" + cp("ред 2^^");
    TForm1& f = startWith(lines({"a^1^^|^^^", line}), cp("ISDN\r\nНаета линия\r\n"));
    open(2);
    ASSERT_TRUE(f.Pdetails->isVisible());
    EXPECT_EQ(f.Bok->text(), QString::fromUtf8("Запази"));
    // Grid row 2 is record 1 because the list has not been sorted.
    EXPECT_EQ(f.RecIndex, 1);
    EXPECT_EQ(f.CBtype->Text(), QString::fromUtf8("Наета линия"));
    EXPECT_EQ(f.CBtype->ItemIndex(), 1);
    EXPECT_EQ(f.LElink->text(), "104");
    EXPECT_EQ(pathRow(1), QString::fromUtf8("1,Реглета,12,5"));
    EXPECT_EQ(pathRow(2), QString::fromUtf8("2,Кабел,3,105"));
    EXPECT_EQ(pathRow(3), ",,,");
    EXPECT_EQ(f.LEoffice->text(), QString::fromUtf8("Счетоводство"));
    EXPECT_EQ(f.LEunit->text(), QString::fromUtf8("Склад"));
    EXPECT_EQ(f.Mnotes->toPlainText(), QString::fromUtf8("ред 1\nред 2"));
    EXPECT_TRUE(f.CBtype->hasFocus());
    EXPECT_EQ(f.SGpath->Col(), 3);

    // Change the link and add a notes line, then "Запази".
    f.LElink->setFocus();
    // Selecting all first makes the typed "105" replace "104" rather than join it.
    f.LElink->selectAll();
    typeText("105");
    f.Mnotes->setFocus();
    // The new line has to follow "ред 2", so the cursor is moved to the end before Return is
    // pressed.
    f.Mnotes->moveCursor(QTextCursor::End);
    QTest::keyClick(f.Mnotes, Qt::Key_Return);
    typeText(QString::fromUtf8("ред 3"));
    QTest::mouseClick(f.Bok, Qt::LeftButton);

    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_EQ(f.Dirty(), 1);
    // Only the link and the notes differ from the line opened. Return has become the same two
    // bytes, 0C 09, that already parted the first two notes lines.
    EXPECT_EQ(records(),
              (std::vector<std::string>{"a^1^^|^^^", cp("Наета линия^105^r12~5|c3~105|^Счетоводство|Склад^ред 1") +
                                                         "\x0C\x09" + cp("ред 2") + "\x0C\x09" + cp("ред 3^^")}));
    // The list writes the hops in its own form: pair 5 of r12 is filled up to two digits, "рег.
    // 12-05", while 105 stays as it is.
    EXPECT_EQ(rowTexts(2), (QStringList{"2", QString::fromUtf8("Наета линия"), "105", QString::fromUtf8("рег. 12-05"),
                                        QString::fromUtf8("каб. 3-105"), "", "1"}));
    // The file is compared only after Bsave, the step that writes Records out.
    f.Bsave->click();
    EXPECT_EQ(get("Kalvenor.dat"), lines({records()[0], records()[1]}));
}

// Nothing is edited between opening and "Запази", so any difference between line and stored comes
// from reading the line into the panel and building it again.
TEST_F(DetailsTest, StoringAnUnchangedRecordWritesItsLineByTheFormatRules)
{
    struct Case {
        const char* name;
        std::string line, stored;
    };
    // The notes literals are broken up after each hex escape because an escape takes in every hex
    // digit that follows: "\x09b" in one piece would be a single character. Only the first "|" of
    // field 4 parts office from unit, so "o|u|v" is office "o" and unit "u|v", while "unit"
    // without a bar is all unit and gains a bar in front. The type "isdn" takes the spelling of
    // the pick list's item, "ISDN".
    const Case cases[] = {
        {"regular", cp("ISDN^7^r1~2|^Сл|Под^бел^^"), cp("ISDN^7^r1~2|^Сл|Под^бел^^")},
        {"all empty", "^^^|^^^", "^^^|^^^"},
        {"field 4 without a bar", "ISDN^7^^unit^^^", "ISDN^7^^|unit^^^"},
        {"unit holding a bar", "ISDN^7^^o|u|v^^^", "ISDN^7^^o|u|v^^^"},
        {"type in another case", "isdn^7^^|^^^", "ISDN^7^^|^^^"},
        {"notes with single line-break bytes",
         "ISDN^7^^|^a\x09"
         "b\x0C"
         "c\x0C\x09"
         "d^^",
         "ISDN^7^^|^a\x09"
         "b\x0C"
         "c\x0C\x09"
         "d^^"},
        {"eight hops", "ISDN^^r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|u~|^|^^^",
         "ISDN^^r1~1|r2~2|r3~3|r4~4|r5~5|r6~6|c7~7|u~|^|^^^"},
        // The path reads as "r1~2" (an unclosed last field loses a byte): no
        // hop the editor shows, and kept as read since it was not changed.
        {"short line", "ISDN^7^r1~2|", "ISDN^7^r1~2^|^^^"},
        // Longer than an edit holds (32,767 characters): kept byte for byte.
        {"pasted documents", "ISDN^" + std::string(40000, 'a') + "^^o|" + std::string(70000, 'u') + "^^^",
         "ISDN^" + std::string(40000, 'a') + "^^o|" + std::string(70000, 'u') + "^^^"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(lines({c.line}));
        open(1);
        ASSERT_TRUE(f.Pdetails->isVisible());
        QTest::mouseClick(f.Bok, Qt::LeftButton);
        EXPECT_FALSE(f.Pdetails->isVisible());
        EXPECT_EQ(records(), std::vector<std::string>{c.stored});
        EXPECT_EQ(f.Dirty(), c.line == c.stored ? 0 : 1); // unsaved only when the line changed
        EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    }
}

// Row 1 of an empty register is drawn but carries no record. Both ways in are tried, the double
// click and the menu.
TEST_F(DetailsTest, RowsWithoutARecordDoNotOpen)
{
    TForm1& f = startWith("");
    open(1);
    EXPECT_FALSE(f.Pdetails->isVisible());
    menu(0, 3);
    EXPECT_FALSE(f.Pdetails->isVisible());
}

TEST_F(DetailsTest, AddInsertsInFrontOfTheCurrentRowsRecordOrAppends)
{
    struct Case {
        const char* name;
        std::string data;
        int row;
        bool emptyList; // the list shows no record, as after a search without matches
        std::vector<std::string> after;
    };
    // In the first case the ascending sort by link shows c, b, a, so row 3 is record 0 and the new
    // line goes in front of "a", not in front of the third line. In the last case the row carries
    // no record although the register has two; the new line is then expected at the front, not at
    // the end.
    const Case cases[] = {
        {"third row, a sorted list",
         lines({"a^3^^|^^^", "b^2^^|^^^", "c^1^^|^^^"}),
         3,
         false,
         {"n^N^^|^^^", "a^3^^|^^^", "b^2^^|^^^", "c^1^^|^^^"}},
        {"empty register", "", 4, false, {"n^N^^|^^^"}},
        {"empty row over a register",
         lines({"a^3^^|^^^", "b^2^^|^^^"}),
         1,
         true,
         {"n^N^^|^^^", "a^3^^|^^^", "b^2^^|^^^"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(c.data);
        if (c.data.size() > 0 && !c.emptyList)
            grid().SortByColumn(2, SortDirection::Ascending); // row 3 now holds record 0
        // Empties the list but leaves Records alone, so the row clicked and the register disagree
        // on purpose.
        if (c.emptyList)
            grid().ClearRows(1);
        menu(1, c.row);
        ASSERT_TRUE(f.Pdetails->isVisible());
        EXPECT_EQ(f.Bok->text(), QString::fromUtf8("Добави"));
        EXPECT_EQ(f.CBtype->Text(), "");
        EXPECT_TRUE(f.CBtype->hasFocus());
        // No click is needed before typing, since the type field has the focus once the panel
        // opens. No item starts with "n", so the text is not completed.
        typeText("n");
        f.LElink->setFocus();
        typeText("N");
        QTest::mouseClick(f.Bok, Qt::LeftButton);
        EXPECT_FALSE(f.Pdetails->isVisible());
        EXPECT_EQ(records(), c.after);
        EXPECT_EQ(f.Dirty(), 1);
        // In the sorted case row 1 showed link "1" before. "N" there means the list was filled
        // again in the order of the register, where the new record is now first.
        EXPECT_EQ(cell(2, 1), QStringLiteral("N")); // the list was refilled
        EXPECT_EQ(f.CBtype->Items(), (QStringList{"ISDN", "n"})); // the typed type joined the pick list
    }
}

// The question comes even when the row has no record. "Yes" then deletes nothing and leaves the
// register without unsaved changes.
TEST_F(DetailsTest, DeleteAsksFirstAndDeletesOnlyARecord)
{
    struct Case {
        const char* name;
        Answer answer;
        bool emptyRow;
        std::vector<std::string> after;
        int dirty;
    };
    const Case cases[] = {
        {"no", Answer::No, false, {"a^1^^|^^^", "b^2^^|^^^", "c^3^^|^^^"}, 0},
        {"yes", Answer::Yes, false, {"a^1^^|^^^", "c^3^^|^^^"}, 1},
        {"yes on an empty row", Answer::Yes, true, {"a^1^^|^^^", "b^2^^|^^^", "c^3^^|^^^"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(lines({"a^1^^|^^^", "b^2^^|^^^", "c^3^^|^^^"}));
        if (c.emptyRow)
            grid().ClearRows(1);
        // The answer must be waiting before the menu is used, because the question is asked while
        // the command runs.
        Dialogs::queueAnswer(c.answer);
        menu(2, 2);
        EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8(DeleteQuestion)});
        EXPECT_EQ(records(), c.after);
        EXPECT_EQ(f.Dirty(), c.dirty);
        if (!c.emptyRow) {
            // Every test line starts "x^d^", so character 0 is the type and character 2 the link.
            // After "yes" row 2 has to show "c" and "3", the record that moved up; after "no" it
            // still shows "b" and "2".
            EXPECT_EQ(rowTexts(2).mid(1, 2), (QStringList{QString::fromStdString(c.after[1].substr(0, 1)),
                                                          QString::fromStdString(c.after[1].substr(2, 1))}));
        }
    }
}

TEST_F(DetailsTest, DeletingTheLastRecordLeavesEmptiedRows)
{
    TForm1& f = startWith(lines({"a^1^^|^^^"}));
    Dialogs::queueAnswer(Answer::Yes);
    menu(2, 1);
    EXPECT_TRUE(f.Records.empty());
    // The two rows are the header and one blank row, which stays when no record is left.
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_EQ(rowTexts(1).join(""), "");
}

// The visible BshowAll button is what marks the list as a search result. The search is run again
// by a click on BpFind, so counting that button's clicked signal counts the searches.
TEST_F(DetailsTest, StoringAfterASearchRunsTheSearchAgain)
{
    TForm1& f = startWith(lines({"a^1^^|^^^", "b^2^^|^^^"}));
    f.BshowAll->show(); // the list shows a search result
    QSignalSpy search(f.BpFind, &QPushButton::clicked);
    open(1);
    // The record goes back unchanged, and the search still has to run again.
    f.Bok->click();
    EXPECT_EQ(search.count(), 1);
    f.LoadSortGrid1(); // row 1 carries a record, whatever the search found
    Dialogs::queueAnswer(Answer::Yes);
    menu(2, 1);
    EXPECT_EQ(search.count(), 2);

    f.BshowAll->hide();
    open(1);
    // With BshowAll hidden the list is not a search result, so the count stays at 2.
    f.Bok->click();
    EXPECT_EQ(search.count(), 2);
}

TEST_F(DetailsTest, TypePickListFollowsOpenedAndTypedTypes)
{
    TForm1& f = startWith(lines({"isdn^1^^|^^^", cp("Наета^2^^|^^^"), "^3^^|^^^"}), "ISDN\r\nX25\r\n");
    // A type equal to an item but for the letter case shows the item.
    open(1);
    EXPECT_EQ(f.CBtype->Text(), "ISDN");
    EXPECT_EQ(f.CBtype->ItemIndex(), 0);
    // A type not in the list joins it, unselected, and is no change of the register.
    open(2);
    EXPECT_EQ(f.CBtype->Text(), QString::fromUtf8("Наета"));
    EXPECT_EQ(f.CBtype->ItemIndex(), -1);
    // Opening the same record a second time must not add its type twice.
    open(2);
    open(3); // an empty type adds nothing
    EXPECT_EQ(f.CBtype->Items(), (QStringList{"ISDN", "X25", QString::fromUtf8("Наета")}));
    EXPECT_EQ(f.Dirty(), 0);

    // A typed new type joins the list when the field is left; the drop-down
    // then shows every item.
    f.CBtype->setFocus();
    typeText("Frame");
    f.LElink->setFocus();
    EXPECT_EQ(f.CBtype->Items().last(), "Frame");
    // Indexes count from 0: after ISDN, X25 and Наета the new item is number 3, and the drop-down
    // grows to all 4.
    EXPECT_EQ(f.CBtype->ItemIndex(), 3);
    EXPECT_EQ(f.CBtype->DropDownCount(), 4);
    // Typing the start of an item completes it to the item's text.
    f.CBtype->setFocus();
    typeText("x");
    EXPECT_EQ(f.CBtype->Text(), "X25");
    EXPECT_EQ(f.CBtype->ItemIndex(), 1);
    // The completed part "25" is left selected, so the next key typed replaces it.
    EXPECT_EQ(f.CBtype->lineEdit()->selectedText(), "25");
    f.LElink->setFocus();
    // A completed text is an existing item, so leaving the field adds nothing.
    EXPECT_EQ(f.CBtype->Items().size(), 4);
    EXPECT_EQ(f.Dirty(), 0);

    // A type that "Type.ini" could not hold stays in the field only.
    f.CBtype->setFocus();
    // The emoji has no Windows-1251 code. The field keeps it, but the pick list stays at 4 items.
    f.CBtype->SetText(QString::fromUtf8("Линия😀"));
    f.LElink->setFocus();
    EXPECT_EQ(f.CBtype->Items().size(), 4);
    EXPECT_EQ(f.CBtype->Text(), QString::fromUtf8("Линия😀"));
}

TEST_F(DetailsTest, TypeDeleteButtonRemovesTheChosenType)
{
    struct Case {
        const char* name;
        QString typed;
        int downKeys; // then chosen from the drop-down by the arrow keys
        QStringList after;
    };
    // The record has an empty type, so each case starts with nothing chosen. Two Down keys go to
    // ISDN and then X25, which is removed; "y" is completed to Y, which is removed; "Zz" matches
    // no item, so only the field is cleared.
    const Case cases[] = {
        {"an item chosen from the list", "", 2, {"ISDN", "Y"}},
        {"an item completed while typing", "y", 0, {"ISDN", "X25"}},
        {"a new type", "Zz", 0, {"ISDN", "X25", "Y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(lines({"^1^^|^^^"}), "ISDN\r\nX25\r\nY\r\n");
        open(1);
        typeText(c.typed);
        for (int i = 0; i < c.downKeys; ++i)
            QTest::keyClick(f.CBtype, Qt::Key_Down);
        QTest::mouseClick(f.BCBtypeDel, Qt::LeftButton);
        EXPECT_EQ(f.CBtype->Text(), "");
        EXPECT_EQ(f.CBtype->Items(), c.after);
        // The pick list is not part of the register, so removing a type leaves no unsaved change
        // in it.
        EXPECT_EQ(f.Dirty(), 0);
    }
}

TEST_F(DetailsTest, CollapsedPanelStaysCollapsedWhenReopened)
{
    TForm1& f = startWith(lines({"a^1^^|^^^", "b^2^^|^^^"}));
    open(1);
    // Taken before the first click, so that the icon can be compared once the panel is collapsed
    // and again once it is back at full height.
    const QImage expanded = f.Bmin->icon().pixmap(12).toImage();
    QTest::mouseClick(f.Bmin, Qt::LeftButton);
    EXPECT_EQ(f.Pdetails->size(), QSize(569, 28));
    EXPECT_NE(f.Bmin->icon().pixmap(12).toImage(), expanded);
    // The type field lies at y 40, below the 28 pixels that still show, and yet it keeps the
    // focus.
    EXPECT_TRUE(f.CBtype->hasFocus());
    QTest::mouseClick(f.Bcan, Qt::LeftButton);
    EXPECT_FALSE(f.Pdetails->isVisible());
    menu(0, 2); // "Подробности"
    EXPECT_TRUE(f.Pdetails->isVisible());
    EXPECT_EQ(f.Pdetails->height(), 28);
    EXPECT_EQ(f.LElink->text(), "2");
    QTest::mouseClick(f.Bmin, Qt::LeftButton);
    EXPECT_EQ(f.Pdetails->size(), QSize(569, 401));
    EXPECT_EQ(f.Bmin->icon().pixmap(12).toImage(), expanded);
}

TEST_F(DetailsTest, CloseStoresNothing)
{
    TForm1& f = startWith(lines({"a^1^^|^^^"}));
    open(1);
    f.LElink->setText("changed");
    // No answer is queued, so a question about the dropped change would fail the test in
    // TearDown().
    QTest::mouseClick(f.Bcan, Qt::LeftButton);
    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_EQ(records(), std::vector<std::string>{"a^1^^|^^^"});
    EXPECT_EQ(f.Dirty(), 0);
}

// The panel keeps to the record it was opened on while records are deleted
// or another register is opened under it.
TEST_F(DetailsTest, DeletionWhileOpenNeverStoresIntoAnotherRecord)
{
    struct Case {
        const char* name;
        bool adding;
        int openRow, deleteRow;
        std::vector<std::string> after; // empty: refused
        std::string data = lines({"a^1^^|^^^", "b^2^^|^^^", "c^3^^|^^^"});
    };
    // In the first case the line at index 1 is equal to the deleted one, so comparing the text at
    // the old index would not notice the deletion. With "a" deleted, the open "b" moves from index
    // 1 to 0 and the change must follow it. When adding in front of "c" at index 2, deleting "a"
    // moves the place to index 1, giving b, new, c; if the record at that place is itself deleted,
    // the new one goes in front of its follower.
    const Case cases[] = {
        {"the open record deleted, an equal one behind it",
         false,
         2,
         2,
         {},
         lines({"a^1^^|^^^", "b^2^^|^^^", "b^2^^|^^^"})},
        {"an earlier record deleted", false, 2, 1, {"b^X^^|^^^", "c^3^^|^^^"}},
        {"a later record deleted", false, 2, 3, {"a^1^^|^^^", "b^X^^|^^^"}},
        {"the open record deleted", false, 2, 2, {}},
        {"adding, an earlier record deleted", true, 3, 1, {"b^2^^|^^^", "^X^^|^^^", "c^3^^|^^^"}},
        {"adding, the next record deleted", true, 2, 2, {"a^1^^|^^^", "^X^^|^^^", "c^3^^|^^^"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = startWith(c.data);
        if (c.adding)
            menu(1, c.openRow);
        else
            open(c.openRow);
        f.LElink->setText("X");
        Dialogs::queueAnswer(Answer::Yes);
        menu(2, c.deleteRow);
        EXPECT_TRUE(f.Pdetails->isVisible()); // deleting leaves the panel as it is
        EXPECT_EQ(f.LElink->text(), "X");
        // Takes the delete question away, so that the check after Bok sees only what storing
        // shows.
        Dialogs::takeShown();
        // Read after the deletion, so a refused store is compared with the register as the
        // deletion left it.
        const std::vector<std::string> before = records();
        f.Bok->click();
        if (c.after.empty()) {
            EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromUtf8(GoneMessage)});
            EXPECT_EQ(records(), before);
            // The panel stays open after the refusal, so the typed text is not lost.
            EXPECT_TRUE(f.Pdetails->isVisible());
            EXPECT_EQ(f.LElink->text(), "X");
        } else {
            EXPECT_TRUE(Dialogs::takeShown().isEmpty());
            EXPECT_EQ(records(), c.after);
            EXPECT_FALSE(f.Pdetails->isVisible());
        }
    }
}

// Opening empties the path editor: nothing of the record opened before
// shows, or reaches the next record stored.
TEST_F(DetailsTest, NoHopOfARecordOpenedBeforeRemains)
{
    TForm1& f = startWith(lines({"a^1^r1~2|c3~4|^|^^^", "b^2^^|^^^"}));
    // All four cells of rows 1 to 6 must be blank, the hop's number included.
    auto pathIsEmpty = [&] {
        for (int r = 1; r <= 6; ++r)
            if (pathRow(r) != ",,,")
                return false;
        return true;
    };
    open(1);
    ASSERT_EQ(pathRow(1), QString::fromUtf8("1,Реглета,1,2"));
    open(2);
    EXPECT_TRUE(pathIsEmpty());
    f.LElink->setText("22");
    f.Bok->click();
    EXPECT_EQ(records(), (std::vector<std::string>{"a^1^r1~2|c3~4|^|^^^", "b^22^^|^^^"}));

    open(1);
    menu(1, 2); // "Добави" on record 1
    EXPECT_TRUE(pathIsEmpty());
    f.LElink->setText("n");
    f.Bok->click();
    // The new line has no path and no type either, although record 0 with both was open just
    // before.
    EXPECT_EQ(records(), (std::vector<std::string>{"a^1^r1~2|c3~4|^|^^^", "^n^^|^^^", "b^22^^|^^^"}));
}

TEST_F(DetailsTest, OpeningWhileOpenTakesTheNewRecordOrClosesThePanel)
{
    // Two records, so that the record index still exists there and only the
    // line opened tells that it is another record.
    put("other.dat", lines({"z^9^^|^^^", "y^8^^|^^^"}));
    TForm1& f = startWith(lines({"a^1^^|^^^", "b^2^^|^^^"}));
    open(1);
    f.LElink->setText("X");
    // The typed "X" is dropped without a question, and the store that follows writes "b" back
    // unchanged.
    open(2); // reloaded with the other record
    EXPECT_EQ(f.LElink->text(), "2");
    f.Bok->click();
    EXPECT_EQ(records(), (std::vector<std::string>{"a^1^^|^^^", "b^2^^|^^^"}));

    // Another register opened under an open panel closes it.
    open(2);
    // Only a file name and a menu choice are queued below, no answer to a question, so the
    // register is first marked as having no unsaved change.
    f.SetDirty(0);
    Dialogs::queueFileName(path("other.dat"));
    Dialogs::queueMenuChoice(0); // "Отвори" → "Файл..."
    f.btn_open->click();
    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_EQ(records(), (std::vector<std::string>{"z^9^^|^^^", "y^8^^|^^^"}));
    // Even a store pressed by the program then lands nowhere.
    f.Bok->click();
    EXPECT_EQ(records(), (std::vector<std::string>{"z^9^^|^^^", "y^8^^|^^^"}));
    EXPECT_EQ(Dialogs::takeShown().last(), QString::fromUtf8(GoneMessage));
}

TEST_F(DetailsTest, ValuesTheRecordLineCannotHoldAreRefused)
{
    // Each helper returns the change as a function, because the window it is applied to is made
    // only later, inside the loop.
    auto link = [](const char* v) { return [v](TForm1& f) { f.LElink->setText(QString::fromUtf8(v)); }; };
    auto cellAt = [](int col, int row, const char* v) {
        return [=](TForm1& f) { f.SGpath->SetCells(col, row, QString::fromUtf8(v)); };
    };
    const char* refused = "Грешка: Полето „%1“ съдържа знака %2, който не може да бъде записан в регистъра.";
    // The character comes with its code, „^“ (U+005E), and for a cell of the path the field name
    // includes the row, as in "Чифт, ред 2".
    auto msg = [refused](const char* field, const char* ch) {
        return QString::fromUtf8(refused).arg(QString::fromUtf8(field), QString::fromUtf8(ch)).toStdString();
    };
    const std::string linebreak = "Грешка: Полето „Връзка“ съдържа нов ред, който не може да бъде записан в регистъра.";
    // An empty message marks a case that must be stored; for the others stored stays empty and is
    // not looked at.
    struct Row {
        const char* name;
        std::function<void(TForm1&)> change;
        std::string message;
        std::string stored = {}; // the line stored when nothing is refused
    };
    // A character is refused only where the line could not be read back. The link may hold "|"
    // since only "^" ends it, and pair "5~6" gives "r1~5~6" because the first "~" ends the name.
    // Row 4 lies below the hops in rows 1 and 2 with row 3 blank, so it is neither checked nor
    // stored. In the last case "№" and "€" become the bytes B9 and 88, and the line break becomes
    // 0C 09.
    const Row rows[] = {
        {"^ in the type", [](TForm1& f) { f.CBtype->SetText("a^b"); }, msg("Вид на връзката", "„^“ (U+005E)")},
        {"^ in the link", link("1^2"), msg("Връзка", "„^“ (U+005E)")},
        {"^ in a pair", cellAt(3, 2, "1^"), msg("Чифт, ред 2", "„^“ (U+005E)")},
        {"| in a name", cellAt(2, 1, "1|2"), msg("Кабел/Реглета, ред 1", "„|“ (U+007C)")},
        {"| in a pair", cellAt(3, 1, "5|"), msg("Чифт, ред 1", "„|“ (U+007C)")},
        {"~ in a name", cellAt(2, 2, "a~b"), msg("Кабел/Реглета, ред 2", "„~“ (U+007E)")},
        {"| in the office", [](TForm1& f) { f.LEoffice->setText("o|p"); }, msg("Служба", "„|“ (U+007C)")},
        {"^ in the unit", [](TForm1& f) { f.LEunit->setText("u^"); }, msg("Поделение", "„^“ (U+005E)")},
        {"^ in the notes", [](TForm1& f) { f.Mnotes->setPlainText("n\n^"); }, msg("Бележки", "„^“ (U+005E)")},
        {"line break in the link", link("1\n2"), linebreak},
        // A character that shows nothing is named by its code alone.
        {"zero-width space in the link", link("1\u200B2"), msg("Връзка", "U+200B")},
        {"emoji in the link", link("x😀"), msg("Връзка", "„😀“ (U+1F600)")},
        {"Chinese in the notes", [](TForm1& f) { f.Mnotes->setPlainText(QString::fromUtf8("线路")); },
         msg("Бележки", "„线“ (U+7EBF)")},
        // What the line keeps apart without harm is stored.
        {"| in the link and the unit, ~ in a pair",
         [](TForm1& f) {
             f.LElink->setText("1|2");
             f.LEunit->setText("u|v");
             f.SGpath->SetCells(3, 1, "5~6");
         },
         "",
         "ISDN^1|2^r1~5~6|c3~4|^o|u|v^n^^"},
        {"reserved characters below the stored hops", cellAt(2, 4, "^|~"), "", "ISDN^7^r1~2|c3~4|^o|u^n^^"},
        {"line breaks and Windows-1251 letters in the notes",
         [](TForm1& f) { f.Mnotes->setPlainText(QString::fromUtf8("ред\n№ €")); }, "", "ISDN^7^r1~2|c3~4|^o|u^\xF0\xE5\xE4\f\t\xB9 \x88^^"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TForm1& f = startWith(lines({"ISDN^7^r1~2|c3~4|^o|u^n^^"}));
        open(1);
        r.change(f);
        // Read back from the edits after the change, so the later comparison is with what they
        // held just before the store.
        const QString link = f.LElink->text();
        const QString notes = f.Mnotes->toPlainText();
        QTest::mouseClick(f.Bok, Qt::LeftButton);
        if (r.message.empty()) {
            EXPECT_TRUE(Dialogs::takeShown().isEmpty());
            EXPECT_FALSE(f.Pdetails->isVisible());
            EXPECT_EQ(records(), std::vector<std::string>{r.stored});
            // Unsaved exactly when the stored line differs from the file's.
            EXPECT_EQ(f.Dirty(), r.stored == "ISDN^7^r1~2|c3~4|^o|u^n^^" ? 0 : 1);
        } else {
            EXPECT_EQ(Dialogs::takeShown(), QStringList{QString::fromStdString(r.message)});
            EXPECT_TRUE(f.Pdetails->isVisible());
            EXPECT_EQ(f.LElink->text(), link); // everything stays as typed
            EXPECT_EQ(f.Mnotes->toPlainText(), notes);
            EXPECT_EQ(records(), std::vector<std::string>{"ISDN^7^r1~2|c3~4|^o|u^n^^"});
            EXPECT_EQ(f.Dirty(), 0);
        }
    }
}

// A type or a name that storing would refuse never joins its pick list, so
// it never reaches "Type.ini" or "RegCab.ini".
TEST_F(DetailsTest, ValuesTheStoreRefusesNeverJoinAPickList)
{
    struct Case {
        const char* name;
        bool type; // else a hop's name
        QString value;
    };
    const Case cases[] = {
        {"^ in the type", true, "A^B"},
        {"~ in a name", false, "x~y"},
        {"| in a name", false, "x|y"},
        {"^ in a name", false, "x^y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // startWith() writes only the register and "Type.ini", so this file has to be put before
        // it.
        put("RegCab.ini", "R1\r\n");
        TForm1& f = startWith(lines({"ISDN^7^r1~2|^o|u^^^"}));
        open(1);
        if (c.type) {
            f.CBtype->setFocus();
            f.CBtype->SetText(c.value);
        } else {
            const QRect cellRect = f.SGpath->CellRect(2, 1);
            // CellRect() counts from the corner of the grid widget, while the click is given in
            // coordinates of its viewport, hence the subtraction. The click brings up the name box
            // CBcol2 over the cell.
            QTest::mouseClick(f.SGpath->viewport(), Qt::LeftButton, {},
                              cellRect.center() - f.SGpath->viewport()->pos());
            ASSERT_TRUE(f.CBcol2->hasFocus());
            f.CBcol2->SetText(c.value);
        }
        QTest::mouseClick(f.Bok, Qt::LeftButton);
        EXPECT_EQ(Dialogs::takeShown().size(), 1); // refused, and said why
        EXPECT_TRUE(f.Pdetails->isVisible());
        EXPECT_EQ(f.CBtype->Items(), QStringList{"ISDN"});
        EXPECT_EQ(f.CBcol2->Items(), QStringList{"R1"});
        // Saving is the moment a refused value could reach the ini files, so they are compared
        // after it.
        f.Bsave->click();
        EXPECT_EQ(get("Type.ini"), "ISDN\r\n");
        EXPECT_EQ(get("RegCab.ini"), "R1\r\n");
        // Closes the window before the next case puts its files; start() would close it only after
        // they are written.
        form.reset();
    }
}

TEST_F(DetailsTest, PanelLayoutCaptionsAndTabOrder)
{
    TForm1& f = startWith(lines({"a^1^^|^^^"}));
    open(1);
    struct Place {
        QWidget* w;
        QRect r;
    };
    const Place places[] = {
        {f.CBtype, {24, 40, 217, 21}},  {f.BCBtypeDel, {242, 40, 22, 22}}, {f.LElink, {291, 40, 258, 21}},
        {f.SGpath, {22, 95, 305, 165}}, {f.LEoffice, {358, 116, 195, 21}}, {f.LEunit, {359, 169, 194, 21}},
        {f.Bok, {413, 231, 75, 25}},    {f.Mnotes, {22, 294, 525, 89}},    {f.Bmin, {524, 4, 16, 16}},
        {f.Bcan, {544, 4, 16, 16}},
    };
    for (const Place& p : places)
        EXPECT_EQ(p.w->geometry(), p.r) << p.w->metaObject()->className() << " " << p.r.x();
    EXPECT_EQ(f.Pdetails->size(), QSize(569, 401));
    EXPECT_EQ(f.Label1->text(), QString::fromUtf8("Вид на връзката"));
    EXPECT_EQ(f.Label1->pos(), QPoint(24, 24));
    EXPECT_EQ(f.Label2->text(), QString::fromUtf8("Път на връзката по калвенора"));
    EXPECT_EQ(f.Label3->text(), QString::fromUtf8("Бележки"));
    // Captions of the labelled edits sit 3 pixels above them.
    for (TLabeledEdit* e : {f.LElink, f.LEoffice, f.LEunit}) {
        EXPECT_TRUE(e->EditLabel()->isVisible());
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to step past it and
        // 3 for the gap. For an edit at y 40 the caption's bottom() is 36.
        EXPECT_EQ(e->EditLabel()->geometry().bottom() + 1 + 3, e->y());
        EXPECT_EQ(e->EditLabel()->x(), e->x());
    }
    EXPECT_EQ(f.LElink->EditLabel()->text(), QString::fromUtf8("Връзка"));
    EXPECT_EQ(f.LEoffice->EditLabel()->text(), QString::fromUtf8("Служба"));
    EXPECT_EQ(f.LEunit->EditLabel()->text(), QString::fromUtf8("Поделение"));
    // The three small buttons show marks, not letters.
    for (QPushButton* b : {f.Bmin, f.Bcan, f.BCBtypeDel}) {
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().pixmap(12).isNull());
    }

    // Tab walks the panel in its order; the overlay boxes are not on the way.
    // "История" follows "Запази", next to it.
    const QWidget* order[] = {f.CBtype,       f.LElink, f.SGpath->InplaceEditor(), f.LEoffice, f.LEunit,     f.Mnotes,
                              f.seriesButton, f.Bok,    f.detailsHistoryButton,    f.Bcan,     f.BCBtypeDel, f.Bmin};
    ASSERT_TRUE(f.CBtype->hasFocus());
    for (size_t i = 1; i < std::size(order); ++i) {
        // Each Tab goes to the widget reached by the one before, so the first wrong stop shifts
        // those after it as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }
}

// A field too long for its edit shows read-only; the next record, or a new
// one, is typed in as usual.
TEST_F(DetailsTest, AFieldTooLongForItsEditIsReadOnlyUntilTheNextRecord)
{
    TForm1& f = startWith(lines({"ISDN^" + std::string(40000, 'a') + "^^|^^^", "ISDN^7^^|^^^"}));
    open(1);
    EXPECT_TRUE(f.LElink->isReadOnly());
    // Only the first 32,767 of the 40,000 characters fit, so what shows is not the whole value and
    // must not be edited as if it were.
    EXPECT_EQ(f.LElink->text(), QString(32767, QLatin1Char('a')));
    QTest::mouseClick(f.Bcan, Qt::LeftButton);
    open(2);
    // The same edit serves every record, so opening the next one has to lift the read-only state
    // again.
    EXPECT_FALSE(f.LElink->isReadOnly());
    EXPECT_EQ(f.LElink->text(), "7");
}
