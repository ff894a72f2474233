#include "platform/SortGridPrint.h"

#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "register/record/Cp1251.h"
#include "register/files/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QIODevice>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

#include <algorithm>
#include <exception>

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

int FirstPrintedRow(const TPrintOptions& o) { return int(std::min<uint32_t>(o.FromRow, 1u << 30)); }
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

QPageLayout::Orientation PageOrientation(TPrinterOrientation o)
{
    return o == TPrinterOrientation::poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

QPrinter& PrinterFor(const TPrintOptions& o)
{
    if (PrintersInstalled() && QPrinterInfo::defaultPrinter().isNull())
        throw PrinterError(QStringLiteral("There is no default printer currently selected"));
    QPrinter& printer = Printer();
    printer.setPageOrientation(PageOrientation(o.Orientation));
    return printer;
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

// ---------------------------------------------------------------- what every page carries

PageDecor PageDecor::From(const TSortGrid& grid, const TPrintOptions& o)
{
    PageDecor d;
    const int screenDpi = grid.logicalDpiY();
    d.cellFont = ListFont(grid);
    d.titleFont = PixelFont(d.cellFont, o.HeaderSize, screenDpi);
    d.footerFont = PixelFont(d.cellFont, o.FooterSize, screenDpi);
    d.color = grid.palette().color(QPalette::Base);
    d.fixedColor = grid.palette().color(QPalette::Button);

    d.title = FromCp1251(o.PageTitle);
    d.footer = FromCp1251(o.PageFooter);
    const QFontMetrics titleMetrics(d.titleFont);
    d.titleWidth = titleMetrics.horizontalAdvance(d.title);
    d.titleHeight = titleMetrics.height();
    d.footerHeight = QFontMetrics(d.footerFont).height();

    const QString logoFile = FromCp1251(o.Logo);
    if (!logoFile.isEmpty() && FileExists(logoFile)) {
        QImageReader reader(logoFile);
        d.logo = reader.read();
        if (d.logo.isNull())
            throw FileError(FileErrorMessage(FileAct::Read, logoFile, reader.errorString()), logoFile);
        d.titleHeight = std::max<int64_t>(d.titleHeight, d.logo.height());
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    d.dateText = FormatDateTimePattern(FromCp1251(o.DateFormat), now, locale);
    d.timeText = FormatDateTimePattern(FromCp1251(o.TimeFormat), now, locale);
    return d;
}

PageFrame PageDecor::Frame(const TPrintOptions& o, const PrinterPage& page, int screenDpi) const
{
    PageFrame f =
        PageFrame::From(o, page.width, page.height, UnitScale{page.dpiX, screenDpi}, UnitScale{page.dpiY, screenDpi});
    f.titleHeight = titleHeight;
    f.footerHeight = footerHeight;
    return f;
}

// ---------------------------------------------------------------- rows

std::vector<int> ColumnWidths(const TSortGrid& grid)
{
    std::vector<int> w(size_t(std::max(0, grid.ColCount())));
    for (int c = 0; c < grid.ColCount(); ++c)
        w[size_t(c)] = grid.ColWidths(c);
    return w;
}

int PrintedTextInset(const TPrintOptions& o) { return int(std::clamp<uint32_t>(o.Leftpadding, 4, 1 << 16)); }

PrintRows::PrintRows(TSortGrid& grid, bool fit) : grid_(grid), fit_(fit)
{
    if (!fit_) {
        fitted_ = std::max(0, grid.RowCount() - 1);
        return;
    }
    widths_ = ColumnWidths(grid);
    measure_ = MeasureWith(QFontMetrics(grid.font()));
    inset_ = PrintedTextInset(*grid.PrintOptions());
}


PrintRows::~PrintRows() = default;

int PrintRows::Count() const { return grid_.RowCount(); }

int PrintRows::Fitted() const { return fitted_; }

int PrintRows::Height(int row)
{
    if (fit_ && inset_ != PrintedTextInset(*grid_.PrintOptions())) {
        fitted_ = 0;
        inset_ = PrintedTextInset(*grid_.PrintOptions());
    }
    while (fitted_ < row && fitted_ < grid_.RowCount() - 1) {
        const int r = ++fitted_;
        grid_.SetRowHeight(r, FittedRowHeight(
                                  grid_.DefaultRowHeight(), widths_, [&](int c) { return grid_.CellText(c, r); },
                                  measure_, inset_));
    }
    return grid_.RowHeights(row);
}

// ---------------------------------------------------------------- page breaks

PagePlanner::PagePlanner(PrintRows& rows, std::span<const int> colWidths, int firstRow, int lastRow,
                         const PageFrame& frame)
    : rows_(rows), colWidths_(colWidths.begin(), colWidths.end()), frame_(frame)
{
    breaker_ = std::make_unique<PageBreaker>(
        colWidths_, [this](int r) { return rows_.Height(r); }, rows.Count(), firstRow, lastRow, frame_);
}

PagePlanner::~PagePlanner() = default;

bool PagePlanner::Advance(int until, std::chrono::milliseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    while (!done_ && (until <= 0 || Known() < until)) {
        if (auto p = breaker_->Next())
            pages_.push_back(*p);
        else
            done_ = true;
        if (budget != std::chrono::milliseconds::max() && clock.elapsed() >= budget.count())
            break;
    }
    return done_;
}

const PagePlan* PagePlanner::Page(int number) const
{
    if (number < 1 || number > Known())
        return nullptr;
    return &pages_[size_t(number - 1)];
}

double PagePlanner::Progress() const { return done_ ? 1.0 : breaker_->Progress(); }

// ---------------------------------------------------------------- drawing

namespace {
// Text keeps the size and the line breaks it was measured with on screen:
// it is laid out in screen pixels at the given width and scaled to the
// target, so a cell takes as many lines on paper as its row was fitted for.
void DrawScreenText(QPainter& p, const PageFrame& f, int64_t left, int64_t top, double screenWidth, double screenHeight,
                    int flags, const QString& text)
{
    if (text.isEmpty() || screenWidth <= 0 || screenHeight <= 0)
        return;
    p.save();
    p.translate(px(left), px(top));
    if (!f.x.identity() || !f.y.identity())
        p.scale(f.x.factor(), f.y.factor());
    p.drawText(QRectF(0, 0, screenWidth, screenHeight), flags, text);
    p.restore();
}

// A cell's text broken into lines at spaces in screen pixels, with the
// list's own font metrics, then drawn scaled: the glyphs keep the positions
// they were measured at, so the lines on paper are the lines the row was
// fitted for, whatever the target's own font metrics would make of them.
void DrawWrapped(QPainter& p, const PageFrame& f, int64_t left, int64_t top, const QFont& font, int width,
                 const QString& text)
{
    if (text.isEmpty() || width <= 0)
        return;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qreal leading = std::max(0, QFontMetrics(font).leading());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y += leading;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    p.save();
    p.translate(px(left), px(top));
    if (!f.x.identity() || !f.y.identity())
        p.scale(f.x.factor(), f.y.factor());
    layout.draw(&p, QPointF(0, 0));
    p.restore();
}

void DrawRow(QPainter& p, const TSortGrid& grid, const TPrintOptions& o, const PageDecor& d, const PageFrame& f,
             int row, int height, int64_t y, const std::vector<ColumnSpan>& cols)
{
    const int64_t top = y;
    const int64_t bottom = y + f.y(height);
    const bool frame = o.BorderStyle == TPrintBorderStyle::bsSingle;
    const QPen rule(Qt::black, 0); // one target pixel
    for (const ColumnSpan& c : cols) {
        // Each cell is filled one rule past its right and bottom edges, so
        // that the next cell's fill covers its neighbour's rule and the table
        // shows single lines.
        const QRect cell(px(c.left), px(top), px(c.right + f.x(2) - c.left), px(bottom + f.y(1) - top));
        p.fillRect(cell, row == 0 || c.col == 0 ? d.fixedColor : d.color);
        if (frame && cell.width() > 0 && cell.height() > 0) {
            p.setPen(rule);
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p.setPen(Qt::black);
        const int64_t textLeft = c.left + f.x(o.Leftpadding);
        const QRect box(px(textLeft), px(top), px(c.right - textLeft), px(bottom - top));
        if (box.width() <= 0 || box.height() <= 0)
            continue;
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        DrawWrapped(p, f, textLeft, top, d.cellFont, grid.ColWidths(c.col) - int(o.Leftpadding),
                    grid.CellText(c.col, row));
        p.restore();
    }
}
} // namespace

void DrawPage(QPainter& p, const TSortGrid& grid, const TPrintOptions& o, const PageDecor& d, const PageFrame& f,
              const PagePlan& plan, PrintRows& rows)
{
    p.setPen(Qt::black);
    constexpr double unbounded = 1e7; // one line, never cut

    // Title line, with the logo at its left, resampled to the target.
    int64_t y = f.y(f.marginTop);
    if (!d.logo.isNull()) {
        const int64_t w = f.x(d.logo.width()), h = f.y(d.logo.height());
        p.drawImage(QRect(px(f.x(f.marginLeft)), px(y), int(std::clamp<int64_t>(w, 1, 32767)),
                          int(std::clamp<int64_t>(h, 1, 32767))),
                    d.logo);
    }
    const int lineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    p.setFont(d.titleFont);
    DrawScreenText(p, f, TitleLeft(f, d.titleWidth), y, unbounded, unbounded, lineFlags, d.title);

    // Footer, standing on the bottom margin.
    const auto parts = FooterParts(d.footer, d.dateText, d.timeText, PageText(plan));
    p.setFont(d.footerFont);
    const QFontMetrics fm(d.footerFont);
    for (int i = 0; i < 3; ++i) {
        const QString& part = parts[size_t(i)];
        if (part.isEmpty())
            continue;
        DrawScreenText(p, f, FooterPartLeft(f, i, fm.horizontalAdvance(part)), FooterPartTop(f, fm.height()), unbounded,
                       unbounded, lineFlags, part);
    }

    // The header row, then the page's rows. A row higher than a page is cut
    // where the room kept for the footer begins, so every page keeps its
    // footer. The rows the plan put on the page are never cut: the plan is
    // the printer's, and the preview, drawing the same rows at screen scale,
    // may end them a few pixels lower than the printer does, into that room.
    const int header = rows.Count() > 0 ? rows.Height(0) : 0;
    int64_t rowsBottom = f.headerTop() + f.y(header);
    for (int r = plan.firstRow; r < plan.endRow; ++r)
        rowsBottom += f.y(rows.Height(r));
    const int64_t clipBottom = plan.oversized ? f.rowLimit() : std::max(f.rowLimit(), rowsBottom);
    p.save();
    p.setClipRect(QRect(0, 0, px(f.width), px(clipBottom + f.y(1))), Qt::IntersectClip);
    p.setFont(d.cellFont);
    const std::vector<ColumnSpan> cols = BlockColumns(ColumnWidths(grid), plan.columns, f);
    y = f.headerTop();
    DrawRow(p, grid, o, d, f, 0, header, y, cols);
    y += f.y(header);
    for (int r = plan.firstRow; r < plan.endRow; ++r) {
        const int h = rows.Height(r);
        if (h == 0)
            continue;
        DrawRow(p, grid, o, d, f, r, h, y, cols);
        y += f.y(h);
    }
    p.restore();
}

// ---------------------------------------------------------------- jobs

namespace {
// The preview's frame: the printer's page at screen resolution.
PageFrame ScreenFrame(const TSortGrid& grid, const TPrintOptions& o, const PageDecor& d, const PrinterPage& page)
{
    const int screenDpi = grid.logicalDpiY();
    const QSize s = PreviewPageSize(page, screenDpi);
    return d.Frame(o, PrinterPage{s.width(), s.height(), screenDpi, screenDpi}, screenDpi);
}
} // namespace

int RenderPages(const TSortGrid& grid, QPainter* canvas, RenderMode mode, int firstRow, int lastRow,
                const PrinterPage& page, const std::function<bool()>& newPage)
{
    const TPrintOptions& o = *grid.PrintOptions();
    auto& g = const_cast<TSortGrid&>(grid); // not fitting: nothing in the list changes
    PrintRows rows(g, false);
    const PageDecor d = PageDecor::From(grid, o);
    const std::vector<int> widths = ColumnWidths(grid);
    PagePlanner plan(rows, widths, firstRow, lastRow, d.Frame(o, page, grid.logicalDpiY()));
    if (mode == RenderMode::Count) {
        plan.Advance(0);
        return plan.Known();
    }
    if (mode == RenderMode::Preview) {
        const int wanted = int(std::min<uint32_t>(o.PreviewPage, 1u << 30));
        plan.Advance(wanted);
        const PagePlan* p = plan.Page(wanted);
        if (p && canvas)
            DrawPage(*canvas, grid, o, d, ScreenFrame(grid, o, d, page), *p, rows);
        return p ? wanted : 0;
    }
    plan.Advance(0);
    for (int n = 1; n <= plan.Known(); ++n) {
        if (n > 1 && newPage && !newPage())
            throw PrinterError(QStringLiteral("The printer could not begin page %1.").arg(n));
        if (canvas)
            DrawPage(*canvas, grid, o, d, plan.Frame(), *plan.Page(n), rows);
    }
    return plan.Known();
}

QImage RenderPreviewPage(const TSortGrid& grid, const PrinterPage& page)
{
    QImage image(PreviewPageSize(page, grid.logicalDpiY()), QImage::Format_RGB32);
    image.fill(grid.palette().color(QPalette::Base));
    QPainter p(&image);
    RenderPages(grid, &p, RenderMode::Preview, 1, grid.RowCount() - 1, page);
    return image;
}

void PrintPages(QPagedPaintDevice& device, const std::function<int()>& countPages,
                const std::function<void(QPainter&, int)>& drawPage, const std::function<void()>& onFailure,
                const PageProgress& progress)
{
    QPainter p;
    if (!p.begin(&device)) {
        if (onFailure)
            onFailure();
        throw PrinterError(QStringLiteral("The print job could not be started."));
    }
    try {
        const int pages = countPages();
        for (int n = 1; n <= pages; ++n) {
            if (n > 1 && !device.newPage())
                throw PrinterError(QStringLiteral("The printer could not begin page %1.").arg(n));
            drawPage(p, n);
            if (progress && !progress(n, pages))
                throw PrintCancelled();
        }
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

void PrintPlannedPages(const TSortGrid& grid, const PageDecor& decor, PagePlanner& plan, PrintRows& rows,
                       QPagedPaintDevice& device, const std::function<void()>& onFailure, const PageProgress& progress)
{
    const TPrintOptions& o = *grid.PrintOptions();
    PrintPages(
        device,
        [&plan] {
            plan.Advance(0);
            return plan.Known();
        },
        [&](QPainter& p, int n) { DrawPage(p, grid, o, decor, plan.Frame(), *plan.Page(n), rows); }, onFailure,
        progress);
}

namespace {
// Hands what the PDF writer writes straight to the safe replace. The first
// write that cannot be made is kept and refused; the pages stop at it.
class SinkDevice : public QIODevice {
public:
    explicit SinkDevice(const std::function<void(std::string_view)>& sink) : sink_(sink) { open(WriteOnly); }
    // Throws the write's error, once one failed.
    void throwIfFailed() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (failure_)
            return -1;
        try {
            sink_(std::string_view(data, size_t(size)));
        } catch (const FileError&) {
            // Not thrown through the PDF writer: it would be left half-way.
            failure_ = std::current_exception();
            return -1;
        }
        return size;
    }

private:
    const std::function<void(std::string_view)>& sink_;
    std::exception_ptr failure_;
};
} // namespace

void WritePdfSafely(const QString& file, TPrinterOrientation orientation, const QString& title,
                    const std::function<void(QPagedPaintDevice&, const PageProgress&)>& write,
                    const PageProgress& progress)
{
    const QPrinter& printer = Printer();
    WriteFileSafely(file, [&](const std::function<void(std::string_view)>& sink) {
        SinkDevice out(sink);
        QPdfWriter pdf(&out);
        pdf.setResolution(printer.resolution());
        QPageLayout layout = printer.pageLayout();
        layout.setOrientation(PageOrientation(orientation));
        pdf.setPageLayout(layout);
        pdf.setTitle(title);
        pdf.setCreator(QCoreApplication::applicationName());
        // Each page is written out as the next one begins: a full disk stops
        // the pages there, not after the last one.
        write(pdf, [&](int page, int pages) {
            out.throwIfFailed();
            return !progress || progress(page, pages);
        });
        out.throwIfFailed();
    });
}

void SavePlannedPdf(const TSortGrid& grid, const PageDecor& decor, PagePlanner& plan, PrintRows& rows,
                    const QString& file, const PageProgress& progress)
{
    const TPrintOptions& o = *grid.PrintOptions();
    WritePdfSafely(
        file, o.Orientation, FromCp1251(o.JobTitle),
        [&](QPagedPaintDevice& pdf, const PageProgress& pageDone) {
            PrintPlannedPages(grid, decor, plan, rows, pdf, {}, pageDone);
        },
        progress);
}

void SavePdf(const TSortGrid& grid, const QString& file)
{
    const TPrintOptions& o = *grid.PrintOptions();
    PrinterFor(o);
    auto& g = const_cast<TSortGrid&>(grid); // not fitting: nothing in the list changes
    PrintRows rows(g, false);
    const PageDecor d = PageDecor::From(grid, o);
    const std::vector<int> widths = ColumnWidths(grid);
    PagePlanner plan(rows, widths, FirstPrintedRow(o), grid.RowCount() - 1,
                     d.Frame(o, PageOf(Printer()), grid.logicalDpiY()));
    SavePlannedPdf(grid, d, plan, rows, file);
}

// ---------------------------------------------------------------- row fit

void FitRowHeights(TSortGrid& grid, const TextMeasure& measure)
{
    const std::vector<int> widths = ColumnWidths(grid);
    const int inset = PrintedTextInset(*grid.PrintOptions());
    grid.BeginUpdate();
    for (int r = 1; r < grid.RowCount(); ++r)
        grid.SetRowHeight(r, FittedRowHeight(
                                 grid.DefaultRowHeight(), widths, [&](int c) { return grid.CellText(c, r); }, measure,
                                 inset));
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
    try {
        QPrinter& printer = PrinterFor(o);
        printer.setDocName(FromCp1251(o.JobTitle));
        printer.setCopyCount(int(std::clamp<uint32_t>(o.Copies, 1, 9999)));
        o.ToRow = uint32_t(std::max(0, RowCount() - 1));
        PrintRows rows(*this, false);
        const PageDecor d = PageDecor::From(*this, o);
        const std::vector<int> widths = ColumnWidths(*this);
        PagePlanner plan(rows, widths, FirstPrintedRow(o), int(o.ToRow), d.Frame(o, PageOf(printer), logicalDpiY()));
        PrintPlannedPages(*this, d, plan, rows, printer, [&printer] { printer.abort(); });
    } catch (const FileError& e) {
        Dialogs::showFileError(this, e);
    } catch (const PrinterError& e) {
        Dialogs::showError(this, e.message());
    }
}

int TSortGrid::PageCount()
{
    return RenderPages(*this, nullptr, RenderMode::Count, 1, RowCount() - 1, PageOf(PrinterFor(*PrintOptions())));
}
