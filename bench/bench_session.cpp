// A save through the session (the save lock, the look at the file, the merge
// check, the write and the last look just before the replace) next to the
// save as it was before (the check and the write alone), on generated
// registers of 10,000, 100,000 and 1,000,000 lines, beside the floor (the
// same bytes written to a new file, flushed, renamed over the old one and
// the folder flushed); and two copies racing on one register of 1,000,000
// lines.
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

#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

QString folderFor(long n) { return GeneratedRegister(n, QStringLiteral("kalvenor-bench-session")); }

// The least a save that survives a power cut can do: the register's bytes
// written to a new file, flushed, renamed over the old one, the folder
// flushed.
void FloorReplace(benchmark::State& state, long n)
{
    const QString dir = folderFor(n);
    const std::string bytes = ReadFileBytes(dir + "/Kalvenor.dat");
    const QByteArray temp = (dir + "/floor.dat~").toLocal8Bit(), target = (dir + "/floor.dat").toLocal8Bit();
    for (auto _ : state) {
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAllTo(fd, bytes);
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.constData(), target.constData());
        const int folder = ::open(dir.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(folder);
        ::close(folder);
    }
    ::unlink(target.constData());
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
        const QStringList types = doc.pickListWithOutside(RegisterDocument::TypesFile, lists[RegisterDocument::TypesFile]);
        const QStringList names = doc.pickListWithOutside(RegisterDocument::NamesFile, lists[RegisterDocument::NamesFile]);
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
