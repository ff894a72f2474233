// "Търси във всички регистри" on a server of the benchmark's own (the tests'
// cluster): 50 registers of 100,000 generated connections each, searched as
// a user who may read them all, so the server's row-level security is in
// every query. The time is the whole answer: the server's scan and the
// program's matcher on the lines that come back.
#include "RegisterGenerator.h"
#include "TestPostgres.h"

#include "register/record/Cp1251.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerSearch.h"
#include "register/server/ServerTransfer.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {
constexpr int Registers = 50;
constexpr long RecordsEach = 100000;
const QString Password = QStringLiteral("парола");

std::string bytesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray b = f.readAll();
    return std::string(b.constData(), size_t(b.size()));
}

// The server with its registers, made once; the reader's connection.
ServerConnection& reader()
{
    static TestPostgres server;
    static std::unique_ptr<ServerConnection> connection = [] {
        const QString database = server.createDatabase();
        const QString adminUri = server.uri(server.adminUser(), database);
        ServerConnection admin(adminUri, adminUri);
        InitServer(admin);
        const QString user = server.createUser(QStringLiteral("reader"), Password);
        for (int k = 0; k < Registers; ++k) {
            // A register of its own for each exchange: the same size, other lines.
            const QString folder = GeneratedRegister(RecordsEach + k, QStringLiteral("kalvenor-bench-server"));
            const QString name = QStringLiteral("АТЦ %1").arg(k + 1, 2, 10, QLatin1Char('0'));
            UploadRegister(admin, name,
                           {bytesOf(folder + "/Kalvenor.dat"), bytesOf(folder + "/Type.ini"),
                            bytesOf(folder + "/RegCab.ini"), {}});
            GrantRegisterRights(admin, name, user, RegisterRights::Read);
        }
        admin.script("VACUUM ANALYZE kalvenor.records");
        const QString uri = server.uri(user, database);
        return std::make_unique<ServerConnection>(uri, uri, [](const QString&, const QString&, bool) {
            return std::optional<QString>(Password);
        });
    }();
    return *connection;
}

void search(benchmark::State& st, const SearchCriteria& c)
{
    ServerConnection& db = reader();
    RegisterFindings f;
    for (auto _ : st) {
        f = SearchReadableRegisters(db, c, 5000);
        benchmark::DoNotOptimize(f.found.data());
    }
    if (f.registers != Registers)
        st.SkipWithError("the reader does not see every register");
    st.counters["found"] = double(f.found.size());
    st.counters["registers"] = f.registers;
}

SearchCriteria hop(KindSought kind, const char* name, const char* pair, bool matchCase)
{
    SearchCriteria c;
    c.byHop = true;
    c.kind = kind;
    c.name = ToCp1251(QString::fromUtf8(name));
    c.pair = ToCp1251(QString::fromUtf8(pair));
    c.matchCase = matchCase;
    return c;
}

void BM_StripAndPair(benchmark::State& st) { search(st, hop(KindSought::Strip, "12", "345", true)); }
void BM_CableNameAnyCase(benchmark::State& st) { search(st, hop(KindSought::Cable, "к40", "", false)); }
void BM_Link(benchmark::State& st)
{
    SearchCriteria c;
    c.byLink = true;
    c.link = ToCp1251(QStringLiteral("ТФ-123"));
    search(st, c);
}
BENCHMARK(BM_StripAndPair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CableNameAnyCase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Link)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
