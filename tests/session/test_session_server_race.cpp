// Copies of the program (processes) racing on one register kept on a
// server, each saving as fast as it can: at the end the register holds
// every edit the server acknowledged and nothing acknowledged as deleted.
// Then the same with the server killed under them again and again: each
// save is all there or not there, and a copy that got no answer is told at
// its next save which it was. And a record no file line could hold, put
// on the server by another program, refused when the register is opened.
#include "PostgresTest.h"

#include "register/document/Merge.h"
#include "register/server/ServerAddress.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"
#include "session/RegisterSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <csignal>
#include <random>
#include <sstream>

namespace {
constexpr int BaseRecords = 200;

std::string baseLine(int i) { return "T^base-" + std::to_string(i) + "^r1~1|^O|U^^^"; }

// A register of BaseRecords records, "Race", on a database of the server
// with the tables; its address.
QString raceRegister(const TestPostgres& server, const QString& database)
{
    const QString uri = server.uri(server.adminUser(), database);
    ServerConnection db(uri, uri);
    InitServer(db);
    RegisterFiles files;
    for (int i = 0; i < BaseRecords; ++i)
        files.records += baseLine(i) + "\r\n";
    UploadRegister(db, QStringLiteral("Race"), files);
    return uri + QStringLiteral("&register=Race");
}

// What the copies' reports add up to.
struct Tally {
    std::map<std::string, int> counts; // "lost", "given up", "conflicts", "no answer", ...
    int wrong = 0;                     // records the register holds otherwise than the copies were told
};

// The register as the server has it, held against what each copy wrote
// after each acknowledged save: every record is as the last acknowledged
// save that edited it left it, and those untouched are there once each.
Tally checkRegister(const QString& address, const QStringList& reports)
{
    Tally tally;
    std::map<std::string, std::pair<int64_t, std::string>> latest; // record -> (revision, line or "-")
    for (const QString& report : reports) {
        QFile f(report);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << report.toStdString();
        std::istringstream in(f.readAll().toStdString());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("at ", 0) != 0) {
                const size_t space = line.rfind(' ');
                tally.counts[line.substr(0, space)] += std::stoi(line.substr(space + 1));
                continue;
            }
            std::istringstream words(line.substr(3));
            int64_t revision = 0;
            std::string key, state;
            words >> revision >> key >> state;
            auto [it, fresh] = latest.try_emplace(key, revision, state);
            if (fresh || revision > it->second.first)
                it->second = {revision, state};
            else if (revision == it->second.first && state != it->second.second)
                ADD_FAILURE() << key << " at revision " << revision << ": " << state << " and " << it->second.second;
        }
    }
    for (int i = 0; i < BaseRecords; ++i)
        latest.try_emplace("base-" + std::to_string(i), 0, baseLine(i));

    const ServerAddress where = ServerAddress::parse(address);
    ServerConnection db(where.connection, address);
    const RegisterFiles files = DownloadRegister(db, where.registerName);
    std::map<std::string, std::vector<std::string>> there;
    for (std::string_view l : LinesOf(std::string_view(files.records))) {
        const size_t a = l.find('^'), b = l.find('^', a + 1);
        there[std::string(l.substr(a + 1, b - a - 1))].emplace_back(l);
    }
    for (const auto& [key, told] : latest) {
        const std::vector<std::string>& lines = there[key];
        const bool right = told.second == "-" ? lines.empty() : lines == std::vector<std::string>{told.second};
        if (!right && ++tally.wrong <= 10)
            ADD_FAILURE() << key << ": acknowledged at revision " << told.first << " as " << told.second
                          << ", the register has " << lines.size() << " line(s)"
                          << (lines.empty() ? "" : ": " + lines.front());
    }
    for (const auto& [key, lines] : there)
        if (!latest.count(key) && ++tally.wrong <= 10)
            ADD_FAILURE() << key << ": in the register, never acknowledged";
    return tally;
}

// Copies racing on the register at `address`, each writing its report to
// the folder; `more` are the racer's further arguments.
struct Racers {
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList reports;

    Racers(const QString& address, int copies, int saves, const QDir& folder, const QStringList& more = {})
    {
        for (int r = 0; r < copies; ++r) {
            const QString id = QString(QChar('A' + r));
            reports << folder.filePath(id + ".report");
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(SERVER_RACER),
                     QStringList{address, id, QString::number(saves), QString::number(31 + r), reports.last()} + more);
            processes.push_back(std::move(p));
        }
    }
    void finish()
    {
        for (auto& p : processes) {
            ASSERT_TRUE(p->waitForFinished(30 * 60 * 1000));
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0);
        }
    }
};

// The register checked once the copies are done, and what they counted.
Tally settled(const QString& address, const QStringList& reports)
{
    const Tally t = checkRegister(address, reports);
    EXPECT_EQ(t.wrong, 0);
    // An edit missing after its save without a conflict to give it up to.
    EXPECT_EQ(t.counts.at("lost"), 0);
    for (const auto& [name, n] : t.counts)
        std::printf("%s: %d\n", name.c_str(), n);
    return t;
}
} // namespace

using ServerRaceTest = PostgresTest;

TEST_F(ServerRaceTest, TenCopiesSavingAsFastAsTheyCanLoseNothing)
{
    // KALVENOR_RACE_SAVES=1000 makes it the full ten thousand saves.
    const int saves = qEnvironmentVariableIsSet("KALVENOR_RACE_SAVES")
                          ? qEnvironmentVariableIntValue("KALVENOR_RACE_SAVES")
                          : 100;
    const QString address = raceRegister(server(), database());
    QTemporaryDir dir;
    Racers racers(address, 10, saves, QDir(dir.path()));
    racers.finish();
    ASSERT_FALSE(HasFailure());
    settled(address, racers.reports);
}

TEST(ServerCrashTest, EachSaveIsWhollyThereOrNotAndTheCopyIsTold)
{
    QString why;
    if (!TestPostgres::available(&why))
        GTEST_SKIP() << why.toStdString();
    TestPostgres own;
    const QString address = raceRegister(own, own.createDatabase());
    {
        // Each commit waits a moment before its record reaches the disk, so
        // that a kill can find one on its way.
        PgConnection admin = own.connectAdmin();
        for (const char* sql : {"ALTER SYSTEM SET commit_delay = 20000", "ALTER SYSTEM SET commit_siblings = 0",
                                "SELECT pg_reload_conf()"}) {
            PQclear(PQexec(admin.get(), sql));
        }
    }
    QTemporaryDir dir;
    const QString stop = QDir(dir.path()).filePath("stop");
    Racers racers(address, 4, 20, QDir(dir.path()), {QStringLiteral("crash"), stop});

    std::mt19937 random(5);
    const QString database = ServerAddress::parse(address).connection.section('/', 3).section('?', 0, 0);
    for (int kill = 0; kill < 20; ++kill) {
        QThread::msleep(100 + random() % 400);
        // Every other kill comes after the server process of a copy's
        // commit was killed while the commit waited to reach the disk: a
        // save that gets no answer. (A postmaster killed alone lets its
        // running backends finish and answer.)
        if (kill % 2 == 1) {
            PgConnection watch = own.connectAdmin(database);
            for (int look = 0; look < 5000; ++look) {
                PGresult* r = PQexec(watch.get(), "SELECT pid FROM pg_stat_activity WHERE query = 'COMMIT' "
                                                  "AND state = 'active'");
                const pid_t committing = PQntuples(r) > 0 ? pid_t(std::atoi(PQgetvalue(r, 0, 0))) : 0;
                PQclear(r);
                if (committing > 0) {
                    ::kill(committing, SIGKILL);
                    break;
                }
            }
            watch.reset();
            // The postmaster restarts its processes after one of them
            // crashed; killed while at it, it would leave the new ones behind.
            for (int wait = 0; wait < 600 && !own.running(); ++wait)
                QThread::msleep(100);
        }
        own.killServer();
        QThread::msleep(random() % 200);
        // On a machine under load the killed server's processes may hold its
        // memory a while longer than start() waits for them.
        for (int tries = 1;; ++tries) {
            try {
                own.start();
                break;
            } catch (const std::runtime_error&) {
                if (tries == 4)
                    throw;
                QThread::msleep(2000);
            }
        }
    }
    QFile(stop).open(QIODevice::WriteOnly);
    racers.finish();
    ASSERT_FALSE(HasFailure());

    const Tally t = settled(address, racers.reports);
    EXPECT_EQ(t.counts.at("half there"), 0);
    EXPECT_EQ(t.counts.at("notice wrong"), 0);
    EXPECT_GE(t.counts.at("commit unanswered"), 1);
    // Every kill broke the copies' connections.
    EXPECT_GE(t.counts.at("no answer"), 20);
}

// A record on the server that its file could not hold as one line (put
// there by another program) stops the load, naming the record; the bytes
// a line may hold, Windows-1251's high half among them, do not.
using ServerLoadTest = PostgresTest;

TEST_F(ServerLoadTest, ARecordWithALineBreakOrAByte0IsRefusedOnLoad)
{
    const QString address = raceRegister(server(), database());
    const ServerAddress where = ServerAddress::parse(address);
    ServerConnection db(where.connection, address);
    const struct {
        std::string line;
        bool refused;
    } cases[] = {
        {"T^12^r1~1|^O|U^\xC1\xE5\xEB\xE5\xE6\xEA\xE0 \xFF^^", false},
        {"T^12^r1~1|^O|U^a\nb^^", true},
        {"T^12^r1~1|^O|U^a\rb^^", true},
        {std::string("T^12^r1~1|^O|U^a\0b^^", 21), true},
        {"\nT^12^r1~1|^O|U^^^", true},
        {"T^12^r1~1|^O|U^^^\r", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.line));
        db.exec("UPDATE kalvenor.records SET line = $1 WHERE place = (SELECT min(place) FROM kalvenor.records) + $2",
                {SqlValue::bytea(k.line), SqlValue::number(ServerPlaceGap)});
        RegisterSession session;
        try {
            session.load([&](RecordStore& r) { return std::make_unique<ServerRegisterStore>(r, address); });
            EXPECT_FALSE(k.refused);
            ASSERT_EQ(session.records().size(), size_t(BaseRecords));
            EXPECT_EQ(std::string(session.records()[1]), k.line);
        } catch (const FileError& e) {
            EXPECT_TRUE(k.refused) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("Запис 2 ")) && e.message().contains("байт 0"))
                << e.message().toStdString();
        }
    }
}
