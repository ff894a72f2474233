// The search panel driven as the operator drives it: filling in criteria,
// searching with the button, Enter and Escape, and the list it leaves.
#include "Fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

using Dialogs::Answer;

namespace {
// Register: index, type, link, path.
const char* Register = "Наета линия^XAB-1^r12~5|c3~105|u~|^Сл|Под^^^\r\n"
                       "ISDN^104^c3~7|r12~77|^|^^^\r\n"
                       "Наета линия^200^r1~1|c2~2|r12~9|^|^^^\r\n"
                       "ISDN^xab^^|^^^\r\n";

const QStringList Row0 = {"1", "Наета линия", "XAB-1", "рег. 12-05", "каб. 3-105", "неп. -0", "0"};
const QStringList Row1 = {"2", "ISDN", "104", "каб. 3-07", "рег. 12-77", "", "1"};
const QStringList Row2 = {"3", "Наета линия", "200", "рег. 1-01", "каб. 2-02", "рег. 12-09", "2"};
const QStringList Row3 = {"4", "ISDN", "xab", "", "", "", "3"};

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Types text as the keyboard does, Cyrillic letters included.
void type(QWidget* w, const QString& text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
}
void type(QWidget* w, const char* utf8) { type(w, QString::fromUtf8(utf8)); }

// A list row with its result number replaced.
QStringList numbered(QStringList row, int n)
{
    row[0] = QString::number(n);
    return row;
}
} // namespace

class FindTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        put("Kalvenor.dat", cp(Register));
        put("Type.ini", cp("Наета линия\r\nISDN\r\n"));
        put("RegCab.ini", cp("12\r\n3\r\n"));
        start();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TForm1& f() const { return *form; }

    void open() const
    {
        QTest::mouseClick(f().Bfind, Qt::LeftButton);
        ASSERT_TRUE(f().Pfind->isVisible());
    }

    void search() const { QTest::mouseClick(f().BpFind, Qt::LeftButton); }

    // Every data row of the list.
    QList<QStringList> rows() const
    {
        QList<QStringList> l;
        for (int r = 1; r < grid().RowCount(); ++r)
            l << rowTexts(r);
        return l;
    }

    // What the panel holds: the three ticks and the five inputs.
    QStringList criteria() const
    {
        return {f().ChBtype->isChecked() ? "type" : "-",
                f().ChBlink->isChecked() ? "link" : "-",
                f().ChBregCab->isChecked() ? "hop" : "-",
                f().CBtypeF->Text(),
                f().Elink->text(),
                QString::number(f().CBregCab->ItemIndex()) + ":" + f().CBregCab->Text(),
                f().CBregCab1->Text(),
                f().Epair->text()};
    }

    static void erase(QWidget* w, int n)
    {
        for (int i = 0; i < n; ++i)
            QTest::keyClick(w, Qt::Key_Backspace);
    }
};

TEST_F(FindTest, OpeningResetsTheCriteriaAndCopiesThePickLists)
{
    open();
    f().ChBcaseSen->setChecked(false);
    type(f().Elink, "ab");
    type(f().CBtypeF, "IS");
    type(f().CBregCab, "К");
    type(f().CBregCab1, "3");
    type(f().Epair, "7");
    ASSERT_EQ(criteria(), (QStringList{"type", "link", "hop", "ISDN", "ab", u("1:Кабел"), "3", "7"}));
    f().CBtype->AddItem("VoIP"); // the copies are taken when the panel opens

    open();
    EXPECT_EQ(criteria(), (QStringList{"-", "-", "-", "", "", "-1:", "", ""}));
    EXPECT_FALSE(f().ChBcaseSen->isChecked()); // the letter-case choice stays
    EXPECT_EQ(f().CBtypeF->Items(), (QStringList{u("Наета линия"), "ISDN", "VoIP"}));
    EXPECT_EQ(f().CBregCab1->Items(), (QStringList{"12", "3"}));
    EXPECT_EQ(f().CBregCab->Items(), (QStringList{u("Реглета"), u("Кабел")}));

    // In front of an open details panel.
    f().Pdetails->show();
    f().Pdetails->raise();
    open();
    EXPECT_GT(f().children().indexOf(f().Pfind), f().children().indexOf(f().Pdetails));
}

TEST_F(FindTest, InputsTickTheirBoxes)
{
    open();
    // Type: ticked while it holds text, typed or chosen, as the link.
    type(f().CBtypeF, "zz");
    EXPECT_TRUE(f().ChBtype->isChecked());
    erase(f().CBtypeF, 2);
    EXPECT_FALSE(f().ChBtype->isChecked());
    type(f().CBtypeF, "IS");
    EXPECT_EQ(f().CBtypeF->Text(), "ISDN");
    EXPECT_TRUE(f().ChBtype->isChecked());
    f().CBtypeF->lineEdit()->clear();
    EXPECT_FALSE(f().ChBtype->isChecked());

    // Link: ticked while it holds text.
    type(f().Elink, "a");
    EXPECT_TRUE(f().ChBlink->isChecked());
    erase(f().Elink, 1);
    EXPECT_FALSE(f().ChBlink->isChecked());

    // Kind: choosing an item ticks; text that begins no item chooses nothing.
    type(f().CBregCab, "x");
    EXPECT_FALSE(f().ChBregCab->isChecked());
    EXPECT_EQ(f().CBregCab->ItemIndex(), -1);
    erase(f().CBregCab, 1);
    type(f().CBregCab, "р");
    EXPECT_EQ(f().CBregCab->ItemIndex(), 0);
    EXPECT_TRUE(f().ChBregCab->isChecked());

    // Pair: emptying it unticks only while kind and name are empty too.
    open();
    type(f().Epair, "5");
    EXPECT_TRUE(f().ChBregCab->isChecked());
    erase(f().Epair, 1);
    EXPECT_FALSE(f().ChBregCab->isChecked());
    type(f().CBregCab, "x");
    type(f().Epair, "5");
    erase(f().Epair, 1);
    EXPECT_TRUE(f().ChBregCab->isChecked());

    // Name: ticked while it holds text, whatever the pair says.
    open();
    type(f().Epair, "5");
    f().ChBregCab->setChecked(false);
    type(f().CBregCab1, "1");
    EXPECT_EQ(f().CBregCab1->Text(), "12"); // completed to the item
    EXPECT_TRUE(f().ChBregCab->isChecked());
    f().CBregCab1->lineEdit()->selectAll();
    erase(f().CBregCab1, 1);
    EXPECT_EQ(f().CBregCab1->Text(), "");
    EXPECT_FALSE(f().ChBregCab->isChecked());
    EXPECT_EQ(f().Epair->text(), "5");
}

// A type typed that is in no record and in no pick list finds nothing,
// instead of every record.
TEST_F(FindTest, ATypeTypedIsSearchedFor)
{
    open();
    type(f().CBtypeF, "zz");
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{{"", "", "", "", "", "", ""}}));
    open();
    type(f().CBtypeF, "ISDN");
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{numbered(Row1, 1), numbered(Row3, 2)}));
}

TEST_F(FindTest, SearchListsTheMatchesWithTheirRecordIndexes)
{
    // Nothing ticked: the whole register, hops 1 to 3.
    open();
    search();
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_TRUE(f().BshowAll->isVisible());
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, Row1, Row2, Row3}));

    // Link without letter case, then with it.
    open();
    f().ChBcaseSen->setChecked(false);
    type(f().Elink, "ab");
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, numbered(Row3, 2)}));
    open();
    f().ChBcaseSen->setChecked(true);
    type(f().Elink, "ab");
    search();
    EXPECT_EQ(rows(), QList<QStringList>{numbered(Row3, 1)});

    // A name: the hop that matched stands alone in column 3.
    open();
    type(f().CBregCab1, "12");
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{{"1", u("Наета линия"), "XAB-1", u("рег. 12-05"), "", "", "0"},
                                          {"2", "ISDN", "104", u("рег. 12-77"), "", "", "1"},
                                          {"3", u("Наета линия"), "200", u("рег. 12-09"), "", "", "2"}}));

    // Kind and pair, no name: hops 1 to 3 whatever hop matched.
    open();
    type(f().CBregCab, "Р");
    type(f().Epair, "77");
    search();
    EXPECT_EQ(rows(), QList<QStringList>{numbered(Row1, 1)});

    // A kind text that begins no item chooses no kind: every hop kind passes.
    open();
    type(f().CBregCab, "x");
    type(f().Epair, "2");
    search();
    EXPECT_EQ(rows(), QList<QStringList>{numbered(Row2, 1)});

    // Type and kind together.
    open();
    type(f().CBtypeF, "Н");
    type(f().CBregCab, "К");
    type(f().CBregCab1, "2");
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{{"1", u("Наета линия"), "200", u("каб. 2-02"), "", "", "2"}}));

    // "Покажи всички" gives the whole register back.
    QTest::mouseClick(f().BshowAll, Qt::LeftButton);
    EXPECT_FALSE(f().BshowAll->isVisible());
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, Row1, Row2, Row3}));
}

// Completing chooses the item: the field shows the item's own text, so the
// search finds what the tick promises, and every completion ticks again.
TEST_F(FindTest, CompletionShowsTheItemAndTicksEachTime)
{
    open();
    type(f().CBtypeF, "н");
    EXPECT_EQ(f().CBtypeF->Text(), u("Наета линия"));
    EXPECT_EQ(f().CBtypeF->lineEdit()->selectedText(), u("аета линия"));
    EXPECT_TRUE(f().ChBtype->isChecked());
    f().ChBtype->setChecked(false);
    type(f().CBtypeF, "а"); // on to the same item
    EXPECT_EQ(f().CBtypeF->Text(), u("Наета линия"));
    EXPECT_TRUE(f().ChBtype->isChecked());
    ASSERT_TRUE(f().ChBcaseSen->isChecked());
    search();
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, numbered(Row2, 2)}));
}

// Text that Windows-1251 cannot hold is in no record; it must not stand in
// for the "?" that a record may hold.
TEST_F(FindTest, TextNoRecordCanHoldFindsNothing)
{
    addRecord(f(), "T?^a?b^r1?~2?|^|^^^");
    f().LoadSortGrid1();
    struct Case {
        const char* name;
        std::function<void()> fill;
        int found;
    };
    const Case cases[] = {
        {"a question mark finds the record", [&] { f().Elink->setText("?"); }, 1},
        {"Greek omega in the link", [&] { f().Elink->setText(u("Ω")); }, 0},
        {"Bulgarian і with grave in the link", [&] { f().Elink->setText(u("ѝ")); }, 0},
        {"omega in the type",
         [&] {
             f().CBtypeF->SetText(u("Ω"));
             f().ChBtype->setChecked(true);
         },
         0},
        {"omega in the name", [&] { f().CBregCab1->SetText(u("1Ω")); }, 0},
        {"omega in the pair", [&] { f().Epair->setText(u("2Ω")); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f().ChBcaseSen->setChecked(true);
        for (bool matchCase : {true, false}) {
            open();
            f().ChBcaseSen->setChecked(matchCase);
            c.fill();
            search();
            const QString first = cell(0, 1);
            EXPECT_EQ(first.isEmpty() ? 0 : grid().RowCount() - 1, c.found) << matchCase;
            if (c.found) {
                EXPECT_EQ(cell(2, 1), "a?b");
            }
        }
    }
}

TEST_F(FindTest, ASearchResetsTheListsOrderRowAndHeights)
{
    grid().SortByColumn(2, SortDirection::Descending);
    grid().SetRowHeight(1, 40);
    grid().SetRowHeight(2, 30);
    grid().SetRow(3);
    ASSERT_EQ(grid().SortColumn(), 2);

    open();
    search();
    EXPECT_EQ(grid().SortColumn(), 0);
    EXPECT_EQ(grid().Direction(), SortDirection::Ascending);
    EXPECT_EQ(grid().Row(), 1);
    for (int r = 1; r < grid().RowCount(); ++r)
        EXPECT_EQ(grid().RowHeights(r), 18) << r;
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, Row1, Row2, Row3})); // register order

    // No match: one empty row, and "Покажи всички" stays.
    open();
    f().ChBtype->setChecked(true); // ticked by hand, nothing typed
    search();
    EXPECT_EQ(grid().RowCount(), 2);
    EXPECT_EQ(rowTexts(1).join(""), "");
    EXPECT_TRUE(f().BshowAll->isVisible());
    EXPECT_FALSE(f().Pfind->isVisible());
}

TEST_F(FindTest, TabWalksThePanelInItsOrder)
{
    open();
    f().ChBtype->setFocus();
    QStringList walked;
    QList<QWidget*> want = {f().ChBlink, f().ChBregCab, f().Elink,   f().BpFind,
                            f().BpCan,   f().Epair,     f().CBtypeF, f().ChBcaseSen};
    for (int i = 0; i < want.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), want[i]) << "step " << i;
    }
}

TEST_F(FindTest, EnterSearchesAndEscapeCloses)
{
    // Enter in an edit searches.
    open();
    f().Elink->setFocus();
    type(f().Elink, "ab");
    QTest::keyClick(f().Elink, Qt::Key_Return);
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_EQ(rows(), QList<QStringList>{numbered(Row3, 1)});

    // Escape closes without searching; so does Enter on the focused "Затвори".
    f().BshowAll->click();
    open();
    f().CBtypeF->setFocus();
    type(f().CBtypeF, "IS");
    QTest::keyClick(f().CBtypeF, Qt::Key_Escape);
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_FALSE(f().BshowAll->isVisible());
    open();
    f().BpCan->setFocus();
    QTest::keyClick(f().BpCan, Qt::Key_Return);
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_FALSE(f().BshowAll->isVisible());

    // Enter from the keypad, and from the list while the panel is shown; with
    // Ctrl held it does nothing.
    open();
    f().ChBcaseSen->setFocus();
    QTest::keyClick(f().ChBcaseSen, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(f().BshowAll->isVisible());
    f().BshowAll->click();
    open();
    grid().setFocus();
    QTest::keyClick(viewport(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(f().Pfind->isVisible());
    QTest::keyClick(viewport(), Qt::Key_Return);
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_TRUE(f().BshowAll->isVisible());

    // With the panel closed, Enter and Escape do nothing here.
    f().BshowAll->click();
    QTest::keyClick(viewport(), Qt::Key_Return);
    EXPECT_FALSE(f().BshowAll->isVisible());
    EXPECT_EQ(grid().RowCount(), 5);
}

TEST_F(FindTest, ControlsThatUseEnterKeepIt)
{
    // A memo takes Enter as a new line.
    open();
    QTest::mouseClick(f().Bset, Qt::LeftButton);
    f().Mtype->setFocus();
    f().Mtype->moveCursor(QTextCursor::End);
    QTest::keyClick(f().Mtype, Qt::Key_Return);
    EXPECT_TRUE(f().Pfind->isVisible());
    EXPECT_EQ(f().Mtype->toPlainText(), u("Наета линия\nISDN\n\n"));
    f().BpSetCan->click();

    // An open drop-down list takes Enter to choose its item, and Escape to close.
    f().CBtypeF->setFocus();
    f().CBtypeF->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f().CBtypeF->view()->window()));
    QTest::keyClick(f().CBtypeF->view(), Qt::Key_Down);
    QTest::keyClick(f().CBtypeF->view(), Qt::Key_Return);
    EXPECT_EQ(f().CBtypeF->Text(), "ISDN");
    EXPECT_TRUE(f().ChBtype->isChecked());
    EXPECT_TRUE(f().Pfind->isVisible());
    f().CBtypeF->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f().CBtypeF->view()->window()));
    QTest::keyClick(f().CBtypeF->view(), Qt::Key_Escape);
    EXPECT_TRUE(f().Pfind->isVisible());
    EXPECT_FALSE(f().BshowAll->isVisible());
}

// Storing and deleting through the details panel while a result is shown.
class FindRefreshTest : public FindTest {
protected:
    // Link "ab" without letter case: records 0 and 3.
    void searchAb()
    {
        open();
        f().ChBcaseSen->setChecked(false);
        type(f().Elink, "ab");
        search();
        ASSERT_EQ(rows(), (QList<QStringList>{Row0, numbered(Row3, 2)}));
    }

    void openRow(int row) const
    {
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, row));
        ASSERT_TRUE(f().Pdetails->isVisible());
    }
};

TEST_F(FindRefreshTest, StoringRepeatsTheSearch)
{
    searchAb();
    openRow(2); // record 3, "xab"
    ASSERT_EQ(f().LElink->text(), "xab");
    f().LElink->setText("zzz");
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(f().Records[3], "ISDN^zzz^^|^^^");
    EXPECT_TRUE(f().BshowAll->isVisible());
    EXPECT_FALSE(f().Pfind->isVisible());
    EXPECT_EQ(rows(), QList<QStringList>{Row0});

    // When the last match is changed away, one empty row is left.
    openRow(1);
    f().LElink->setText("X-1");
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(rows(), (QList<QStringList>{{"", "", "", "", "", "", ""}}));
    EXPECT_TRUE(f().BshowAll->isVisible());
}

TEST_F(FindRefreshTest, DeletingRepeatsTheSearch)
{
    searchAb();
    grid().SetRow(1); // record 0
    Dialogs::queueAnswer(Answer::Yes);
    f().N3->trigger();
    QCoreApplication::processEvents(); // a menu command runs once the event that chose it is handled
    ASSERT_EQ(f().Records.size(), 3u);
    // The record behind it moved up: the result shows it with its new index.
    EXPECT_EQ(rows(), (QList<QStringList>{{"1", "ISDN", "xab", "", "", "", "2"}}));
    EXPECT_TRUE(f().BshowAll->isVisible());
    EXPECT_EQ(f().Dirty(), 1);
}

TEST_F(FindRefreshTest, ReopeningResetsTheCriteriaTheRefreshUses)
{
    searchAb();
    open();
    QTest::mouseClick(f().BpCan, Qt::LeftButton); // closed without searching
    EXPECT_EQ(rows().size(), 2);                  // the old result stays listed

    openRow(1);
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    EXPECT_EQ(rows(), (QList<QStringList>{Row0, Row1, Row2, Row3}));
    EXPECT_TRUE(f().BshowAll->isVisible());
}
