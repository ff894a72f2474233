// How a connection to a server on another computer is protected: TLS with
// the server's certificate checked unless the address (or a service file,
// or PGSSLMODE) chose otherwise; a certificate that does not fit is
// refused before any password goes. The server is the tests' own on
// 127.0.0.1 with a certificate of a test authority; it is reached as
// "another computer" by a name of the certificate with hostaddr=127.0.0.1,
// the way an address names a server behind a forwarded port.
#include "TestCertificates.h"
#include "TestPostgres.h"

#include "register/server/ServerConnection.h"

#include <gtest/gtest.h>

#include <QFile>

#include <libpq-fe.h>

#include <chrono>
#include <thread>

namespace {
const QString ServerName = QStringLiteral("registers.kalvenor.test");
const QString Password = QStringLiteral("таен-1");

struct Env {
    const char* name;
    QString value; // "{authority}" and "{services}" stand for the test's files
};

struct Case {
    const char* what;
    QString host;
    QString options; // after the address's own, each "&key=value"
    std::vector<Env> env;
    bool connects;
    bool isProtected = false;
    bool encrypted = false;
    QString refusal = {}; // a piece of the refusal's text
};
} // namespace

TEST(ServerTls, OffThisComputerTheCertificateIsCheckedUnlessTheAddressAsksForLess)
{
    QString why;
    if (!TestPostgres::available(&why) || !TestCertificates::available(&why))
        GTEST_SKIP() << why.toStdString();
    for (const char* name : {"PGSSLMODE", "PGREQUIRESSL", "PGSSLROOTCERT", "PGSERVICE", "PGSERVICEFILE"})
        qunsetenv(name);
    const TestCertificates certificates({ServerName});
    TestPostgres own;
    own.listenWithTls(certificates.certificateFile(), certificates.keyFile());
    const QString user = own.createUser(QStringLiteral("tls"), Password);
    const QString authority = certificates.authorityFile();
    const QString services = certificates.authorityFile() + QStringLiteral(".services");
    {
        QFile f(services);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[kalvenor-require]\nsslmode=require\n");
    }

    const QString withAuthority = QStringLiteral("&sslrootcert=") + authority;
    const QString other = QStringLiteral("other.kalvenor.test");
    const Case cases[] = {
        {"the authority named in the address", ServerName, withAuthority, {}, true, true, true},
        {"the authority named by PGSSLROOTCERT", ServerName, {}, {{"PGSSLROOTCERT", "{authority}"}}, true, true, true},
        {"no authority named: the system's do not know the test's",
         ServerName,
         {},
         {},
         false,
         false,
         false,
         QStringLiteral("удостоверението на „%1“ не е издадено от удостоверител, на когото този компютър има доверие")
             .arg(ServerName)},
        {"a name the certificate does not give",
         other,
         withAuthority,
         {},
         false,
         false,
         false,
         QStringLiteral("не е издадено за името „%1“").arg(other)},
        {"sslmode=disable in the address", ServerName, QStringLiteral("&sslmode=disable"), {}, true, false, false},
        {"sslmode=require in the address", ServerName, QStringLiteral("&sslmode=require"), {}, true, false, true},
        {"PGSSLMODE=disable", ServerName, {}, {{"PGSSLMODE", "disable"}}, true, false, false},
        {"a service file's sslmode=require",
         ServerName,
         QStringLiteral("&service=kalvenor-require"),
         {{"PGSERVICEFILE", "{services}"}},
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Env& e : c.env)
            qputenv(e.name,
                    QString(e.value).replace("{authority}", authority).replace("{services}", services).toUtf8());
        const QString uri = QStringLiteral("postgresql:///postgres?host=%1&hostaddr=127.0.0.1&port=%2&user=%3")
                                .arg(c.host)
                                .arg(own.port())
                                .arg(user) +
                            c.options;
        int asked = 0;
        const auto ask = [&](const QString&, const QString&, bool) {
            ++asked;
            return std::optional<QString>(Password);
        };
        try {
            ServerConnection server(uri, uri, ask);
            EXPECT_TRUE(c.connects) << "connected";
            EXPECT_EQ(server.isProtected(), c.isProtected);
            EXPECT_EQ(PQsslInUse(server.handle()) != 0, c.encrypted);
            EXPECT_EQ(server.host(), c.host);
            EXPECT_EQ(server.exec("SELECT current_user").text(0, 0), user);
            EXPECT_EQ(asked, 1);
        } catch (const ServerError& e) {
            EXPECT_FALSE(c.connects) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Връзката със сървъра „%1“ е отказана: ").arg(uri)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.refusal)) << e.message().toStdString();
            EXPECT_EQ(asked, 0) << "a password was asked for a server that was not checked";
        }
        for (const Env& e : c.env)
            qunsetenv(e.name);
    }

    // This computer by its address: libpq's own choice, taken as protected.
    const QString local = QStringLiteral("postgresql:///postgres?host=127.0.0.1&port=%1&user=%2&password=%3")
                              .arg(own.port())
                              .arg(user, Password);
    {
        ServerConnection server(local, local);
        EXPECT_TRUE(server.isProtected());
        EXPECT_TRUE(server.onThisComputer());
    }

    // A server elsewhere with TLS off is refused, saying so.
    PgConnection admin = own.connectAdmin();
    PQclear(PQexec(admin.get(), "ALTER SYSTEM SET ssl = off"));
    PQclear(PQexec(admin.get(), "SELECT pg_reload_conf()"));
    const QString remote = QStringLiteral("postgresql:///postgres?host=%1&hostaddr=127.0.0.1&port=%2&user=%3")
                               .arg(ServerName)
                               .arg(own.port())
                               .arg(user);
    QString refusal;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (refusal.isEmpty() && std::chrono::steady_clock::now() < until) {
        try {
            ServerConnection stillTls(remote + withAuthority, remote, [](const QString&, const QString&, bool) {
                return std::optional<QString>(Password);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the reload is not in yet
        } catch (const ServerError& e) {
            refusal = e.message();
        }
    }
    EXPECT_TRUE(
        refusal.startsWith(QStringLiteral("Връзката със сървъра „%1“ е отказана: „%2“ не предлага шифрована връзка")
                               .arg(remote, ServerName)))
        << refusal.toStdString();
}
