// The program's operations on generated registers of 10,000, 100,000 and
// 1,000,000 connections, next to the floors: reading the file and splitting
// it into lines with memchr (the least any load can do) and writing the same
// bytes (the least any save can do; a safe save also flushes them to disk).
//
//   bench_register [google benchmark flags]   operations, then the ratio table
//   bench_register --rss N                    peak memory after start-up with N lines
#include "BenchSupport.h"
#include "RegisterGenerator.h"

#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/SortGrid.h"
#include "platform/SortGridPreview.h"
#include "platform/SortGridPrint.h"
#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/store/RecordEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QListWidget>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

std::string fileBytes(long n) { return ReadFileBytes(folderFor(n) + "/Kalvenor.dat"); }

// The 1,000,000-line register whose first record's link is a pasted
// document of 20 MB (words and blanks).
QString hugeCellFolder()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/huge-cell"));
    if (!QFileInfo::exists(dir + "/Kalvenor.dat")) {
        QDir().mkpath(dir);
        std::string bytes = fileBytes(1000000);
        std::string doc;
        const std::string word = ToCp1251(QStringLiteral("документ "));
        while (doc.size() < (20u << 20))
            doc += word;
        const size_t from = bytes.find('^') + 1;
        bytes.replace(from, bytes.find('^', from) - from, doc);
        std::ofstream(QString(dir + "/Kalvenor.dat").toStdString(), std::ios::binary) << bytes;
        for (const char* name : {"/Type.ini", "/RegCab.ini"})
            QFile::copy(folderFor(1000000) + name, dir + name);
    }
    return dir;
}

// A register of one line: a record whose link is a pasted document of 20 MB.
QString oneHugeLineFolder()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/one-20MB-line"));
    if (!QFileInfo::exists(dir + "/Kalvenor.dat")) {
        QDir().mkpath(dir);
        std::string doc;
        const std::string word = ToCp1251(QStringLiteral("документ "));
        while (doc.size() < (20u << 20))
            doc += word;
        std::ofstream(QString(dir + "/Kalvenor.dat").toStdString(), std::ios::binary)
            << ToCp1251(QStringLiteral("Наета линия")) << '^' << doc << "^r1~1|^^^\r\n";
        for (const char* name : {"/Type.ini", "/RegCab.ini"})
            QFile::copy(folderFor(1000000) + name, dir + name);
    }
    return dir;
}

// ---- floors

void FloorLoad(benchmark::State& state, long n)
{
    const QByteArray path = (folderFor(n) + "/Kalvenor.dat").toLocal8Bit();
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        std::unique_ptr<char[]> buf(new char[static_cast<size_t>(size)]);
        ssize_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, buf.get() + got, static_cast<size_t>(size - got));
            if (r <= 0)
                break;
            got += r;
        }
        ::close(fd);
        long lines = 0;
        const char* p = buf.get();
        const char* end = p + got;
        while (const void* q = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(q) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
}

void FloorWrite(benchmark::State& state, long n, bool sync)
{
    const std::string bytes = fileBytes(n);
    const QByteArray path = (folderFor(n) + "/floor.dat").toLocal8Bit();
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAllTo(fd, bytes);
        if (sync)
            ::fsync(fd);
        ::close(fd);
    }
    ::unlink(path.constData());
}

// ---- the program

void Load(benchmark::State& state, long n)
{
    const QString path = folderFor(n) + "/Kalvenor.dat";
    for (auto _ : state) {
        RecordStore records;
        records.loadFile(path);
        benchmark::DoNotOptimize(records.size());
    }
}

void LoadAndFill(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        f.OpenRegisterFile(f.DataFile()); // read anew, and the list filled from it
    }
}

void Fill(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state)
        f.LoadSortGrid1();
}

void StartUp(benchmark::State& state, const QString& folder)
{
    QDir::setCurrent(folder);
    for (auto _ : state) {
        auto f = std::make_unique<TForm1>();
        f->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(f->SortGrid1->RowCount());
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}

// Opening the record with a 20 MB cell (see hugeCellFolder) in the details
// panel and storing it.
void OpenAndStoreHugeCell(benchmark::State& state)
{
    QDir::setCurrent(hugeCellFolder());
    TForm1 f;
    f.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        f.SortGrid1->SetRow(1);
        f.SortGrid1DblClick();
        QCoreApplication::processEvents();
        f.Bok->click();
        QCoreApplication::processEvents();
    }
}

void Sort(benchmark::State& state, long n, int col, SortDirection dir)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        state.PauseTiming();
        f.LoadSortGrid1(); // register order again
        state.ResumeTiming();
        f.SortGrid1->SortByColumn(col, dir);
    }
}

// The same sort of a list another sort has shuffled (its rows no longer
// read the records in the order they lie).
void SortAfterSort(benchmark::State& state, long n, int before, int col, SortDirection dir)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        state.PauseTiming();
        f.LoadSortGrid1();
        f.SortGrid1->SortByColumn(before, SortDirection::Ascending);
        state.ResumeTiming();
        f.SortGrid1->SortByColumn(col, dir);
    }
}

enum class Query { LinkCase, LinkNoCase, StripPair };

void Search(benchmark::State& state, long n, Query q)
{
    TForm1& f = formFor(n);
    f.Bfind->click();
    if (q == Query::StripPair) {
        f.CBregCab1->setEditText(QStringLiteral("120"));
        f.Epair->setText(QStringLiteral("15"));
        f.ChBregCab->setChecked(true);
    } else {
        f.Elink->setText(q == Query::LinkCase ? QStringLiteral("123") : QString::fromUtf8("соф-12"));
        f.ChBlink->setChecked(true);
    }
    f.ChBcaseSen->setChecked(q != Query::LinkNoCase);
    for (auto _ : state)
        f.BpFind->click();
    state.counters["matches"] = f.SortGrid1->RowCount() - 1;
    f.BshowAll->click();
}

// The record in the middle of the register opened in the details panel.
void openMiddleRecord(TForm1& f, long n)
{
    f.SortGrid1->SetRow(static_cast<int>(n / 2));
    f.SortGrid1DblClick();
}

// "Запази" in the details panel: a generated register shares most pairs, so
// the store goes through the warning, answered at once.
void storeThroughTheWarning(TForm1& f)
{
    Dialogs::queueAnswer(Dialogs::Answer::Yes);
    f.Bok->click();
    Dialogs::reset();
}

void OpenAndStore(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex(); // built by the first store of a run: measured on its own
    for (auto _ : state) {
        openMiddleRecord(f, n);
        storeThroughTheWarning(f);
    }
}

// ---- pairs of the frame

void PairsBuildIndex(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    PairIndex index;
    for (auto _ : state)
        index.rebuild(f.Records);
    const double fileBytes = static_cast<double>(QFileInfo(f.DataFile()).size());
    state.counters["index_MB"] = static_cast<double>(index.memoryBytes()) / 1048576.0;
    state.counters["of_file"] = static_cast<double>(index.memoryBytes()) / fileBytes;
}

// What "Запази" adds before storing: the record's pairs looked up, and the
// warning's text made (answered at once).
void PairsWarningOnStore(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    f.SortGrid1->SetRow(static_cast<int>(n / 2));
    f.SortGrid1DblClick();
    const std::string path = f.SGpathToStr();
    bool asked = false;
    for (auto _ : state) {
        Dialogs::queueAnswer(Dialogs::Answer::Yes);
        benchmark::DoNotOptimize(f.ConfirmPairsInUse(path));
        asked = !Dialogs::takeShown().isEmpty();
        Dialogs::reset();
    }
    state.counters["warned"] = asked;
    f.BcanClick();
}

// "Покажи" in the pair map: one strip's picture and list.
void PairsMapOneStrip(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    f.PairMapClick();
    f.pairNameBox->SetText(QStringLiteral("10"));
    for (auto _ : state)
        f.ShowPairsClick();
    state.counters["uses"] = f.pairUsersList->count();
    f.ClosePairMapClick();
}

// Another program removed 3,000 lines spread over the register: the merge
// step done and taken back, as the pair index follows it (by whole steps, or
// line by line as it did before, each line renumbering every later record).
void PairsFollowMerge(benchmark::State& state, long n, bool byLine)
{
    TForm1& f = formFor(n);
    PairIndex index; // an index of its own, on the form's records
    index.rebuild(f.Records);
    RecordEdit removed;
    const long lines = std::min(3000L, n / 2);
    const size_t stride = static_cast<size_t>(n / lines);
    for (long k = 0; k < lines; ++k) {
        const size_t at = static_cast<size_t>(k) * stride;
        // The index of each line counts on the register the earlier lines left.
        removed.erase(at - static_cast<size_t>(k), std::string(f.Records[at]));
    }
    for (auto _ : state) {
        if (!byLine) {
            index.follow(removed, true);
            index.follow(removed, false);
            continue;
        }
        for (const RecordEdit::Line& l : removed.lines())
            index.onErase(l.index, *l.before);
        for (auto it = removed.lines().rbegin(); it != removed.lines().rend(); ++it)
            index.onInsert(it->index, *it->before);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// A record changed and the change taken back while the check is listed: each
// step updates the findings from the records it concerns and lists them
// again (the whole check ran again before: see pairs_check).
void PairsCheckFollowsAStore(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    f.RunRegisterCheck(false);
    const auto i = static_cast<size_t>(n / 2);
    const std::string line(f.Records[i]);
    std::string changed = line;
    changed.insert(changed.find('^') + 1, "x"); // another link
    for (auto _ : state) {
        RecordEdit edit;
        edit.replace(i, line, changed);
        f.ChangeRecords(edit);
        f.UndoClick();
    }
    state.counters["rows"] = f.SortGrid1->RowCount() - 1;
    f.BshowAll->click();
}

// "Проверка": the whole register checked and the findings listed.
void PairsCheck(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    f.PairsIndex();
    for (auto _ : state)
        f.RunRegisterCheck(false);
    state.counters["rows"] = f.SortGrid1->RowCount() - 1;
    f.BshowAll->click();
}

// The first "Запази" of a run: the pair index built (nothing built it
// before), the record's pairs looked up, the record stored and the list
// refilled.
void FirstStore(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        state.PauseTiming();
        f.Session.forgetPairIndex();
        openMiddleRecord(f, n);
        state.ResumeTiming();
        storeThroughTheWarning(f);
    }
}

// The same first "Запази" when the window had a moment to itself before it
// (the index built meanwhile, a slice at a time); the counter is the longest
// the window was kept from its events by one slice.
void FirstStoreAfterIdle(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.Session.forgetPairIndex();
        f.BuildPairsWhenIdle();
        QElapsedTimer waited;
        waited.start();
        while (!f.Session.pairIndexBuilt() && waited.elapsed() < 60000) {
            QElapsedTimer slice;
            slice.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, static_cast<double>(slice.nsecsElapsed()) / 1e6);
            QThread::msleep(1);
        }
        openMiddleRecord(f, n);
        state.ResumeTiming();
        storeThroughTheWarning(f);
    }
    state.counters["longest_slice_ms"] = longest;
}

// "Обедини промените" after another program removed 3,000 lines spread over
// the register: the file read, the three-way merge, the step (the pair index
// following it) and the list shown again. Each round the merge is taken
// back while the clock is stopped, so the file on disk differs again.
// With unseen, each merge is of a change the history has not seen yet (its
// entry written, as at the first merge of every outside change); without,
// the history knows the file from the merge before.
void MergeOutside(benchmark::State& state, long n, bool unseen)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/merge-%1").arg(n));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const char* name : {"/Kalvenor.dat", "/Type.ini", "/RegCab.ini"})
        QFile::copy(folderFor(n) + name, dir + name);
    const std::unique_ptr<TForm1> f = startedForm(dir);
    f->PairsIndex(); // as after any store
    const std::string bytes = fileBytes(n);
    std::string cut;
    const long every = n / std::min(3000L, n / 2);
    long line = 0;
    for (size_t at = 0; at < bytes.size(); ++line) {
        const size_t next = bytes.find('\n', at) + 1;
        if (line % every != every / 2)
            cut.append(bytes, at, next - at);
        at = next;
    }
    std::ofstream(QString(dir + "/Kalvenor.dat").toStdString(), std::ios::binary) << cut; // another program
    for (auto _ : state) {
        f->MergeNowClick();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (f->Records.size() != static_cast<size_t>(n - n / every))
            state.SkipWithError("the merge did not remove the lines");
        f->UndoClick();
        QCoreApplication::processEvents();
        if (unseen)
            QFile::remove(dir + "/Kalvenor.dat.history");
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(n / every);
}

// What the preview sets up before it lays out pages: the rows to fit, the
// page's decoration, and a planner over every row of the list.
struct PrintPlan {
    explicit PrintPlan(TSortGrid& g)
        : rows(g, true), decor(PageDecor::From(g, *g.PrintOptions())),
          plan(rows, ColumnWidths(g), 1, g.RowCount() - 1,
               decor.Frame(*g.PrintOptions(), PageOf(Printer()), g.logicalDpiY()))
    {
    }
    PrintRows rows;
    const PageDecor decor;
    PagePlanner plan;
};

// What "Разпечатай" does before the preview shows its first page: the rows
// of that page fitted to their wrapped texts, the page laid out and drawn.
void PrintFirstPage(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    TSortGrid& g = *f.SortGrid1;
    for (auto _ : state) {
        PrintPlan print(g);
        print.plan.Advance(1);
        QImage page(PreviewPageSize(PageOf(Printer()), g.logicalDpiY()), QImage::Format_RGB32);
        QPainter p(&page);
        DrawPage(p, g, *g.PrintOptions(), print.decor, print.plan.Frame(), *print.plan.Page(1), print.rows);
        benchmark::DoNotOptimize(page.constBits());
    }
    f.LoadSortGrid1();
}

// The whole count the preview makes in the background: every row fitted,
// every page laid out.
void PrintFitAndCount(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    TSortGrid& g = *f.SortGrid1;
    for (auto _ : state) {
        PrintPlan print(g);
        g.BeginUpdate();
        print.plan.Advance(0);
        g.EndUpdate();
        benchmark::DoNotOptimize(print.plan.Known());
    }
    f.LoadSortGrid1();
}

void Save(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state)
        f.Bsave->click();
}

// Collects each result for the ratio table.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                std::string name = r.benchmark_name();
                const std::string suffix = "/real_time";
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    name.resize(name.size() - suffix.size());
                ms[name] = r.GetAdjustedRealTime();
            }
    }
};

void printRatios(const Collector& c)
{
    auto get = [&](const std::string& name) {
        const auto it = c.ms.find(name);
        return it == c.ms.end() ? -1.0 : it->second;
    };
    std::printf("\n%-24s %9s %10s %10s %7s  %s\n", "operation", "lines", "time ms", "floor ms", "ratio", "floor");
    for (long n : Sizes) {
        const std::string s = std::string(1, '/').append(std::to_string(n));
        const double load = get("floor_read_memchr" + s);
        const double write = get("floor_write" + s);
        const double writeSync = get("floor_write_fsync" + s);
        const char* readFloor = "read + memchr";
        const struct {
            const char* op;
            double floor;
            const char* floorName;
        } rows[] = {{"load", load, readFloor},
                    {"load_and_fill", load, readFloor},
                    {"fill_LoadSortGrid1", load, readFloor},
                    {"start_up", load, readFloor},
                    {"save", writeSync, "write + fsync"},
                    {"save", write, "write alone"},
                    {"sort_link_ascending", -1, ""},
                    {"sort_number_descending", -1, ""},
                    {"sort_type_ascending", -1, ""},
                    {"sort_first_hop_ascending", -1, ""},
                    {"sort_link_after_type", -1, ""},
                    {"search_link_case", -1, ""},
                    {"search_link_nocase", -1, ""},
                    {"search_strip_pair", -1, ""},
                    {"open_and_store", -1, ""},
                    {"print_first_page", -1, ""},
                    {"pairs_build_index", -1, ""},
                    {"first_store", -1, ""},
                    {"first_store_after_idle", -1, ""},
                    {"merge_outside_3000_lines", -1, ""},
                    {"merge_outside_3000_lines_unseen", -1, ""},
                    {"pairs_warning_on_store", -1, ""},
                    {"pairs_map_one_strip", -1, ""},
                    {"pairs_check", -1, ""},
                    {"print_fit_and_count", -1, ""}};
        for (const auto& r : rows) {
            const double t = get(std::string(r.op) + s);
            if (t < 0)
                continue;
            if (r.floor > 0)
                std::printf("%-24s %9ld %10.2f %10.2f %7.2f  %s\n", r.op, n, t, r.floor, t / r.floor, r.floorName);
            else
                std::printf("%-24s %9ld %10.2f\n", r.op, n, t);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Dialogs::setTestMode(true);

    if (argc == 3 && std::strcmp(argv[1], "--rss") == 0) {
        const long n = std::atol(argv[2]);
        const QString dir = folderFor(n);
        const double fileMb = QFileInfo(dir + "/Kalvenor.dat").size() / 1048576.0;
        QDir::setCurrent(dir);
        auto f = std::make_unique<TForm1>();
        f->show();
        QCoreApplication::processEvents();
        const double peakMb = peakRssKb() / 1024.0;
        std::printf("peak RSS after load and fill, %ld lines: %.1f MB for a %.1f MB file (%.2fx)\n", n, peakMb, fileMb,
                    peakMb / fileMb);
        return 0;
    }

    for (long n : Sizes) {
        const std::string s = std::string(1, '/').append(std::to_string(n));
        auto reg = [&](const std::string& name, auto fn) {
            return benchmark::RegisterBenchmark((name + s).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        reg("floor_read_memchr", [n](benchmark::State& st) { FloorLoad(st, n); });
        reg("floor_write", [n](benchmark::State& st) { FloorWrite(st, n, false); });
        reg("floor_write_fsync", [n](benchmark::State& st) { FloorWrite(st, n, true); });
        reg("load", [n](benchmark::State& st) { Load(st, n); });
        reg("load_and_fill", [n](benchmark::State& st) { LoadAndFill(st, n); });
        reg("fill_LoadSortGrid1", [n](benchmark::State& st) { Fill(st, n); });
        reg("start_up", [n](benchmark::State& st) { StartUp(st, folderFor(n)); });
        reg("sort_link_ascending", [n](benchmark::State& st) { Sort(st, n, 2, SortDirection::Ascending); });
        reg("sort_number_descending", [n](benchmark::State& st) { Sort(st, n, 0, SortDirection::Descending); });
        reg("sort_type_ascending", [n](benchmark::State& st) { Sort(st, n, 1, SortDirection::Ascending); });
        reg("sort_first_hop_ascending", [n](benchmark::State& st) { Sort(st, n, 3, SortDirection::Ascending); });
        reg("sort_link_after_type",
            [n](benchmark::State& st) { SortAfterSort(st, n, 1, 2, SortDirection::Ascending); });
        reg("search_link_case", [n](benchmark::State& st) { Search(st, n, Query::LinkCase); });
        reg("search_link_nocase", [n](benchmark::State& st) { Search(st, n, Query::LinkNoCase); });
        reg("search_strip_pair", [n](benchmark::State& st) { Search(st, n, Query::StripPair); });
        reg("open_and_store", [n](benchmark::State& st) { OpenAndStore(st, n); });
        reg("pairs_build_index", [n](benchmark::State& st) { PairsBuildIndex(st, n); });
        reg("first_store", [n](benchmark::State& st) { FirstStore(st, n); });
        reg("first_store_after_idle", [n](benchmark::State& st) { FirstStoreAfterIdle(st, n); });
        reg("merge_outside_3000_lines", [n](benchmark::State& st) { MergeOutside(st, n, false); })->MinTime(2);
        reg("merge_outside_3000_lines_unseen", [n](benchmark::State& st) { MergeOutside(st, n, true); })->MinTime(2);
        reg("pairs_warning_on_store", [n](benchmark::State& st) { PairsWarningOnStore(st, n); });
        reg("pairs_map_one_strip", [n](benchmark::State& st) { PairsMapOneStrip(st, n); });
        reg("pairs_check", [n](benchmark::State& st) { PairsCheck(st, n); });
        reg("pairs_check_follows_a_store", [n](benchmark::State& st) { PairsCheckFollowsAStore(st, n); });
        reg("pairs_merge_3000_lines", [n](benchmark::State& st) { PairsFollowMerge(st, n, false); });
        reg("pairs_merge_3000_lines_by_line", [n](benchmark::State& st) { PairsFollowMerge(st, n, true); });
        reg("save", [n](benchmark::State& st) { Save(st, n); });
        reg("print_first_page", [n](benchmark::State& st) { PrintFirstPage(st, n); });
        reg("print_fit_and_count", [n](benchmark::State& st) { PrintFitAndCount(st, n); });
    }
    benchmark::RegisterBenchmark("start_up_20MB_cell/1000000",
                                 [](benchmark::State& st) { StartUp(st, hugeCellFolder()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("start_up_one_20MB_line", [](benchmark::State& st) { StartUp(st, oneHugeLineFolder()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("open_and_store_20MB_cell/1000000", OpenAndStoreHugeCell)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    startedForms.clear();
    printRatios(collector);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
