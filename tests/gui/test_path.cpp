// The path editor driven with the mouse and the keyboard: the grid, the kind
// and name boxes laid over its cells, and the path that reaches the register.
#include "Fixture.h"

#include "platform/StringGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {
const QString Strip = QString::fromUtf8("Реглета");
const QString Cable = QString::fromUtf8("Кабел");
} // namespace

class PathTest : public FormTest {
protected:
    // Starts with one record holding the given path and opens it.
    TForm1& openWithPath(const std::string& path)
    {
        put("Kalvenor.dat", "t^L^" + path + "^|^^^\r\n");
        put("RegCab.ini", cp("Р1\r\nКК\r\n"));
        TForm1& f = start();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
        EXPECT_TRUE(f.Pdetails->isVisible());
        return f;
    }

    TStringGrid& path() const { return *form->SGpath; }

    // A click on a cell of the path grid, landing on whatever lies over it.
    void clickPath(int col, int row) const
    {
        const QPoint at = path().CellRect(col, row).center() - path().viewport()->pos();
        QTest::mouseClick(path().viewport(), Qt::LeftButton, {}, at);
    }

    // Typing goes to the control that holds the focus, as on the keyboard.
    static void typeText(const QString& text)
    {
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(ch.toUpper().unicode()), QString(ch),
                                Qt::NoModifier);
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }

    QStringList rowCells(int row) const
    {
        QStringList l;
        for (int c = 0; c < 4; ++c)
            l << path().Cells(c, row);
        return l;
    }

    // Stores the panel and gives back the path field of the stored record.
    std::string storedPath() const
    {
        form->Bok->click();
        EXPECT_FALSE(form->Pdetails->isVisible());
        return ExtractFields(form->Records[0], 3, 1, '^');
    }
};

TEST_F(PathTest, GridShowsSixHopRowsUnderItsCaptionsWithoutScrolling)
{
    TForm1& f = openWithPath("r12~5|c3~105|");
    EXPECT_EQ(path().RowCount(), 7);
    EXPECT_EQ(path().ColCount(), 4);
    EXPECT_EQ(path().geometry(), QRect(22, 95, 305, 165));
    EXPECT_EQ(rowCells(0), (QStringList{"№", QString::fromUtf8("Вид"), QString::fromUtf8("Кабел/Реглета"),
                                        QString::fromUtf8("Чифт")}));
    EXPECT_EQ(rowCells(1), (QStringList{"1", Strip, "12", "5"}));
    EXPECT_EQ(rowCells(2), (QStringList{"2", Cable, "3", "105"}));
    EXPECT_EQ(rowCells(3), (QStringList{"", "", "", ""}));
    // Cells of 20, 102, 118, 57 x 22 pixels, each followed by a one-pixel
    // line, inside a two-pixel border: the last cell ends at the border.
    const int widths[4] = {20, 102, 118, 57};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(path().ColWidths(c), widths[c]);
    EXPECT_EQ(path().CellRect(1, 1), QRect(23, 25, 102, 22));
    EXPECT_EQ(path().CellRect(3, 6), QRect(245, 140, 57, 22));
    EXPECT_EQ(path().viewport()->geometry(), QRect(2, 2, 301, 161));

    // Opening leaves the current cell in the "Чифт" column, open for typing.
    EXPECT_EQ(path().Col(), 3);
    EXPECT_EQ(path().Row(), 1);
    EXPECT_TRUE(f.CBtype->hasFocus());
    EXPECT_FALSE(f.CBcol1->isVisible());

    // Walking down to the last row and past it: no seventh hop, no scrolling.
    clickPath(3, 5);
    for (int i = 0; i < 4; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(path().Row(), 6);
    EXPECT_EQ(path().RowCount(), 7);
    press(Qt::Key_Right);
    EXPECT_EQ(path().Col(), 3);
    EXPECT_EQ(path().verticalScrollBar()->value(), 0);
    EXPECT_EQ(path().horizontalScrollBar()->value(), 0);
    EXPECT_EQ(path().CellRect(3, 6), QRect(245, 140, 57, 22));
    EXPECT_EQ(path().InplaceEditor()->geometry().topLeft(), QPoint(243, 138)); // over the cell, in the viewport
}

TEST_F(PathTest, PairIsTypedIntoTheCurrentCell)
{
    TForm1& f = openWithPath("r12~5|c3~105|");
    clickPath(3, 2);
    ASSERT_TRUE(path().InplaceEditor()->hasFocus());
    typeText("77"); // the cell's text was selected on arrival
    EXPECT_EQ(path().Cells(3, 2), "77");
    press(Qt::Key_Up);
    typeText("9");
    EXPECT_EQ(path().Cells(3, 1), "9");
    // Clicks on fixed cells move nothing.
    clickPath(0, 4);
    clickPath(2, 0);
    EXPECT_EQ(path().Row(), 1);
    EXPECT_EQ(path().Col(), 3);
    EXPECT_FALSE(f.CBcol1->isVisible());
    EXPECT_FALSE(f.CBcol2->isVisible());
    EXPECT_EQ(storedPath(), "r12~9|c3~77|");
}

TEST_F(PathTest, KindBoxOffersAStripAndWritesBackWhatItHolds)
{
    struct Case {
        const char* name;
        std::string path;
        int row;
        QString typed; // empty: leave the box as offered
        QString cell;  // the kind cell afterwards
        std::string stored;
    };
    const Case cases[] = {
        {"empty kind cell", "r12~5|c3~105|", 3, "", Strip, "r12~5|c3~105|r~|"},
        {"unknown kind", "u7~1|", 1, "", Strip, "r7~1|"},
        {"cable typed in lower case", "r12~5|", 1, QString::fromUtf8("кабел"), Cable, "c12~5|"},
        {"completed from one letter", "r12~5|", 1, QString::fromUtf8("к"), Cable, "c12~5|"},
        {"strip completed from one letter", "u12~5|", 1, QString::fromUtf8("р"), Strip, "r12~5|"},
        {"completed in the item's case", "r12~5|", 1, QString::fromUtf8("К"), Cable, "c12~5|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = openWithPath(c.path);
        clickPath(1, c.row);
        ASSERT_TRUE(f.CBcol1->isVisible());
        EXPECT_EQ(f.CBcol1->geometry(), QRect(46, 98 + 23 * c.row, 102, 21)); // one pixel inside the cell
        EXPECT_EQ(f.CBcol1->Text(), Strip);
        EXPECT_TRUE(f.CBcol1->hasFocus());
        typeText(c.typed);   // replaces the offered text
        clickPath(3, c.row); // leaving the box writes it back and hides it
        EXPECT_FALSE(f.CBcol1->isVisible());
        EXPECT_EQ(path().Cells(1, c.row), c.cell);
        EXPECT_EQ(storedPath(), c.stored);
        form.reset();
    }
}

// A kind that completion did not make, typed by hand, is stored as an
// unknown hop only when the operator says so; "Не" (the default) keeps the
// panel as typed.
TEST_F(PathTest, AKindTypedByHandThatIsNoKnownKindIsAskedAbout)
{
    const QString question = QString::fromUtf8(
        "Потвърждение: Видът „Кабелx“ (ред 1) не е „Реглета“ или „Кабел“: ще бъде записан като непознат. Да бъде ли "
        "записан пътят?");
    TForm1& f = openWithPath("r12~5|u7~1|");
    clickPath(1, 1);
    typeText(QString::fromUtf8("к"));                   // completes to "Кабел"
    QTest::keyClick(f.CBcol1->lineEdit(), Qt::Key_End); // keeps it, typing on at the end
    typeText(QStringLiteral("x"));
    clickPath(3, 1);
    EXPECT_EQ(path().Cells(1, 1), QString::fromUtf8("Кабелx"));

    Dialogs::queueAnswer(Dialogs::Answer::No);
    f.Bok->click();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{question});
    EXPECT_TRUE(f.Pdetails->isVisible());
    EXPECT_EQ(f.Records[0], "t^L^r12~5|u7~1|^|^^^");

    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    f.Bok->click();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{question});
    EXPECT_EQ(f.Records[0], "t^L^u12~5|u7~1|^|^^^");
}

TEST_F(PathTest, NameBoxGrowsTheNamePickListWithNewNamesOnly)
{
    TForm1& f = openWithPath("r12~5|c3~105|u~|r~|");
    path().SetCells(2, 3, QString::fromUtf8("р1")); // an item's name in another case
    clickPath(2, 3);
    ASSERT_TRUE(f.CBcol2->isVisible());
    EXPECT_EQ(f.CBcol2->geometry(), QRect(148, 98 + 23 * 3, 118, 21));
    EXPECT_EQ(f.CBcol2->Text(), QString::fromUtf8("Р1"));
    EXPECT_EQ(f.CBcol2->ItemIndex(), 0);

    struct Step {
        int row;
        QString typed;
        QString cell;
    };
    const Step steps[] = {
        {1, "0A", "0A"},   // from the first digit ...
        {1, "105", "105"}, // a number: not offered again
        {1, "905", "905"}, // ... to the last

        {2, QString::fromUtf8("Нов"), QString::fromUtf8("Нов")}, // a new name: added
        {3, QString::fromUtf8("нОВ"), QString::fromUtf8("Нов")}, // completed to the item: not again
        {4, "", ""},                                             // emptied: nothing added
    };
    for (const Step& s : steps) {
        clickPath(2, s.row);
        ASSERT_TRUE(f.CBcol2->isVisible());
        press(Qt::Key_Backspace);
        typeText(s.typed);
        clickPath(3, s.row);
        EXPECT_EQ(path().Cells(2, s.row), s.cell) << s.row;
    }
    EXPECT_EQ(f.CBcol2->Items(),
              (QStringList{QString::fromUtf8("Р1"), QString::fromUtf8("КК"), QString::fromUtf8("Нов")}));
    EXPECT_EQ(f.Dirty(), 0); // a grown pick list alone is no change of the register
    EXPECT_EQ(storedPath(), cp("r905~5|cНов~105|uНов~|r~|"));
}

TEST_F(PathTest, ABoxWritesIntoItsOwnCellWhenAnotherCellIsClicked)
{
    TForm1& f = openWithPath("r12~5|c3~105|");
    clickPath(1, 2);
    typeText(QString::fromUtf8("Р"));
    // Straight from the kind box of row 2 to the name cell of row 1.
    clickPath(2, 1);
    EXPECT_EQ(path().Cells(1, 2), Strip);
    EXPECT_EQ(path().Cells(2, 1), "12"); // the name box opened untouched over row 1
    EXPECT_FALSE(f.CBcol1->isVisible());
    EXPECT_TRUE(f.CBcol2->isVisible());
    EXPECT_EQ(f.CBcol2->geometry().top(), 98 + 23);
    // The program moving the current cell: the box gives back first.
    typeText("44");
    path().SetCol(1);
    EXPECT_EQ(path().Cells(2, 1), "44");
    EXPECT_TRUE(f.CBcol1->isVisible());
    EXPECT_FALSE(f.CBcol2->isVisible());
    // Storing with a box open takes its text too.
    typeText(QString::fromUtf8("Каб"));
    EXPECT_EQ(storedPath(), "c44~5|r3~105|");
}

TEST_F(PathTest, RowsBelowTheFirstEmptyKindAreNotStoredAndNewHopsHaveNoNumber)
{
    TForm1& f = openWithPath("r12~5|c3~105|");
    clickPath(1, 4); // row 3 stays empty
    clickPath(3, 4);
    typeText("8");
    EXPECT_EQ(rowCells(4), (QStringList{"", Strip, "", "8"}));
    EXPECT_EQ(storedPath(), "r12~5|c3~105|");

    // A hop added in row 3 has no number until the record is opened again.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
    EXPECT_EQ(rowCells(4), (QStringList{"", "", "", ""})); // emptied on opening
    clickPath(1, 3);
    clickPath(3, 3);
    EXPECT_EQ(rowCells(3), (QStringList{"", Strip, "", ""}));
    EXPECT_EQ(storedPath(), "r12~5|c3~105|r~|");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
    EXPECT_EQ(path().Cells(0, 3), "3");
    EXPECT_EQ(f.Records.size(), 1u);
}

TEST_F(PathTest, HopsBeyondTheSixthRowStayWhileTheSixthRowHoldsAHop)
{
    const std::string six = "r1~1|r2~2|r3~3|r4~4|r5~5|c6~6|";
    const std::string tail = "r7~7|c8~8|";
    struct Case {
        const char* name;
        int row, col; // the cell changed (0: nothing)
        QString text;
        std::string stored;
    };
    const Case cases[] = {
        {"unchanged", 0, 0, "", six + tail},
        {"a pair changed", 2, 3, "22", "r1~1|r2~22|r3~3|r4~4|r5~5|c6~6|" + tail},
        // The hops beyond the sixth are lost then: asked first.
        {"the sixth hop's kind emptied", 6, 1, "", "r1~1|r2~2|r3~3|r4~4|r5~5|"},
        {"an earlier kind emptied", 3, 1, "", "r1~1|r2~2|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = openWithPath(six + tail);
        EXPECT_EQ(rowCells(6), (QStringList{"6", Cable, "6", "6"}));
        if (c.row) {
            clickPath(c.col, c.row);
            EXPECT_EQ(f.CBcol1->isVisible(), c.col == 1);
            press(Qt::Key_Backspace); // the whole text was selected on arrival
            typeText(c.text);
            clickPath(3, c.row == 1 ? 2 : 1);
        }
        EXPECT_TRUE(f.hiddenHopsNote->isVisible());
        const bool asks = c.col == 1;
        if (asks)
            Dialogs::queueAnswer(Dialogs::Answer::Yes);
        EXPECT_EQ(storedPath(), c.stored);
        EXPECT_EQ(Dialogs::takeShown().size(), asks ? 1 : 0);
        form.reset();
    }
}

// Hand-edited and older files hold paths with hops the editor cannot show
// (an unknown kind letter, an empty hop). Left alone, the path is stored as it
// was read; changed, it loses them, and the panel asks first.
TEST_F(PathTest, HopsTheEditorCannotShowAreKeptUnlessThePathIsChanged)
{
    const QString question = QString::fromUtf8(
        "Потвърждение: Пътят съдържа участъци, които не могат да бъдат показани тук. Ако запишете промения път, те ще "
        "бъдат премахнати. Да бъде ли записан?");
    struct Case {
        const char* name;
        std::string path;
        QString pair;           // typed into the pair of `row`; empty: nothing changed
        bool hidden;            // the note beside the grid shows
        bool asks;              // storing asks first
        Dialogs::Answer answer; // to the question, when asked
        std::string stored;     // empty: nothing stored, the panel stays open
        int row = 1;
    };
    const Case cases[] = {
        {"unknown kind, unchanged", "u7~1|x9~2|c5~5|", "", true, false, Dialogs::Answer::Yes, "u7~1|x9~2|c5~5|"},
        {"empty hop, unchanged", "r1~2||c5~5|", "", true, false, Dialogs::Answer::Yes, "r1~2||c5~5|"},
        {"unknown kind, changed, kept back", "u7~1|x9~2|c5~5|", "9", true, true, Dialogs::Answer::No, ""},
        {"unknown kind, changed, stored", "u7~1|x9~2|c5~5|", "9", true, true, Dialogs::Answer::Yes, "u7~9|"},
        {"every hop shown, changed", "r1~2|c5~5|", "9", false, false, Dialogs::Answer::Yes, "r1~9|c5~5|"},
        {"hop without ~, another row changed", "r12|c3~4|r5~5|", "5", true, false, Dialogs::Answer::Yes,
         "r12|c3~5|r5~5|", 2},
        {"hop without ~ in the middle, another row changed", "c3~4|r12|", "5", true, false, Dialogs::Answer::Yes,
         "c3~5|r12|"},
        {"hop without ~, its own row changed", "r12|c3~4|", "9", true, false, Dialogs::Answer::Yes, "r~9|c3~4|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& f = openWithPath(c.path);
        EXPECT_EQ(f.hiddenHopsNote->isVisible(), c.hidden);
        if (!c.pair.isEmpty()) {
            clickPath(3, c.row);
            path().InplaceEditor()->selectAll();
            typeText(c.pair);
        }
        const bool asks = c.asks;
        if (asks)
            Dialogs::queueAnswer(c.answer);
        f.Bok->click();
        EXPECT_EQ(Dialogs::takeShown(), asks ? QStringList{question} : QStringList{});
        if (c.stored.empty()) {
            EXPECT_TRUE(f.Pdetails->isVisible());
            EXPECT_EQ(f.Records[0], "t^L^" + c.path + "^|^^^");
            EXPECT_EQ(f.Dirty(), 0);
        } else {
            EXPECT_FALSE(f.Pdetails->isVisible());
            EXPECT_EQ(f.Records[0], "t^L^" + c.stored + "^|^^^");
        }
        form.reset();
    }

    // Opening another record without such hops takes the line away.
    put("Kalvenor.dat", "t^L^u7~1|x9~2|^|^^^\r\nt^M^r1~1|^|^^^\r\n");
    TForm1& f = start();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
    EXPECT_TRUE(f.hiddenHopsNote->isVisible());
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 2));
    EXPECT_FALSE(f.hiddenHopsNote->isVisible());
}

// The note about hops the editor cannot show has room of its own: it touches
// no other control of the panel, and its whole text fits.
TEST_F(PathTest, TheHiddenHopsNoteHasItsOwnRoom)
{
    TForm1& f = openWithPath("r1~2|x9~9|");
    const QLabel& note = *f.hiddenHopsNote;
    ASSERT_TRUE(note.isVisible());
    for (const QWidget* w : f.Pdetails->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w != &note && w->isVisible()) {
            EXPECT_FALSE(w->geometry().intersects(note.geometry())) << w->metaObject()->className();
        }
    }
    EXPECT_LE(note.heightForWidth(note.width()), note.height());
    EXPECT_TRUE(f.Pdetails->rect().contains(note.geometry()));
}

// Tab from a box goes on within the panel, never out to the window's buttons
// where the next Space would save the register.
TEST_F(PathTest, TabFromABoxGoesOnWithinThePanel)
{
    TForm1& f = openWithPath("r12~5|");
    clickPath(1, 2);
    ASSERT_TRUE(f.CBcol1->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.LEoffice);
    EXPECT_FALSE(f.CBcol1->isVisible());
    EXPECT_EQ(path().Cells(1, 2), Strip); // written back on the way
    clickPath(2, 1);
    ASSERT_TRUE(f.CBcol2->hasFocus());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), path().InplaceEditor());

    // Round the panel at its ends.
    f.Bmin->setFocus();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.CBtype);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), f.Bmin);

    // Storing closes the panel and hands the focus to the list.
    f.Bok->setFocus();
    QTest::keyClick(f.Bok, Qt::Key_Space);
    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), f.SortGrid1);
}
