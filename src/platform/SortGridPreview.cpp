#include "platform/SortGridPreview.h"

#include "register/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/Files.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------- printer

namespace {
QPrinter* thePrinter = nullptr;

void dropPrinter()
{
    delete thePrinter;
    thePrinter = nullptr;
}

// Font sizes in points become pixel sizes at screen resolution, so that text
// is measured there and drawn scaled onto any target. Absurd sizes typed into
// the preview are held to something a font engine can render.
int PixelSize(double points, int screenDpi)
{
    const double px = points * screenDpi / 72.0;
    return static_cast<int>(std::clamp(px + 0.5, 1.0, 2000.0));
}

// Page coordinates held to what QPainter's integer geometry can take; only
// absurd margins typed into the preview come near the limit.
int px(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

QFont PixelFont(const QFont& base, double points, int screenDpi)
{
    QFont f(base);
    f.setPixelSize(PixelSize(points, screenDpi));
    return f;
}

// The list's own font at screen resolution, whether it was given in points or pixels.
QFont ListFont(const TSortGrid& grid)
{
    QFont f = grid.font();
    if (f.pixelSize() <= 0)
        f.setPixelSize(PixelSize(f.pointSizeF(), grid.logicalDpiY()));
    return f;
}
} // namespace

QPrinter& Printer()
{
    if (!thePrinter) {
        thePrinter = new QPrinter(QPrinter::HighResolution);
        // The printer talks to the platform plugin: it must go before the application does.
        qAddPostRoutine(dropPrinter);
    }
    return *thePrinter;
}

bool PrintersInstalled() { return !QPrinterInfo::availablePrinters().isEmpty(); }

void SetPrinterOrientation(TPrinterOrientation o)
{
    if (PrintersInstalled() && QPrinterInfo::defaultPrinter().isNull())
        throw PrinterError(QStringLiteral("There is no default printer currently selected"));
    Printer().setPageOrientation(o == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
}

PrinterPage PageOf(const QPagedPaintDevice& device)
{
    return {device.width(), device.height(), device.logicalDpiX(), device.logicalDpiY()};
}

QSize PreviewPageSize(const PrinterPage& page, int screenDpi)
{
    const UnitScale x{screenDpi, page.dpiX};
    const UnitScale y{screenDpi, page.dpiY};
    return {static_cast<int>(std::clamp<int64_t>(x(page.width), 1, 32767)),
            static_cast<int>(std::clamp<int64_t>(y(page.height), 1, 32767))};
}

// ---------------------------------------------------------------- renderer

PageRenderer::PageRenderer(const TSortGrid& grid, const PrinterPage& page, RenderMode mode)
    : grid_(grid), mode_(mode), options_(*grid.PrintOptions())
{
    const int screenDpi = grid.logicalDpiY();
    int64_t width = page.width;
    int64_t height = page.height;
    UnitScale sx{page.dpiX, screenDpi};
    UnitScale sy{page.dpiY, screenDpi};
    if (mode != RenderMode::Print) {
        // The preview and its page count work on the page at screen resolution.
        const QSize s = PreviewPageSize(page, screenDpi);
        width = s.width();
        height = s.height();
        sx = sy = UnitScale{screenDpi, screenDpi};
    }
    frame_ = PageFrame::From(options_, width, height, sx, sy);

    colWidths_.resize(size_t(std::max(0, grid.ColCount())));
    for (int c = 0; c < grid.ColCount(); ++c)
        colWidths_[size_t(c)] = grid.ColWidths(c);
    rowHeights_.resize(size_t(std::max(0, grid.RowCount())));
    for (int r = 0; r < grid.RowCount(); ++r)
        rowHeights_[size_t(r)] = grid.RowHeights(r);

    cellFont_ = ListFont(grid);
    titleFont_ = PixelFont(cellFont_, options_.HeaderSize, screenDpi);
    footerFont_ = PixelFont(cellFont_, options_.FooterSize, screenDpi);
    color_ = grid.palette().color(QPalette::Base);
    fixedColor_ = grid.palette().color(QPalette::Button);

    title_ = FromCp1251(options_.PageTitle);
    footer_ = FromCp1251(options_.PageFooter);
    const QFontMetrics titleMetrics(titleFont_);
    titleWidth_ = titleMetrics.horizontalAdvance(title_);
    int64_t titleHeight = titleMetrics.height();

    const QString logoFile = FromCp1251(options_.Logo);
    if (!logoFile.isEmpty() && FileExists(logoFile)) {
        QImageReader reader(logoFile);
        QImage loaded = reader.read();
        if (loaded.isNull())
            throw FileError(QStringLiteral("Cannot read picture \"%1\". %2")
                                .arg(QDir::toNativeSeparators(logoFile), reader.errorString()),
                            logoFile);
        titleHeight = std::max<int64_t>(titleHeight, loaded.height());
        if (mode != RenderMode::Count) {
            const int64_t w = sx(loaded.width()), h = sy(loaded.height());
            logo_ = loaded.scaled(int(std::clamp<int64_t>(w, 1, 32767)), int(std::clamp<int64_t>(h, 1, 32767)),
                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    frame_.titleHeight = titleHeight;
    frame_.footerHeight = QFontMetrics(footerFont_).height();

    if (mode != RenderMode::Count) {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale;
        dateText_ = FormatDateTimePattern(FromCp1251(options_.DateFormat), now, locale);
        timeText_ = FormatDateTimePattern(FromCp1251(options_.TimeFormat), now, locale);
    }
}

PageRenderer::~PageRenderer() = default;

int PageRenderer::Run(QPainter* canvas, int firstRow, int lastRow, const std::function<bool()>& newPage)
{
    const uint32_t wanted = options_.PreviewPage;
    if (mode_ == RenderMode::Preview && wanted == 0)
        return 0;
    PageBreaker pages(colWidths_, rowHeights_, firstRow, lastRow, frame_);
    int last = 0;
    while (const auto plan = pages.Next()) {
        last = plan->number;
        switch (mode_) {
        case RenderMode::Count:
            break;
        case RenderMode::Preview:
            if (uint32_t(plan->number) == wanted) {
                if (canvas)
                    drawPage(*canvas, *plan);
                return last; // the shown page is complete
            }
            break;
        case RenderMode::Print:
            if (plan->number > 1 && newPage && !newPage())
                throw PrinterError(QStringLiteral("The printer could not begin page %1.").arg(plan->number));
            if (canvas)
                drawPage(*canvas, *plan);
            break;
        }
    }
    return last;
}

void PageRenderer::drawText(QPainter& p, const QRect& box, int flags, const QString& text, bool clip)
{
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return;
    p.save();
    if (clip)
        p.setClipRect(box, Qt::IntersectClip);
    // Text keeps the size and the line breaks it was measured with on
    // screen: it is drawn in screen pixels, scaled to the target.
    const double fx = frame_.x.factor(), fy = frame_.y.factor();
    p.translate(box.topLeft());
    if (!frame_.x.identity() || !frame_.y.identity())
        p.scale(fx, fy);
    p.drawText(QRectF(0, 0, box.width() / fx, box.height() / fy), flags, text);
    p.restore();
}

void PageRenderer::drawPage(QPainter& p, const PagePlan& plan)
{
    const PageFrame& f = frame_;
    p.setPen(Qt::black);

    // Title line, with the logo at its left.
    int64_t y = f.y(f.marginTop);
    if (!logo_.isNull())
        p.drawImage(QPoint(px(f.x(f.marginLeft)), px(y)), logo_);
    p.setFont(titleFont_);
    const int lineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    drawText(p, QRect(px(TitleLeft(f, titleWidth_)), px(y), px(f.width * 2 + 1), px(f.height)), lineFlags, title_,
             false);

    // Footer, standing on the bottom margin.
    const auto parts = FooterParts(footer_, dateText_, timeText_, PageText(plan));
    p.setFont(footerFont_);
    const QFontMetrics fm(footerFont_);
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts[size_t(i)];
        if (part.isEmpty())
            continue;
        const int64_t left = FooterPartLeft(f, i, fm.horizontalAdvance(part));
        const int64_t top = FooterPartTop(f, fm.height());
        drawText(p, QRect(px(left), px(top), px(f.width * 2 + 1), px(f.height)), lineFlags, part, false);
    }

    // The header row, then the page's rows.
    p.setFont(cellFont_);
    const std::vector<ColumnSpan> cols = BlockColumns(colWidths_, plan.columns, f);
    y = f.headerTop();
    drawRow(p, 0, y, cols);
    y += f.y(rowHeights_.empty() ? 0 : rowHeights_[0]);
    for (int r = plan.firstRow; r < plan.endRow; ++r) {
        const int h = rowHeights_[size_t(r)];
        if (h == 0)
            continue;
        drawRow(p, r, y, cols);
        y += f.y(h);
    }
}

void PageRenderer::drawRow(QPainter& p, int row, int64_t y, const std::vector<ColumnSpan>& cols)
{
    const PageFrame& f = frame_;
    const int64_t top = y;
    const int64_t bottom = y + f.y(rowHeights_[size_t(row)]);
    const bool frame = options_.BorderStyle == TPrintBorderStyle::bsSingle;
    const QPen rule(Qt::black, 0); // one target pixel
    for (const ColumnSpan& c : cols) {
        // Each cell is filled one rule past its right and bottom edges, so
        // that the next cell's fill covers its neighbour's rule and the table
        // shows single lines.
        const QRect cell(px(c.left), px(top), px(c.right + f.x(2) - c.left), px(bottom + f.y(1) - top));
        p.fillRect(cell, row == 0 || c.col == 0 ? fixedColor_ : color_);
        if (frame && cell.width() > 0 && cell.height() > 0) {
            p.setPen(rule);
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p.setPen(Qt::black);
        const int64_t textLeft = c.left + f.x(options_.Leftpadding);
        drawText(p, QRect(px(textLeft), px(top), px(c.right - textLeft), px(bottom - top)),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, grid_.CellText(c.col, row), true);
    }
}

int RenderPages(const TSortGrid& grid, QPainter* canvas, RenderMode mode, int firstRow, int lastRow,
                const PrinterPage& page, const std::function<bool()>& newPage)
{
    PageRenderer r(grid, page, mode);
    return r.Run(canvas, firstRow, lastRow, newPage);
}

QImage RenderPreviewPage(const TSortGrid& grid, const PrinterPage& page)
{
    PageRenderer r(grid, page, RenderMode::Preview);
    QImage image(PreviewPageSize(page, grid.logicalDpiY()), QImage::Format_RGB32);
    image.fill(grid.palette().color(QPalette::Base));
    QPainter p(&image);
    r.Run(&p, 1, grid.RowCount() - 1);
    return image;
}

void PrintPages(const TSortGrid& grid, QPagedPaintDevice& device, int firstRow, int lastRow,
                const std::function<void()>& onFailure)
{
    PageRenderer r(grid, PageOf(device), RenderMode::Print);
    QPainter p;
    if (!p.begin(&device)) {
        if (onFailure)
            onFailure();
        throw PrinterError(QStringLiteral("The print job could not be started."));
    }
    try {
        r.Run(&p, firstRow, lastRow, [&device] { return device.newPage(); });
    } catch (...) {
        // Whatever stopped the job, the device is not left printing.
        if (onFailure)
            onFailure();
        p.end();
        throw;
    }
    if (!p.end())
        throw PrinterError(QStringLiteral("The print job could not be finished."));
}

void SavePdf(const TSortGrid& grid, const QPrinter& printer, const QString& file)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw FileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(file), out.errorString()),
            file);
    {
        QPdfWriter pdf(&out);
        pdf.setResolution(printer.resolution());
        // The orientation the print job would give the printer.
        QPageLayout layout = printer.pageLayout();
        layout.setOrientation(grid.PrintOptions()->Orientation == TPrinterOrientation::poLandscape
                                  ? QPageLayout::Landscape
                                  : QPageLayout::Portrait);
        pdf.setPageLayout(layout);
        pdf.setTitle(FromCp1251(grid.PrintOptions()->JobTitle));
        pdf.setCreator(QCoreApplication::applicationName());
        const TPrintOptions& o = *grid.PrintOptions();
        try {
            PrintPages(grid, pdf, int(std::min<uint32_t>(o.FromRow, 1u << 30)), grid.RowCount() - 1, {});
        } catch (...) {
            out.cancelWriting();
            throw;
        }
    }
    if (!out.commit())
        throw FileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(file), out.errorString()),
            file);
}

// ---------------------------------------------------------------- row fit

void FitRowHeights(TSortGrid& grid, const TextMeasure& measure)
{
    std::vector<int> widths(size_t(std::max(0, grid.ColCount())));
    for (int c = 0; c < grid.ColCount(); ++c)
        widths[size_t(c)] = grid.ColWidths(c);
    grid.BeginUpdate();
    for (int r = 1; r < grid.RowCount(); ++r)
        grid.SetRowHeight(r, FittedRowHeight(
                                 grid.DefaultRowHeight(), widths, [&](int c) { return grid.CellText(c, r); }, measure));
    grid.EndUpdate();
}

void FitRowHeights(TSortGrid& grid) { FitRowHeights(grid, MeasureWith(QFontMetrics(grid.font()))); }

// ---------------------------------------------------------------- the list's printing

void TSortGrid::Print()
{
    if (!PrintersInstalled()) {
        Dialogs::showError(this, QStringLiteral("No Printer is installed"));
        return;
    }
    TPrintOptions& o = *PrintOptions();
    QPrinter& printer = Printer();
    printer.setDocName(FromCp1251(o.JobTitle));
    printer.setCopyCount(int(std::clamp<uint32_t>(o.Copies, 1, 9999)));
    printer.setPageOrientation(o.Orientation == TPrinterOrientation::poLandscape ? QPageLayout::Landscape
                                                                                 : QPageLayout::Portrait);
    o.ToRow = uint32_t(std::max(0, RowCount() - 1));
    try {
        PrintPages(*this, printer, int(std::min<uint32_t>(o.FromRow, 1u << 30)), int(o.ToRow),
                   [&printer] { printer.abort(); });
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
    }
}

int TSortGrid::PageCount()
{
    return RenderPages(*this, nullptr, RenderMode::Count, 1, RowCount() - 1, PageOf(Printer()));
}

void TSortGrid::PrintPreview()
{
    TSortGridPreviewForm form(this, window());
    if (!form.ShowPage())
        return; // the first page could not be laid out: the window does not open
    form.exec();
}

// ---------------------------------------------------------------- preview window

std::function<bool(QPrinter&, QWidget*)> TSortGridPreviewForm::PrinterSetupDialog = [](QPrinter& printer,
                                                                                       QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Printer setup"));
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
    b->setAutoDefault(false);
    return b;
}
} // namespace

TSortGridPreviewForm::TSortGridPreviewForm(TSortGrid* grid, QWidget* parent)
    : QDialog(parent), grid_(grid), options_(*grid->PrintOptions())
{
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);
    options_.PreviewPage = 1; // the field below starts at "1"

    EpageNo = new QLineEdit(QStringLiteral("1"), this);
    EpageNo->setToolTip(QStringLiteral("Preview page no."));
    EpageNo->setFixedWidth(48);
    LpageCount = new QLabel(this);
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

    ScrollBox = new QScrollArea(this);
    ScrollBox->setBackgroundRole(QPalette::Dark);
    ScrollBox->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Image = new QLabel;
    Image->setScaledContents(true);
    Image->installEventFilter(this);
    ScrollBox->setWidget(Image);

    // Two bars: the page and the job above, the options below.
    auto* bar = new QHBoxLayout;
    bar->addWidget(EpageNo);
    bar->addWidget(LpageCount);
    bar->addSpacing(12);
    bar->addWidget(Bprint);
    bar->addWidget(Bsetup);
    bar->addWidget(Bpdf);
    bar->addSpacing(12);
    bar->addWidget(ChBborders);
    bar->addWidget(ChBlive);
    bar->addWidget(Bshow);
    bar->addWidget(BfullView);
    bar->addStretch(1);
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

    textOptionChosen();
    numberOptionChosen();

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
        if (page_.isNull())
            return;
        const int room = ScrollBox->viewport()->width();
        zoom_ = std::min(1.0, double(room) / double(page_.width()));
        display();
    });
    connect(Bprint, &QPushButton::clicked, this, [this] { grid_->Print(); });
    connect(Bsetup, &QPushButton::clicked, this, &TSortGridPreviewForm::printerSetup);
    connect(Bpdf, &QPushButton::clicked, this, &TSortGridPreviewForm::savePdf);
    connect(Bbrowse, &QPushButton::clicked, this, &TSortGridPreviewForm::browseLogo);

    resize(900, 650);
    if (options_.Max) {
        setWindowState(Qt::WindowMaximized);
    } else if (const QScreen* s = screen()) {
        QRect r = rect();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

TSortGridPreviewForm::~TSortGridPreviewForm() = default;

void TSortGridPreviewForm::countPages()
{
    pages_ = grid_->PageCount();
    LpageCount->setText(QStringLiteral("of %1").arg(pages_));
}

bool TSortGridPreviewForm::ShowPage()
{
    try {
        QImage page = RenderPreviewPage(*grid_, PageOf(Printer()));
        // The count follows the options, so "of N" is never stale.
        countPages();
        page_ = std::move(page);
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
        return false;
    }
    display();
    return true;
}

void TSortGridPreviewForm::display()
{
    const QSize full = page_.size();
    const QSize shown(std::max(1, int(full.width() * zoom_)), std::max(1, int(full.height() * zoom_)));
    Image->setPixmap(QPixmap::fromImage(page_));
    Image->resize(shown);
}

void TSortGridPreviewForm::changed()
{
    if (ChBlive->isChecked())
        ShowPage();
}

void TSortGridPreviewForm::textOptionChosen()
{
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
    if (!PrinterSetupDialog || !PrinterSetupDialog(printer, this))
        return;
    options_.Orientation = printer.pageLayout().orientation() == QPageLayout::Landscape
                               ? TPrinterOrientation::poLandscape
                               : TPrinterOrientation::poPortrait;
    ShowPage();
}

void TSortGridPreviewForm::savePdf()
{
    QString file = Dialogs::saveFileName(this, QStringLiteral("Save as PDF"), QStringLiteral("PDF Files (*.pdf)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    try {
        SavePdf(*grid_, Printer(), file);
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
    }
}

void TSortGridPreviewForm::browseLogo()
{
    const QString file = Dialogs::openFileName(this, QStringLiteral("Open"), QStringLiteral("Bitmap Files (*.bmp)"));
    if (file.isEmpty())
        return;
    options_.Logo = ToCp1251(file);
    if (CBtext->currentText() == QLatin1String("Logo"))
        Etext->setText(file);
    changed();
}

bool TSortGridPreviewForm::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a reduced page enlarges it a step, up to its full size.
    if (watched == Image && event->type() == QEvent::MouseButtonPress && zoom_ < 1.0) {
        zoom_ = std::min(1.0, zoom_ * 1.25);
        display();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
