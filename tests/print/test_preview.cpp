// The preview window driven as the operator drives it.
#include "PrintFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

namespace {

// Each test works the form's own fields and buttons, then compares PageImage() with PageAlone(),
// which renders the same page without the window. The printer and the PrinterSetupDialog hook
// outlive a test, so both are put back in TearDown().
class PreviewTest : public PrintTest {
protected:
    void SetUp() override
    {
        // Must run first: it creates the grid that Fill() and PrintSettings() work on.
        PrintTest::SetUp();
        Printer().setPageOrientation(QPageLayout::Portrait);
        Fill(100);
        PrintSettings();
    }
    void TearDown() override
    {
        TSortGridPreviewForm::PrinterSetupDialog = savedSetup_;
        Printer().setPageOrientation(QPageLayout::Portrait);
        // Last, because it destroys the grid and resets the dialog records.
        PrintTest::TearDown();
    }

    // Replaces a field's text key by key, so whatever reacts to a change sees each state in turn:
    // typing "3.5" gives an empty field, then "3", "3." and "3.5". Tests below count on the
    // effects of these halfway texts.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // One key per character, Cyrillic included.
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }

    // Counts pure black pixels only; the greys of smoothed letters are left out. A vertical rule
    // running down the table gives a count in the hundreds, a column without rule or text gives 0.
    static int BlackPixelsInColumn(const QImage& img, int x)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            n += img.pixel(x, y) == qRgb(0, 0, 0);
        return n;
    }

    // The expected picture of page n under the options as they are at the time of the call, so
    // compare before changing an option again. PreviewPage is only borrowed: it is put back before
    // returning, or the form under test would move to page n at its next drawing.
    QImage PageAlone(uint32_t n)
    {
        const uint32_t keep = options().PreviewPage;
        options().PreviewPage = n;
        QImage img = RenderPreviewPage(*grid, PageOf(Printer()));
        options().PreviewPage = keep;
        return img;
    }

    // Filled in when the fixture is constructed, before SetUp() and the test body, so it holds the
    // hook as it was before a test replaced it.
    std::function<bool(QPrinter&, QWidget*)> savedSetup_ = TSortGridPreviewForm::PrinterSetupDialog;
};

TEST_F(PreviewTest, OpensMaximizedOnPageOneWithThePageCount)
{
    options().PreviewPage = 3; // left from an earlier preview
    // Counted apart from the window, as the figure its own counting has to arrive at.
    const int pages = grid->PageCount();
    ASSERT_GE(pages, 2);
    const bool opened = WithPreview([&] { grid->PrintPreview(); },
                                    [&](TSortGridPreviewForm& f) {
                                        EXPECT_EQ(f.windowTitle(), QStringLiteral("Preview"));
                                        EXPECT_TRUE(f.isMaximized());
                                        EXPECT_TRUE(f.isModal());
                                        EXPECT_EQ(f.EpageNo->text(), QStringLiteral("1"));
                                        // The rest is counted while the window answers.
                                        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Counting(); }, 5000));
                                        EXPECT_EQ(f.LpageCount->text(), QStringLiteral("of %1").arg(pages));
                                        // The buttons beside the count stay put as it grows.
                                        const int printLeft = f.Bprint->x();
                                        f.LpageCount->setText(QStringLiteral("of 123456..."));
                                        // Lays the window out now; otherwise x() could still be
                                        // the position from before the longer text, and the check
                                        // would prove nothing.
                                        f.layout()->activate();
                                        EXPECT_EQ(f.Bprint->x(), printLeft);
                                        EXPECT_EQ(f.PageImage(), PageAlone(1));
                                        EXPECT_EQ(f.Image->size(), f.PageImage().size()); // one pixel per page pixel
                                        EXPECT_TRUE(f.ChBborders->isChecked());
                                        EXPECT_TRUE(f.ChBlive->isChecked());
                                    });
    // Guards the checks inside the callback, which count for nothing if the window never opened.
    EXPECT_TRUE(opened);
    // The option itself went from 3 back to 1, not just the number in the field.
    EXPECT_EQ(options().PreviewPage, 1u);

    options().Max = false;
    EXPECT_TRUE(
        WithPreview([&] { grid->PrintPreview(); }, [](TSortGridPreviewForm& f) { EXPECT_FALSE(f.isMaximized()); }));
}

TEST_F(PreviewTest, TypedPageNumberShowsAtOnceWhenLiveOtherwiseOnShow)
{
    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    const QImage first = f.PageImage();

    Type(f.EpageNo, QStringLiteral("3"));
    EXPECT_EQ(options().PreviewPage, 3u);
    EXPECT_EQ(f.PageImage(), PageAlone(3));
    // Shows that pages 1 and 3 differ; if they looked alike, the comparison with PageAlone(3)
    // could not tell a redrawn page from a stale one.
    EXPECT_NE(f.PageImage(), first);

    // Live starts ticked, so this click turns it off. The typed number still reaches the options
    // at once; only the picture waits for the button.
    f.ChBlive->click();
    Type(f.EpageNo, QStringLiteral("2"));
    EXPECT_EQ(options().PreviewPage, 2u);
    EXPECT_EQ(f.PageImage(), PageAlone(3)); // not yet
    f.Bshow->click();
    EXPECT_EQ(f.PageImage(), PageAlone(2));

    // 0 or a page past the end: an empty page.
    f.ChBlive->click();
    Type(f.EpageNo, QStringLiteral("0"));
    EXPECT_EQ(f.PageImage().pixel(100, 100), kBase);
    // 999 is surely past the end: with at least one of the 100 rows on a page and at most seven
    // column blocks there can be no more than 700 pages.
    EXPECT_EQ(f.PageImage(), PageAlone(999));
    // Empties the record of messages, so the next takeShown() returns only what the typing below
    // causes.
    Dialogs::takeShown();
    Type(f.EpageNo, QStringLiteral("2x"));
    // Exactly one message: neither the emptied field nor the "2" on the way to "2x" raises one.
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QStringLiteral("Грешка: '2x' is not a valid integer value")});
    EXPECT_EQ(options().PreviewPage, 2u); // from the "2" typed before the "x"
}

TEST_F(PreviewTest, UntickingBordersRemovesTheFramesFromTheNextPicture)
{
    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    // Equals the left margin of 10, since the preview draws one pixel per screen pixel.
    const int left = 10; // the table's left rule
    EXPECT_GT(BlackPixelsInColumn(f.PageImage(), left), 100);

    f.ChBborders->click();
    EXPECT_EQ(options().BorderStyle, TPrintBorderStyle::bsNone);
    // 0 rather than merely few: with the rule gone, no text reaches this column either.
    EXPECT_EQ(BlackPixelsInColumn(f.PageImage(), left), 0);

    f.ChBborders->click();
    EXPECT_EQ(options().BorderStyle, TPrintBorderStyle::bsSingle);
    EXPECT_GT(BlackPixelsInColumn(f.PageImage(), left), 100);
}

TEST_F(PreviewTest, NumberAndTextOptionsAreWrittenAsTyped)
{
    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    EXPECT_EQ(f.CBnumber->currentText(), QStringLiteral("MarginTop"));
    EXPECT_EQ(f.Enumber->text(), QStringLiteral("20"));

    // Choosing a name loads that option's value into the field beside it; typing there writes to
    // the option now chosen.
    f.CBnumber->setCurrentText(QStringLiteral("MarginLeft"));
    EXPECT_EQ(f.Enumber->text(), QStringLiteral("10"));
    Type(f.Enumber, QStringLiteral("40"));
    EXPECT_EQ(options().MarginLeft, 40u);
    // The rule has moved with the margin, from column 10 to column 40.
    EXPECT_EQ(BlackPixelsInColumn(f.PageImage(), 10), 0);
    EXPECT_GT(BlackPixelsInColumn(f.PageImage(), 40), 100);

    Dialogs::takeShown();
    Type(f.Enumber, QStringLiteral("abc")); // no digit: ignored
    // The field was emptied before "abc" was typed, and that left the margin at 40 too.
    EXPECT_EQ(options().MarginLeft, 40u);
    EXPECT_TRUE(Dialogs::takeShown().isEmpty());
    Type(f.Enumber, QStringLiteral("3.5"));
    // One message for each state that is no integer: "3" is taken silently, then "3." and "3.5"
    // are refused.
    EXPECT_EQ(Dialogs::takeShown(), (QStringList{QStringLiteral("Грешка: '3.' is not a valid integer value"),
                                                 QStringLiteral("Грешка: '3.5' is not a valid integer value")}));
    EXPECT_EQ(options().MarginLeft, 3u); // from the "3" typed first

    f.CBtext->setCurrentText(QStringLiteral("HeaderText"));
    EXPECT_EQ(f.Etext->text(), QStringLiteral("Списък на връзките калвенор АТЦ Зарвелица"));
    f.CBtext->setCurrentText(QStringLiteral("FooterText"));
    EXPECT_EQ(f.Etext->text(), QStringLiteral("date|time|page"));
    Type(f.Etext, QStringLiteral("стр. page"));
    // The options hold their texts in code page 1251, while the field holds Unicode.
    EXPECT_EQ(options().PageFooter, ToCp1251(QStringLiteral("стр. page")));
    f.CBtext->setCurrentText(QStringLiteral("DateFormat"));
    EXPECT_EQ(f.Etext->text(), QStringLiteral("d-mmm-yyyy"));
}

TEST_F(PreviewTest, LogoChosenWithTheBrowseDialogShowsOnThePage)
{
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("logo.bmp"));
    QImage red(30, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(logo, "BMP"));

    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    f.CBtext->setCurrentText(QStringLiteral("Logo"));
    Dialogs::takeShown();
    // The answer has to be queued before the click, as the file dialog takes it from there.
    Dialogs::queueFileName(logo);
    f.Bbrowse->click();
    EXPECT_EQ(Dialogs::takeShown(), QStringList{QStringLiteral("Open")});
    EXPECT_EQ(options().Logo, ToCp1251(logo));
    EXPECT_EQ(f.Etext->text(), logo);
    // Two pixels inside the page's left margin of 10 and top margin of 20, so within the 30 by 30
    // red square.
    EXPECT_EQ(f.PageImage().pixel(12, 22), qRgb(255, 0, 0));

    // A file that is no picture: the error, and the old picture stays.
    const QImage before = f.PageImage();
    const QString bad = dir.filePath(QStringLiteral("bad.bmp"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Begins with the two letters of a bitmap's signature, but no valid header follows.
    file.write("BM but not really");
    // Writes out the buffered bytes before the form reads the file.
    file.close();
    Dialogs::queueFileName(bad);
    f.Bbrowse->click();
    const QStringList shown = Dialogs::takeShown();
    // The dialog's title, then the error. The test has to stop here on any other count, since
    // shown[1] is read next.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Грешка: ")));
    EXPECT_TRUE(shown[1].contains(QStringLiteral("bad.bmp")));
    EXPECT_EQ(f.PageImage(), before);

    // With that logo in the options a preview does not open at all.
    EXPECT_FALSE(WithPreview([&] { grid->PrintPreview(); }, [](TSortGridPreviewForm&) {}));
    EXPECT_EQ(Dialogs::takeShown().size(), 1);
}

TEST_F(PreviewTest, PrinterSetupTakesTheOrientationAndCountsAnew)
{
    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    // Completes the page count at once, without waiting on the event loop, so the label holds its
    // final text.
    f.FinishCounting();
    const QString portraitCount = f.LpageCount->text();
    const QSize portrait = f.PageImage().size();
    ASSERT_LT(portrait.width(), portrait.height());

    // Stands in for the operator cancelling: false means that nothing may be taken over.
    TSortGridPreviewForm::PrinterSetupDialog = [](QPrinter&, QWidget*) { return false; };
    f.Bsetup->click();
    EXPECT_EQ(options().Orientation, TPrinterOrientation::poPortrait);

    // Changes only the printer and returns true; the form has to carry the orientation over to the
    // options, redraw and count again.
    TSortGridPreviewForm::PrinterSetupDialog = [](QPrinter& p, QWidget*) {
        p.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    f.Bsetup->click();
    f.FinishCounting();
    EXPECT_EQ(options().Orientation, TPrinterOrientation::poLandscape);
    EXPECT_GT(f.PageImage().width(), f.PageImage().height());
    EXPECT_NE(f.LpageCount->text(), portraitCount); // fewer rows fit a landscape page
    EXPECT_EQ(f.LpageCount->text(), QStringLiteral("of %1").arg(grid->PageCount()));
}

TEST_F(PreviewTest, PrintWithoutPrintersKeepsThePreviewOpen)
{
    if (PrintersInstalled())
        GTEST_SKIP() << "this machine has printers";
    const bool opened =
        WithPreview([&] { grid->PrintPreview(); },
                    [](TSortGridPreviewForm& f) {
                        Dialogs::takeShown();
                        f.Bprint->click();
                        EXPECT_EQ(Dialogs::takeShown(), QStringList{QStringLiteral("Грешка: No Printer is installed")});
                        EXPECT_TRUE(f.isVisible());
                    });
    EXPECT_TRUE(opened);
}

TEST_F(PreviewTest, PdfButtonSavesThePagesWithTheOptionsSetHere)
{
    SKIP_WITHOUT_PDF_TOOLS();
    QTemporaryDir dir;
    TSortGridPreviewForm f(grid.get());
    ASSERT_TRUE(f.ShowPage());
    f.CBtext->setCurrentText(QStringLiteral("FooterText"));
    // Leaves the middle of the three footer parts empty, where the time stood.
    Type(f.Etext, QStringLiteral("date||page"));

    Dialogs::queueFileName(QString()); // cancelled
    f.Bpdf->click();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    Dialogs::queueFileName(dir.filePath(QStringLiteral("list")));
    f.Bpdf->click();
    // The name was given without an extension; ".pdf" is added to it.
    const QString file = dir.filePath(QStringLiteral("list.pdf"));
    ASSERT_TRUE(QFile::exists(file));
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Списък на връзките калвенор АТЦ Зарвелица")));
    EXPECT_TRUE(text.contains(QStringLiteral("Вид на връзка")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 1")));
    // The last row's text: the file holds the list to its end, not just the page shown.
    EXPECT_TRUE(text.contains(QStringLiteral("Връзка 100")));
    const QString time = FormatDateTimePattern(QStringLiteral("h:nn"), QDateTime::currentDateTime(), QLocale());
    EXPECT_FALSE(text.contains(time)) << "the time part was emptied";
}

TEST_F(PreviewTest, RowsAreFittedWithThePaddingThatPrintsThem)
{
    // A cell one line wide at the column's width less 4, two lines at its
    // width less 6.
    const QString text = QStringLiteral("Връзка на две думи");
    const QFontMetrics fm(grid->font());
    int oneLine = 1;
    // Finds the narrowest width at which the text still takes one line; anything narrower wraps
    // it.
    while (WrappedTextHeight(fm, text, oneLine) > fm.height())
        ++oneLine;
    // Fitting at first measures 4 pixels less than the column, which is exactly oneLine here.
    grid->SetColWidth(2, oneLine + 4);
    SetText(2, 1, ToCp1251(text));

    TSortGridPreviewForm f(grid.get(), nullptr, true);
    ASSERT_TRUE(f.ShowPage());
    EXPECT_EQ(grid->RowHeights(1), grid->DefaultRowHeight());
    f.CBnumber->setCurrentText(QStringLiteral("PaddingLeft"));
    Type(f.Enumber, QStringLiteral("6"));
    // The row on the page is as high as the two lines it prints.
    EXPECT_EQ(grid->RowHeights(1), std::max(grid->DefaultRowHeight(), WrappedTextHeight(fm, text, oneLine - 2) + 4))
        << "a line of the cell is cut off on paper";

    // Changed without "Live", the rows are fitted anew once a job lays out its pages.
    f.ChBlive->setChecked(false);
    Type(f.Enumber, QStringLiteral("4"));
    QTemporaryDir dir;
    Dialogs::queueFileName(dir.filePath(QStringLiteral("list.pdf")));
    f.Bpdf->click();
    // Back at a padding of 4 the text fits on one line again, and the row shrinks to the default.
    EXPECT_EQ(grid->RowHeights(1), grid->DefaultRowHeight());
}

TEST_F(PreviewTest, FullViewFitsTheWidthAndClicksEnlargeBackToFullSize)
{
    options().Max = false;
    options().Orientation = TPrinterOrientation::poLandscape; // a page wider than the window
    TSortGridPreviewForm f(grid.get());
    f.resize(700, 500);
    f.show();
    // The viewport's size is only meaningful once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.ShowPage());
    const int full = f.PageImage().width();
    // Without a page wider than the view, fitting would have nothing to shrink.
    ASSERT_GT(full, f.ScrollBox->viewport()->width());
    f.BfullView->click();
    EXPECT_LT(f.Zoom(), 1.0);
    // The whole page, fitted to the view's width or height, whichever binds.
    const QSize view = f.ScrollBox->viewport()->size();
    EXPECT_LE(f.Image->width(), view.width());
    EXPECT_LE(f.Image->height(), view.height());
    // The side that binds may fall up to 2 pixels short through rounding.
    EXPECT_TRUE(f.Image->width() > view.width() - 3 || f.Image->height() > view.height() - 3);
    int clicks = 0;
    // The limit of 50 turns a zoom that never reaches 1.0 into a failed check instead of an
    // endless loop.
    while (f.Zoom() < 1.0 && clicks < 50) {
        QTest::mouseClick(f.Image, Qt::LeftButton);
        ++clicks;
    }
    EXPECT_GT(clicks, 1);
    // The last step ends at exactly full size, not beyond it.
    EXPECT_EQ(f.Image->width(), full);

    // A portrait page in a wide, low window: narrower than the view, but
    // the whole of it still has to show.
    options().Orientation = TPrinterOrientation::poPortrait;
    f.resize(1400, 500);
    // Lets the resize take effect before the viewport is measured.
    QTest::qWait(20);
    ASSERT_TRUE(f.ShowPage());
    // Ensures the height is what binds here: a fit by width alone would not shrink this page.
    ASSERT_LT(f.PageImage().width(), f.ScrollBox->viewport()->width());
    f.BfullView->click();
    EXPECT_LE(f.Image->height(), f.ScrollBox->viewport()->height());
    EXPECT_GT(f.Image->height(), f.ScrollBox->viewport()->height() - 3);
}

} // namespace

TEST_F(PreviewTest, PdfAsksBeforeReplacingAndRefusesTheProgramsFiles)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    const QString data = dir.filePath(QStringLiteral("Kalvenor.dat"));
    for (const QString& f : {pdf, data}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("old");
    }
    TSortGridPreviewForm f(grid.get());
    // Type.ini is protected by name only; it is never created, which matters for the file count at
    // the end.
    f.SetProtectedFiles({data, dir.filePath(QStringLiteral("Type.ini"))});
    ASSERT_TRUE(f.ShowPage());
    Dialogs::takeShown();

    // An existing file: asked in the program's words; "No" keeps it.
    Dialogs::queueFileName(pdf);
    Dialogs::queueAnswer(Dialogs::Answer::No);
    f.Bpdf->click();
    const QStringList asked = Dialogs::takeShown();
    ASSERT_EQ(asked.size(), 2); // the file dialog, then the question
    EXPECT_TRUE(asked[1].startsWith(
        QStringLiteral("Потвърждение: Файлът „%1“ вече съществува").arg(QDir::toNativeSeparators(pdf))))
        << asked[1].toStdString();
    EXPECT_EQ(Bytes(pdf), "old");

    Dialogs::queueFileName(pdf);
    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    f.Bpdf->click();
    EXPECT_TRUE(Bytes(pdf).startsWith("%PDF"));

    // The register in use is refused without a question, also by another
    // spelling of its path.
    Dialogs::takeShown();
    // The same file under a different string, so comparing the paths as text would miss it.
    Dialogs::queueFileName(dir.path() + QStringLiteral("/./Kalvenor.dat"));
    f.Bpdf->click();
    const QStringList refused = Dialogs::takeShown();
    ASSERT_EQ(refused.size(), 2);
    EXPECT_TRUE(refused[1].startsWith(QStringLiteral("Грешка: "))) << refused[1].toStdString();
    EXPECT_TRUE(refused[1].contains(QStringLiteral("Kalvenor.dat")));
    EXPECT_EQ(Bytes(data), "old");
    // No question went without a queued answer, so the refusal came without asking.
    EXPECT_EQ(Dialogs::unansweredCount(), 0);

    // A failed export leaves the old file and says why, naming it.
    options().Logo = ToCp1251(dir.filePath(QStringLiteral("bad.bmp")));
    {
        // The inner block closes the file, and so writes it out, before the export reads it.
        QFile bad(dir.filePath(QStringLiteral("bad.bmp")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a bitmap");
    }
    const QByteArray before = Bytes(pdf);
    Dialogs::queueFileName(pdf);
    // The PDF exists by now, so the export asks again before it gets as far as the logo.
    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    f.Bpdf->click();
    EXPECT_EQ(Bytes(pdf), before);
    EXPECT_TRUE(Dialogs::takeShown().last().contains(QStringLiteral("bad.bmp")));
    // list.pdf, Kalvenor.dat and bad.bmp.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3); // no temporary left
}
