/*
 * Shows the print preview window and runs its print and PDF jobs, either for a grid's rows or for
 * pages that a caller paints itself. Edits in the controls go into the print options; ShowPage
 * turns these into a page layout and a picture of one page, and a timer then counts the remaining
 * pages in slices. A job that starts at row 1 finishes that same layout under a progress window
 * and draws from it, so ShowPage has to succeed before the window runs. With painted pages there
 * is no layout: pictures and jobs ask the painter for the count and the pages.
 */
#include "platform/SortGridPreview.h"

#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/ScreenFit.h"
#include "platform/SortGrid.h"
#include "register/record/Cp1251.h"
#include "register/files/Files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

void TSortGrid::PrintPreview()
{
    TSortGridPreviewForm form(this, window());
    if (!form.ShowPage())
        return; // the first page could not be laid out: the window does not open
    form.exec();
}

void PrintPreviewFitted(TSortGrid& grid, const QStringList& protectedFiles,
                        const std::function<void(TSortGridPreviewForm&)>& extend)
{
    // The last argument asks for rows to be fitted as they are laid out, which changes the grid
    // itself and not only the preview.
    TSortGridPreviewForm form(&grid, grid.window(), true);
    form.SetProtectedFiles(protectedFiles);
    // Runs before the first layout, so whatever it adds to the form is in place when the window
    // opens.
    if (extend)
        extend(form);
    if (!form.ShowPage())
        return;
    form.exec();
}

// ---------------------------------------------------------------- preview window

std::function<bool(QPrinter&, QWidget*)> TSortGridPreviewForm::PrinterSetupDialog = [](QPrinter& printer,
                                                                                       QWidget* parent) {
    // The dialog edits the printer object it is given, so accepted settings stay there after the
    // dialog is gone; printerSetup reads the orientation back from it.
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Настройки на принтера"));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
};

namespace {
QPushButton* ToolButton(const QString& text, const QString& hint, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setToolTip(hint);
    // Push buttons in a QDialog are auto-default, so without this Enter in one of the fields would
    // press a button.
    b->setAutoDefault(false);
    return b;
}
} // namespace

// Leaves painted_ empty, which is how the other methods tell a grid's preview from painted pages.
TSortGridPreviewForm::TSortGridPreviewForm(TSortGrid* grid, QWidget* parent, bool fitRows)
    : QDialog(parent), grid_(grid), options_(*grid->PrintOptions()), rows_(std::make_unique<PrintRows>(*grid, fitRows)),
      counter_(new QTimer(this))
{
    build();
}

// Here grid_, rows_ and plan_ stay null: a method that uses them has to test painted_ or
// Counting() first, or be reachable only from the controls hidden below.
TSortGridPreviewForm::TSortGridPreviewForm(PaintedPages pages, QWidget* parent)
    : QDialog(parent), ownOptions_(std::make_unique<TPrintOptions>()), grid_(nullptr), options_(*ownOptions_),
      painted_(std::move(pages)), counter_(new QTimer(this))
{
    // Set before build(), which reads Max when it places the window.
    options_.Orientation = TPrinterOrientation::poPortrait;
    options_.Max = false;
    build();
    // What sets up the list's rows has nothing to set here.
    for (QWidget* w : std::initializer_list<QWidget*>{CBtext, Etext, Bbrowse, CBnumber, Enumber, ChBborders, ChBlive, Bshow})
        w->hide();
}

void PreviewPaintedPages(PaintedPages pages, QWidget* parent, const QStringList& protectedFiles)
{
    TSortGridPreviewForm form(std::move(pages), parent);
    form.SetProtectedFiles(protectedFiles);
    if (!form.ShowPage())
        return;
    form.exec();
}

void TSortGridPreviewForm::build()
{
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    options_.PreviewPage = 1; // the page field starts at "1"
    createControls();
    layOutControls();
    // The combo boxes moved to their first item while being filled, but nothing was connected
    // then, so the two fields get their first values by these direct calls.
    textOptionChosen();
    numberOptionChosen();
    connectControls();
    // The pages beyond the one shown are counted a slice at a time, so the
    // window answers while a long list is laid out.
    counter_->setInterval(0);
    // Only connected here; ShowPage starts the timer once a plan has pages left to count.
    connect(counter_, &QTimer::timeout, this, &TSortGridPreviewForm::countSome);
    placeWindow();
}

void TSortGridPreviewForm::createControls()
{
    EpageNo = new QLineEdit(QStringLiteral("1"), this);
    EpageNo->setToolTip(QStringLiteral("Preview page no."));
    EpageNo->setFixedWidth(48);
    LpageCount = new QLabel(this);
    // Room for a long count, so that the buttons beside it stay where they
    // are while the pages are counted.
    LpageCount->setMinimumWidth(LpageCount->fontMetrics().horizontalAdvance(QStringLiteral("of 9999999...")));
    Bprint = ToolButton(QStringLiteral("Print"), QStringLiteral("Print"), this);
    Bsetup = ToolButton(QStringLiteral("Setup"), QStringLiteral("Printer setup"), this);
    Bpdf = ToolButton(QStringLiteral("PDF"), QStringLiteral("Save the pages as a PDF file"), this);

    CBtext = new QComboBox(this);
    CBtext->addItems(PrintTextOptionNames());
    Etext = new QLineEdit(this);
    Etext->setMinimumWidth(200);
    Bbrowse = ToolButton(QStringLiteral("..."), QStringLiteral("Browse for images"), this);
    Bbrowse->setFixedWidth(32);

    CBnumber = new QComboBox(this);
    CBnumber->addItems(PrintNumberOptionNames());
    Enumber = new QLineEdit(this);
    Enumber->setFixedWidth(60);

    ChBborders = new QCheckBox(QStringLiteral("Borders"), this);
    ChBborders->setChecked(options_.BorderStyle == TPrintBorderStyle::bsSingle);
    ChBlive = new QCheckBox(QStringLiteral("Live"), this);
    ChBlive->setToolTip(QStringLiteral("Update immediate"));
    ChBlive->setChecked(true);
    Bshow = ToolButton(QStringLiteral("Show"), QStringLiteral("Show"), this);
    BfullView = ToolButton(QStringLiteral("Full View"), QStringLiteral("Full View"), this);
    Bclose = ToolButton(QStringLiteral("Затвори"), QString(), this);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setBackgroundRole(QPalette::Dark);
    ScrollBox->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Image = new QLabel;
    // The label keeps the page at full resolution and scales it to its own size, so zooming only
    // has to resize the label.
    Image->setScaledContents(true);
    Image->installEventFilter(this);
    ScrollBox->setWidget(Image);
}

// Two bars: the page and the job above, the options below; the page under them.
void TSortGridPreviewForm::layOutControls()
{
    auto* bar = new QHBoxLayout;
    bar->addWidget(EpageNo);
    bar->addWidget(LpageCount);
    bar->addSpacing(12);
    // A layout of its own, so that buttons from AddJobButton join the other jobs instead of
    // landing after Close.
    JobButtons = new QHBoxLayout;
    JobButtons->addWidget(Bprint);
    JobButtons->addWidget(Bsetup);
    JobButtons->addWidget(Bpdf);
    bar->addLayout(JobButtons);
    bar->addSpacing(12);
    bar->addWidget(ChBborders);
    bar->addWidget(ChBlive);
    bar->addWidget(Bshow);
    bar->addWidget(BfullView);
    bar->addStretch(1);
    bar->addWidget(Bclose);
    auto* optionBar = new QHBoxLayout;
    optionBar->addWidget(CBtext);
    optionBar->addWidget(Etext, 1);
    optionBar->addWidget(Bbrowse);
    optionBar->addSpacing(12);
    optionBar->addWidget(CBnumber);
    optionBar->addWidget(Enumber);
    optionBar->addStretch(0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(optionBar);
    layout->addWidget(ScrollBox, 1);
}

void TSortGridPreviewForm::connectControls()
{
    // textEdited comes only from typing, not from setText. The fields can therefore be filled by
    // code without writing back to the options or laying out the page again.
    connect(EpageNo, &QLineEdit::textEdited, this, &TSortGridPreviewForm::pageNoEdited);
    connect(CBtext, &QComboBox::currentIndexChanged, this, &TSortGridPreviewForm::textOptionChosen);
    connect(Etext, &QLineEdit::textEdited, this, &TSortGridPreviewForm::textEdited);
    connect(CBnumber, &QComboBox::currentIndexChanged, this, &TSortGridPreviewForm::numberOptionChosen);
    connect(Enumber, &QLineEdit::textEdited, this, &TSortGridPreviewForm::numberEdited);
    connect(ChBborders, &QCheckBox::toggled, this, [this](bool on) {
        options_.BorderStyle = on ? TPrintBorderStyle::bsSingle : TPrintBorderStyle::bsNone;
        changed();
    });
    connect(Bshow, &QPushButton::clicked, this, [this] { ShowPage(); });
    connect(BfullView, &QPushButton::clicked, this, [this] {
        // Without a page the divisions below would be by zero.
        if (page_.isNull())
            return;
        // The whole page in the view, however large or small it is.
        const QSize room = ScrollBox->viewport()->size();
        // The tighter side decides. A page of 800 by 1100 in a room of 880 by 550 gives min(1.1,
        // 0.5) = 0.5 and is shown as 400 by 550.
        zoom_ = std::min(double(room.width()) / double(page_.width()), double(room.height()) / double(page_.height()));
        display();
    });
    connect(Bprint, &QPushButton::clicked, this, &TSortGridPreviewForm::print);
    connect(Bsetup, &QPushButton::clicked, this, &TSortGridPreviewForm::printerSetup);
    connect(Bpdf, &QPushButton::clicked, this, &TSortGridPreviewForm::savePdf);
    connect(Bbrowse, &QPushButton::clicked, this, &TSortGridPreviewForm::browseLogo);
    connect(Bclose, &QPushButton::clicked, this, &QDialog::reject);
}

// Maximized when the options say so, else centred on its screen.
void TSortGridPreviewForm::placeWindow()
{
    // Done even when the window is then maximized, so that it has a normal size to return to.
    FitOnScreen(this, QSize(900, 650), Centred::OnScreen);
    if (options_.Max)
        setWindowState(Qt::WindowMaximized);
}

TSortGridPreviewForm::~TSortGridPreviewForm() = default;

// The button belongs to the form and the caller only borrows the pointer. The form is also the
// context of the connection, so run is not called once the form is gone.
QPushButton* TSortGridPreviewForm::AddJobButton(const QString& text, const QString& hint, std::function<void()> run)
{
    QPushButton* b = ToolButton(text, hint, this);
    connect(b, &QPushButton::clicked, this, std::move(run));
    JobButtons->addWidget(b);
    return b;
}

// For a grid this is the number of pages laid out so far, which grows while Counting() is true; it
// is 0 before the first successful ShowPage.
int TSortGridPreviewForm::Pages() const { return painted_ ? paintedPages_ : plan_ ? plan_->Known() : 0; }

bool TSortGridPreviewForm::Counting() const { return plan_ && !plan_->Done(); }

void TSortGridPreviewForm::showCount()
{
    // While the rest is being counted the label says so.
    LpageCount->setText(Counting() ? QStringLiteral("of %1...").arg(Pages()) : QStringLiteral("of %1").arg(Pages()));
}

namespace {
// Fitting rows changes the list: its repaint waits for the end of a slice.
template <class F> void InOneUpdate(TSortGrid& grid, bool fitting, F&& f)
{
    if (fitting)
        grid.BeginUpdate();
    // BeginUpdate and EndUpdate must pair up on the failing path too, or the grid would stay in
    // its update state and not repaint. The exception goes on to the caller, which reports it.
    try {
        f();
    } catch (...) {
        if (fitting)
            grid.EndUpdate();
        throw;
    }
    if (fitting)
        grid.EndUpdate();
}
} // namespace

void TSortGridPreviewForm::countSome()
{
    // The plan may have been finished by a job since the last tick, and jobs do not stop the
    // timer.
    if (!Counting()) {
        counter_->stop();
        return;
    }
    // No page is asked for, so the slice ends after about 25 ms or at the last page; the next tick
    // goes on from there.
    InOneUpdate(*grid_, rows_->Fitting(), [&] { plan_->Advance(0, std::chrono::milliseconds(25)); });
    if (!Counting())
        counter_->stop();
    showCount();
}

void TSortGridPreviewForm::FinishCounting()
{
    if (!Counting())
        return;
    const BusyCursor busy;
    // No time limit: this returns only when the whole list is laid out, and the window does not
    // answer meanwhile.
    InOneUpdate(*grid_, rows_->Fitting(), [&] { plan_->Advance(0); });
    counter_->stop();
    showCount();
}

// Builds the new page, decor and plan in locals and moves them into the members only after
// everything has worked. On a file or printer error the message is shown, false is returned, and
// the former page and plan still stand together.
bool TSortGridPreviewForm::ShowPage()
{
    try {
        if (painted_) {
            showPaintedPage();
            return true;
        }
        // One layout serves the page shown and the count: the logo is read
        // once, and the pages up to the one shown are laid out once; the
        // rest are counted in the background.
        const PrinterPage page = PageOf(PrinterFor(options_));
        PageDecor decor = PageDecor::From(*grid_, options_);
        const int screenDpi = grid_->logicalDpiY();
        const std::vector<int> widths = ColumnWidths(*grid_);
        // Data rows only: a grid with RowCount() 101 lays out rows 1 to 100. The preview begins at
        // row 1 whatever FromRow says; jobPlan makes a separate plan for another start row.
        auto plan = std::make_unique<PagePlanner>(*rows_, widths, 1, grid_->RowCount() - 1,
                                                  decor.Frame(options_, page, screenDpi));
        // The limit keeps the cast positive: a typed 4000000000 becomes 1073741824 instead of a
        // negative page number.
        const int wanted = int(std::min<uint32_t>(options_.PreviewPage, 1u << 30));
        {
            const BusyCursor busy;
            InOneUpdate(*grid_, rows_->Fitting(), [&] { plan->Advance(wanted); });
        }
        const QSize size = PreviewPageSize(page, screenDpi);
        QImage image(size, QImage::Format_RGB32);
        image.fill(grid_->palette().color(QPalette::Base));
        // There is no plan for a page past the last one; the picture then stays an empty sheet.
        if (const PagePlan* shown = plan->Page(wanted)) {
            QPainter p(&image);
            // The pages were divided with the printer's frame, while this frame is in screen dots
            // for the picture. Page breaks thus follow the printer and not the size of the
            // preview.
            DrawPage(p, *grid_, options_, decor,
                     decor.Frame(options_, PrinterPage{size.width(), size.height(), screenDpi, screenDpi}, screenDpi),
                     *shown, *rows_);
        }
        page_ = std::move(image);
        decor_ = std::move(decor);
        plan_ = std::move(plan);
        // Remembers the padding this plan was made for, so that jobPlan can tell when the plan no
        // longer fits the options.
        plannedInset_ = PrintedTextInset(options_);
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
        return false;
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
        return false;
    }
    // The timer may still be running for the plan just replaced, so it is set either way to match
    // the new one.
    if (Counting())
        counter_->start();
    else
        counter_->stop();
    showCount();
    display();
    return true;
}

void TSortGridPreviewForm::display()
{
    const QSize full = page_.size();
    // Sizes are cut to whole pixels but never fall to 0: at zoom 0.25 a page of 794 by 1123
    // becomes 198 by 280.
    const QSize shown(std::max(1, int(full.width() * zoom_)), std::max(1, int(full.height() * zoom_)));
    Image->setPixmap(QPixmap::fromImage(page_));
    Image->resize(shown);
}

// With "Live" off the option is already stored, but the page and the plan stay as they were until
// Show is pressed or something else calls ShowPage.
void TSortGridPreviewForm::changed()
{
    if (ChBlive->isChecked())
        ShowPage();
}

void TSortGridPreviewForm::textOptionChosen()
{
    // Points at the option named in the combo box, or is null when the name has no text option;
    // the field is then emptied. textEdited writes through the same lookup.
    const std::string* v = PrintTextOption(options_, CBtext->currentText());
    Etext->setText(v ? FromCp1251(*v) : QString());
}

void TSortGridPreviewForm::textEdited(const QString& text)
{
    std::string* v = PrintTextOption(options_, CBtext->currentText());
    if (!v)
        return;
    *v = ToCp1251(text);
    changed();
}

void TSortGridPreviewForm::numberOptionChosen()
{
    const uint32_t* v = PrintNumberOption(options_, CBnumber->currentText());
    Enumber->setText(v ? QString::number(*v) : QString());
}

void TSortGridPreviewForm::numberEdited(const QString& text)
{
    uint32_t* v = PrintNumberOption(options_, CBnumber->currentText());
    if (!v)
        return;
    try {
        const std::optional<uint32_t> n = ParseOptionNumber(text);
        // No number in the text: the option keeps its last value and the page is not laid out
        // again.
        if (!n)
            return;
        *v = *n;
    } catch (const ConversionError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    changed();
}

void TSortGridPreviewForm::pageNoEdited(const QString& text)
{
    try {
        const std::optional<uint32_t> n = ParseOptionNumber(text);
        if (!n)
            return;
        // Stored as typed. ShowPage and showPaintedPage deal with numbers beyond the last page,
        // the first by an empty sheet, the second by showing the last page.
        options_.PreviewPage = *n;
    } catch (const ConversionError& e) {
        Dialogs::showError(this, e.message());
        return;
    }
    changed();
}

void TSortGridPreviewForm::printerSetup()
{
    QPrinter& printer = Printer();
    // The printer takes the orientation of the options first, so the dialog opens with it; after
    // acceptance the value is copied the other way.
    printer.setPageOrientation(PageOrientation(options_.Orientation));
    if (!PrinterSetupDialog || !PrinterSetupDialog(printer, this))
        return;
    // The options hold the orientation from here on.
    options_.Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape
                               ? TPrinterOrientation::poLandscape
                               : TPrinterOrientation::poPortrait;
    // Not through changed(): the page is laid out anew even with "Live" off, as the paper may be
    // another one now.
    ShowPage();
}

namespace {
// A progress window for a job of many pages, with a button that stops it.
class JobProgress {
public:
    JobProgress(QWidget* parent, const QString& what) : dialog_(what, QStringLiteral("Отказ"), 0, 1000, parent)
    {
        dialog_.setWindowTitle(QStringLiteral("Kalvenor"));
        dialog_.setWindowModality(Qt::WindowModal);
        // A job that is done sooner than this shows no progress window.
        dialog_.setMinimumDuration(400);
        // Otherwise the dialog would reset and hide itself on reaching 1000, while the job may
        // still be finishing.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
    }
    // Laying out is the first half of the bar, drawing the second.
    bool LaidOut(double part) { return step(int(part * 500)); }
    // Page 3 of 12 gives 500 + 125 = 625. The max keeps a count of 0 from dividing by zero.
    bool Drawn(int page, int pages) { return step(500 + int(500.0 * page / std::max(1, pages))); }

private:
    bool step(int value)
    {
        dialog_.setValue(std::clamp(value, 0, 1000)); // lets the window answer
        // Asked after setValue, because a press of the button is noticed only while that call
        // handles events.
        return !dialog_.wasCanceled();
    }
    QProgressDialog dialog_;
};
} // namespace

// Returns a plan with every page laid out, or null when the operator cancelled or the new layout
// failed. The result is either plan_ or the plan put into own, so the caller must keep own alive
// while using it. Needs decor_, which runJob checks.
PagePlanner* TSortGridPreviewForm::jobPlan(std::unique_ptr<PagePlanner>& own, const QString& what)
{
    // A padding changed without "Live" leaves pages laid out for rows of
    // the padding before: they are laid out anew first.
    if (rows_->Fitting() && plannedInset_ != PrintedTextInset(options_) && !ShowPage())
        return nullptr;
    const PageFrame frame = decor_->Frame(options_, PageOf(PrinterFor(options_)), grid_->logicalDpiY());
    PagePlanner* plan = plan_.get();
    // A job from row 51 has its first page begin there, so the breaks differ from the preview's
    // and its pages cannot be reused.
    if (options_.FromRow != 1) {
        const std::vector<int> widths = ColumnWidths(*grid_);
        own = std::make_unique<PagePlanner>(*rows_, widths, int(std::min<uint32_t>(options_.FromRow, 1u << 30)),
                                            grid_->RowCount() - 1, frame);
        plan = own.get();
    }
    JobProgress progress(this, what);
    bool cancelled = false;
    InOneUpdate(*grid_, rows_->Fitting(), [&] {
        // Works in slices of about 50 ms and moves the bar between them. Cancelling leaves plan_
        // with the pages it has so far, and the background count goes on from there.
        while (!plan->Advance(0, std::chrono::milliseconds(50)))
            if (!progress.LaidOut(plan->Progress())) {
                cancelled = true;
                return;
            }
    });
    // The shared plan has moved on, so the label is brought up to date, after a cancel as well.
    if (plan == plan_.get())
        showCount();
    return cancelled ? nullptr : plan;
}

// Jobs start from button clicks, and an exception must not travel through Qt's event loop. The
// expected kinds end here as a message or, for a cancel, silently; other kinds pass through.
void TSortGridPreviewForm::reportingErrors(const std::function<void()>& job)
{
    try {
        job();
    } catch (const PrintCancelled&) {
        // Stopped by the operator: a printer job was aborted, a PDF not written.
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
    }
}

void TSortGridPreviewForm::runJob(const QString& what, const Job& job)
{
    reportingErrors([&] {
        // Empty until a grid page has been shown; there is no plan to work from then.
        if (!decor_)
            return;
        const PageDecor decor = PageDecor::From(*grid_, options_); // the date and time of the job
        // Declared out here because plan may point into it until the job has ended.
        std::unique_ptr<PagePlanner> own;
        PagePlanner* plan = jobPlan(own, what);
        if (!plan)
            return;
        JobProgress progress(this, what);
        job(decor, *plan, [&](int page, int pages) { return progress.Drawn(page, pages); });
    });
}

void TSortGridPreviewForm::showPaintedPage()
{
    const PrinterPage page = PageOf(PrinterFor(options_));
    const int dpi = logicalDpiY();
    const QSize size = PreviewPageSize(page, dpi);
    // At least 1, so that the range of the clamp below is valid. With 4 pages a wanted 9 shows
    // page 4 and a wanted 0 shows page 1.
    paintedPages_ = std::max(1, painted_->count(size, dpi));
    const int wanted = int(std::clamp<uint32_t>(options_.PreviewPage, 1, uint32_t(paintedPages_)));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter has its own block so that it ends before the image is moved away.
        QPainter p(&image);
        painted_->draw(p, size, dpi, wanted);
    }
    page_ = std::move(image);
    showCount();
    display();
}

void TSortGridPreviewForm::runPaintedJob(const QString& what, const std::function<void(const PageProgress&)>& job)
{
    reportingErrors([&] {
        JobProgress progress(this, what);
        job([&](int page, int pages) { return progress.Drawn(page, pages); });
    });
}

// Counts and draws in the device's own dots and resolution, so the number of pages may differ from
// the one in the preview. onFailure may be empty, as it is for a PDF.
void TSortGridPreviewForm::paintedJob(QPagedPaintDevice& device, const std::function<void()>& onFailure,
                                      const PageProgress& progress)
{
    const PrinterPage page = PageOf(device);
    const QSize size(int(page.width), int(page.height));
    PrintPages(
        device, [&] { return std::max(1, painted_->count(size, page.dpiY)); },
        [&](QPainter& p, int n) { painted_->draw(p, size, page.dpiY, n); }, onFailure, progress);
}

void TSortGridPreviewForm::print()
{
    if (!PrintersInstalled()) {
        Dialogs::showError(this, QStringLiteral("No Printer is installed"));
        return;
    }
    if (painted_) {
        runPaintedJob(QStringLiteral("Разпечатване..."), [this](const PageProgress& progress) {
            // Fetched inside the job, so that a PrinterError from it is reported like the others.
            QPrinter& printer = PrinterFor(options_);
            printer.setDocName(painted_->title);
            printer.setCopyCount(int(std::clamp<uint32_t>(options_.Copies, 1, 9999)));
            paintedJob(printer, [&printer] { printer.abort(); }, progress);
        });
        return;
    }
    runJob(QStringLiteral("Разпечатване..."),
           [this](const PageDecor& decor, PagePlanner& plan, const PageProgress& progress) {
               QPrinter& printer = PrinterFor(options_);
               printer.setDocName(FromCp1251(options_.JobTitle));
               printer.setCopyCount(int(std::clamp<uint32_t>(options_.Copies, 1, 9999)));
               // The last data row: 100 for a RowCount() of 101. The max keeps an empty grid from
               // wrapping round to a huge unsigned number.
               options_.ToRow = uint32_t(std::max(0, grid_->RowCount() - 1));
               PrintPlannedPages(
                   *grid_, decor, plan, *rows_, printer, [&printer] { printer.abort(); }, progress);
           });
}

// Compares twice: absolute paths also work for files that do not exist yet, and canonical paths
// find the same file behind a link or another spelling.
bool TSortGridPreviewForm::isProtected(const QString& file) const
{
    const QFileInfo target(file);
    for (const QString& p : protected_) {
        const QFileInfo kept(p);
        if (target.absoluteFilePath() == kept.absoluteFilePath())
            return true;
        const QString a = target.canonicalFilePath(), b = kept.canonicalFilePath();
        // A missing file has an empty canonical path, so two missing files would otherwise count
        // as the same one.
        if (!a.isEmpty() && a == b)
            return true;
    }
    return false;
}

void TSortGridPreviewForm::savePdf()
{
    QString file = Dialogs::saveFileName(this, QStringLiteral("Save as PDF"), QStringLiteral("PDF Files (*.pdf)"));
    if (file.isEmpty())
        return;
    // The ending is added before the checks, so they test the name that will be written: "list" is
    // checked as "list.pdf". A name with another ending is kept as it is.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    const QString shown = QDir::toNativeSeparators(file);
    if (isProtected(file)) {
        Dialogs::showError(this, QStringLiteral("Файлът „%1“ е един от файловете, с които програмата работи, и не "
                                                "може да бъде заменен с PDF. Изберете друго име.")
                                     .arg(shown));
        return;
    }
    if (QFileInfo::exists(file) &&
        Dialogs::ask(this, Dialogs::Icon::Question, Dialogs::titleOf(Dialogs::Icon::Question),
                     QStringLiteral("Файлът „%1“ вече съществува. Да бъде ли заменен?").arg(shown),
                     {Dialogs::Answer::No, Dialogs::Answer::Yes}, Dialogs::Answer::No) != Dialogs::Answer::Yes)
        return;
    if (painted_) {
        // Capturing locals by reference works because the job runs to its end before this call
        // returns.
        runPaintedJob(QStringLiteral("Записване в PDF..."), [&](const PageProgress& progress) {
            WritePdfSafely(
                file, options_.Orientation, painted_->title,
                [&](QPagedPaintDevice& pdf, const PageProgress& pageDone) { paintedJob(pdf, {}, pageDone); },
                progress);
        });
        return;
    }
    runJob(QStringLiteral("Записване в PDF..."),
           [&](const PageDecor& decor, PagePlanner& plan, const PageProgress& progress) {
               SavePlannedPdf(*grid_, decor, plan, *rows_, file, progress);
           });
}

void TSortGridPreviewForm::browseLogo()
{
    const QString file = Dialogs::openFileName(this, QStringLiteral("Open"), QStringLiteral("Bitmap Files (*.bmp)"));
    if (file.isEmpty())
        return;
    options_.Logo = ToCp1251(file);
    // The field changes only if it is showing the logo at the moment; otherwise it would put the
    // path beside another option's name.
    if (CBtext->currentText() == QLatin1String("Logo"))
        Etext->setText(file);
    changed();
}

bool TSortGridPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a reduced page enlarges it a step, up to its full size.
    if (watched == Image && event->type() == QEvent::MouseButtonPress && zoom_ < 1.0) {
        // From 0.5 the clicks give 0.625, 0.78125, about 0.977 and then 1.0. At full size or
        // above, clicks are passed on and the zoom stays.
        zoom_ = std::min(1.0, zoom_ * 1.25);
        display();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
