// Merging outside changes on generated registers of 10,000, 100,000 and
// 1,000,000 lines: 100 changes on each side (changed, deleted and added
// records spread over the register, none on the same record), from the
// three texts in memory to the merged lines. Also what the line diff costs
// when the file was rewritten in another order or replaced as a whole, and
// the check before a save when nothing changed on disk.
#include "RegisterGenerator.h"

#include "register/files/Files.h"
#include "register/files/Fingerprint.h"
#include "register/document/Merge.h"


#include <benchmark/benchmark.h>

#include <string>

namespace {

QString registerFile(long n) { return GeneratedRegister(n) + "/Kalvenor.dat"; }

// The register with `changes` edits at evenly spread lines, starting at
// `offset` so that the two sides never touch the same record.
std::string edited(const std::string& bytes, size_t changes, size_t offset, const char* side)
{
    const LineViews lines = LinesOf(bytes);
    const size_t step = lines.size() / changes;
    std::string out;
    out.reserve(bytes.size() + changes * 64);
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool edit = i % step == offset;
        const size_t kind = (i / step) % 3;
        if (edit && kind == 1)
            continue; // deleted
        if (edit && kind == 0)
            out.append(side).append("^changed ").append(std::to_string(i)).append("^r1~1|^^^^");
        else
            out.append(lines[i]);
        out.append("\r\n");
        if (edit && kind == 2)
            out.append(side).append("^added ").append(std::to_string(i)).append("^r1~1|^^^^\r\n");
    }
    return out;
}

void Merge(benchmark::State& state, long n)
{
    const std::string base = ReadFileBytes(registerFile(n));
    const std::string ours = edited(base, 100, 3, "ours");
    const std::string theirs = edited(base, 100, 7, "theirs");
    size_t size = 0;
    for (auto _ : state) {
        const LineMerge m(LinesOf(base), LinesOf(ours), LinesOf(theirs));
        if (!m.conflicts().empty())
            state.SkipWithError("unexpected conflicts");
        size = m.lines().size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["lines"] = static_cast<double>(LinesOf(base).size());
}

// The file on disk rewritten by another program: every line replaced
// (`reversed` false) or the same lines in the opposite order; ours has 100
// changes. Unlikely, but the merge must still end in a reasonable time.
void MergeRewritten(benchmark::State& state, long n, bool reversed)
{
    const std::string base = ReadFileBytes(registerFile(n));
    const std::string ours = edited(base, 100, 3, "ours");
    std::string theirs;
    const LineViews lines = LinesOf(base);
    for (size_t k = 0; k < lines.size(); ++k) {
        if (reversed)
            theirs.append(lines[lines.size() - 1 - k]);
        else
            theirs.append("other^").append(lines[k]);
        theirs.append("\r\n");
    }
    for (auto _ : state) {
        const LineMerge m(LinesOf(base), LinesOf(ours), LinesOf(theirs));
        benchmark::DoNotOptimize(m.conflicts().size());
    }
}

void CheckUnchanged(benchmark::State& state, long n)
{
    const QString file = registerFile(n);
    const std::string bytes = ReadFileBytes(file);
    const FileFingerprint known = FingerprintOf(file, bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChangedOnDisk(file, known));
}

void HashRegister(benchmark::State& state, long n)
{
    const std::string bytes = ReadFileBytes(registerFile(n));
    for (auto _ : state)
        benchmark::DoNotOptimize(HashBytes(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

std::string name(const char* operation, long n)
{
    std::string s = operation;
    s += '/';
    s += std::to_string(n);
    return s;
}

const int registered = [] {
    for (long n : {10000L, 100000L, 1000000L}) {
        benchmark::RegisterBenchmark(name("merge_100_each_side", n).c_str(), Merge, n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("merge_file_replaced", n).c_str(), MergeRewritten, n, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("merge_file_reversed", n).c_str(), MergeRewritten, n, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("check_unchanged", n).c_str(), CheckUnchanged, n)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(name("hash_register", n).c_str(), HashRegister, n)->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
