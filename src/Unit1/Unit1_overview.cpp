// "Табло": every strip and cable of the register as a bar of its taken, free
// and twice-taken pairs; a click on a bar opens its pair map. Printed and
// saved as a PDF through the preview window.
#include "Unit1/Unit1.h"

#include "Unit1/FormControls.h"
#include "Unit1/FrameOverview.h"
#include "Unit1/PairPicture.h"
#include "platform/BusyCursor.h"
#include "platform/Controls.h"
#include "platform/SortGridPreview.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUndoStack>

using namespace FormControls;

namespace {
// The sample is four non-breaking spaces on a coloured background, so it shows only in a label set
// to rich text. The colour is asked of PairPicture and not repeated here.
QString swatch(PairPicture::State s)
{
    return QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>")
        .arg(PairPicture::ColorOf(s).name());
}

// Title and date over the bars of each printed page, in rows.
constexpr int PrintedHeadRows = 3;
} // namespace

// Creates the widgets and connects them, but loads no bars: OverviewClick does that each time the
// board is opened. Undo must exist before this runs, because its signal is connected here.
void TForm1::buildOverview()
{
    overviewButton = button(this, QStringLiteral("Табло"), 489, 6, 56, 22);
    overviewButton->setToolTip(QStringLiteral("Всички реглети и кабели: заети, свободни и заети повече от веднъж чифтове"));
    connectClick(overviewButton, &TForm1::OverviewClick);

    overviewPanel = floatingPanel(600, 420);
    QWidget* p = overviewPanel;
    panelTitle(p, QStringLiteral("Табло: реглети и кабели"));
    overviewCloseButton = glyphButton(p, QStyle::SP_TitleBarCloseButton, 578, 6, 16);

    label(p, QStringLiteral("Подреди"), 12, 34);
    overviewOrder = new QComboBox(p);
    overviewOrder->addItems({QStringLiteral("по име"), QStringLiteral("по запълненост")});
    overviewOrder->setGeometry(62, 30, 130, 21);
    auto* legend = new QLabel(p);
    legend->setTextFormat(Qt::RichText);
    legend->setText(swatch(PairPicture::State::Used) + QStringLiteral(" зает &nbsp; ") +
                    swatch(PairPicture::State::UsedTwice) + QStringLiteral(" повече от веднъж &nbsp; ") +
                    swatch(PairPicture::State::Free) + QStringLiteral(" свободен"));
    legend->setGeometry(204, 32, 300, 18);
    overviewPrintButton = button(p, QStringLiteral("Разпечатай"), 513, 28, 75, 25);

    overviewScroll = new QScrollArea(p);
    overviewScroll->setGeometry(12, 60, 576, 326);
    overviewScroll->setWidgetResizable(true);
    // The chart is resized with the viewport, so it needs no sideways scrolling. The vertical bar
    // stays on, so the chart's width does not jump when the number of bars changes.
    overviewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    overviewScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    overviewChart = new FrameOverview;
    // The scroll area takes ownership of the chart, which is why the chart is created without a
    // parent.
    overviewScroll->setWidget(overviewChart);
    overviewStatus = new QLabel(p);
    overviewStatus->setGeometry(12, 390, 576, 24);
    overviewStatus->setWordWrap(true);

    QWidget* order[] = {overviewOrder, overviewPrintButton, overviewScroll, overviewCloseButton};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Item 1 is the order by fullness. Whatever else the box reports, -1 for no item included,
    // means by name.
    connect(overviewOrder, &QComboBox::currentIndexChanged, this, [this](int i) {
        overviewChart->SetOrder(i == 1 ? FrameOverview::Order::ByFullness : FrameOverview::Order::ByName);
    });
    connectClick(overviewPrintButton, &TForm1::OverviewPrintClick);
    connect(overviewCloseButton, &QPushButton::clicked, overviewPanel, &TPanel::SendToBackAndHide);
    overviewChart->OnClick = [this](char kind, const QString& name) {
        guarded([this, kind, &name] { ShowPairMap(kind, name); });
    };
    // Every change of the register is a step of Undo: the bars follow it.
    connect(Undo, &QUndoStack::indexChanged, this, [this] {
        // A hidden board skips the work and loses nothing by it, since OverviewClick refreshes
        // when the board is opened.
        if (overviewPanel->isVisible())
            guarded([this] { RefreshOverview(); });
    });
    overviewPanel->move(100, 60);
}

void TForm1::OverviewClick()
{
    overviewPanel->show();
    overviewPanel->raise();
    RefreshOverview(); // the register may have changed since
    overviewOrder->setFocus();
}

// The loads come from the complete pair index, so the first call may have to wait for PairsIndex
// to finish building it.
void TForm1::RefreshOverview()
{
    const std::vector<StripLoad> loads = PairsIndex().stripLoads(Records);
    overviewChart->SetLoads(loads);
    size_t twice = 0;
    // The comparison adds 0 or 1 for each bar, so a cable with five twice-taken pairs still counts
    // once: the status tells strips and cables, not pairs.
    for (const FrameOverview::Bar& b : overviewChart->Bars())
        twice += b.twice > 0;
    QString status = QStringLiteral("Реглети и кабели: %1").arg(loads.size());
    if (twice > 0)
        status += QStringLiteral("; с чифт, зает повече от веднъж: %1").arg(twice);
    status += loads.empty() ? QStringLiteral(". Никоя връзка не минава през чифт.")
                            : QStringLiteral(". Щракнете лентата за чифтовете ѝ.");
    overviewStatus->setText(status);
}

// The heading, with its order and time, and the number of bars are fixed at the click. The page
// count and the drawing are lambdas of page size and resolution, so one PaintedPages can serve
// different papers. They reach the chart through a pointer, so it must outlive them.
void TForm1::OverviewPrintClick()
{
    const FrameOverview* chart = overviewChart;
    const QString heading = QStringLiteral("Калвенор АТЦ Зарвелица – реглети и кабели, %1 (%2)")
                                .arg(overviewOrder->currentText(),
                                     QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // RowHeight is taken as pixels at 96 dpi: at 192 dpi a row is twice as high. The minimum of 1
    // keeps perPage from dividing by zero.
    auto rowHeight = [](int dpi) { return std::max(1, FrameOverview::RowHeight * dpi / 96); };
    // With a page 1000 high and rows of 20 this gives 50 - 3 = 47 bars. A page too low for the
    // head still takes one bar, so the divisions by this number hold.
    auto perPage = [rowHeight](QSize page, int dpi) {
        return std::max(1, page.height() / rowHeight(dpi) - PrintedHeadRows);
    };
    const int bars = int(chart->Bars().size());
    PaintedPages pages;
    pages.title = QStringLiteral("Табло");
    // Rounds up: 95 bars at 47 a page give (95 + 46) / 47 = 3 pages, and 94 give 2. With no bars
    // there is still one page, carrying only the heading.
    pages.count = [=](QSize page, int dpi) { return std::max(1, (bars + perPage(page, dpi) - 1) / perPage(page, dpi)); };
    pages.draw = [=](QPainter& p, QSize page, int dpi, int number) {
        const int row = rowHeight(dpi);
        const int n = perPage(page, dpi);
        // Must stay the same sum as in pages.count, or the printed total would differ from the
        // number of pages.
        const int pagesAll = std::max(1, (bars + n - 1) / n);
        p.setFont(chart->font());
        p.setPen(Qt::black);
        // Heading and page number share the first two rows; the third row of PrintedHeadRows stays
        // empty above the bars.
        p.drawText(QRect(0, 0, page.width(), row * 2), Qt::AlignLeft | Qt::AlignVCenter, heading);
        p.drawText(QRect(0, 0, page.width(), row * 2), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("стр. %1 от %2").arg(number).arg(pagesAll));
        // Pages count from 1. With 95 bars at 47 a page, page 3 starts at bar 94 and ends before
        // min(95, 141) = 95, so it holds one bar.
        const int first = (number - 1) * n;
        const int last = std::min(bars, first + n);
        if (first < last)
            chart->DrawBars(p, QRect(0, row * PrintedHeadRows, page.width(), (last - first) * row), first, last, row);
    };
    PreviewPaintedPages(std::move(pages), this, RegisterFiles());
}
