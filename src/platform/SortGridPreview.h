// The preview window: the pages as they will be printed, the print and PDF
// buttons, and the print options the operator may change on the way.
#pragma once

#include "platform/SortGridPrint.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QPushButton;
class QScrollArea;
class QTimer;
class TSortGrid;

// A picture its owner draws page by page (a chart rather than the list),
// shown, printed and saved as a PDF by the same window.
struct PaintedPages {
    QString title; // the print job's and the PDF's title
    // How many pages the picture fills on pages of this printable size, in
    // the target's pixels at its resolution.
    std::function<int(QSize page, int dpi)> count;
    // Draws page `number` (from 1) into the printable area at the origin.
    std::function<void(QPainter& p, QSize page, int dpi, int number)> draw;
};

// Opens the preview of a painted picture (portrait) over parent; the PDF
// export never replaces protectedFiles.
void PreviewPaintedPages(PaintedPages pages, QWidget* parent, const QStringList& protectedFiles = {});

// The preview window. Option changes made here go straight into the list's
// print options and stay there.
class TSortGridPreviewForm : public QDialog {
    Q_OBJECT
public:
    // With fitRows, each row is fitted to its wrapped texts as the pages
    // reach it, and keeps that height in the list.
    explicit TSortGridPreviewForm(TSortGrid* grid, QWidget* parent = nullptr, bool fitRows = false);
    // The preview of a painted picture: pages, print and PDF; its options
    // (orientation) are its own, the options of the list's rows are hidden.
    TSortGridPreviewForm(PaintedPages pages, QWidget* parent);
    ~TSortGridPreviewForm() override;

    // Files the PDF export must never replace (the files the program works
    // on); compared as the same file on disk.
    void SetProtectedFiles(const QStringList& files) { protected_ = files; }
    // One more job button beside "PDF" (the program's own jobs, such as an
    // export of the list).
    QPushButton* AddJobButton(const QString& text, const QString& hint, std::function<void()> run);

    // Lays out and shows the page PreviewPage. False when the rendering
    // failed; the error has been shown and the old picture stays.
    bool ShowPage();
    // The last page laid out, at full size, and the count beside the field
    // (the pages known so far while they are still being counted).
    const QImage& PageImage() const { return page_; }
    int Pages() const;
    bool Counting() const;
    // Counts the rest of the pages now rather than in the background.
    void FinishCounting();
    double Zoom() const { return zoom_; }

    QLineEdit* EpageNo;      // "Preview page no."
    QLabel* LpageCount;      // "of N"
    QPushButton* Bprint;     // "Print"
    QPushButton* Bsetup;     // "Printer setup"
    QPushButton* Bpdf;       // saves the pages to a PDF file
    QHBoxLayout* JobButtons; // the row of job buttons; room for more
    QComboBox* CBtext;       // which text option the field edits
    QLineEdit* Etext;
    QPushButton* Bbrowse; // "Browse for images"
    QComboBox* CBnumber;  // which number option the field edits
    QLineEdit* Enumber;
    QCheckBox* ChBborders;
    QCheckBox* ChBlive; // "Update immediate"
    QPushButton* Bshow;
    QPushButton* BfullView;
    QPushButton* Bclose; // closes the window, as Escape does
    QScrollArea* ScrollBox;
    QLabel* Image;

    // The printer setup dialog; tests put their own answer here. True: OK.
    static std::function<bool(QPrinter&, QWidget*)> PrinterSetupDialog;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void createControls();
    void layOutControls();
    void connectControls();
    void placeWindow();
    void showPaintedPage();
    void runPaintedJob(const QString& what, const std::function<void(const PageProgress&)>& job);
    void paintedJob(QPagedPaintDevice& device, const std::function<void()>& onFailure, const PageProgress& progress);
    void countSome(); // one slice of the background count
    void showCount();
    void changed(); // an option changed: show it at once when "Live"
    void display();
    void textOptionChosen();
    void textEdited(const QString& text);
    void numberOptionChosen();
    void numberEdited(const QString& text);
    void pageNoEdited(const QString& text);
    void printerSetup();
    // Lays out every page under a progress window with a cancel button,
    // then runs the job on them; shows what went wrong.
    using Job = std::function<void(const PageDecor&, PagePlanner&, const PageProgress&)>;
    // Runs a job, showing what stopped it (a cancel needs no word).
    void reportingErrors(const std::function<void()>& job);
    void runJob(const QString& what, const Job& job);
    void print();
    void savePdf();
    void browseLogo();
    bool isProtected(const QString& file) const;
    // The laid-out pages for a job from the first printed row; null when the
    // operator cancelled the layout.
    PagePlanner* jobPlan(std::unique_ptr<PagePlanner>& own, const QString& what);

    std::unique_ptr<TPrintOptions> ownOptions_; // a painted picture's
    TSortGrid* grid_;
    TPrintOptions& options_;
    std::optional<PaintedPages> painted_;
    int paintedPages_ = 0;
    QImage page_;
    double zoom_ = 1.0;
    QStringList protected_;
    std::unique_ptr<PrintRows> rows_;
    std::optional<PageDecor> decor_;
    std::unique_ptr<PagePlanner> plan_; // rows 1.. on the printer's page, as shown
    int plannedInset_ = 0;              // the rows' fit it was laid out with
    QTimer* counter_;
};
