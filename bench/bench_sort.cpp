// Speed of sorting the connection list by a column: the texts of the
// designation column "Връзка" (mostly distinct Bulgarian texts) and a numeric
// column, for 100,000 and 1,000,000 rows.
//
//   bench_sort [--benchmark_filter=...]
#include "Unit1/Unit1.h"
#include "platform/SortGrid.h"
#include "platform/SortKeys.h"
#include "register/record/Cp1251.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Designations as operators write them: a kind of line, a place or a
// subscriber, a number; Windows-1251.
std::vector<std::string> designations(size_t n)
{
    const char* kinds[] = {"Наета линия", "ISDN",     "ADSL",     "Аларма", "Телефон",
                           "Факс",        "Е1 поток", "Таксофон", "Линия",  "Радиоточка"};
    const char* places[] = {"Пловдив",      "София",   "Зарвелица", "Горно поле", "Асеновград", "Кърджали",
                            "Стара Загора", "Хасково", "Пазарджик", "Смолян",     "кметство",   "училище",
                            "поща",         "болница", "читалище",  "гара",       "ТКЗС",       "полиция"};
    const char* names[] = {"Иванов",  "Петрова",  "Георгиев", "Димитрова", "Николов", "Стоянова",
                           "Христов", "Тодорова", "Ангелов",  "Маринова",  "ЕТ Яна",  "ООД Бор"};
    std::mt19937 rng(1251);
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string s = ToCp1251(QString::fromUtf8(kinds[rng() % std::size(kinds)]));
        s += ' ';
        s += ToCp1251(
            QString::fromUtf8(rng() % 3 ? places[rng() % std::size(places)] : names[rng() % std::size(names)]));
        s += ' ';
        s += std::to_string(rng() % 100000);
        out.push_back(std::move(s));
    }
    return out;
}

// Numbers with and without a decimal part, in the Bulgarian way.
std::vector<std::string> numbers(size_t n)
{
    std::mt19937 rng(866);
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string s = std::to_string(rng() % 1000000);
        if (rng() % 4 == 0) {
            s += ',';
            s += std::to_string(rng() % 100);
        }
        out.push_back(std::move(s));
    }
    return out;
}

const std::vector<std::string>& column(bool text, size_t n)
{
    static std::vector<std::string> t, d;
    std::vector<std::string>& c = text ? t : d;
    if (c.size() != n)
        c = text ? designations(n) : numbers(n);
    return c;
}

// Keys and order alone, as the list computes them. "misplaced" pairs of texts
// end in "NP" and "№" ("№" collates as "NO", two letters from one byte), and
// share their letters up to there, so the sort reads their keys to the end.
void BM_Order(benchmark::State& state, bool text)
{
    const auto& cells = column(text, static_cast<size_t>(state.range(0)));
    std::vector<std::string_view> views(cells.begin(), cells.end());
    std::vector<std::string> pairs;
    const size_t misplaced = static_cast<size_t>(state.range(1));
    pairs.reserve(2 * misplaced);
    for (size_t k = 0; k < misplaced; ++k) {
        const size_t at = (k + 1) * views.size() / (misplaced + 1);
        pairs.push_back(std::string(views[at]) + " NP");
        pairs.push_back(std::string(views[at]) + ToCp1251(QStringLiteral(" №")));
        views[at] = pairs[2 * k];
        views[at + 1] = pairs[2 * k + 1];
    }
    const QLocale locale = SortKeys::Locale();
    for (auto _ : state) {
        auto order = SortKeys::Order(views, false, locale);
        benchmark::DoNotOptimize(order.data());
    }
}

// A pasted document: twenty megabytes of words.
std::string hugeText()
{
    std::string t;
    const std::string word = ToCp1251(QStringLiteral("документ "));
    while (t.size() < (20u << 20))
        t += word;
    return t;
}

// The whole header click on the main window's list: keys and moving the
// rows. With `huge`, the middle row's designation is a 20 MB text.
void BM_ListSort(benchmark::State& state, bool text, bool huge)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<std::string> hugeLinks;
    if (huge) {
        hugeLinks = column(true, n);
        hugeLinks[n / 2] = hugeText();
    }
    const auto& links = huge ? hugeLinks : column(true, n);
    const auto& nums = column(false, n);
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path()); // no register files: an empty start
    TForm1 form;
    QDir::setCurrent(cwd);
    TSortGrid& grid = *form.SortGrid1;
    const std::string type = ToCp1251(QStringLiteral("Наета линия"));
    const std::string hop = ToCp1251(QStringLiteral("рег. 12-05"));
    grid.SetRowSource([&](uint32_t record, uint32_t, int col, std::string& out) {
        out = col == 1   ? std::string_view(type)
              : col == 2 ? std::string_view(links[record])
              : col == 3 ? std::string_view(nums[record])
              : col == 4 ? std::string_view(hop)
                         : std::string_view();
    });
    auto fill = [&] {
        grid.BeginUpdate();
        grid.SetRowCount(static_cast<int>(n) + 1);
        for (size_t i = 0; i < n; ++i)
            grid.SetRecordRow(static_cast<int>(i) + 1, static_cast<uint32_t>(i));
        grid.EndUpdate();
    };
    const int col = text ? 2 : 3;
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        grid.SortByColumn(col, SortDirection::Ascending);
    }
}

void args(benchmark::internal::Benchmark* b)
{
    b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK_CAPTURE(BM_Order, text, true)
    ->ArgsProduct({{100000, 1000000}, {0, 1, 2000}})
    ->ArgNames({"rows", "misplaced"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Order, number, false)
    ->ArgsProduct({{100000, 1000000}, {0}})
    ->ArgNames({"rows", "misplaced"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ListSort, text, true, false)->Apply(args);
BENCHMARK_CAPTURE(BM_ListSort, number, false, false)->Apply(args);
BENCHMARK_CAPTURE(BM_ListSort, text_with_20MB_cell, true, true)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The figures should not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::Bulgarian, QLocale::Bulgaria));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
