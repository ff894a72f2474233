// The pick lists at 10,000, 100,000 and 1,000,000 items each ("Type.ini"
// and "RegCab.ini" generated beside a small register): start-up, opening the
// type drop-down, opening the search panel, one completion, next to reading
// the two files; a drop-down over one 50 MB item; and completion in a list
// whose 1,000,000 names all begin with the same nine letters.
//
//   bench_picklists [google benchmark flags]
//   bench_picklists --rss N     peak memory after start-up and a completion
#include "BenchSupport.h"
#include "RegisterGenerator.h"

#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/PickList.h"
#include "register/record/Cp1251.h"
#include "register/files/Files.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// A pick list's file into a list, as start-up reads it.
void readPickList(const QString& file, PickList& list)
{
    list.setLines(std::make_shared<PackedLines>(ReadFileRaw(file)));
}

// Types and names as a script would write them: Cyrillic and Latin words
// in mixed letter case with numbers, some repeated.
void writePickLists(long n, const QString& dir)
{
    std::mt19937 rnd(static_cast<unsigned>(n));
    const char* typeWords[] = {"Наета линия", "ISDN",  "Абонатна линия", "Сигнализация", "ADSL",
                               "Телеграф",    "Данни", "VoIP",           "Охрана",       "Диспечерска"};
    const char* nameWords[] = {"Р", "К", "Рег", "Каб", "MDF", "ODF", "р", "к", "Кросов", "Стр"};
    std::vector<std::string> types, names;
    types.reserve(static_cast<size_t>(n));
    names.reserve(static_cast<size_t>(n));
    auto cp = [](const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); };
    for (long i = 0; i < n; ++i) {
        types.push_back(cp(typeWords[rnd() % 10]) + ' ' + std::to_string(rnd() % (n * 4)));
        names.push_back(cp(nameWords[rnd() % 10]) + std::to_string(rnd() % 100) + '-' + std::to_string(rnd() % n));
    }
    WriteLinesFile(dir + "/Type.ini", types);
    WriteLinesFile(dir + "/RegCab.ini", names);
}

// A folder with a generated register and pick lists of n items each.
QString pickListFolderFor(long n)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/picklists-%1").arg(n));
    if (!QFileInfo::exists(dir + "/RegCab.ini")) {
        QDir().mkpath(dir);
        GenerateRegister(1000, dir);
        writePickLists(n, dir);
    }
    return dir;
}

// Type.ini with one item of 50 MB among ordinary ones.
QString hugeItemFolder()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/picklists-huge-item"));
    if (!QFileInfo::exists(dir + "/Type.ini")) {
        QDir().mkpath(dir);
        std::string huge;
        for (int i = 0; huge.size() < 50u * 1024 * 1024; ++i)
            huge += ToCp1251(QStringLiteral("дълъг текст %1 ").arg(i));
        WriteLinesFile(dir + "/Type.ini", {"ISDN", huge, "VoIP"});
    }
    return dir;
}

// RegCab.ini of a million names that all begin with "Кабел ТФ-", as a
// script numbering the pairs of one cable writes them, in shuffled order.
QString sharedBeginningFolder()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/picklists-shared-beginning"));
    if (!QFileInfo::exists(dir + "/RegCab.ini")) {
        QDir().mkpath(dir);
        GenerateRegister(1000, dir);
        std::mt19937 rnd(9);
        const std::string cable = ToCp1251(QStringLiteral("Кабел ТФ-"));
        std::vector<std::string> names;
        names.reserve(1000000);
        for (long i = 0; i < 1000000; ++i)
            names.push_back(cable + std::to_string(rnd() % 10000000));
        WriteLinesFile(dir + "/Type.ini", {"ISDN", "VoIP"});
        WriteLinesFile(dir + "/RegCab.ini", names);
    }
    return dir;
}

std::map<QString, std::unique_ptr<TForm1>> forms;

TForm1& formIn(const QString& dir)
{
    auto& f = forms[dir];
    if (!f)
        f = startedForm(dir);
    return *f;
}

void typeInto(TComboBox* box, const QString& ch)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
    QApplication::sendEvent(box, &press);
}

void FloorRead(benchmark::State& state, long n)
{
    const QString dir = pickListFolderFor(n);
    for (auto _ : state) {
        long lines = 0;
        for (const char* name : {"/Type.ini", "/RegCab.ini"}) {
            const FileBytes b = ReadFileRaw(dir + name);
            for (const char* p = b.data.get();
                 (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(b.data.get() + b.size - p))));
                 ++p)
                ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
}

// What start-up does with the two files: read them into their lists.
void LoadPickLists(benchmark::State& state, long n)
{
    const QString dir = pickListFolderFor(n);
    for (auto _ : state) {
        PickList types, names;
        readPickList(dir + "/Type.ini", types);
        readPickList(dir + "/RegCab.ini", names);
        benchmark::DoNotOptimize(types.size() + names.size());
    }
}

void StartUp(benchmark::State& state, long n)
{
    QDir::setCurrent(pickListFolderFor(n));
    for (auto _ : state) {
        auto f = std::make_unique<TForm1>();
        f->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(f->CBtype->count());
        state.PauseTiming();
        f.reset();
        state.ResumeTiming();
    }
}

// The type box's drop-down, after the box was left once (which makes the
// drop-down as long as the list), shown until painted, then closed.
void DropDown(benchmark::State& state, const QString& dir)
{
    TForm1& f = formIn(dir);
    f.Pdetails->show();
    f.CBtype->SetDropDownCount(f.CBtype->count());
    for (auto _ : state) {
        f.CBtype->showPopup();
        QCoreApplication::processEvents();
        f.CBtype->view()->viewport()->repaint();
        f.CBtype->hidePopup();
        QCoreApplication::processEvents();
    }
    f.Pdetails->hide();
}

void OpenSearchPanel(benchmark::State& state, long n)
{
    TForm1& f = formIn(pickListFolderFor(n));
    for (auto _ : state) {
        f.Bfind->click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        f.BpCan->click();
        state.ResumeTiming();
    }
}

// Characters typed one by one into the search panel's name box: "к"
// completes to the first name that begins with it in either letter case,
// "кр" to the first that begins with those two letters.
void Completion(benchmark::State& state, const QString& dir, bool fresh, const QString& typed = QStringLiteral("к"))
{
    TForm1& f = formIn(dir);
    QDir::setCurrent(dir);
    f.Bfind->click();
    for (auto _ : state) {
        state.PauseTiming();
        f.CBregCab1->SetText(QString());
        if (fresh)
            readPickList(QDir::current().filePath("RegCab.ini"), *f.CBregCab1->List());
        state.ResumeTiming();
        for (QChar ch : typed)
            typeInto(f.CBregCab1, ch);
        benchmark::DoNotOptimize(f.CBregCab1->ItemIndex());
    }
    f.BpCan->click();
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms, cpuMs;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find("/real_time"));
            ms[name] = r.GetAdjustedRealTime();
            cpuMs[name] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Large buffers come fresh from the system every time, as they do at
    // start-up: otherwise the allocator keeps the first run's buffers and
    // later runs of the bare read skip the cost of fresh memory that the
    // other runs pay, depending on what ran before.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QApplication app(argc, argv);
    Dialogs::setTestMode(true);

    if (argc == 3 && std::strcmp(argv[1], "--rss") == 0) {
        const long n = std::atol(argv[2]);
        const QString dir = pickListFolderFor(n);
        const double filesMb =
            (QFileInfo(dir + "/Type.ini").size() + QFileInfo(dir + "/RegCab.ini").size()) / 1048576.0;
        const double before = peakRssKb() / 1024.0;
        TForm1& f = formIn(dir);
        f.Bfind->click();
        typeInto(f.CBtypeF, QStringLiteral("и"));
        typeInto(f.CBregCab1, QStringLiteral("к"));
        QCoreApplication::processEvents();
        const double peak = peakRssKb() / 1024.0;
        std::printf("pick lists of %ld items each (%.1f MB of files): peak RSS %.1f MB, %.1f MB above the bare "
                    "application (%.2fx the files)\n",
                    n, filesMb, peak, peak - before, (peak - before) / filesMb);
        forms.clear();
        return 0;
    }

    for (long n : Sizes) {
        const std::string s = "/" + std::to_string(n);
        auto reg = [&](const std::string& name, auto fn) {
            return benchmark::RegisterBenchmark((name + s).c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        reg("floor_read_pick_lists", [n](benchmark::State& st) { FloorRead(st, n); });
        reg("load_pick_lists", [n](benchmark::State& st) { LoadPickLists(st, n); });
        reg("start_up", [n](benchmark::State& st) { StartUp(st, n); });
        reg("drop_down", [n](benchmark::State& st) { DropDown(st, pickListFolderFor(n)); });
        reg("open_search_panel", [n](benchmark::State& st) { OpenSearchPanel(st, n); });
        reg("completion", [n](benchmark::State& st) { Completion(st, pickListFolderFor(n), false); });
        reg("completion_first", [n](benchmark::State& st) { Completion(st, pickListFolderFor(n), true); });
        reg("completion_first_two",
            [n](benchmark::State& st) { Completion(st, pickListFolderFor(n), true, QStringLiteral("кр")); });
    }
    // The names typed letter by letter right after the list was read: the
    // row's time is all the letters' completions together.
    const std::pair<const char*, const char*> sharedTyped[] = {
        {"shared_first_2", "ка"}, {"shared_first_5", "кабел"}, {"shared_first_12", "кабел тф-123"}};
    for (const auto& [name, typed] : sharedTyped)
        benchmark::RegisterBenchmark(name,
                                     [typed = QString::fromUtf8(typed)](benchmark::State& st) {
                                         Completion(st, sharedBeginningFolder(), true, typed);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("drop_down_50MB_item", [](benchmark::State& st) { DropDown(st, hugeItemFolder()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    forms.clear();
    // Wall time and the main thread's CPU time: on a busy machine the wall
    // time also counts waiting for a core.
    std::printf("\n%-24s %9s %10s %10s %10s %7s\n", "operation", "items", "ms", "CPU ms", "floor ms", "ratio");
    for (long n : Sizes) {
        const std::string s = "/" + std::to_string(n);
        const double floor = collector.ms["floor_read_pick_lists" + s];
        for (const char* op : {"load_pick_lists", "start_up", "drop_down", "open_search_panel", "completion",
                               "completion_first", "completion_first_two"}) {
            const double t = collector.ms[op + s];
            std::printf("%-24s %9ld %10.2f %10.2f %10.2f %7.2f\n", op, n, t, collector.cpuMs[op + s], floor,
                        floor > 0 ? t / floor : 0.0);
        }
    }
    std::printf("\n%-24s %9s %10s %10s\n", "1,000,000 shared", "letters", "ms", "CPU ms");
    for (const auto& [name, typed] : sharedTyped)
        std::printf("%-24s %9lld %10.2f %10.2f\n", name, static_cast<long long>(QString::fromUtf8(typed).size()),
                    collector.ms[name], collector.cpuMs[name]);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
