// A PostgreSQL server of the tests' own: a fresh cluster in a temporary
// folder, reached only through a Unix socket there, with a superuser that
// the socket trusts and login roles that must give their password.
//
// Under ctest one cluster serves the whole run (the `postgres` fixture of
// tests/server starts and stops it); a test program run on its own starts a
// cluster of its own and stops it at exit. Each test takes a database of its
// own, so tests running side by side never see each other's tables.
//
// The Windows test programs, run under Wine, cannot start a server: they
// use the one named in KALVENOR_TEST_SERVER ("127.0.0.1:PORT"), a cluster
// that `make test-windows` starts on the Linux side listening on TCP (the
// superuser trusted from 127.0.0.1, every other role by its password).
#pragma once

#include <QString>

#include <memory>

#include <libpq-fe.h>

// A libpq connection that is closed when it goes.
struct PgConnClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConnection = std::unique_ptr<PGconn, PgConnClose>;

class TestPostgres {
public:
    // A cluster of the caller's own, started here and stopped (its folder
    // removed) when the object goes. Crash tests use one of these: killing
    // the shared server would break every test running beside them.
    // Throws std::runtime_error when the cluster cannot be started.
    TestPostgres();
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    // The run's cluster: the ctest fixture's when it runs, else one started
    // on first use for this process. Throws when none can be had; ask
    // available() first.
    static TestPostgres& shared();

    // Whether the server's programs are on this machine; why not, if not.
    static bool available(QString* why = nullptr);

    QString socketDir() const;
    // The host libpq is given: the socket's folder, or the server's address.
    QString host() const;
    int port() const;
    // The superuser, trusted over the socket.
    QString adminUser() const;

    // A libpq URI of this server: postgresql:///DATABASE?host=...&port=...&user=...
    QString uri(const QString& user, const QString& database) const;

    // Connects as the superuser (to `postgres` unless told); throws when it cannot.
    PgConnection connectAdmin(const QString& database = QStringLiteral("postgres")) const;
    // Connects as the user, giving the password unless it is empty; the
    // connection comes back whatever its status, for the caller to look at.
    PgConnection connect(const QString& user, const QString& database, const QString& password = {}) const;

    // A new, empty database with a name no other test has, owned by the superuser.
    QString createDatabase() const;
    void dropDatabase(const QString& name) const;
    // A login role named from the prefix and made unique, that must give the
    // password; its name comes back. The password reaches the server only
    // as its SCRAM verifier, so no log of the server can hold it.
    QString createUser(const QString& prefix, const QString& password) const;
    void dropUser(const QString& name) const;

    // The postmaster killed with SIGKILL, as a crash would, and its backends
    // gone; then start() brings the same data folder back up through crash
    // recovery. Only for a cluster of the caller's own (throws otherwise).
    void killServer();
    void start();
    bool running() const;

    // The server also listens on TCP at 127.0.0.1 (on port()), with TLS on
    // by the certificate and key given (PEM files, copied into the
    // cluster); every role gives its password there, TLS or not. The
    // server is restarted. Only for a cluster of the caller's own.
    void listenWithTls(const QString& certificateFile, const QString& keyFile);
    // A streaming standby of this cluster (a cluster of the caller's own),
    // copied by pg_basebackup and started; with `synchronous` a commit here
    // is answered only once the standby has it.
    std::unique_ptr<TestPostgres> startStandby(bool synchronous);
    // A standby made the primary; returns once it takes writes.
    void promote();

    // For the ctest fixture: starts the run's cluster and leaves it running
    // after the program ends, or stops it and removes its folder. Over TCP
    // the cluster listens on 127.0.0.1 too, for programs that cannot reach
    // its socket; its address ("127.0.0.1:PORT") comes back.
    static QString startForRun(bool overTcp = false);
    static void stopForRun();

    // The folder, the port and the server's programs; in TestPostgres.cpp.
    struct Cluster;

private:
    struct Attach {};
    TestPostgres(Attach, const QString& stateFile);
    struct Empty {};
    explicit TestPostgres(Empty);
    std::unique_ptr<Cluster> c_;
};
