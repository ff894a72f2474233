// The register's lines read from a local PostgreSQL server in their order,
// as a load does, three ways: libpq's COPY in binary, libpq's SELECT with
// binary results, and Qt's QPSQL driver. The figures choose the client library.
#include "RegisterGenerator.h"
#include "TestPostgres.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each way of reading ends in this same form, with the line's bytes copied into a string of its
// own, so the figures include the cost of handing the data over and not just of receiving it.
struct Row {
    int64_t place;
    std::string line;
};

// The server, started for this run, stopped when the program ends.
TestPostgres& server()
{
    static TestPostgres s;
    return s;
}
// The first call starts the server and creates the database; later calls reuse it, so the readers
// share the tables made by tableFor.
const QString& database()
{
    static const QString db = server().createDatabase();
    return db;
}

// Takes over the result and clears it on success and failure alike, so callers must not touch it
// afterwards. The error text is copied first because it belongs to the result.
void check(PGresult* r, ExecStatusType expected, const char* what)
{
    const bool ok = PQresultStatus(r) == expected;
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + error);
}

// Binary COPY carries integers with the high byte first: 8 is appended as the bytes 0, 0, 0, 8.
void putInt(std::string& out, uint32_t v)
{
    v = htonl(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}
// The bytes are copied out rather than read through a cast pointer, since a field may start at an
// address not aligned for an integer.
uint32_t getInt(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}
uint16_t getShort(const char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ntohs(v);
}

// The table of n generated lines, (place bigint, line bytea), filled once by COPY.
std::string tableFor(long n)
{
    const std::string table = "lines_" + std::to_string(n);
    // A size is noted here after its table is loaded, keyed and vacuumed, so a load that threw
    // midway is not taken for a ready table.
    static std::vector<long> filled;
    for (long f : filled)
        if (f == n)
            return table;
    const std::vector<std::string> lines = RegisterFileLines(GeneratedRegister(n) + "/Kalvenor.dat");
    PgConnection c = server().connectAdmin(database());
    check(PQexec(c.get(), ("CREATE TABLE " + table + " (place bigint NOT NULL, line bytea NOT NULL)").c_str()),
          PGRES_COMMAND_OK, "create");
    check(PQexec(c.get(), ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str()), PGRES_COPY_IN, "copy");
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // drop. The two zeros after it are the flags and the length of an empty header extension.
    std::string buf("PGCOPY\n\377\r\n\0", 11);
    putInt(buf, 0);
    putInt(buf, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        // A row is its field count, 2, then each field as a 4-byte length followed by its bytes;
        // the bigint's length is 8.
        buf.append("\0\2", 2);
        putInt(buf, 8);
        // The first line gets 1024, the second 2048 and the last n * 1024, which measure checks
        // after each reading.
        const uint64_t place = (i + 1) * 1024; // room between places for insertions
        putInt(buf, static_cast<uint32_t>(place >> 32));
        putInt(buf, static_cast<uint32_t>(place));
        putInt(buf, static_cast<uint32_t>(lines[i].size()));
        buf += lines[i];
    }
    // A field count of -1 marks the end of the data.
    buf.append("\377\377", 2);
    // The whole table goes in one call whose length is an int, so the buffer must stay under 2
    // GiB.
    if (PQputCopyData(c.get(), buf.data(), static_cast<int>(buf.size())) != 1 || PQputCopyEnd(c.get(), nullptr) != 1)
        throw std::runtime_error(PQerrorMessage(c.get()));
    // Ending the copy just sends the data; whether the server accepted the rows is known from this
    // result.
    check(PQgetResult(c.get()), PGRES_COMMAND_OK, "copy end");
    check(PQexec(c.get(), ("ALTER TABLE " + table + " ADD PRIMARY KEY (place)").c_str()), PGRES_COMMAND_OK, "key");
    check(PQexec(c.get(), ("VACUUM ANALYZE " + table).c_str()), PGRES_COMMAND_OK, "vacuum");
    filled.push_back(n);
    return table;
}

// CPU time of a server backend so far, in milliseconds (it runs as another process).
double backendCpuMs(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // The first entry is the line's third field, which puts the 14th and 15th at indexes 11 and
    // 12.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size() && fields.size() < 15) {
        const size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    if (fields.size() < 13)
        return 0;
    // utime and stime: the 14th and 15th fields of the line, in clock ticks.
    return (std::stod(fields[11]) + std::stod(fields[12])) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string orderedSelect(const std::string& table) { return "SELECT place, line FROM " + table + " ORDER BY place"; }

// Runs read() for each iteration, checking it brought every row, with the
// server's CPU beside the client's.
template <typename Read>
void measure(benchmark::State& st, long n, int backendPid, Read read)
{
    // backendPid must belong to the connection that read uses, or the difference counts another
    // process's work.
    const double cpu0 = backendCpuMs(backendPid);
    size_t bytes = 0;
    for (auto _ : st) {
        std::vector<Row> rows;
        rows.reserve(static_cast<size_t>(n));
        read(rows);
        // The count is compared first, so back() is not reached on an empty result when n is
        // positive. For n = 100000 the last place must be 102400000.
        if (rows.size() != static_cast<size_t>(n) || rows.back().place != n * 1024) {
            st.SkipWithError("not every row came back in its order");
            return;
        }
        bytes = 0;
        for (const Row& r : rows)
            bytes += r.line.size();
        benchmark::DoNotOptimize(rows.data());
    }
    st.counters["server_cpu_ms"] = benchmark::Counter(backendCpuMs(backendPid) - cpu0, benchmark::Counter::kAvgIterations);
    st.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void copyBinary(benchmark::State& st, long n)
{
    // The copy is made from a query because COPY of a bare table takes no ORDER BY.
    const std::string sql = "COPY (" + orderedSelect(tableFor(n)) + ") TO STDOUT (FORMAT binary)";
    PgConnection c = server().connectAdmin(database());
    measure(st, n, PQbackendPID(c.get()), [&](std::vector<Row>& rows) {
        check(PQexec(c.get(), sql.c_str()), PGRES_COPY_OUT, "copy out");
        bool header = true;
        char* buf = nullptr;
        int len;
        // Each call yields one message in a buffer libpq allocates, freed below. Both the end (-1)
        // and an error (-2) stop the loop; the result checked after it tells them apart.
        while ((len = PQgetCopyData(c.get(), &buf, 0)) > 0) {
            const char* p = buf;
            if (header) {
                // The signature, the flags and the header extension's length, then that extension.
                p += 19 + getInt(buf + 15);
                header = false;
            }
            // The length test covers a message with nothing after the header, and the count test
            // passes over the end marker, whose count is -1.
            if (p + 2 <= buf + len && static_cast<int16_t>(getShort(p)) == 2) {
                // Past the 2-byte count and a 4-byte length, the place's halves are at 6 and 10,
                // the line's length at 14 and its bytes at 18.
                const uint64_t place = (static_cast<uint64_t>(getInt(p + 6)) << 32) | getInt(p + 10);
                const uint32_t size = getInt(p + 14);
                rows.push_back({static_cast<int64_t>(place), std::string(p + 18, size)});
            }
            PQfreemem(buf);
        }
        check(PQgetResult(c.get()), PGRES_COMMAND_OK, "copy out end");
    });
}

void selectBinary(benchmark::State& st, long n)
{
    const std::string sql = orderedSelect(tableFor(n));
    PgConnection c = server().connectAdmin(database());
    measure(st, n, PQbackendPID(c.get()), [&](std::vector<Row>& rows) {
        // The last argument asks for binary results. The whole result is held in memory until
        // PQclear, beside the copies made in rows.
        PGresult* r = PQexecParams(c.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
        // The status is looked at first because check would clear the rows on success too; here it
        // is called to clear and throw.
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            return check(r, PGRES_TUPLES_OK, "select");
        const int count = PQntuples(r);
        for (int i = 0; i < count; ++i) {
            const char* p = PQgetvalue(r, i, 0);
            const uint64_t place = (static_cast<uint64_t>(getInt(p)) << 32) | getInt(p + 4);
            rows.push_back({static_cast<int64_t>(place), std::string(PQgetvalue(r, i, 1), PQgetlength(r, i, 1))});
        }
        PQclear(r);
    });
}

void qtPsql(benchmark::State& st, long n)
{
    const QString sql = QString::fromStdString(orderedSelect(tableFor(n)));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
        db.setHostName(server().socketDir());
        db.setPort(server().port());
        db.setUserName(server().adminUser());
        db.setDatabaseName(database());
        if (!db.open()) {
            st.SkipWithError(db.lastError().text().toStdString().c_str());
        } else {
            QSqlQuery pid(db);
            pid.exec(QStringLiteral("SELECT pg_backend_pid()"));
            pid.next();
            measure(st, n, pid.value(0).toInt(), [&](std::vector<Row>& rows) {
                QSqlQuery q(db);
                // Set before exec so that Qt need not keep rows already passed.
                q.setForwardOnly(true);
                if (!q.exec(sql))
                    throw std::runtime_error(q.lastError().text().toStdString());
                while (q.next())
                    rows.push_back({q.value(0).toLongLong(), q.value(1).toByteArray().toStdString()});
            });
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const struct {
        const char* name;
        void (*run)(benchmark::State&, long);
    } ways[] = {{"server_copy_binary", copyBinary}, {"server_select_binary", selectBinary}, {"server_qt_psql", qtPsql}};
    // The runs start after these loops end, so each lambda holds its function and size by value.
    // Real time is used because much of the work is waiting for another process.
    for (long n : {100000L, 1000000L})
        for (const auto& w : ways)
            benchmark::RegisterBenchmark((std::string(w.name) + "/" + std::to_string(n)).c_str(),
                                         [run = w.run, n](benchmark::State& st) { run(st, n); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
