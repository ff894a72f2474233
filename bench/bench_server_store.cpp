// The register kept on a local server next to the same register in its
// files: opening it (the session's load), a save of one changed record
// (turn, look, write, commit) at 100,000 and 1,000,000 records, and the
// merge of 3,000 records another copy changed, at 1,000,000. The server is
// the tests' own cluster, started for this run.
#include "RegisterGenerator.h"
#include "TestPostgres.h"

#include "register/document/Merge.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"
#include "session/RegisterSession.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

QString folderFor(long n) { return GeneratedRegister(n, QStringLiteral("kalvenor-bench-server")); }

std::string fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

TestPostgres& server()
{
    static TestPostgres s;
    return s;
}

// The generated register of n records on the server, uploaded on first use;
// its address.
QString registerOnServer(long n)
{
    static std::map<long, QString> made;
    QString& address = made[n];
    if (!address.isEmpty())
        return address;
    const QString uri = server().uri(server().adminUser(), server().createDatabase());
    ServerConnection db(uri, uri);
    InitServer(db);
    const QString dir = folderFor(n);
    RegisterFiles files;
    files.records = fileBytes(dir + "/Kalvenor.dat");
    files.types = fileBytes(dir + "/Type.ini");
    files.names = fileBytes(dir + "/RegCab.ini");
    UploadRegister(db, QStringLiteral("Bench"), files);
    // What a server that has been running a while knows of its tables.
    db.script("VACUUM ANALYZE");
    address = uri + QStringLiteral("&register=Bench");
    return address;
}

void loadFromServer(RegisterSession& session, const QString& address)
{
    session.load([&](RecordStore& r) { return std::make_unique<ServerRegisterStore>(r, address); });
}

void OpenFile(benchmark::State& state, long n)
{
    const QString dir = folderFor(n);
    for (auto _ : state) {
        RegisterSession session;
        session.load(dir + "/Kalvenor.dat", dir + "/Type.ini", dir + "/RegCab.ini");
        benchmark::DoNotOptimize(session.records().size());
    }
}

void OpenServer(benchmark::State& state, long n)
{
    const QString address = registerOnServer(n);
    for (auto _ : state) {
        RegisterSession session;
        loadFromServer(session, address);
        if (session.records().size() != size_t(n))
            state.SkipWithError("not the whole register");
    }
}

// Record i changed, as a save usually follows one change.
RecordEdit changed(const RecordStore& records, size_t at, long i)
{
    RecordEdit e;
    std::string now(records[at]);
    now = now.substr(0, now.rfind('#')) + "#" + std::to_string(i);
    e.replace(at, std::string(records[at]), now);
    return e;
}

void SaveServer(benchmark::State& state, long n)
{
    RegisterSession session;
    loadFromServer(session, registerOnServer(n));
    long i = 0;
    for (auto _ : state) {
        ++i;
        session.applyEdit(changed(session.records(), size_t(i * 7919) % session.records().size(), i));
        if (session.save().outcome != RegisterSession::Outcome::Done)
            state.SkipWithError("not saved");
    }
}

// Another copy saves 3,000 changed records spread over the register; the
// merge of them into this copy is timed.
void MergeServer(benchmark::State& state, long n)
{
    const QString address = registerOnServer(n);
    RegisterSession ours, theirs;
    loadFromServer(ours, address);
    loadFromServer(theirs, address);
    constexpr long Changed = 3000;
    long round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (long k = 0; k < Changed; ++k)
            theirs.applyEdit(changed(theirs.records(), size_t(k * n / Changed), round * Changed + k));
        if (theirs.save().outcome != RegisterSession::Outcome::Done) {
            state.SkipWithError("the other copy did not save");
            break;
        }
        state.ResumeTiming();
        if (ours.mergeOutside() != RegisterSession::Outcome::Done) {
            state.SkipWithError("not merged");
            break;
        }
        state.PauseTiming();
        if (LinesOf(ours.records()) != LinesOf(theirs.records())) {
            state.SkipWithError("the copies differ after the merge");
            break;
        }
        state.ResumeTiming();
    }
}

const int registered = [] {
    const auto add = [](const std::string& name, void (*run)(benchmark::State&, long), long n) {
        return benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), run, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (long n : {100000L, 1000000L}) {
        add("open_file", OpenFile, n);
        add("open_server", OpenServer, n);
        add("save_one_server", SaveServer, n);
    }
    add("merge_3000_server", MergeServer, 1000000)->Iterations(5);
    return 0;
}();
} // namespace
