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
#include "register/Files.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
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

const long Sizes[] = {10000, 100000, 1000000};

QString folderFor(long n)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/%1").arg(n));
    if (!QFileInfo::exists(dir + "/Kalvenor.dat")) {
        QDir().mkpath(dir);
        GenerateRegister(n, dir);
    }
    return dir;
}

std::string fileBytes(long n) { return ReadFileBytes(folderFor(n) + "/Kalvenor.dat"); }

// One started window per register size, made on first use and closed before
// the application object goes.
std::map<long, std::unique_ptr<TForm1>> forms;

TForm1& formFor(long n)
{
    auto& f = forms[n];
    if (!f)
        f = startedForm(folderFor(n));
    return *f;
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
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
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
        f.Records.loadFile(f.DataFile);
        f.LoadSortGrid1();
    }
}

void Fill(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state)
        f.LoadSortGrid1();
}

void StartUp(benchmark::State& state, long n)
{
    QDir::setCurrent(folderFor(n));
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

void OpenAndStore(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        f.SortGrid1->SetRow(static_cast<int>(n / 2));
        f.SortGrid1DblClick();
        f.Bok->click();
    }
}

// What "Разпечатай" does before the preview shows: every row fitted to its
// wrapped texts, then the pages counted.
void PrintPreparation(benchmark::State& state, long n)
{
    TForm1& f = formFor(n);
    for (auto _ : state) {
        FitRowHeights(*f.SortGrid1);
        benchmark::DoNotOptimize(f.SortGrid1->PageCount());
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
                    {"search_link_case", -1, ""},
                    {"search_link_nocase", -1, ""},
                    {"search_strip_pair", -1, ""},
                    {"open_and_store", -1, ""},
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
        reg("start_up", [n](benchmark::State& st) { StartUp(st, n); });
        reg("sort_link_ascending", [n](benchmark::State& st) { Sort(st, n, 2, SortDirection::Ascending); });
        reg("sort_number_descending", [n](benchmark::State& st) { Sort(st, n, 0, SortDirection::Descending); });
        reg("search_link_case", [n](benchmark::State& st) { Search(st, n, Query::LinkCase); });
        reg("search_link_nocase", [n](benchmark::State& st) { Search(st, n, Query::LinkNoCase); });
        reg("search_strip_pair", [n](benchmark::State& st) { Search(st, n, Query::StripPair); });
        reg("open_and_store", [n](benchmark::State& st) { OpenAndStore(st, n); });
        reg("save", [n](benchmark::State& st) { Save(st, n); });
        reg("print_fit_and_count", [n](benchmark::State& st) { PrintPreparation(st, n); });
    }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    forms.clear();
    printRatios(collector);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
