// The pick-lists panel: both lists edited as text, stored into the lists and
// their files, and read back by the next start.
#include "Fixture.h"

#include "register/files/RegisterLock.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>

namespace {
// u() makes the text a widget or list holds, while cp() makes the bytes a file holds, so widgets
// are compared with the first and files with the second.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
} // namespace

class SetTest : public FormTest {
protected:
    // Dereferences form at each call, so a test that calls start() again gets the window form
    // holds now. form must not be empty, so start() comes first.
    TForm1& f() const { return *form; }

    // A failed ASSERT here returns from open() only; the calling test goes on.
    void open() const
    {
        QTest::mouseClick(f().Bset, Qt::LeftButton);
        ASSERT_TRUE(f().Pset->isVisible());
    }
    // Clicks without checking the outcome, because a refused or failed store leaves the panel
    // open. Each test looks at Pset or the files itself.
    void store() const { QTest::mouseClick(f().BpSetOk, Qt::LeftButton); }
};

TEST_F(SetTest, StoringWithoutEditsWritesEachItemWithCrLf)
{
    put("Kalvenor.dat", "a^1^^|^^^\n");
    put("Type.ini", cp("Наета линия\nISDN")); // LF only, no final break
    put("RegCab.ini", cp("12\r\n\r\n3\r\n"));
    start();
    open();
    // The memo is filled with a break after each item, the last one too. That is why storing gives
    // Type.ini a final CR LF that it did not have before.
    EXPECT_EQ(f().Mtype->toPlainText(), u("Наета линия\nISDN\n"));
    EXPECT_EQ(f().Mcol2->toPlainText(), "12\n\n3\n");

    store();
    EXPECT_FALSE(f().Pset->isVisible());
    EXPECT_EQ(f().CBtype->Items(), (QStringList{u("Наета линия"), "ISDN"}));
    EXPECT_EQ(f().CBcol2->Items(), (QStringList{"12", "", "3"}));
    EXPECT_EQ(get("Type.ini"), cp("Наета линия\r\nISDN\r\n"));
    EXPECT_EQ(get("RegCab.ini"), "12\r\n\r\n3\r\n");

    // Neither the register file nor the unsaved-changes flag is touched:
    // closing asks nothing.
    EXPECT_EQ(get("Kalvenor.dat"), "a^1^^|^^^\n");
    EXPECT_EQ(f().Dirty(), 0);
    EXPECT_TRUE(f().close());
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
}

TEST_F(SetTest, StoringKeepsAnUnsavedChangesFlag)
{
    start();
    // The flag is set by hand with no record changed, so the check after the store is about the
    // flag alone.
    f().SetDirty(1);
    open();
    f().Mtype->setPlainText("T\n");
    store();
    EXPECT_EQ(f().Dirty(), 1);
    EXPECT_EQ(get("Type.ini"), "T\r\n");
    EXPECT_EQ(get("Kalvenor.dat"), "<missing>");
}

// A break ends an item instead of separating two, so a final break adds nothing, but a blank line
// is an item. "A\n\n" is therefore "A" and "", written as "A\r\n\r\n", while text after the last
// break is an item whose file line has no break.
TEST_F(SetTest, EachMemoLineIsOneItemNowAndAfterTheNextStart)
{
    const QString longItem = u("Наета линия за връзка между централата и изнесения абонатен модул в с. Горно поле");
    struct Case {
        const char* what;
        QString memo;
        QStringList items;
        std::string file;
    };
    const Case cases[] = {
        {"blank middle line", "A\n\nB\n", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
        {"no final break", u("A\nБ"), {"A", u("Б")}, cp("A\r\nБ")},
        {"two final breaks", "A\n\n", {"A", ""}, "A\r\n\r\n"},
        {"one blank line", "\n", {""}, "\r\n"},
        {"empty memo", "", {}, ""},
        {"wrapped long line", longItem + "\nB\n", {longItem, "B"}, cp(longItem.toUtf8().constData()) + "\r\nB\r\n"},
    };
    for (const Case& c : cases) {
        // The files left by the case before are still there, so the empty memo also shows that a
        // file with content is emptied.
        start();
        open();
        f().Mtype->setPlainText(c.memo);
        f().Mcol2->setPlainText(c.memo);
        // Without this check a wide memo could show the item on one line, and the case would prove
        // nothing about wrapping.
        if (c.memo.startsWith(longItem)) {
            // The memo shows the item over more than one screen line.
            ASSERT_GT(f().Mtype->document()->firstBlock().layout()->lineCount(), 1) << c.what;
        }
        store();
        EXPECT_EQ(f().CBtype->Items(), c.items) << c.what;
        EXPECT_EQ(f().CBcol2->Items(), c.items) << c.what;
        EXPECT_EQ(get("Type.ini"), c.file) << c.what;
        EXPECT_EQ(get("RegCab.ini"), c.file) << c.what;

        start(); // the next run reads the same items back
        EXPECT_EQ(f().CBtype->Items(), c.items) << c.what;
        EXPECT_EQ(f().CBcol2->Items(), c.items) << c.what;
        open();
        // An empty list must give an empty memo: a lone "\n" would be stored as one blank item.
        // "A\nБ" comes back with a final break, so a store after that start would add one to the
        // file.
        EXPECT_EQ(f().Mtype->toPlainText(), c.items.isEmpty() ? "" : c.items.join("\n") + "\n") << c.what;
    }
}

TEST_F(SetTest, ClosingOrReopeningDropsEdits)
{
    put("Type.ini", "A\r\n");
    start();
    open();
    f().Mtype->setPlainText("X\n");
    QTest::mouseClick(f().BpSetCan, Qt::LeftButton);
    EXPECT_FALSE(f().Pset->isVisible());
    EXPECT_EQ(f().CBtype->Items(), QStringList{"A"});
    EXPECT_EQ(get("Type.ini"), "A\r\n");
    EXPECT_EQ(get("RegCab.ini"), "<missing>");

    open();
    EXPECT_EQ(f().Mtype->toPlainText(), "A\n");
    f().Mtype->setPlainText("Y\n");
    // The panel is already visible here, so the check inside open() proves nothing; the memo's
    // text below shows the refill.
    open(); // opened again while open: refilled
    EXPECT_EQ(f().Mtype->toPlainText(), "A\n");
}

TEST_F(SetTest, AnOpenSearchPanelKeepsItsCopiesUntilOpenedAgain)
{
    put("Type.ini", "A\r\n");
    put("RegCab.ini", "R1\r\n");
    start();
    // The search panel must be opened before the store, as its choosers take their copies of the
    // lists at this click.
    QTest::mouseClick(f().Bfind, Qt::LeftButton);
    open();
    f().Mtype->setPlainText("B\n");
    f().Mcol2->setPlainText("R2\n");
    store();
    EXPECT_EQ(f().CBtypeF->Items(), QStringList{"A"});
    EXPECT_EQ(f().CBregCab1->Items(), QStringList{"R1"});
    QTest::mouseClick(f().Bfind, Qt::LeftButton);
    EXPECT_EQ(f().CBtypeF->Items(), QStringList{"B"});
    EXPECT_EQ(f().CBregCab1->Items(), QStringList{"R2"});
}

TEST_F(SetTest, StoringWhileTheDetailsPanelIsOpenEmptiesItsChoosers)
{
    put("Kalvenor.dat", cp("ISDN^104^r12~5|^|^^^\r\n"));
    put("Type.ini", "ISDN\r\n");
    put("RegCab.ini", "12\r\n");
    start();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCenter(2, 1));
    ASSERT_TRUE(f().Pdetails->isVisible());
    ASSERT_EQ(f().CBtype->Text(), "ISDN");
    // Gives the chooser a text to lose, so that the check for an empty one after the store means
    // something.
    f().CBcol2->SetText("12");

    open();
    store();
    EXPECT_EQ(f().CBtype->Text(), "");
    EXPECT_EQ(f().CBcol2->Text(), "");
    EXPECT_EQ(f().CBtype->Items(), QStringList{"ISDN"});
    EXPECT_TRUE(f().Pdetails->isVisible());

    // Confirmed without choosing a type again: the type is stored empty.
    QTest::mouseClick(f().Bok, Qt::LeftButton);
    // Only the type is lost: "ISDN^104^" becomes "^104^", while r12~5 stays although CBcol2 was
    // emptied too.
    EXPECT_EQ(f().Records[0], "^104^r12~5|^|^^^");
}

TEST_F(SetTest, AFailedWriteStopsThereWithTheFileNamed)
{
    put("RegCab.ini", "old\r\n");
    start();
    struct Case {
        const char* blocked; // made a folder, so it cannot be written
        std::string typeFile, regCabFile;
    };
    // The order of the cases matters: the first needs RegCab.ini still holding "old", and the
    // second removes that file.
    const Case cases[] = {
        {"Type.ini", "<missing>", "old\r\n"}, // the second file is not written
        {"RegCab.ini", "T\r\n", "<missing>"}, // the first one is
    };
    for (const Case& c : cases) {
        // mkdir fails while a file has that name, so the file goes first. For Type.ini there is
        // none yet, and the result is ignored.
        QFile::remove(path(c.blocked));
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.blocked));
        open();
        f().Mtype->setPlainText("T\n");
        f().Mcol2->setPlainText("R\n");
        store();
        const QStringList shown = Dialogs::takeShown();
        ASSERT_EQ(shown.size(), 1) << c.blocked;
        EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8("Грешка: Файлът „"))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QString::fromUtf8("“ не може да бъде създаден."))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(path(c.blocked))) << shown[0].toStdString();
        EXPECT_TRUE(f().Pset->isVisible()) << c.blocked;
        // Both lists already hold the new items.
        EXPECT_EQ(f().CBtype->Items(), QStringList{"T"});
        EXPECT_EQ(f().CBcol2->Items(), QStringList{"R"});
        // A folder standing in the file's place counts as a missing file.
        EXPECT_EQ(QFileInfo(path("Type.ini")).isDir() ? "<missing>" : get("Type.ini"), c.typeFile) << c.blocked;
        EXPECT_EQ(QFileInfo(path("RegCab.ini")).isDir() ? "<missing>" : get("RegCab.ini"), c.regCabFile) << c.blocked;
        // Frees the name, so that the next case can write Type.ini.
        QDir(dir.path()).rmdir(c.blocked);
    }
}

// Both memos are checked before either list or file changes: in the first case the bad character
// is in the second list, yet the first keeps "A" as well.
TEST_F(SetTest, TextTheFilesCannotHoldIsRefusedNamingTheLineAndTheCode)
{
    struct Case {
        const char* name;
        QString types, names;
        QString message;
    };
    const Case cases[] = {
        {"an emoji", "A\nB\n", u("R\nК\U0001F600\n"),
         u("Грешка: Списъкът „Кабели / Реглети“ съдържа на ред 2 знака „\U0001F600“ (U+1F600), който не може да "
           "бъде записан във файла.")},
        // A character that shows nothing is named by its code alone.
        {"a zero-width space", u("A\nB\nC\u200BD"), "R\n",
         u("Грешка: Списъкът „Вид на връзката“ съдържа на ред 3 знака U+200B, който не може да бъде записан във "
           "файла.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("Type.ini", "A\r\n");
        put("RegCab.ini", "R\r\n");
        start();
        open();
        f().Mtype->setPlainText(c.types);
        f().Mcol2->setPlainText(c.names);
        store();
        EXPECT_EQ(Dialogs::takeShown(), QStringList{c.message});
        // Nothing changed, and the panel stays open with the text as typed.
        EXPECT_TRUE(f().Pset->isVisible());
        EXPECT_EQ(f().CBtype->Items(), QStringList{"A"});
        EXPECT_EQ(f().CBcol2->Items(), QStringList{"R"});
        EXPECT_EQ(get("Type.ini"), "A\r\n");
        EXPECT_EQ(get("RegCab.ini"), "R\r\n");
        EXPECT_EQ(f().Mcol2->toPlainText(), c.names);
        // Closes the window before the next case puts the files back.
        form.reset();
    }
}

// A no-break space (byte A0) is a character of its own, not a space.
TEST_F(SetTest, NoBreakSpacesStayAsTheyWere)
{
    const std::string types = cp("Наета") + "\xA0" + cp("линия\r\nISDN\r\n");
    // The literal is split because a hex escape takes every hex digit that follows, and the A
    // would become part of it.
    const std::string names = "12\xA0"
                              "A\r\n";
    put("Type.ini", types);
    put("RegCab.ini", names);
    start();
    open();
    // Qt's toPlainText() turns U+00A0 into a plain space, so a store that relied on it alone would
    // change both files here.
    store();
    EXPECT_EQ(get("Type.ini"), types);
    EXPECT_EQ(get("RegCab.ini"), names);
    EXPECT_EQ(f().CBtype->Items().first(), u("Наета\u00A0линия"));
    EXPECT_EQ(f().CBcol2->Items(), QStringList{u("12\u00A0A")});
}

// Storing the lists writes their files, so it takes the save turn as
// "Запази" does: while another copy is saving, it says who and writes
// nothing, and the panel stays open for another try.
TEST_F(SetTest, StoringWaitsForAnotherCopysSaveAndWritesNothingMeanwhile)
{
    put("Type.ini", "old\r\n");
    start();
    // The lock is on the register's path, not on Type.ini: the lists share the register's save
    // turn.
    RegisterLock other(path("Kalvenor.dat"), RegisterLock::Save);
    // take() returns a value when the turn was not obtained, so an empty result means the other
    // copy now holds it.
    ASSERT_FALSE(other.take().has_value());
    f().Session.setSaveLockWait(50);
    open();
    f().Mtype->setPlainText("T\n");
    store();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(u("се записва в момента"))) << shown[0].toStdString();
    EXPECT_EQ(get("Type.ini"), "old\r\n");
    // Unlike after a failed write, the lists are unchanged too: the turn is taken before they are
    // touched.
    EXPECT_EQ(f().CBtype->Items(), QStringList{"old"});
    EXPECT_TRUE(f().Pset->isVisible());

    other.release();
    // Nothing is typed again, so the "T" written now is the text the open panel kept.
    store();
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    EXPECT_EQ(get("Type.ini"), "T\r\n");
    EXPECT_FALSE(f().Pset->isVisible());
}
