// Printing the list: the page renderer shared by the print job, the preview
// and the page count, the program's printer, and the preview window.
#pragma once

#include "platform/PrintLayout.h"
#include "platform/PrintOptions.h"

#include <QDialog>
#include <QFont>
#include <QImage>

#include <functional>
#include <stdexcept>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QPushButton;
class QScrollArea;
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

// Gives the printer the orientation the options will also hold. Throws
// PrinterError when printers are installed but none is the default.
void SetPrinterOrientation(TPrinterOrientation o);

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

enum class RenderMode { Print, Preview, Count };

// One run of the page layout over the list with its print options as they
// stand. Building it reads the logo and measures the title and the footer,
// so nothing has been drawn when a logo that is not a picture stops it
// (FileError).
class PageRenderer {
public:
    PageRenderer(const TSortGrid& grid, const PrinterPage& page, RenderMode mode);
    ~PageRenderer();

    // print: every page, newPage() before each page but the first (false
    // from it stops the run with PrinterError); preview: only the page
    // numbered PreviewPage; count: nothing drawn. Returns the number of the
    // last page laid out: the page count when counting.
    int Run(QPainter* canvas, int firstRow, int lastRow, const std::function<bool()>& newPage = {});
    const PageFrame& Frame() const { return frame_; }

private:
    void drawPage(QPainter& p, const PagePlan& plan);
    void drawRow(QPainter& p, int row, int64_t y, const std::vector<ColumnSpan>& cols);
    void drawText(QPainter& p, const QRect& box, int flags, const QString& text, bool clip);

    const TSortGrid& grid_;
    RenderMode mode_;
    TPrintOptions options_;
    PageFrame frame_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    QFont cellFont_, titleFont_, footerFont_;
    QString title_, dateText_, timeText_, footer_;
    int64_t titleWidth_ = 0;
    QImage logo_; // resampled to the target
    QColor color_, fixedColor_;
};

// Lays out the list's pages from firstRow to lastRow on a page of the given
// printer. Returns the number of the last page laid out.
int RenderPages(const TSortGrid& grid, QPainter* canvas, RenderMode mode, int firstRow, int lastRow,
                const PrinterPage& page, const std::function<bool()>& newPage = {});

// The preview picture of page PreviewPage: the printable area at screen
// resolution, in the list's background colour, with the page drawn on it
// (left empty for a page the list does not have). Throws FileError for a
// logo that is not a picture.
QImage RenderPreviewPage(const TSortGrid& grid, const PrinterPage& page);

// Prints rows firstRow..lastRow on a paged device. Throws FileError before
// the job begins, PrinterError when the job fails; a failed job is abandoned
// through onFailure (the printer's abort) and its painter ended.
void PrintPages(const TSortGrid& grid, QPagedPaintDevice& device, int firstRow, int lastRow,
                const std::function<void()>& onFailure);

// Writes the pages as they would be printed on the printer to a PDF file.
// The file is replaced only when the whole document is written. Throws
// FileError or PrinterError.
void SavePdf(const TSortGrid& grid, const QPrinter& printer, const QString& file);

// Gives every data row the height its wrapped cell texts need.
void FitRowHeights(TSortGrid& grid, const TextMeasure& measure);
// The same, measured in the list's own font as its painting does.
void FitRowHeights(TSortGrid& grid);

// The preview window. Option changes made here go straight into the list's
// print options and stay there.
class TSortGridPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TSortGridPreviewForm(TSortGrid* grid, QWidget* parent = nullptr);
    ~TSortGridPreviewForm() override;

    // Lays out and shows the page PreviewPage. False when the rendering
    // failed; the error has been shown and the old picture stays.
    bool ShowPage();
    // The last page laid out, at full size, and the count beside the field.
    const QImage& PageImage() const { return page_; }
    int Pages() const { return pages_; }
    double Zoom() const { return zoom_; }

    QLineEdit* EpageNo;  // "Preview page no."
    QLabel* LpageCount;  // "of N"
    QPushButton* Bprint; // "Print"
    QPushButton* Bsetup; // "Printer setup"
    QPushButton* Bpdf;   // saves the pages to a PDF file
    QComboBox* CBtext;   // which text option the field edits
    QLineEdit* Etext;
    QPushButton* Bbrowse; // "Browse for images"
    QComboBox* CBnumber;  // which number option the field edits
    QLineEdit* Enumber;
    QCheckBox* ChBborders;
    QCheckBox* ChBlive; // "Update immediate"
    QPushButton* Bshow;
    QPushButton* BfullView;
    QScrollArea* ScrollBox;
    QLabel* Image;

    // The printer setup dialog; tests put their own answer here. True: OK.
    static std::function<bool(QPrinter&, QWidget*)> PrinterSetupDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void countPages();
    void changed(); // an option changed: show it at once when "Live"
    void display();
    void textOptionChosen();
    void textEdited(const QString& text);
    void numberOptionChosen();
    void numberEdited(const QString& text);
    void pageNoEdited(const QString& text);
    void printerSetup();
    void savePdf();
    void browseLogo();

    TSortGrid* grid_;
    TPrintOptions& options_;
    QImage page_;
    int pages_ = 0;
    double zoom_ = 1.0;
};
