// A series and the overview on the generated registers of 10,000, 100,000
// and 1,000,000 connections (the same folders bench_register uses):
//
// - series_preview_1000: the preview of a series of 1,000 connections (the
//   lines made, every pair looked up in the pair index, the rows the preview
//   shows written out), the index built already;
// - series_add_undo_1000: adding those 1,000 as one step and taking it back,
//   the list shown again each time;
// - overview_draw: the overview's bars counted from the pair index, sorted
//   and the visible part painted, the index built already;
// - overview_draw_index_first: the same when the index is built first (the
//   first use after opening a register).
//
//   bench_series [google benchmark flags]
#include "BenchSupport.h"

#include "Unit1/FrameOverview.h"
#include "Unit1/Unit1_series.h"
#include "platform/Controls.h"
#include "register/store/RecordEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QUndoStack>

#include <benchmark/benchmark.h>

namespace {

// Strip 11 pairs 1-1000 onto cable 101 pairs 1001-2000: every pair of the
// generated registers' strips is in use, so each line names its users.
void fill(SeriesDialog& d)
{
    d.type->setCurrentText(QStringLiteral("Наета линия"));
    d.linkPattern->setText(QStringLiteral("ТФ-{n}"));
    d.linkStart->setText(QStringLiteral("0001"));
    d.hops[0].kind->setCurrentText(QStringLiteral("Реглета"));
    d.hops[0].name->setCurrentText(QStringLiteral("11"));
    d.hops[0].pairFrom->setText(QStringLiteral("1"));
    d.hops[0].pairTo->setText(QStringLiteral("1000"));
    d.hops[1].kind->setCurrentText(QStringLiteral("Кабел"));
    d.hops[1].name->setCurrentText(QStringLiteral("101"));
    d.hops[1].pairFrom->setText(QStringLiteral("1001"));
    d.hops[1].pairTo->setText(QStringLiteral("2000"));
}

void SeriesPreview(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    SeriesDialog d(f);
    fill(d);
    size_t chars = 0;
    for (auto _ : state) {
        d.UpdatePreview();
        for (int row = 0; row < 30; ++row)
            for (int col = 0; col < 4; ++col)
                chars += size_t(d.PreviewText(row, col).size());
    }
    benchmark::DoNotOptimize(chars);
    state.counters["lines"] = double(d.Made().lines.size());
}

void SeriesAddUndo(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    SeriesDialog d(f);
    fill(d);
    d.UpdatePreview();
    for (auto _ : state) {
        RecordEdit edit;
        for (size_t i = 0; i < d.Made().lines.size(); ++i)
            edit.insert(f.Records.size() + i, d.Made().lines[i]);
        f.ChangeRecords(std::move(edit), QStringLiteral("серия"));
        f.Undo->undo();
    }
    f.ForgetChanges();
}

void OverviewDraw(benchmark::State& state, long n, bool indexFirst)
{
    TForm1& f = formFor(n);
    QImage shown(f.overviewScroll->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        if (indexFirst) {
            state.PauseTiming();
            f.Session.forgetPairIndex();
            state.ResumeTiming();
        }
        f.RefreshOverview();
        f.overviewChart->render(&shown, QPoint(), QRegion(shown.rect()));
    }
    state.counters["bars"] = double(f.overviewChart->Bars().size());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    atEverySize("series_preview_1000", SeriesPreview);
    atEverySize("series_add_undo_1000", SeriesAddUndo);
    atEverySize("overview_draw", [](benchmark::State& st, long n) { OverviewDraw(st, n, false); });
    atEverySize("overview_draw_index_first", [](benchmark::State& st, long n) { OverviewDraw(st, n, true); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    startedForms.clear();
    benchmark::Shutdown();
    return 0;
}
