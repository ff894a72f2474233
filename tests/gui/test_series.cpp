// "Добави серия" as the operator uses it: the dialog from the list's menu and
// from the details panel, its preview, one undo step for the whole series,
// nothing on "Отказ".
#include "Fixture.h"

#include "Unit1/Unit1_series.h"
#include "platform/StringGrid.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUndoStack>

namespace {
// Starts each test with two records on file, one of them on a pair that the series built by fill()
// will also use.
class SeriesTest : public FormTest {
protected:
    // The register must be on disk before start(), because the window reads it then. Record 104
    // holds strip 12 pair 2, inside the 1-3 that fill() takes, so exactly one of the three new
    // connections meets a pair in use. К3 pair 999 lies outside 201-203 and meets none.
    void SetUp() override
    {
        FormTest::SetUp();
        put("Kalvenor.dat", cp("Т^104^r12~2|^|^^^\r\nТ^105^cК3~999|^|^^^\r\n"));
        start();
    }

    // Strip 12 pairs 1-3 onto cable К3 pairs 201-203, links ТФ-001 on.
    static void fill(SeriesDialog& d, const char* lastOnCable = "203")
    {
        d.type->SetText(QStringLiteral("Наета линия"));
        d.linkPattern->setText(QStringLiteral("ТФ-{n}"));
        // The zeros set the width of the numbers: 001 gives ТФ-001 to ТФ-003, not ТФ-1.
        d.linkStart->setText(QStringLiteral("001"));
        d.hops[0].kind->setCurrentText(QStringLiteral("Реглета"));
        d.hops[0].name->SetText(QStringLiteral("12"));
        d.hops[0].pairFrom->setText(QStringLiteral("1"));
        d.hops[0].pairTo->setText(QStringLiteral("3"));
        d.hops[1].kind->setCurrentText(QStringLiteral("Кабел"));
        d.hops[1].name->SetText(QStringLiteral("К3"));
        d.hops[1].pairFrom->setText(QStringLiteral("201"));
        // The one value tests vary: "203" matches the strip's three pairs, "299" makes the ranges
        // unequal.
        d.hops[1].pairTo->setText(QString::fromUtf8(lastOnCable));
        d.office->setText(QStringLiteral("Счетоводство"));
        // Brings the preview up to date with all the fields, so a test can read it as soon as
        // fill() returns.
        d.UpdatePreview();
    }

    // Opens the series from the list's menu; answer() fills and closes the dialog.
    void openSeries(const std::function<void(SeriesDialog&)>& answer)
    {
        // Queued before the trigger, since the dialog is answered while it opens. The function is
        // captured by value, so it does not depend on the parameter's lifetime.
        Dialogs::queueDialog([answer](QDialog& d) {
            // A cast to a reference throws if some other dialog opens, rather than filling the
            // wrong one.
            auto& s = dynamic_cast<SeriesDialog&>(d);
            answer(s);
            return s.result() == QDialog::Accepted;
        });
        form->addSeriesAction->trigger();
        QCoreApplication::processEvents(); // the menu's commands run once its click is handled
    }

    // Copies the records as strings, so a list taken before a change can still be compared after
    // it.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < form->Records.size(); ++i)
            out.emplace_back(form->Records[i]);
        return out;
    }
};

TEST_F(SeriesTest, AddedAsOneStepThatOneUndoTakesBack)
{
    const std::vector<std::string> before = lines();
    QString pairInUse, status;
    openSeries([&](SeriesDialog& d) {
        fill(d);
        pairInUse = d.PreviewText(1, 3);
        status = d.previewStatus->text();
        // Adding asks about the pair in use while click() is still running, so the answer has to
        // be waiting already.
        Dialogs::queueAnswer(Dialogs::Answer::Yes); // "Да"
        d.addButton->click();
    });
    // The preview names the pair in use as the warning on store does.
    EXPECT_EQ(pairInUse, QStringLiteral("рег. 12-02 вече се използва от: Т, 104, рег. 12-02"));
    // The "1 от тях" is ТФ-002, whose strip pair 2 belongs to record 104.
    EXPECT_TRUE(status.startsWith(QStringLiteral("3 връзки: ТФ-001 … ТФ-003. 1 от тях"))) << status.toStdString();

    // The new records go after the existing ones, and both hops count up together: 1 with 201, 2
    // with 202, 3 with 203.
    std::vector<std::string> after = before;
    for (const char* l : {"Наета линия^ТФ-001^r12~1|cК3~201|^Счетоводство|^^^",
                          "Наета линия^ТФ-002^r12~2|cК3~202|^Счетоводство|^^^",
                          "Наета линия^ТФ-003^r12~3|cК3~203|^Счетоводство|^^^"})
        after.push_back(cp(l));
    EXPECT_EQ(lines(), after);
    // The list shows where they went: the first of them is the current row.
    EXPECT_EQ(grid().RecordOf(grid().Row()), before.size());
    // Three records were added, yet they count as one change.
    EXPECT_EQ(form->Dirty(), 1);
    EXPECT_EQ(form->undoAction->text(), QStringLiteral("Отмени: добавяне на серия ТФ-001 – ТФ-003"));

    form->UndoClick();
    EXPECT_EQ(lines(), before);
    EXPECT_EQ(form->Dirty(), 0);
    form->RedoClick();
    EXPECT_EQ(lines(), after);
}

TEST_F(SeriesTest, NothingOnCancelNorWhenThePairsInUseAreDeclined)
{
    const std::vector<std::string> before = lines();
    openSeries([](SeriesDialog& d) {
        fill(d);
        d.cancelButton->click();
    });
    // The same series again, this time stopped at the question about the pair in use.
    openSeries([](SeriesDialog& d) {
        fill(d);
        Dialogs::queueAnswer(Dialogs::Answer::No); // "Не" in the question
        d.addButton->click();
        // Declining leaves the dialog open and not accepted, so it still has to be cancelled.
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        d.cancelButton->click();
    });
    EXPECT_EQ(lines(), before);
    // Not even an empty undo step may remain.
    EXPECT_EQ(form->Undo->count(), 0);
    EXPECT_EQ(form->Dirty(), 0);
}

TEST_F(SeriesTest, UnequalRangesAreRefusedWithTheirLengths)
{
    QString status;
    openSeries([&](SeriesDialog& d) {
        // 201 to 299 is 99 pairs against the strip's 3, so the hops cannot be matched pair for
        // pair.
        fill(d, "299");
        status = d.previewStatus->text();
        EXPECT_EQ(d.preview->model()->rowCount(), 0);
        d.addButton->click(); // says why and stays open
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        d.cancelButton->click();
    });
    EXPECT_TRUE(status.contains(QStringLiteral("3 чифта (1 – 3)")) && status.contains(QStringLiteral("99 чифта (201 – 299)")))
        << status.toStdString();
    // The error shown on adding carries the same text as the preview's status line.
    const QStringList shown = Dialogs::takeShown();
    EXPECT_TRUE(shown.contains(QStringLiteral("Грешка: ") + status)) << shown.join('\n').toStdString();
    EXPECT_EQ(form->Records.size(), 2u);
}

TEST_F(SeriesTest, FromTheDetailsPanelTheTypedConnectionIsTheFirst)
{
    form->N2Click(); // "Добави"
    form->CBtype->SetText(QStringLiteral("ISDN"));
    form->LElink->setText(QStringLiteral("И-"));
    // SetCells takes column, row, text: the row is the hop, and columns 1 to 3 are its kind, name
    // and pair.
    form->SGpath->SetCells(1, 1, QStringLiteral("Реглета"));
    form->SGpath->SetCells(2, 1, QStringLiteral("7"));
    form->SGpath->SetCells(3, 1, QStringLiteral("08"));
    form->SGpath->SetCells(1, 2, QStringLiteral("Кабина")); // a kind typed by hand: an unknown hop
    form->SGpath->SetCells(2, 2, QStringLiteral("9"));
    form->SGpath->SetCells(3, 2, QStringLiteral("01"));
    form->LEunit->setText(QStringLiteral("Склад"));
    Dialogs::queueDialog([](QDialog& dialog) {
        auto& d = dynamic_cast<SeriesDialog&>(dialog);
        EXPECT_EQ(d.type->Text(), QStringLiteral("ISDN"));
        // "И-" ends in no number, so the place for one is put after it and counting starts at 1:
        // И-1 to И-3.
        EXPECT_EQ(d.linkPattern->text(), QStringLiteral("И-{n}"));
        EXPECT_EQ(d.hops[0].kind->currentText(), QStringLiteral("Реглета"));
        EXPECT_EQ(d.hops[0].name->Text(), QStringLiteral("7"));
        EXPECT_EQ(d.hops[0].pairFrom->text(), QStringLiteral("08"));
        EXPECT_EQ(d.hops[1].kind->currentText(), QStringLiteral("Непознат"));
        // The panel gives just the first pair of each hop; the ends typed here make both ranges
        // three long, 08-10 and 01-03.
        d.hops[0].pairTo->setText(QStringLiteral("10"));
        d.hops[1].pairTo->setText(QStringLiteral("03"));
        d.addButton->click();
        return d.result() == QDialog::Accepted;
    });
    form->seriesButton->click();
    ASSERT_EQ(form->Records.size(), 5u);
    // Pairs keep their two digits while counting, 08 up to 10. The kind typed by hand is stored as
    // "u", without the word "Кабина".
    EXPECT_EQ(form->Records[2], cp("ISDN^И-1^r7~08|u9~01|^|Склад^^^"));
    EXPECT_EQ(form->Records[4], cp("ISDN^И-3^r7~10|u9~03|^|Склад^^^"));
    EXPECT_FALSE(form->Pdetails->isVisible()); // the connection being added is the series' first
}
} // namespace
