// Printing the list: the printer, the rows fitted to their texts, the page
// breaks found once in printer units, and the pages drawn from them on the
// printer, into a PDF or as the preview's picture.
#pragma once

#include "platform/PrintLayout.h"
#include "platform/PrintOptions.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TSortGridPreviewForm;

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;
class TSortGrid;

// The printer everything prints on: the system's default printer, or Qt's
// PDF output where the machine has no printer. Lives until the application
// object goes.
QPrinter& Printer();
bool PrintersInstalled();

// A printer that refuses a job, or a job that fails on the way.
class PrinterError : public std::runtime_error {
public:
    explicit PrinterError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The operator stopped a long job.
class PrintCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The options' orientation is the one the pages have: the printer is given
// it here, each time a page size is needed. Throws PrinterError when printers
// are installed but none is the default.
QPageLayout::Orientation PageOrientation(TPrinterOrientation o);
QPrinter& PrinterFor(const TPrintOptions& o);

// The printable area of a paged device in its own pixels and its resolution.
struct PrinterPage {
    int64_t width = 0;
    int64_t height = 0;
    int dpiX = 96;
    int dpiY = 96;
};
PrinterPage PageOf(const QPagedPaintDevice& device);
// The printable area at screen resolution, as the preview shows it.
QSize PreviewPageSize(const PrinterPage& page, int screenDpi);

// What every page carries besides its rows, made once from the options:
// fonts, title and footer texts, the logo as loaded. Building it reads the
// logo, so a logo that is not a picture stops a rendering before anything
// is drawn (FileError).
struct PageDecor {
    QFont cellFont, titleFont, footerFont;
    QString title, footer, dateText, timeText;
    int64_t titleWidth = 0;
    int64_t titleHeight = 0;  // the title text, or the logo when it is taller
    int64_t footerHeight = 0; // the footer text in the footer font
    QImage logo;
    QColor color, fixedColor;

    static PageDecor From(const TSortGrid& grid, const TPrintOptions& o);
    // The page frame at a target's size and resolution.
    PageFrame Frame(const TPrintOptions& o, const PrinterPage& page, int screenDpi) const;
};

// How much narrower than its column a cell's text is measured when its row
// is fitted for paper: as on screen, or by the left padding where the text
// is printed further in.
int PrintedTextInset(const TPrintOptions& o);

// Row heights as printing sees them. With fitting, a row gets the height its
// wrapped texts need the first time it is asked for, and keeps it in the
// list; rows are asked for in order. A change of the left padding fits them
// anew from the first row.
class PrintRows {
public:
    PrintRows(TSortGrid& grid, bool fit);
    ~PrintRows();
    int Height(int row);
    int Count() const;
    // Rows fitted so far (all of them when not fitting).
    int Fitted() const;
    bool Fitting() const { return fit_; }

private:
    TSortGrid& grid_;
    bool fit_;
    int fitted_ = 0; // data rows 1..fitted_ have their heights
    int inset_ = 0;  // what they were fitted with
    std::vector<int> widths_;
    TextMeasure measure_;
};

// The pages of rows firstRow..lastRow on the printer's page, found a slice at
// a time, so that the first page can be shown long before the last one is
// known.
class PagePlanner {
public:
    PagePlanner(PrintRows& rows, std::span<const int> colWidths, int firstRow, int lastRow, const PageFrame& frame);
    ~PagePlanner();
    // Lays out pages until page `until` is known (0: every page) or the
    // budget is spent. True when every page is known.
    bool Advance(int until, std::chrono::milliseconds budget = std::chrono::milliseconds::max());
    bool Done() const { return done_; }
    int Known() const { return int(pages_.size()); }
    const PagePlan* Page(int number) const; // null beyond the pages known
    const PageFrame& Frame() const { return frame_; }
    // How far through the rows of all blocks the layout has come, 0..1.
    double Progress() const;

private:
    PrintRows& rows_;
    std::vector<int> colWidths_;
    PageFrame frame_;
    std::unique_ptr<PageBreaker> breaker_;
    std::vector<PagePlan> pages_;
    bool done_ = false;
};

// The list's column widths, in screen pixels.
std::vector<int> ColumnWidths(const TSortGrid& grid);

// Draws one planned page: on the printer in its own units, or for the
// preview at screen resolution with the same rows.
void DrawPage(QPainter& p, const TSortGrid& grid, const TPrintOptions& o, const PageDecor& decor,
              const PageFrame& target, const PagePlan& plan, PrintRows& rows);

enum class RenderMode { Print, Preview, Count };

// One run over the pages, as the list's printing and its tests use it:
// print draws every page (newPage() before each but the first), preview
// only page PreviewPage, count none. Returns the number of the last page laid
// out: the page count when counting.
int RenderPages(const TSortGrid& grid, QPainter* canvas, RenderMode mode, int firstRow, int lastRow,
                const PrinterPage& page, const std::function<bool()>& newPage = {});

// The preview picture of page PreviewPage (empty for a page the list does
// not have).
QImage RenderPreviewPage(const TSortGrid& grid, const PrinterPage& page);

// Called after each page printed with its number and the page count; false
// stops the job (PrintCancelled).
using PageProgress = std::function<bool(int page, int pages)>;

// Prints pages on a paged device: countPages() of them, each drawn by
// drawPage(painter, number from 1). A failed or cancelled job is abandoned
// through onFailure (the printer's abort) and its painter ended.
void PrintPages(QPagedPaintDevice& device, const std::function<int()>& countPages,
                const std::function<void(QPainter&, int)>& drawPage, const std::function<void()>& onFailure,
                const PageProgress& progress = {});

// Prints the planned pages on a paged device. A failed or cancelled job is
// abandoned through onFailure (the printer's abort) and its painter ended.
void PrintPlannedPages(const TSortGrid& grid, const PageDecor& decor, PagePlanner& plan, PrintRows& rows,
                       QPagedPaintDevice& device, const std::function<void()>& onFailure,
                       const PageProgress& progress = {});

// A PDF file of the printer's page size written by write(), through the safe
// replace: the file is replaced only when the whole document is written.
// write() calls the progress it is given after each page; a write the disk
// refused stops it there.
void WritePdfSafely(const QString& file, TPrinterOrientation orientation, const QString& title,
                    const std::function<void(QPagedPaintDevice&, const PageProgress&)>& write,
                    const PageProgress& progress = {});
// The pages as the printer would print them, written to a PDF file through
// the safe replace: the file is replaced only when the whole document is
// written, and a failed or cancelled export leaves the old file as it was.
void SavePlannedPdf(const TSortGrid& grid, const PageDecor& decor, PagePlanner& plan, PrintRows& rows,
                    const QString& file, const PageProgress& progress = {});
// The same for the whole list with its options as they stand.
void SavePdf(const TSortGrid& grid, const QString& file);

// Gives every data row the height its wrapped cell texts need.
void FitRowHeights(TSortGrid& grid, const TextMeasure& measure);
// The same, measured in the list's own font as its painting does.
void FitRowHeights(TSortGrid& grid);

// Opens the preview with the rows fitted to their texts as the pages are
// laid out: the first page shows once its own rows are fitted. extend adds
// the caller's own job buttons before the window shows.
void PrintPreviewFitted(TSortGrid& grid, const QStringList& protectedFiles = {},
                        const std::function<void(TSortGridPreviewForm&)>& extend = {});
