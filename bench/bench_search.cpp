// Speed of the search panel over a large register: the matching walk alone,
// and the whole search as "Търси" runs it (matching plus filling the list).
#include "register/search/Matching.h"
#include "Unit1/Unit1.h"
#include "platform/Controls.h"
#include "register/record/Cp1251.h"
#include "platform/SortGrid.h"
#include "register/store/RecordStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// Converts UTF-8 literals to the single-byte text the register holds, so generated lines and
// search criteria share one encoding.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

// Register lines shaped like a real frame's: a handful of types, designations
// with letters and numbers, one to four hops, office, unit and short notes.
std::vector<std::string> makeLines(size_t n)
{
    const std::string types[] = {cp("Наета линия"), "ISDN", cp("Телефон"), cp("Алармена"), "E1", cp("Данни")};
    const std::string prefixes[] = {cp("Тел"), "ISDN", "Ln", cp("Е1"), cp("Ал")};
    const std::string office = cp("Счетоводство|Склад");
    const std::string notes = cp("ред 1") + "\x0C\x09" + cp("ред 2");
    // A fixed, non-zero seed repeats the same sequence on every run, which keeps match counts and
    // times comparable. Zero would never do: the shifts and xors below would return zero forever.
    uint64_t s = 0x9E3779B97F4A7C15u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    std::vector<std::string> lines;
    lines.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // The moduli 6 and 5 are the lengths of the two arrays above and must change with them.
        // The number runs from 0 to 99999 without leading zeros, so a designation may read
        // "Ln-777".
        std::string line = types[next() % 6] + '^' + prefixes[next() % 5] + '-' + std::to_string(next() % 100000) + '^';
        const int hops = 1 + static_cast<int>(next() % 4);
        // Each hop ends with its own '|', the last one too, so two hops may read "r12~5|c3~40|".
        // Names run from 1 to 60 and pairs from 1 to 200, and about two hops in three get 'r'.
        for (int h = 0; h < hops; ++h) {
            line += (next() % 3) ? 'r' : 'c';
            line += std::to_string(1 + next() % 60) + '~' + std::to_string(1 + next() % 200) + '|';
        }
        line += '^' + office + '^' + notes + "^^";
        lines.push_back(std::move(line));
    }
    return lines;
}

const RecordStore& store(size_t n)
{
    // Kept until the program ends, so each size is generated once, on first use, and shared by
    // both benchmarks. Callers ask for it before their timed loop, which leaves generation out of
    // the measured time.
    static std::map<size_t, std::unique_ptr<RecordStore>> stores;
    auto& s = stores[n];
    if (!s) {
        s = std::make_unique<RecordStore>();
        for (const std::string& line : makeLines(n))
            s->append(line);
    }
    return *s;
}

// Unscoped so that a value converts to the integer argument of a benchmark; the benchmarks cast
// state.range(1) back.
enum Search { LinkWithCase, LinkWithoutCase, StripNameAndPair, Everything };

SearchCriteria criteria(Search which)
{
    SearchCriteria c;
    switch (which) {
    case LinkWithCase:
        c.byLink = true;
        c.link = cp("Е1-777");
        break;
    case LinkWithoutCase:
        c.byLink = true;
        c.link = cp("е1-777");
        c.matchCase = false;
        break;
    case StripNameAndPair:
        c.byHop = true;
        c.kind = KindSought::Strip;
        c.name = cp("12");
        c.pair = cp("5");
        break;
    case Everything:
        break;
    }
    return c;
}

// The walk over the register that decides which records are listed.
void BM_Match(benchmark::State& state)
{
    const RecordStore& records = store(static_cast<size_t>(state.range(0)));
    const RecordMatcher matcher(criteria(static_cast<Search>(state.range(1))));
    size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the matches of one walk and not their sum
        // over all iterations.
        found = 0;
        const size_t n = records.size();
        for (size_t i = 0; i < n; ++i)
            found += matcher.match(records[i]).matches;
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// "Търси" on the main window: the walk, then the result rows written into the list.
void BM_FormSearch(benchmark::State& state)
{
    QTemporaryDir dir; // the form looks for its files in the working folder: none there
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TForm1 form;
    QDir::setCurrent(oldCwd);
    const RecordStore& records = store(static_cast<size_t>(state.range(0)));
    RecordEdit all; // added as a step, as an import adds them
    for (size_t i = 0; i < records.size(); ++i)
        all.insert(i, std::string(records[i]));
    form.ChangeRecords(std::move(all));

    form.BfindClick();
    switch (static_cast<Search>(state.range(1))) {
    case LinkWithCase:
        form.Elink->setText(QString::fromUtf8("Е1-777"));
        break;
    case LinkWithoutCase:
        form.Elink->setText(QString::fromUtf8("е1-777"));
        form.ChBcaseSen->setChecked(false);
        break;
    case StripNameAndPair:
        form.CBregCab->SetItemIndex(0);
        form.CBregCab1->SetText("12");
        form.Epair->setText("5");
        break;
    case Everything:
        break;
    }
    for (auto _ : state)
        form.BpFindClick();
    state.counters["rows"] = form.SortGrid1->RowCount() - 1;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Named so that the report reads without a key: Match/<search>/<records>.
static void registerAll()
{
    const std::pair<const char*, Search> searches[] = {{"LinkWithCase", LinkWithCase},
                                                       {"LinkWithoutCase", LinkWithoutCase},
                                                       {"StripNameAndPair", StripNameAndPair},
                                                       {"Everything", Everything}};
    for (auto [name, search] : searches) {
        // Without criteria there is nothing for the walk to compare, so only the form search,
        // which also fills the list, runs this case.
        if (search != Everything)
            benchmark::RegisterBenchmark((std::string("Match/") + name).c_str(), BM_Match)
                ->ArgsProduct({{100000, 1000000}, {search}})
                ->Unit(benchmark::kMillisecond);
        // The product gives one run per register size, and the library appends both arguments to
        // the name: "FormSearch/StripNameAndPair/1000000/2".
        benchmark::RegisterBenchmark((std::string("FormSearch/") + name).c_str(), BM_FormSearch)
            ->ArgsProduct({{100000, 1000000}, {search}})
            ->Unit(benchmark::kMillisecond);
    }
}

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed. A value already
    // set in the environment is kept, so the window can be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistyped option and
    // stops the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
