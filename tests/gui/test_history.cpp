// The register's history as the operator sees it: a connection's versions
// with the changed fields marked and one brought back, the deleted
// connections, the saves of the whole register, and a history that cannot
// be written while the register is saved all the same.
#include "Fixture.h"

#include "register/files/RegisterLock.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUndoStack>

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const std::string Loaded = cp("ISDN^104^r12~5|^Склад|Под^^^\r\n"
                              "ISDN^200^c3~7|^Гара|^а\x0C\x09б^^\r\n"
                              "LL^050^^|^^^\r\n");
} // namespace

class HistoryPanels : public FormTest {
protected:
    TForm1& f() const { return *form; }

    void startWith(const std::string& data = Loaded)
    {
        put("Kalvenor.dat", data);
        put("Type.ini", "ISDN\r\nLL\r\n");
        put("RegCab.ini", "12\r\n");
        start();
    }
    int rowOf(const QString& link) const
    {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (cell(2, r) == link)
                return r;
        return -1;
    }
    void menu(QAction* action, int row) const
    {
        Dialogs::queueMenuChoice(static_cast<int>(f().PMenu1->actions().indexOf(action)));
        clickCell(2, row, Qt::RightButton);
        QCoreApplication::processEvents(); // the command runs once the click is handled
    }
    // Opens the record in the details panel, sets its office and stores it, then saves.
    void changeOfficeAndSave(const QString& link, const QString& office)
    {
        clickCell(2, rowOf(link));
        f().SortGrid1DblClick();
        f().LEoffice->setText(office);
        f().Bok->click();
        f().Bsave->click();
        ASSERT_EQ(f().Dirty(), 0);
    }
    // Two saves: 200's office changed, then 050 deleted.
    void changeThenDeleteAndSave()
    {
        changeOfficeAndSave(u("200"), u("Поща"));
        clickCell(2, rowOf(u("050")));
        Dialogs::queueAnswer(Dialogs::Answer::Yes);
        f().N3Click();
        f().Bsave->click();
    }
    static QStringList column(const QTableWidget* t, int col)
    {
        QStringList l;
        for (int r = 0; r < t->rowCount(); ++r)
            l << t->item(r, col)->text();
        return l;
    }
    std::string memory() const
    {
        std::string s;
        for (size_t i = 0; i < f().Records.size(); ++i)
            s += std::string(f().Records[i]) + "\r\n";
        return s;
    }
};

TEST_F(HistoryPanels, AConnectionsVersionsNewestFirstWithTheChangedFieldMarkedAndOneBroughtBack)
{
    startWith();
    changeOfficeAndSave(u("104"), u("Поща"));
    changeOfficeAndSave(u("104"), u("Гара"));

    menu(f().historyAction, rowOf(u("104")));
    ASSERT_TRUE(f().historyPanel->isVisible());
    EXPECT_EQ(column(f().versionsTable, 3),
              (QStringList{u("променена"), u("променена"), u("преди началото на историята")}));
    EXPECT_EQ(column(f().versionsTable, 1).first(), RegisterLock::currentUser());
    // The newest version against the one before: only "Служба" is marked.
    EXPECT_EQ(column(f().versionFieldsTable, 0),
              (QStringList{u("Вид на връзката"), u("Връзка"), u("Път"), u("● Служба"), u("Поделение"), u("Бележки")}));
    EXPECT_EQ(f().versionFieldsTable->item(3, 1)->text(), u("Гара"));
    EXPECT_EQ(f().versionFieldsTable->item(3, 2)->text(), u("Поща"));
    EXPECT_FALSE(f().restoreVersionButton->isEnabled()); // it is the version that stands now

    // The first version back, as one step.
    const int undoSteps = f().Undo->count();
    f().versionsTable->setCurrentCell(2, 0);
    EXPECT_TRUE(f().restoreVersionButton->isEnabled());
    f().restoreVersionButton->click();
    EXPECT_EQ(memory(), Loaded);
    EXPECT_EQ(f().Undo->count(), undoSteps + 1);
    EXPECT_TRUE(f().Pdetails->isVisible());
    EXPECT_EQ(f().LEoffice->text(), u("Склад"));
    f().Undo->undo();
    EXPECT_EQ(f().Records[0], cp("ISDN^104^r12~5|^Гара|Под^^^"));

    // The same from the details panel, unsaved changes first.
    f().Undo->redo();
    f().detailsHistoryButton->click();
    EXPECT_EQ(column(f().versionsTable, 0).first(), u("незапазено"));
    EXPECT_EQ(f().versionsTable->rowCount(), 4);
}

TEST_F(HistoryPanels, DeletedConnectionsAreListedWithWhoAndCanBeBroughtBack)
{
    startWith();
    clickCell(2, rowOf(u("200")));
    Dialogs::queueAnswer(Dialogs::Answer::Yes); // "delete?"
    f().N3Click();
    f().Bsave->click();
    ASSERT_EQ(f().Records.size(), 2u);

    menu(f().deletedAction, 1);
    ASSERT_TRUE(f().deletedPanel->isVisible());
    ASSERT_EQ(f().deletedTable->rowCount(), 1);
    EXPECT_EQ(f().deletedTable->item(0, 1)->text(), RegisterLock::currentUser());
    EXPECT_EQ(f().deletedTable->item(0, 4)->text(), u("200"));

    f().deletedHistoryButton->click();
    EXPECT_EQ(column(f().versionsTable, 3).first(), u("изтрита"));
    f().restoreDeletedButton->click();
    EXPECT_EQ(memory(), Loaded); // back where it stood
    EXPECT_EQ(grid().RecordOf(grid().Row()), 1u) << "the list's current row is not the connection brought back";
    f().Bsave->click();
    menu(f().deletedAction, 1);
    EXPECT_EQ(f().deletedTable->rowCount(), 0);
}

TEST_F(HistoryPanels, TheSavesOfTheRegisterOpenTheirConnectionsAndBringTheRegisterBack)
{
    startWith();
    changeThenDeleteAndSave();
    const std::string twoSavesLater = get("Kalvenor.dat");

    menu(f().changesAction, 1);
    ASSERT_TRUE(f().changesPanel->isVisible());
    // Newest first: one deleted, then one changed.
    EXPECT_EQ(column(f().savesTable, 5), (QStringList{"1", "0"}));
    EXPECT_EQ(column(f().savesTable, 4), (QStringList{"0", "1"}));
    f().savesTable->setCurrentCell(1, 0);
    ASSERT_EQ(f().saveLinesTable->rowCount(), 1);
    EXPECT_EQ(f().saveLinesTable->item(0, 0)->text(), u("променена"));
    EXPECT_EQ(f().saveLinesTable->item(0, 2)->text(), u("200"));
    // A double-click opens the connection as it stands now.
    emit f().saveLinesTable->cellDoubleClicked(0, 0);
    ASSERT_TRUE(f().Pdetails->isVisible());
    EXPECT_EQ(f().LElink->text(), u("200"));
    EXPECT_EQ(f().LEoffice->text(), u("Поща"));
    f().Bcan->click();

    // The register as it was after the first save: read only, searched by link.
    f().savesTable->setCurrentCell(1, 0);
    const auto openAsOf = [this] {
        f().registerAsOfButton->click();
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().startsWith(u("Регистърът към ")))
                shown = w;
        return shown;
    };
    QWidget* asOf = openAsOf();
    ASSERT_TRUE(asOf);
    auto* asOfGrid = asOf->findChild<TSortGrid*>();
    ASSERT_TRUE(asOfGrid);
    EXPECT_EQ(asOfGrid->RecordOf(3), 2u);
    EXPECT_EQ(asOfGrid->CellText(2, 3), u("050")); // deleted since
    asOf->findChild<QLineEdit*>()->setText(u("20"));
    EXPECT_EQ(asOfGrid->CellText(2, 1), u("200"));
    EXPECT_EQ(asOfGrid->RecordOf(2), GridCells::NoRecord);
    // Closed by its own button, or by Escape wherever the focus is in it.
    asOf->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_FALSE(asOf->isVisible());
    asOf = openAsOf();
    ASSERT_TRUE(asOf);
    asOf->findChild<QLineEdit*>()->setFocus();
    QTest::keyClick(asOf->findChild<QLineEdit*>(), Qt::Key_Escape);
    EXPECT_FALSE(asOf->isVisible());

    // The register as it was after the first save, as one step, asked
    // first with what it does; Enter answers "Не".
    const int undoSteps = f().Undo->count();
    const QString when = f().savesTable->item(1, 0)->text();
    WithRealDialog([&] { f().restoreRegisterButton->click(); },
                   [&](QDialog& d) {
                       auto& box = static_cast<QMessageBox&>(d);
                       EXPECT_EQ(box.text(), u("Регистърът ще бъде върнат към версията от %1.\nДобавени връзки: "
                                               "1, променени: 0, изтрити: 0.\n\nДа бъде ли върнат?")
                                                 .arg(when));
                       EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
                       QTest::keyClick(&box, Qt::Key_Return);
                   });
    EXPECT_EQ(memory(), twoSavesLater);
    EXPECT_EQ(f().Undo->count(), undoSteps);
    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    f().restoreRegisterButton->click();
    EXPECT_EQ(memory(), cp("ISDN^104^r12~5|^Склад|Под^^^\r\n"
                           "ISDN^200^c3~7|^Поща|^а\x0C\x09б^^\r\n"
                           "LL^050^^|^^^\r\n"));
    EXPECT_EQ(f().Undo->count(), undoSteps + 1);
    EXPECT_EQ(grid().RecordOf(grid().Row()), 2u) << "the list's current row is not the connection brought back";
    f().Undo->undo();
    EXPECT_EQ(memory(), twoSavesLater);
}

TEST_F(HistoryPanels, AHistoryThatCannotBeWrittenIsToldAndTheRegisterIsSavedAllTheSame)
{
    startWith();
    // Something that is no file stands where the history goes.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Kalvenor.dat.history")));
    clickCell(2, rowOf(u("104")));
    f().SortGrid1DblClick();
    f().LEoffice->setText(u("Поща"));
    f().Bok->click();
    Dialogs::takeShown();
    Dialogs::queueAnswer(Dialogs::Answer::Ok);
    f().Bsave->click();
    EXPECT_EQ(f().Dirty(), 0);
    EXPECT_EQ(get("Kalvenor.dat"), memory());
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(u("Базата данни е записана. Историята на промените не е записана във файла")))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(path("Kalvenor.dat.history"))) << shown[0].toStdString();
}

// A journal edited by hand: bringing the register back to a version before
// the changed entry is refused with a message naming that entry, and
// nothing changes in memory.
TEST_F(HistoryPanels, ARegisterFromADamagedHistoryIsNotBroughtBack)
{
    startWith();
    changeThenDeleteAndSave();
    // The deleted connection's text, changed in the journal (still valid JSON).
    std::string journal = get("Kalvenor.dat.history");
    for (size_t at; (at = journal.find("\"removed\":[\"LL^050^")) != std::string::npos;)
        journal.replace(at, 19, "\"removed\":[\"LL^051^");
    put("Kalvenor.dat.history", journal);

    menu(f().changesAction, 1);
    ASSERT_EQ(f().savesTable->rowCount(), 2);
    const QString damagedWhen = f().savesTable->item(0, 0)->text();
    const std::string before = memory();
    const int undoSteps = f().Undo->count();
    Dialogs::takeShown();
    Dialogs::queueAnswer(Dialogs::Answer::Ok);
    f().savesTable->setCurrentCell(1, 0);
    f().restoreRegisterButton->click();
    const QStringList shown = Dialogs::takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(u("историята на промените е повредена"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(damagedWhen)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(RegisterLock::currentUser())) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(u("извън програмата"))) << shown[0].toStdString();
    EXPECT_EQ(memory(), before);
    EXPECT_EQ(f().Undo->count(), undoSteps);

    // Nor is it shown.
    Dialogs::queueAnswer(Dialogs::Answer::Ok);
    f().registerAsOfButton->click();
    ASSERT_EQ(Dialogs::takeShown().size(), 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle().startsWith(u("Регистърът към ")));
}
