// "Разпечатай" on the main window: row fit, orientation and margins from the
// window's state, the options it sets afresh and those it leaves alone.
#include "PrintFixture.h"

#include "Unit1/Unit1.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Runs the main window's print button against a real window that has loaded a small register from
// a temporary folder. The fixture makes that folder the working directory and writes the register
// before building the window, so the window starts with three records. The tests click the button
// and look at the preview inside a callback, then check what the print left in the grid's options,
// row heights and the shared printer. Working directory, printer and queued dialog answers are
// process-wide, so they are put back after each test.
class PrintFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        // Must come before the window is built: the register is found by its bare name in the
        // working directory.
        QDir::setCurrent(dir.path());
        {
            // Three records, the third with a designation that wraps.
            QFile data(dir.filePath(QStringLiteral("Kalvenor.dat")));
            ASSERT_TRUE(data.open(QIODevice::WriteOnly));
            data.write("LK^link1^^^^\r\nLK^link2^^^^\r\n"
                       "LK^a designation long enough to wrap over several lines of its column^^^^\r\n");
        }
        Dialogs::reset();
        // The printer outlives each test, and a maximized print leaves it in landscape.
        Printer().setPageOrientation(QPageLayout::Portrait);
        form.reset(); // the window before is closed first (and its lock on the register let go)
        form = std::make_unique<TForm1>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

        TSortGrid& g = *form->SortGrid1;
        // The header row plus three records; a register that was not loaded stops the test here.
        ASSERT_EQ(g.RowCount(), 4);
        g.SetRowHeight(2, 40); // dragged higher
    }

    void TearDown() override
    {
        // The window goes while its folder is still the working directory and still exists.
        form.reset();
        QDir::setCurrent(oldCwd);
        Printer().setPageOrientation(QPageLayout::Portrait);
        ExpectBulgarianTitles(Dialogs::takeBoxesShown());
        Dialogs::reset();
    }

    TPrintOptions& options() { return *form->SortGrid1->PrintOptions(); }

    static QByteArray fileBytes(const QString& name)
    {
        QFile file(name);
        // A file that cannot be opened gives the same empty array as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Where the table's header row begins on the preview's page, from the left.
    static int TableLeft(const QImage& page, int margin)
    {
        const QRgb bg = page.pixel(0, 0);
        int top = -1;
        // Looks down a column just inside the table, where the centred title does not reach, so
        // the first mark is the header row's top edge.
        for (int y = 0; y < page.height() && top < 0; ++y)
            if (page.pixel(margin + 3, y) != bg)
                top = y;
        if (top < 0)
            return -1;
        // Nine pixels down is the middle of an 18-pixel row, clear of its horizontal rules. With
        // margin 10 the probe runs down x = 13, and this scan should then meet the left rule at x
        // = 10.
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, top + 9) != bg)
                return x;
        return -1;
    }

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<TForm1> form;
};

TEST_F(PrintFormTest, NormalWindowPrintsPortraitMaximizedLandscapeFurtherIn)
{
    // Left over from an earlier preview.
    options().FooterSize = 12;
    // Border and top margin differ from the values expected below, so a print that failed to set
    // them would show.
    options().BorderStyle = TPrintBorderStyle::bsNone;
    options().MarginTop = 99;
    options().PageFooter = "|page";

    QImage page;
    bool maximized = false;
    ASSERT_TRUE(WithPreview([&] { form->Bprint->click(); },
                            [&](TSortGridPreviewForm& f) {
                                page = f.PageImage();
                                maximized = f.isMaximized();
                                // The PDF may not replace the register in use.
                                const QByteArray registerBytes = fileBytes(QStringLiteral("Kalvenor.dat"));
                                // Empties the list of messages, so that the last one read below
                                // comes from the click.
                                Dialogs::takeShown();
                                // The relative name resolves in the working directory, to the very
                                // register the window has open.
                                Dialogs::queueFileName(QStringLiteral("Kalvenor.dat"));
                                f.Bpdf->click();
                                EXPECT_TRUE(Dialogs::takeShown().last().startsWith(QStringLiteral("Грешка: ")));
                                EXPECT_EQ(fileBytes(QStringLiteral("Kalvenor.dat")), registerBytes);
                            }));
    EXPECT_TRUE(maximized);
    EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_LT(page.width(), page.height());
    EXPECT_EQ(TableLeft(page, 10), 10);

    const TPrintOptions& o = options();
    EXPECT_EQ(o.Orientation, TPrinterOrientation::poPortrait);
    EXPECT_EQ(o.MarginLeft, 10u);
    EXPECT_EQ(FromCp1251(o.PageTitle), QStringLiteral("Списък на връзките калвенор АТЦ Зарвелица"));
    EXPECT_EQ(o.PageTitleMargin, 20u);
    EXPECT_EQ(o.FromRow, 1u);
    EXPECT_EQ(o.BorderStyle, TPrintBorderStyle::bsSingle);
    EXPECT_EQ(o.MarginTop, 20u);
    EXPECT_EQ(o.MarginRight, 10u);
    EXPECT_EQ(o.MarginBottom, 10u);
    EXPECT_EQ(o.Leftpadding, 4u);
    EXPECT_TRUE(o.Max);
    EXPECT_EQ(o.FooterSize, 12u); // not among the options set here
    EXPECT_EQ(o.PageFooter, "|page");

    // Rows fitted to their texts: the dragged one back to 18, the long one taller.
    const TSortGrid& g = *form->SortGrid1;
    EXPECT_EQ(g.RowHeights(1), 18);
    EXPECT_EQ(g.RowHeights(2), 18);
    const QFontMetrics fm(g.font());
    // The text has the column width less 4 pixels to wrap in; the row height below adds 4 to the
    // height of the lines.
    const int lines = GreedyLines(fm, g.CellText(2, 3), g.ColWidths(2) - 4);
    EXPECT_GE(lines, 2);
    EXPECT_EQ(g.RowHeights(3), LinesHeight(fm, lines) + 4);
    EXPECT_GT(g.RowHeights(3), 18);

    form->showMaximized();
    // The window system may maximize only after events have run.
    QTest::qWait(20);
    ASSERT_TRUE(form->isMaximized());
    // Same window and options as the first print, so orientation and margin have to change from
    // portrait and 10.
    ASSERT_TRUE(WithPreview([&] { form->Bprint->click(); }, [&](TSortGridPreviewForm& f) { page = f.PageImage(); }));
    EXPECT_EQ(Printer().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(options().Orientation, TPrinterOrientation::poLandscape);
    EXPECT_EQ(options().MarginLeft, 80u);
    EXPECT_GT(page.width(), page.height());
    EXPECT_EQ(TableLeft(page, 80), 80);
}

} // namespace

// "Експорт" in the preview writes the list as the list's menu does.
TEST_F(PrintFormTest, ExportFromThePreviewWritesTheList)
{
    // Both answers are queued before the click that needs them. The buttons are found by object
    // name, so renaming them in the dialog breaks this test.
    Dialogs::queueDialog([](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("listAsShown"))->setChecked(true);
        d.findChild<QRadioButton*>(QStringLiteral("semicolon"))->setChecked(true);
        return true;
    });
    Dialogs::queueFileName(dir.filePath(QStringLiteral("list.csv")));
    ASSERT_TRUE(WithPreview([&] { form->Bprint->click(); },
                            [&](TSortGridPreviewForm& f) {
                                QPushButton* exportButton = nullptr;
                                for (QPushButton* b : f.findChildren<QPushButton*>())
                                    if (b->text() == QStringLiteral("Експорт"))
                                        exportButton = b;
                                // A failure here leaves only the lambda, not the test.
                                ASSERT_NE(exportButton, nullptr);
                                exportButton->click();
                            }));
    QFile csv(dir.filePath(QStringLiteral("list.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(lines[1], "1;LK;link1;;;\r");
    EXPECT_EQ(lines[2], "2;LK;link2;;;\r");
}
