// The register's history on a generated register of 1,000,000 lines:
// - what the journal adds to a save that changes one connection (finding the
//   changed lines, the entry, the append flushed to disk);
// - the versions of one connection in a journal of 100,000 saves, with the
//   journal read into memory first and with it already read;
// - the register as of a date 10,000 saves back, from the file as it is now.
// The journal is made once by replaying 100,000 saves on the register
// (mostly one connection changed, some added at the end, some deleted).
#include "RegisterGenerator.h"

#include "register/files/Files.h"
#include "register/store/RecordStore.h"
#include "register/history/RegisterHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include <unistd.h>

namespace {
constexpr long Lines = 1000000;
constexpr size_t Saves = 100000;

QString folder(const char* name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench/%1").arg(QLatin1String(name)));
    QDir().mkpath(dir);
    return dir;
}

QString registerFile() { return GeneratedRegister(Lines) + "/Kalvenor.dat"; }

// The register after 100,000 saves, and their journal: made once.
struct SavedMany {
    QString registerPath, journalPath;
};
const SavedMany& savedMany()
{
    static SavedMany s = [] {
        const QString dir = folder("history");
        SavedMany m{dir + "/Kalvenor.dat", HistoryPath(dir + "/Kalvenor.dat")};
        if (QFileInfo::exists(m.journalPath))
            return m;
        std::vector<std::string> lines = RegisterFileLines(registerFile());
        std::mt19937_64 random(25);
        QFile journal(m.journalPath + ".part");
        if (!journal.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the journal");
        QDateTime time(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
        for (size_t i = 0; i < Saves; ++i) {
            HistoryRun r;
            const size_t kind = i % 50;
            if (kind == 0) { // deleted
                r.from = r.to = random() % lines.size();
                r.removed.push_back(lines[r.from]);
                lines.erase(lines.begin() + static_cast<long>(r.from));
            } else if (kind < 5) { // added at the end
                r.from = r.to = lines.size();
                r.added.push_back("Тел^нова " + std::to_string(i) + "^r12~" + std::to_string(i % 100) + "|^^^^");
                lines.push_back(r.added.back());
            } else { // one connection changed
                r.from = r.to = random() % lines.size();
                r.removed.push_back(lines[r.from]);
                lines[r.from].append(1, ' ').append(std::to_string(i));
                r.added.push_back(lines[r.from]);
            }
            HistoryEntry e = MakeHistoryEntry(HistoryKind::Save, {std::move(r)}, {}, {});
            time = time.addSecs(15 * 60);
            e.time = time;
            const std::string line = HistoryLine(e);
            journal.write(line.data(), static_cast<qint64>(line.size()));
        }
        journal.close();
        WriteLinesFile(m.registerPath, lines);
        QFile::rename(m.journalPath + ".part", m.journalPath);
        return m;
    }();
    return s;
}

// The journal's own work in a save that changed one connection of a million.
void OneConnectionSave(benchmark::State& state)
{
    RecordStore store;
    store.loadFile(registerFile());
    const RecordStore::Snapshot before = store.snapshot();
    store.replace(store.size() / 2, std::string(store[store.size() / 2]) + " changed");
    const QString journal = folder("history-save") + "/Kalvenor.dat.history";
    QFile::remove(journal);
    for (auto _ : state) {
        HistoryEntry e = MakeHistoryEntry(HistoryKind::Save, ChangedRuns(before, store), {}, {});
        const QString why = AppendHistory(journal, e);
        if (!why.isEmpty())
            state.SkipWithError(why.toStdString().c_str());
    }
    state.counters["entry bytes"] = static_cast<double>(QFileInfo(journal).size()) / state.iterations();
    QFile::remove(journal);
}
BENCHMARK(OneConnectionSave)->Unit(benchmark::kMillisecond);

// The floor under it: the same number of bytes appended and flushed to disk.
void FloorAppendFsync(benchmark::State& state)
{
    const QString journal = folder("history-save") + "/floor.history";
    QFile::remove(journal);
    const std::string bytes(384, 'x');
    for (auto _ : state) {
        QFile f(journal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) ||
            f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
            ::fsync(f.handle()) != 0)
            state.SkipWithError("cannot append");
    }
    QFile::remove(journal);
}
BENCHMARK(FloorAppendFsync)->Unit(benchmark::kMillisecond);

// The versions of one connection: the current line at a position changed
// several times, followed back through all 100,000 saves.
void ConnectionHistory(benchmark::State& state, bool indexBuilt)
{
    const SavedMany& m = savedMany();
    RecordStore now;
    now.loadFile(m.registerPath);
    JournalReader index(m.journalPath);
    index.refresh();
    // The connection the newest change touched.
    const size_t position = index.entries().back().runs.front().to;
    size_t versions = 0;
    for (auto _ : state) {
        if (!indexBuilt) {
            JournalReader fresh(m.journalPath);
            fresh.refresh();
            versions = ConnectionVersions(fresh.entries(), fresh.entries().size(), position, now[position]).size();
        } else {
            versions = ConnectionVersions(index.entries(), index.entries().size(), position, now[position]).size();
        }
    }
    state.counters["versions"] = static_cast<double>(versions);
    state.counters["saves"] = static_cast<double>(index.entries().size());
}
BENCHMARK_CAPTURE(ConnectionHistory, journal_read_first, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ConnectionHistory, journal_in_memory, true)->Unit(benchmark::kMillisecond);

// The register as of a date 10,000 saves back: the current file read, the
// entries since replayed backwards, the bytes of that version made.
void RegisterAsOfDate(benchmark::State& state, bool indexBuilt)
{
    const SavedMany& m = savedMany();
    JournalReader index(m.journalPath);
    index.refresh();
    const QDateTime date = index.entries()[index.entries().size() - 10000].time.addSecs(-1);
    size_t lines = 0;
    for (auto _ : state) {
        JournalReader fresh(m.journalPath);
        if (!indexBuilt)
            fresh.refresh();
        const std::vector<HistoryEntry>& entries = indexBuilt ? index.entries() : fresh.entries();
        const std::string bytes = ReadFileBytes(m.registerPath);
        const auto keep =
            static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), date,
                                                 [](const HistoryEntry& e, const QDateTime& d) { return e.time < d; }) -
                                entries.begin());
        const LineViews then = ReplayBack(LinesOf(bytes), entries, keep);
        lines = then.size();
        benchmark::DoNotOptimize(FileBytesOf(then));
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK_CAPTURE(RegisterAsOfDate, journal_read_first, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RegisterAsOfDate, journal_in_memory, true)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
