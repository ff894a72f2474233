// The tests' server itself: reached as the tests reach it, guarded by
// passwords, and keeping what was committed through a crash.
#include "PostgresTest.h"

#include <QCoreApplication>

#include <string>

namespace {

// The first cell of a query's result; empty, with the error, when it fails.
struct Answer {
    std::string value;
    std::string sqlState;
    bool ok = false;
};
// PQexec can give back null, as when the connection is lost; libpq's result functions accept null,
// so that ends as ok false with no SQLSTATE. Several statements in one string stop at the first
// that fails, and the answer is that of the last one run.
Answer ask(PGconn* c, const char* sql)
{
    Answer a;
    PGresult* r = PQexec(c, sql);
    const ExecStatusType s = PQresultStatus(r);
    a.ok = s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
    // A command such as CREATE TABLE is ok but has no rows, so value stays empty; an SQL NULL
    // reads as empty too.
    if (s == PGRES_TUPLES_OK && PQntuples(r) > 0)
        a.value = PQgetvalue(r, 0, 0);
    // Null unless the result carries an error, and a std::string must not be assigned from null.
    if (const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE))
        a.sqlState = state;
    PQclear(r);
    return a;
}

} // namespace

using TestServer = PostgresTest;

// The fsync, synchronous_commit and full_page_writes rows are what the crash test below leans on:
// a commit is answered only once its log is flushed. The cast to text makes rolsuper read "true";
// a bare boolean would come back as "t".
TEST_F(TestServer, ListensOnlyOnItsSocketAndCommitsDurably)
{
    PgConnection c = admin();
    const struct {
        const char* setting;
        std::string expected;
    } cases[] = {
        {"SHOW listen_addresses", ""},
        {"SHOW unix_socket_directories", server().socketDir().toStdString()},
        {"SHOW fsync", "on"},
        {"SHOW synchronous_commit", "on"},
        {"SHOW full_page_writes", "on"},
        {"SELECT current_database()", database().toStdString()},
        {"SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user", "true"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(ask(c.get(), k.setting).value, k.expected) << k.setting;
}

TEST_F(TestServer, TheUriReachesTheDatabase)
{
    const QByteArray uri = server().uri(server().adminUser(), database()).toUtf8();
    PgConnection c(PQconnectdb(uri.constData()));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(ask(c.get(), "SELECT current_database()").value, database().toStdString());
}

TEST_F(TestServer, ARoleGetsInOnlyWithItsPassword)
{
    const QString name = user(QStringLiteral("Чифт 12-05!"));
    const struct {
        QString password;
        bool accepted;
    } cases[] = {
        {{}, false},
        {QStringLiteral("чифт 12-05!"), false},
        {QStringLiteral("Чифт 12-05!"), true},
    };
    // The wrong password differs from the right one only in the case of its first letter, so a
    // match that ignored case would be caught.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.accepted ? "the right password" : k.password.isEmpty() ? "no password" : "a wrong password");
        PgConnection c = server().connect(name, database(), k.password);
        if (!k.accepted) {
            EXPECT_EQ(PQstatus(c.get()), CONNECTION_BAD);
            // CONNECTION_BAD alone would also fit a server that cannot be reached; the word in the
            // message ties the refusal to the password.
            EXPECT_NE(std::string(PQerrorMessage(c.get())).find("password"), std::string::npos)
                << PQerrorMessage(c.get());
            continue;
        }
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        EXPECT_EQ(ask(c.get(), "SELECT current_user").value, name.toStdString());
    }
}

TEST_F(TestServer, ARoleHasTheRightsTheServerGivesIt)
{
    const QString name = user(QStringLiteral("parola"));
    PgConnection a = admin();
    ASSERT_TRUE(ask(a.get(), "CREATE TABLE lines (place bigint, line bytea); INSERT INTO lines VALUES (1, 'a')").ok);

    PgConnection c = server().connect(name, database(), QStringLiteral("parola"));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(ask(c.get(), "SELECT count(*) FROM lines").sqlState, "42501"); // permission denied
    EXPECT_EQ(ask(c.get(), "CREATE DATABASE other").sqlState, "42501");

    // The name is quoted so that PostgreSQL does not fold its capitals or trip on other
    // characters. The grant is made on the superuser's connection, and the role's open connection
    // sees it at its next statement without reconnecting.
    const std::string grant = "GRANT SELECT ON lines TO \"" + name.toStdString() + '"';
    ASSERT_TRUE(ask(a.get(), grant.c_str()).ok);
    EXPECT_EQ(ask(c.get(), "SELECT count(*) FROM lines").value, "1");
    EXPECT_EQ(ask(c.get(), "INSERT INTO lines VALUES (2, 'b')").sqlState, "42501");
}

TEST_F(TestServer, EachTestHasADatabaseOfItsOwnDroppedAfter)
{
    PgConnection mine = admin();
    ASSERT_TRUE(ask(mine.get(), "CREATE TABLE lines (place bigint)").ok);

    const QString other = server().createDatabase();
    EXPECT_NE(other, database());
    {
        // The block closes this connection before the drop, since PostgreSQL refuses a plain DROP
        // DATABASE while a session is connected. to_regclass gives NULL for a table it cannot
        // find, where naming the table directly would be an error.
        PgConnection theirs = server().connectAdmin(other);
        EXPECT_EQ(ask(theirs.get(), "SELECT to_regclass('lines') IS NULL").value, "t");
    }
    server().dropDatabase(other);
    const std::string listed = "SELECT count(*) FROM pg_database WHERE datname = '" + other.toStdString() + "'";
    EXPECT_EQ(ask(mine.get(), listed.c_str()).value, "0");
}

TEST(TestServerCrash, ACommittedRowSurvivesAKillOfTheServer)
{
    QString why;
    if (!TestPostgres::available(&why))
        GTEST_SKIP() << why.toStdString();
    TestPostgres own;
    const QString db = own.createDatabase();
    {
        PgConnection c = own.connectAdmin(db);
        ASSERT_TRUE(ask(c.get(), "CREATE TABLE lines (place bigint, line bytea)").ok);
        ASSERT_TRUE(ask(c.get(), "INSERT INTO lines VALUES (7, 'committed')").ok);
        // The transaction is left open over the kill, so row 8 has been inserted but not committed
        // when the server dies.
        ASSERT_TRUE(ask(c.get(), "BEGIN; INSERT INTO lines VALUES (8, 'never committed')").ok);

        own.killServer();
        EXPECT_FALSE(own.running());
        EXPECT_FALSE(ask(c.get(), "COMMIT").ok);
    }
    own.start();
    ASSERT_TRUE(own.running());
    PgConnection c = own.connectAdmin(db);
    // Both rows surviving would give two entries joined by a comma; row 7 alone gives
    // "7:committed". The bytea is decoded first, or it would print as hex.
    EXPECT_EQ(ask(c.get(), "SELECT string_agg(place || ':' || convert_from(line, 'UTF8'), ',') FROM lines").value,
              "7:committed");
}
