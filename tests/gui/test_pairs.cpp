// Pairs of the frame in the window: the warning before a pair is taken twice,
// the pair map of a strip with the path editor's first free pair, and the
// check of the whole register listed in the main list.
#include "Fixture.h"

#include "Unit1/PairPicture.h"
#include "platform/StringGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using Dialogs::Answer;
using State = PairPicture::State;

namespace {
std::string lines(std::initializer_list<const char*> l)
{
    std::string s;
    for (const char* line : l)
        s += cp(line) + "\r\n";
    return s;
}
const QString Strip = QString::fromUtf8("Реглета");
} // namespace

class PairsTest : public FormTest {
protected:
    TForm1& startWith(std::initializer_list<const char*> records)
    {
        put("Kalvenor.dat", lines(records));
        TForm1& f = start();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }
    void open(int row) const { QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, row)); }
    void click(QPushButton* b) const { QTest::mouseClick(b, Qt::LeftButton); }
    std::string record(size_t i) const { return std::string(form->Records[i]); }
    // The warning's text, or "" when none was shown.
    static QString warning()
    {
        for (const QString& s : Dialogs::takeShown())
            if (s.startsWith(QStringLiteral("Предупреждение: ")))
                return s;
        return {};
    }
    QStringList pairList() const
    {
        QStringList l;
        for (int i = 0; i < form->pairUsersList->count(); ++i)
            l << form->pairUsersList->item(i)->text();
        return l;
    }
    QList<State> cells() const
    {
        QList<State> l;
        for (int p = 1; p <= form->pairPicture->CellCount(); ++p)
            l << form->pairPicture->CellOf(p).state;
        return l;
    }
    void showStrip(const char* name, const char* count = "")
    {
        click(form->pairMapButton);
        form->pairNameBox->SetText(QString::fromUtf8(name));
        form->pairCountEdit->setText(QString::fromUtf8(count));
        click(form->showPairsButton);
    }
};

TEST_F(PairsTest, StoringOntoAUsedPairWarnsAndCancelKeepsThePanelAsTyped)
{
    // "05" there and "5" typed here are one pair.
    TForm1& f = startWith({"Наета линия^104^r12~05|^|^^^", "ISDN^200^r12~6|c3~1|^|^^^"});
    open(2);
    ASSERT_TRUE(f.Pdetails->isVisible());
    f.SGpath->SetCells(3, 1, QStringLiteral("5"));
    f.LElink->setText(QStringLiteral("201"));

    Dialogs::queueAnswer(Answer::No);
    click(f.Bok);
    const QString w = warning();
    EXPECT_TRUE(w.contains(QString::fromUtf8("Чифтът рег. 12-05 (ред 1 на пътя) вече се използва от:")));
    EXPECT_TRUE(w.contains(QString::fromUtf8("Наета линия, 104, рег. 12-05"))) << w.toStdString();
    EXPECT_TRUE(f.Pdetails->isVisible());
    EXPECT_EQ(f.SGpath->Cells(3, 1), QStringLiteral("5"));
    EXPECT_EQ(f.LElink->text(), QStringLiteral("201"));
    EXPECT_EQ(record(1), "ISDN^200^r12~6|c3~1|^|^^^");
    EXPECT_EQ(f.Dirty(), 0);

    Dialogs::queueAnswer(Answer::Yes); // "Да"
    click(f.Bok);
    EXPECT_FALSE(warning().isEmpty());
    EXPECT_FALSE(f.Pdetails->isVisible());
    EXPECT_EQ(record(1), "ISDN^201^r12~5|c3~1|^|^^^");
    EXPECT_EQ(f.Dirty(), 1);
}

TEST_F(PairsTest, StoringUnchangedOrOntoFreePairsAsksNothing)
{
    TForm1& f = startWith({"a^1^r12~5|^|^^^", "b^2^r12~06|u12~5|c12~5|r13~5|^|^^^"});
    open(2);
    click(f.Bok); // its own pairs do not count against it, nor do other kinds or strips
    EXPECT_TRUE(warning().isEmpty());
    EXPECT_FALSE(f.Pdetails->isVisible());
}

TEST_F(PairsTest, APairTwiceInTheNewPathWarns)
{
    TForm1& f = startWith({"a^1^r1~1|^|^^^"});
    Dialogs::queueMenuChoice(1); // "Добави"
    clickCell(2, 1, Qt::RightButton);
    QCoreApplication::processEvents(); // the command runs once the click is handled
    ASSERT_TRUE(f.Pdetails->isVisible());
    for (int r : {1, 2}) {
        f.SGpath->SetCells(1, r, Strip);
        f.SGpath->SetCells(2, r, QString::fromUtf8("А7"));
    }
    f.SGpath->SetCells(3, 1, QStringLiteral("3"));
    f.SGpath->SetCells(2, 2, QString::fromUtf8("а7")); // the same strip in other letters
    f.SGpath->SetCells(3, 2, QStringLiteral("3"));
    Dialogs::queueAnswer(Answer::Yes);
    click(f.Bok);
    EXPECT_TRUE(warning().contains(
        QString::fromUtf8("Чифтът рег. А7-03 е записан в този път повече от веднъж (редове 1, 2).")));
    ASSERT_EQ(f.Records.size(), 2u);
    EXPECT_EQ(record(0), cp("^^rА7~3|rа7~3|^|^^^"));
}

// The index follows deletions and additions: a pair freed by a deletion no
// longer warns, a pair just taken does.
TEST_F(PairsTest, WarningsFollowDeletionsAndAdditions)
{
    TForm1& f = startWith({"a^1^r1~1|^|^^^", "b^2^r1~2|^|^^^", "c^3^r1~3|^|^^^"});
    open(3);
    click(f.Bok); // builds the index
    EXPECT_TRUE(warning().isEmpty());

    Dialogs::queueAnswer(Answer::Yes);
    Dialogs::queueMenuChoice(2); // "Изтрий" record 0
    clickCell(2, 1, Qt::RightButton);
    QCoreApplication::processEvents(); // the command runs once the click is handled
    ASSERT_EQ(f.Records.size(), 2u);
    Dialogs::takeShown();

    open(2); // "c", now record 1
    f.SGpath->SetCells(3, 1, QStringLiteral("1"));
    click(f.Bok);
    EXPECT_TRUE(warning().isEmpty());
    EXPECT_EQ(record(1), "c^3^r1~1|^|^^^");

    Dialogs::queueMenuChoice(1); // "Добави" in front of record 0
    clickCell(2, 1, Qt::RightButton);
    QCoreApplication::processEvents(); // the command runs once the click is handled
    f.SGpath->SetCells(1, 1, Strip);
    f.SGpath->SetCells(2, 1, QStringLiteral("1"));
    f.SGpath->SetCells(3, 1, QStringLiteral("9"));
    click(f.Bok);
    EXPECT_TRUE(warning().isEmpty());
    ASSERT_EQ(f.Records.size(), 3u);

    open(3); // "c" moved on to record 2
    f.SGpath->SetCells(3, 1, QStringLiteral("9"));
    Dialogs::queueAnswer(Answer::No);
    click(f.Bok);
    EXPECT_TRUE(warning().contains(QString::fromUtf8(", , рег. 1-09"))) << "the record just added";
}

TEST_F(PairsTest, PairMapShowsUsedFreeAndTwiceUsedPairs)
{
    TForm1& f = startWith({"Наета линия^104^r12~1|^|^^^", "ISDN^200^c9~1|r12~3|^|^^^", "ISDN^201^r12~3|^|^^^",
                           "x^300^r12~a|^|^^^", "y^400^r13~8|^|^^^"});
    showStrip("12");
    EXPECT_TRUE(f.pairMapPanel->isVisible());
    EXPECT_EQ(cells(), (QList<State>{State::Used, State::Free, State::UsedTwice}));
    EXPECT_EQ(pairList(), (QStringList{QString::fromUtf8("1  –  Наета линия, 104, рег. 12-01"),
                                       QString::fromUtf8("3  –  ISDN, 200, рег. 12-03"),
                                       QString::fromUtf8("3  –  ISDN, 201, рег. 12-03"),
                                       QString::fromUtf8("a  –  x, 300, рег. 12-0a")}));
    EXPECT_TRUE(f.pairPicture->CellOf(3).tip.contains(QString::fromUtf8("ISDN, 201")));

    showStrip("12", "5"); // a typed size
    EXPECT_EQ(cells().size(), 5);
    EXPECT_EQ(cells().back(), State::Free);

    // A double-click on a used pair opens its record.
    QTest::mouseDClick(f.pairPicture, Qt::LeftButton, {}, f.pairPicture->CellRect(1).center());
    ASSERT_TRUE(f.Pdetails->isVisible());
    EXPECT_EQ(f.LElink->text(), QStringLiteral("104"));
}

TEST_F(PairsTest, FirstFreePairFillsThePairCell)
{
    TForm1& f = startWith({"a^1^r12~1|^|^^^", "b^2^r12~3|^|^^^", "c^3^r12~2|c5~1|^|^^^"});
    open(3);
    ASSERT_TRUE(f.Pdetails->isVisible());
    f.SGpath->SetCells(1, 3, Strip);
    f.SGpath->SetCells(2, 3, QStringLiteral("12"));

    // Shift+F3 with the focus in the grid on row 3: 1 and 3 are other
    // records', 2 is in row 1 of this path.
    f.SGpath->setFocus();
    f.SGpath->SetCurrentCell(3, 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(f.SGpath->Cells(3, 3), QStringLiteral("4"));

    // From the name box laid over row 3: the focus stays in the editor, on
    // the pair written, and F3 right after it opens the pair map.
    QTest::mouseClick(f.SGpath->viewport(), Qt::LeftButton, {},
                      f.SGpath->visualRect(f.SGpath->model()->index(3, 2)).center());
    ASSERT_TRUE(f.CBcol2->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(f.SGpath->Cells(3, 3), QStringLiteral("4"));
    EXPECT_TRUE(f.SGpath->hasFocus());
    EXPECT_EQ(f.SGpath->Col(), 3);
    EXPECT_EQ(f.SGpath->Row(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    EXPECT_TRUE(f.pairMapPanel->isVisible());
    f.pairMapPanel->hide();
    f.SGpath->setFocus();

    // From the menu on row 1: its own stored pair is free for it.
    Dialogs::queueMenuChoice(1);
    const QPoint at = f.SGpath->visualRect(f.SGpath->model()->index(1, 2)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, f.SGpath->viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.SGpath->viewport(), &menu);
    EXPECT_EQ(f.SGpath->Cells(3, 1), QStringLiteral("2"));

    // F3 opens the pair map of the row's strip.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    EXPECT_TRUE(f.pairMapPanel->isVisible());
    EXPECT_EQ(f.pairNameBox->Text(), QStringLiteral("12"));
    EXPECT_EQ(pairList().size(), 3);
}

TEST_F(PairsTest, CheckListsFindingsInTheListAndShowAllReturns)
{
    TForm1& f = startWith({
        "a^1^r1~1|^|^^^",      // fine
        "b^2^c2~2|r1~5|^|^^^", // shares r1~5 with d
        "c^3^^|^^^",           // empty path
        "d^4^r1~05|^|^^^",     // shares r1~5 with b, written with its zero
        "e^5^x1~1|^|^^^",      // a hop the editor cannot show
        "f^4^r7~7|^|^^^",      // link 4 as d
        "g^6^r8~1|r8~1|^|^^^", // r8~1 twice in its own path, no other record on it
    });
    click(f.pairMapButton);
    Dialogs::queueAnswer(Answer::Ok);
    click(f.checkRegisterButton);
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("записи с чифт, зает и от друга връзка – 2; с чифт, записан повече "
                                                    "от веднъж в собствения им път – 1; с път, който редакторът "
                                                    "не може да покаже – 1; с празен път – 1; с връзка, записана и в "
                                                    "друг запис – 2")))
        << shown[0].toStdString();
    EXPECT_FALSE(f.pairMapPanel->isVisible());
    EXPECT_TRUE(f.BshowAll->isVisible());
    ASSERT_EQ(grid().RowCount(), 7);
    EXPECT_EQ(rowTexts(1), (QStringList{"1", "b", "2", QString::fromUtf8("рег. 1-05"), "", "", "1"}));
    EXPECT_EQ(rowTexts(2), (QStringList{"2", "c", "3", "", "", "", "2"}));
    EXPECT_EQ(rowTexts(3), (QStringList{"3", "d", "4", QString::fromUtf8("рег. 1-05"), "", "", "3"}));
    EXPECT_EQ(rowTexts(4), (QStringList{"4", "e", "5", "", "", "", "4"}));
    EXPECT_EQ(rowTexts(5), (QStringList{"5", "f", "4", QString::fromUtf8("рег. 7-07"), "", "", "5"}));
    EXPECT_EQ(rowTexts(6), (QStringList{"6", "g", "6", QString::fromUtf8("рег. 8-01"), "", "", "6"}));

    // Storing from the check's list shows the check again, without the box.
    open(1);
    f.SGpath->SetCells(3, 2, QStringLiteral("6"));
    click(f.Bok);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    ASSERT_EQ(grid().RowCount(), 6);
    EXPECT_EQ(cell(2, 1), QStringLiteral("3"));

    click(f.BshowAll);
    EXPECT_FALSE(f.BshowAll->isVisible());
    EXPECT_EQ(grid().RowCount(), 8);
    EXPECT_EQ(cell(2, 6), QStringLiteral("4"));
}

// "5" and "05" are one place on the strip: the picture, the list and the
// status all show it used twice, and pointing at it says why.
TEST_F(PairsTest, OnePlaceWrittenTwoWaysIsUsedTwiceEverywhere)
{
    TForm1& f = startWith({"a^1^r12~5|^|^^^", "b^2^r12~05|^|^^^", "c^3^r12~2|^|^^^"});
    showStrip("12");
    EXPECT_EQ(cells(), (QList<State>{State::Free, State::Used, State::Free, State::Free, State::UsedTwice}));
    const QColor twice = PairPicture::ColorOf(State::UsedTwice);
    ASSERT_EQ(f.pairUsersList->count(), 3);
    EXPECT_EQ(f.pairUsersList->item(0)->text(), QString::fromUtf8("2  –  c, 3, рег. 12-02"));
    EXPECT_NE(f.pairUsersList->item(0)->background().color(), twice);
    for (int i : {1, 2}) {
        EXPECT_EQ(f.pairUsersList->item(i)->background().color(), twice) << i;
        EXPECT_EQ(f.pairUsersList->item(i)->toolTip(), QString::fromUtf8("„05“, „5“ са един и същ чифт.")) << i;
    }
    EXPECT_TRUE(f.pairPicture->CellOf(5).tip.startsWith(QString::fromUtf8("„05“, „5“ са един и същ чифт.\n")));
    EXPECT_EQ(f.pairStatus->text(), QString::fromUtf8("Реглета 12: заети 2, от тях повече от веднъж 1."));
}

// Five-digit pair numbers fit their cells: no number runs into the next cell.
TEST_F(PairsTest, WideNumbersGetWideCells)
{
    TForm1& f = startWith({"a^1^r12~12345|^|^^^"});
    showStrip("12");
    PairPicture& picture = *f.pairPicture;
    ASSERT_EQ(picture.CellCount(), 12345);
    QFont font = picture.font();
    font.setPixelSize(10);
    const int widest = QFontMetrics(font).horizontalAdvance(QStringLiteral("12345"));
    EXPECT_GT(picture.CellRect(12345).width(), widest + 2);
    EXPECT_LT(picture.CellRect(12341).right(), picture.CellRect(12342).left());
    EXPECT_EQ(picture.PairAt(picture.CellRect(12345).center()), 12345);
    // The picture scrolls sideways where it is wider than its frame.
    QScrollArea* frame = qobject_cast<QScrollArea*>(picture.parentWidget()->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(frame->horizontalScrollBar()->maximum(), 0);
}
