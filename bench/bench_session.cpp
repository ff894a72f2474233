// A save through the session (the save lock, the look at the file, the merge
// check, the write and the last look just before the replace) next to the
// save as it was before (the check and the write alone), on generated
// registers of 10,000, 100,000 and 1,000,000 lines, beside the floor (the
// same bytes written to a new file, flushed, renamed over the old one and
// the folder flushed), also with the two in turns one at a time; and two
// copies racing on one register of 1,000,000 lines.
#include "RegisterGenerator.h"

#include "register/document/RegisterDocument.h"
#include "register/files/Files.h"
#include "register/record/Cp1251.h"
#include "session/RegisterSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

QString folderFor(long n) { return GeneratedRegister(n, QStringLiteral("kalvenor-bench-session")); }

// The least a save that survives a power cut can do: the register's bytes
// written to a new file, flushed, renamed over the old one, the folder
// flushed.
struct Floor {
    explicit Floor(const QString& dir)
        : bytes(ReadFileBytes(dir + "/Kalvenor.dat")), folder(dir.toLocal8Bit()),
          temp((dir + "/floor.dat~").toLocal8Bit()), target((dir + "/floor.dat").toLocal8Bit())
    {
    }
    ~Floor() { ::unlink(target.constData()); }
    void replace() const
    {
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAllTo(fd, bytes);
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.constData(), target.constData());
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(dirFd);
        ::close(dirFd);
    }
    const std::string bytes;
    const QByteArray folder, temp, target;
};

void FloorReplace(benchmark::State& state, long n)
{
    const Floor floor(folderFor(n));
    for (auto _ : state)
        floor.replace();
}

// One record changed, as a save usually follows one.
RecordEdit oneChange(const RecordStore& records, long i)
{
    RecordEdit e;
    const size_t at = static_cast<size_t>(i) % records.size();
    std::string now(records[at]);
    now += i % 2 ? "x" : "";
    if (now == records[at])
        now += "y";
    e.replace(at, std::string(records[at]), now);
    return e;
}

void SessionSave(benchmark::State& state, long n)
{
    const QString dir = folderFor(n);
    RegisterSession session;
    session.load(dir + "/Kalvenor.dat", dir + "/Type.ini", dir + "/RegCab.ini");
    long i = 0;
    for (auto _ : state) {
        session.applyEdit(oneChange(session.records(), ++i));
        if (session.save().outcome != RegisterSession::Outcome::Done)
            state.SkipWithError("not saved");
    }
}

// The save and its floor in turns, one of each at a time (which goes first
// changing each time), so that a load that comes and goes on a shared
// machine weighs on both alike: the median of each and their ratio.
void SaveBesideFloor(benchmark::State& state, long n)
{
    const QString dir = folderFor(n);
    const Floor floor(dir);
    RegisterSession session;
    session.load(dir + "/Kalvenor.dat", dir + "/Type.ini", dir + "/RegCab.ini");
    std::vector<double> saves, floors;
    long i = 0;
    const auto msSince = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == (i % 2 == 0)) {
                floor.replace();
                floors.push_back(msSince(start));
            } else {
                session.applyEdit(oneChange(session.records(), i + 1));
                if (session.save().outcome != RegisterSession::Outcome::Done)
                    state.SkipWithError("not saved");
                saves.push_back(msSince(start));
            }
        }
        ++i;
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["save_ms"] = median(saves);
    state.counters["floor_ms"] = median(floors);
    state.counters["ratio"] = median(saves) / median(floors);
}

// The save before the session: the look for outside changes and the write,
// without the save lock and without the last look before the replace.
void DocumentSave(benchmark::State& state, long n)
{
    const QString dir = folderFor(n);
    RecordStore records;
    RegisterDocument doc(records);
    doc.setFiles(dir + "/Kalvenor.dat", dir + "/Type.ini", dir + "/RegCab.ini");
    QStringList lists[RegisterDocument::PartCount];
    doc.load([&](RegisterDocument::Part part, std::shared_ptr<PackedLines> lines) {
        for (size_t i = 0; i < lines->size(); ++i)
            lists[part] << FromCp1251(lines->at(i));
    });
    long i = 0;
    for (auto _ : state) {
        oneChange(records, ++i).apply(records);
        if (doc.checkOutside())
            state.SkipWithError("changed outside");
        const QStringList types =
            doc.pickListWithOutside(RegisterDocument::TypesFile, lists[RegisterDocument::TypesFile]);
        const QStringList names =
            doc.pickListWithOutside(RegisterDocument::NamesFile, lists[RegisterDocument::NamesFile]);
        if (!doc.save(types, names).isEmpty())
            state.SkipWithError("left alone");
    }
}

#ifdef SESSION_RACER
// Two copies (processes) on one register, each making its own edits and
// saving after each; counts the edits missing from the file at the end.
void Race(benchmark::State& state, long n)
{
    const QString source = folderFor(n);
    const int saves = 10;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dir = QDir::temp().filePath(QStringLiteral("kalvenor-bench-session/race"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QFile::copy(source + "/Kalvenor.dat", dir + "/Kalvenor.dat");
        state.ResumeTiming();
        QProcess racers[2];
        for (int r = 0; r < 2; ++r)
            racers[r].start(QStringLiteral(SESSION_RACER),
                            {dir + "/Kalvenor.dat", r ? "B" : "A", QString::number(saves), QString::number(r + 1),
                             dir + (r ? "/B.report" : "/A.report")});
        for (QProcess& p : racers)
            p.waitForFinished(-1);
        state.PauseTiming();
        QFile file(dir + "/Kalvenor.dat");
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        int lost = 0;
        for (const char* report : {"/A.report", "/B.report"}) {
            QFile r(dir + report);
            r.open(QIODevice::ReadOnly);
            for (const QByteArray& line : r.readAll().split('\n'))
                if (line.startsWith("live ") && !bytes.contains(line.mid(5) + "\r\n"))
                    ++lost;
        }
        state.counters["lost"] = lost;
        state.counters["saves"] = 2 * saves;
        state.ResumeTiming();
    }
}
#endif

std::string name(const char* operation, long n) { return std::string(operation) + '/' + std::to_string(n); }

const int registered = [] {
    for (long n : {10000L, 100000L, 1000000L}) {
        benchmark::RegisterBenchmark(name("floor_replace", n).c_str(), FloorReplace, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(name("save_before", n).c_str(), DocumentSave, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(name("save_session", n).c_str(), SessionSave, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(name("save_beside_floor", n).c_str(), SaveBesideFloor, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
#ifdef SESSION_RACER
    benchmark::RegisterBenchmark(name("race_20_saves", 1000000).c_str(), Race, 1000000L)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
#endif
    return 0;
}();
} // namespace
