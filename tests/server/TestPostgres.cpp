/*
 * Creates, starts, kills and removes PostgreSQL clusters for the tests, and hands out connections,
 * databases and roles on them. Cluster does the work on one folder and port by running initdb,
 * pg_ctl and pg_basebackup; TestPostgres wraps it and uses the own flag to keep a server shared by
 * several tests from being killed or reconfigured. A run can start one cluster ahead of the tests
 * and leave its place in a state file, which shared() reads in later processes. Clusters made
 * inside a test process carry an owner file with its pid, so that a later sweep can remove them if
 * the process dies.
 */
#include "TestPostgres.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString Admin = QStringLiteral("kalvenor_admin");
// Where a run's cluster folders are made. A socket's path may not pass 107
// bytes, so a long TMPDIR gives way to /tmp.
QString clusterBase()
{
    const QString tmp = QDir::tempPath();
    // With 60 characters of ASCII the path still fits: 60, plus 19 for the slash, the prefix and
    // six random letters, plus 15 for a name such as /.s.PGSQL.59999, makes 94.
    return tmp.size() <= 60 ? tmp : QStringLiteral("/tmp");
}
const QString FolderPrefix = QStringLiteral("kalvenor-pg-");
const QString Loopback = QStringLiteral("127.0.0.1");

// The server named in KALVENOR_TEST_SERVER ("HOST:PORT"); false when none is.
bool givenServer(QString* host, int* port)
{
    const QString given = qEnvironmentVariable("KALVENOR_TEST_SERVER");
    // The last colon separates the port, so a host may hold colons itself: ::1:5432 gives ::1 and
    // 5432. No colon, or nothing before it, counts as no server given.
    const qsizetype colon = given.lastIndexOf(':');
    if (colon <= 0)
        return false;
    // Both outputs may already be written when the result is false, as for db:abc, so callers must
    // go by the return value.
    bool number = false;
    *host = given.left(colon);
    *port = given.mid(colon + 1).toInt(&number);
    return number && *port > 0;
}

[[noreturn]] void fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

// The folder of initdb, pg_ctl and postgres, or empty.
QString binDir()
{
    // The first folder that fits wins: the one from the environment, then version 15, then the
    // other installed versions in reverse name order, then the one on the PATH.
    QStringList candidates;
    const QString env = qEnvironmentVariable("KALVENOR_PG_BINDIR");
    if (!env.isEmpty())
        candidates << env;
    candidates << QStringLiteral("/usr/lib/postgresql/15/bin");
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (auto v = versions.crbegin(); v != versions.crend(); ++v)
        candidates << QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*v);
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    if (!onPath.isEmpty())
        candidates << QFileInfo(onPath).absolutePath();
    // A candidate without both programs is passed over silently, even the one named in the
    // environment.
    for (const QString& dir : candidates)
        if (QFileInfo(dir + "/initdb").isExecutable() && QFileInfo(dir + "/pg_ctl").isExecutable())
            return dir;
    return {};
}

#ifndef Q_OS_WIN
// initdb and postgres refuse to run as root: as root the cluster belongs to
// the `postgres` user the server's package makes (or to nobody).
struct RunAs {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
RunAs serverUser()
{
    RunAs r;
    if (geteuid() != 0)
        return r;
    // getpwnam() returns storage it uses again at the next call, so the ids are copied out into r.
    const passwd* pw = getpwnam("postgres");
    if (!pw)
        pw = getpwnam("nobody");
    if (!pw)
        fail(QStringLiteral("running as root, and there is no user `postgres` or `nobody` to run the server as"));
    r.change = true;
    r.uid = pw->pw_uid;
    r.gid = pw->pw_gid;
    return r;
}

// A process that ended but is not yet reaped (its parent gone, pid 1 slow) counts as ended.
bool processAlive(pid_t pid)
{
    // Signal 0 only asks whether the process is there, and EPERM means it is, but under another
    // user. Zero and negative pids are turned away first because kill() takes them as process
    // groups.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM))
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Without a readable stat file the answer from kill() stands.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // For "4711 (postgres) Z 1 ..." the state letter is two places after the last ')'. Z marks a
    // process that has ended and waits to be reaped.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// The processes whose parent is pid, read from /proc.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const pid_t child = e.toInt(&number);
        // /proc also holds folders such as self and sys, which are not processes.
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // A process may end between the listing and this open; it is then no child to wait for.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so count from its ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == pid)
            out.push_back(child);
    }
    return out;
}
#endif

// A quote inside a quoted configuration value is written twice: /tmp/it's becomes '/tmp/it''s'.
QString quoteConf(const QString& s)
{
    QString q = s;
    q.replace('\'', QStringLiteral("''"));
    return '\'' + q + '\'';
}

std::string escapedIdentifier(PGconn* c, const QString& s)
{
    const QByteArray b = s.toUtf8();
    char* e = PQescapeIdentifier(c, b.constData(), static_cast<size_t>(b.size()));
    if (!e)
        fail(QStringLiteral("cannot quote the name %1: %2").arg(s, QString::fromUtf8(PQerrorMessage(c))));
    // Copied so that libpq's buffer can be freed here and callers have nothing to release.
    std::string out(e);
    PQfreemem(e);
    return out;
}

void exec(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    // The message belongs to the result, so it is copied before PQclear() frees it. Rows count as
    // success too, since some callers run a SELECT for its effect.
    const QString error = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        fail(QStringLiteral("the server refused a statement: %1").arg(error.trimmed()));
}

// A name no other test of this run takes: the process, a count, and chance.
QString uniqueName(const QString& prefix)
{
    // The count separates names within a process, and the pid and random part separate processes.
    // The random part is 24 bits padded to six hex digits, giving names like test_4711_0_00a3f1.
    static std::atomic<int> count{0};
    return QStringLiteral("%1_%2_%3_%4")
        .arg(prefix.toLower())
        .arg(QCoreApplication::applicationPid())
        .arg(count++)
        .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar('0'));
}

} // namespace

// Nothing is cleaned up by destruction: a Cluster can go out of scope while its server runs on,
// which startForRun() relies on. Whoever wants it gone calls discard().
struct TestPostgres::Cluster {
    QString folder; // the socket, the log, and data/ inside
    QString address; // a TCP host the cluster is reached at instead of its socket
    int port = 0;
    bool own = true; // stopped and removed when the object goes

    QString data() const { return folder + "/data"; }
    // libpq takes a host that begins with a slash as the folder of a Unix socket, so either value
    // can be passed on as it is.
    QString host() const { return address.isEmpty() ? folder : address; }

    // Runs one of the server's programs as the server's user; throws with
    // its output when it fails.
    void run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.setProgram(binDir() + '/' + program);
        p.setArguments(args);
        // The server's user can enter this folder, while the directory the tests run in may be
        // closed to it.
        p.setWorkingDirectory(folder);
        p.setProcessChannelMode(QProcess::MergedChannels);
#ifndef Q_OS_WIN
        // Looked up before the fork: only simple system calls are fit for the child between fork
        // and exec.
        const RunAs as = serverUser();
        if (as.change)
            p.setChildProcessModifier([as] {
                // The order matters: once setuid() has given up root, the groups could no longer
                // be changed. A failure exits with 126, which run() reports like any other failed
                // program.
                if (setgroups(0, nullptr) != 0 || setgid(as.gid) != 0 || setuid(as.uid) != 0)
                    _exit(126);
            });
#endif
        p.start();
        // The limit is longer than the 120 seconds given to pg_ctl, so pg_ctl gives up first and
        // can say why.
        if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            fail(QStringLiteral("%1 failed (%2): %3\n%4")
                     .arg(program, args.join(' '), QString::fromLocal8Bit(p.readAll()), logTail()));
    }

    // Gives the last 2000 bytes, or nothing when there is no log yet, so it can be used in the
    // message of a step that fails before the server ever ran.
    QString logTail() const
    {
        QFile log(folder + "/server.log");
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = log.readAll();
        return QString::fromUtf8(all.right(2000));
    }

    // The folder and the port, for a cluster not yet there.
    void makeFolder()
    {
        // Checked before a folder is made, so a machine without the programs is left with nothing
        // to remove.
        const QString bin = binDir();
        if (bin.isEmpty())
            fail(QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) on this machine"));
#ifdef Q_OS_WIN
        fail(QStringLiteral("the test server runs on Linux only"));
#else
        // mkdtemp() replaces the six X in place, so afterwards this array holds the real name. The
        // member is set only on success, and until then discard() finds nothing to do.
        QByteArray pattern = QDir(clusterBase()).filePath(FolderPrefix + "XXXXXX").toLocal8Bit();
        if (!mkdtemp(pattern.data()))
            fail(QStringLiteral("cannot make a folder in %1").arg(clusterBase()));
        folder = QString::fromLocal8Bit(pattern);
        // Others may reach the socket (the password still guards it); data/ stays the server's alone.
        chmod(pattern.constData(), 0755);
        const RunAs as = serverUser();
        if (as.change && chown(pattern.constData(), as.uid, as.gid) != 0)
            fail(QStringLiteral("cannot give %1 to the server's user").arg(folder));
        // A private port number: the socket's name, and the key of the server's shared memory.
        port = 20000 + QRandomGenerator::global()->bounded(40000);
#endif
    }

    // This cluster's own place and port in a configuration copied from another.
    void placeHere() const
    {
        // The copied file still names the other cluster's port and folder. When a setting appears
        // twice the last one counts, so appending is enough.
        append(data() + "/postgresql.conf", QStringLiteral("\n# A copy of another cluster, in its own folder.\n"
                                                           "port = %1\n"
                                                           "unix_socket_directories = %2\n")
                                                .arg(port)
                                                .arg(quoteConf(folder)));
    }

    // Prepares the files but starts nothing. initdb must come first: it wants an empty data folder
    // and writes the configuration files that are then changed.
    void create(bool overTcp = false)
    {
        makeFolder();
#ifndef Q_OS_WIN
        // --no-sync: only initdb's own closing flush; the server itself keeps fsync on.
        run(QStringLiteral("initdb"), {QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                       QStringLiteral("--locale=C"), QStringLiteral("-U"), Admin, QStringLiteral("-D"),
                                       data()});
        append(data() + "/postgresql.conf",
               QStringLiteral("\n# The tests' cluster: a socket in its own folder, and the\n"
                              "# loopback address only for the programs run under Wine.\n"
                              "listen_addresses = '%1'\n"
                              "port = %2\n"
                              "unix_socket_directories = %3\n"
                              "max_connections = 200\n"
                              "# The tests kill the server and look at what survived.\n"
                              "fsync = on\n"
                              "synchronous_commit = on\n")
                   .arg(overTcp ? Loopback : QString())
                   .arg(port)
                   .arg(quoteConf(folder)));
        // From here host() gives the loopback address, so connections and the recorded state use
        // TCP.
        if (overTcp)
            address = Loopback;
        // The superuser is trusted over the socket (and from the loopback
        // address, as far as the cluster listens there); every other role
        // gives its password.
        write(data() + "/pg_hba.conf", QStringLiteral("local all %1 trust\n"
                                                      "local replication %1 trust\n"
                                                      "local all all scram-sha-256\n"
                                                      "host all %1 %2/32 trust\n"
                                                      "host all all %2/32 scram-sha-256\n")
                                           .arg(Admin, Loopback));
#endif
    }

    static void append(const QString& path, const QString& text) { writeMode(path, text, QIODevice::Append); }
    static void write(const QString& path, const QString& text) { writeMode(path, text, QIODevice::Truncate); }
    // Files that initdb made are opened in place, not replaced, so they keep their owner and mode.
    // That matters when the tests run as root and the server does not.
    static void writeMode(const QString& path, const QString& text, QIODevice::OpenModeFlag mode)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | mode) || f.write(text.toUtf8()) < 0)
            fail(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
    }

    void start() const
    {
        // Right after a kill the old shared memory may linger a moment: try again.
        for (int attempt = 1;; ++attempt) {
            try {
                // -w returns only once the server takes connections. -l sends the server's output
                // to its log, so it does not hold on to the pipe this process reads.
                run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-l"),
                                               folder + "/server.log", QStringLiteral("-w"), QStringLiteral("-t"),
                                               QStringLiteral("120"), QStringLiteral("start")});
                return;
            } catch (const std::runtime_error&) {
                // Five attempts, half a second apart; the error of the last one goes to the
                // caller.
                if (attempt == 5)
                    throw;
                QThread::msleep(500);
            }
        }
    }

    void stop(const QString& mode) const
    {
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                                       QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("stop")});
    }

    // Stopped if running, and the folder removed; never throws.
    void discard() const
    {
        // An empty folder name must stop here: QDir would take it as the current directory and
        // remove that.
        if (folder.isEmpty())
            return;
        try {
            // A server that is not running needs no stop, and pg_ctl would report one as a
            // failure. If a fast stop fails, an immediate one is tried, which skips the orderly
            // shutdown; the data is about to be deleted anyway.
            if (postmasterPid() > 0)
                stop(QStringLiteral("fast"));
        } catch (const std::runtime_error&) {
            try {
                stop(QStringLiteral("immediate"));
            } catch (const std::runtime_error&) {
            }
        }
        QDir(folder).removeRecursively();
    }

    long postmasterPid() const
    {
        QFile pidFile(data() + "/postmaster.pid");
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        // The first line of postmaster.pid is the server's pid. The file outlives a crash, so the
        // pid is also checked to be alive and 0 stands for not running.
        const long pid = pidFile.readLine().trimmed().toLong();
#ifndef Q_OS_WIN
        return processAlive(static_cast<pid_t>(pid)) ? pid : 0;
#else
        return pid;
#endif
    }

    void kill9() const
    {
#ifndef Q_OS_WIN
        const auto postmaster = static_cast<pid_t>(postmasterPid());
        if (postmaster <= 0)
            fail(QStringLiteral("the server of %1 is not running").arg(folder));
        // Listed before the kill: once their parent is dead the children get another parent and
        // could not be found this way.
        std::vector<pid_t> all = childrenOf(postmaster);
        all.push_back(postmaster);
        if (::kill(postmaster, SIGKILL) != 0)
            fail(QStringLiteral("cannot kill the server (pid %1)").arg(postmaster));
        // The backends see their postmaster gone and end by themselves, as after a real crash.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The 60 seconds are shared by the whole list, not given to each process. Waiting for the
        // children as well keeps a following start() from meeting processes that still use the old
        // shared memory.
        for (pid_t p : all)
            while (processAlive(p) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
    }

    PgConnection connect(const QString& user, const QString& database, const QString& password) const
    {
        // These arrays own the bytes that keys and values point to, so they must live until the
        // connection call returns.
        const QByteArray host = this->host().toUtf8(), portText = QByteArray::number(port), u = user.toUtf8(),
                         db = database.toUtf8(), pw = password.toUtf8(),
                         noPassFile = QDir(folder.isEmpty() ? QDir::tempPath() : folder)
                                          .filePath(QStringLiteral("no-passfile"))
                                          .toUtf8();
        // No ~/.pgpass: a test that leaves the password out means it.
        std::vector<const char*> keys{"host", "port", "user", "dbname", "passfile"};
        std::vector<const char*> values{host.constData(), portText.constData(), u.constData(), db.constData(),
                                        noPassFile.constData()};
        // An empty password is left out altogether, so the server sees a client that has none to
        // offer.
        if (!password.isEmpty()) {
            keys.push_back("password");
            values.push_back(pw.constData());
        }
        // libpq reads both arrays up to a null key.
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // The last 0 keeps a database name holding an equals sign from being read as a connection
        // string. A failed connection is returned too, and its status is left for the caller to
        // check.
        return PgConnection(PQconnectdbParams(keys.data(), values.data(), 0));
    }

    // A ping needs no valid user or password. A server still starting up or refusing connections
    // counts as not answering.
    bool answers() const
    {
        const QByteArray host = this->host().toUtf8(), portText = QByteArray::number(port);
        const char* keys[] = {"host", "port", "dbname", nullptr};
        const char* values[] = {host.constData(), portText.constData(), "postgres", nullptr};
        return PQpingParams(keys, values, 0) == PQPING_OK;
    }
};

namespace {

// The ctest fixture's cluster: where it is, written by startForRun.
QString runStateFile()
{
#ifdef KALVENOR_TEST_POSTGRES_STATE
    return QStringLiteral(KALVENOR_TEST_POSTGRES_STATE);
#else
    return {};
#endif
}

bool readState(const QString& path, QString* folder, int* port, QString* address = nullptr)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    // Lines may come in any order and unknown ones are ignored. The address is optional; a folder
    // and a positive port are required, though outputs may be changed even when the result is
    // false.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("folder="))
            *folder = QString::fromUtf8(line.mid(7));
        else if (line.startsWith("port="))
            *port = line.mid(5).toInt();
        else if (line.startsWith("address=") && address)
            *address = QString::fromUtf8(line.mid(8));
    }
    return !folder->isEmpty() && *port > 0;
}

// A cluster of a process that ended without stopping it (a crash, an
// abort under the sanitizers): stopped and removed at the start or end of a run.
void sweepOrphans()
{
#ifndef Q_OS_WIN
    const QDir base(clusterBase());
    for (const QString& name : base.entryList({FolderPrefix + "*"}, QDir::Dirs)) {
        QFile owner(base.filePath(name) + "/owner");
        // Folders without an owner file are left alone. The cluster of startForRun() is one: it
        // must outlive the process that made it and is found by its state file.
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        const long pid = owner.readAll().trimmed().toLong();
        if (pid > 0 && !processAlive(static_cast<pid_t>(pid))) {
            TestPostgres::Cluster orphan;
            // The folder is all discard() needs: the pid file and pg_ctl's data folder are both
            // found from it, so the port can stay 0.
            orphan.folder = base.filePath(name);
            orphan.discard();
        }
    }
#endif
}

} // namespace

TestPostgres::TestPostgres() : c_(std::make_unique<Cluster>())
{
    try {
        c_->create();
        // Written before the start, so a process that dies while the server comes up still leaves
        // a cluster the sweep can recognise.
        Cluster::write(c_->folder + "/owner", QString::number(QCoreApplication::applicationPid()));
        c_->start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cluster is
        // removed here.
        c_->discard();
        throw;
    }
}

TestPostgres::TestPostgres(Attach, const QString& stateFile) : c_(std::make_unique<Cluster>())
{
    // Set first, so nothing later treats this server as ours to stop. With an empty path the
    // caller fills in address and port itself, as shared() does.
    c_->own = false;
    if (!stateFile.isEmpty() && !readState(stateFile, &c_->folder, &c_->port, &c_->address))
        fail(QStringLiteral("cannot read %1").arg(stateFile));
}

// Owns a cluster that has no folder yet; destroying it at this point removes nothing.
TestPostgres::TestPostgres(Empty) : c_(std::make_unique<Cluster>()) {}

std::unique_ptr<TestPostgres> TestPostgres::startStandby(bool synchronous)
{
    if (!c_->own)
        throw std::logic_error("startStandby: the run's shared server serves other tests; use a TestPostgres of your own");
    auto standby = std::unique_ptr<TestPostgres>(new TestPostgres(Empty{}));
    Cluster& s = *standby->c_;
    try {
        s.makeFolder();
        // The standby gets an owner file of its own, since it is a separate cluster the sweep
        // would have to find.
        Cluster::write(s.folder + "/owner", QString::number(QCoreApplication::applicationPid()));
        // -R: it starts as a standby that streams from here.
        s.run(QStringLiteral("pg_basebackup"),
              {QStringLiteral("-D"), s.data(), QStringLiteral("-h"), c_->folder, QStringLiteral("-p"),
               QString::number(c_->port), QStringLiteral("-U"), Admin, QStringLiteral("-X"), QStringLiteral("stream"),
               QStringLiteral("-R"), QStringLiteral("-c"), QStringLiteral("fast"), QStringLiteral("--no-sync")});
        // Has to stand between the copy and the start: pg_basebackup needs an empty data folder,
        // and an unchanged copy would start on this server's own port and socket folder.
        s.placeHere();
        s.start();
    } catch (...) {
        s.discard();
        throw;
    }
    PgConnection admin = connectAdmin();
    if (synchronous) {
        // Done only now that the standby is up, because commits here will wait for it once the
        // setting is loaded. The star accepts a standby of any name.
        exec(admin.get(), "ALTER SYSTEM SET synchronous_standby_names = '*'");
        exec(admin.get(), "SELECT pg_reload_conf()");
    }
    // Streaming (and, when asked, synchronous) before anything is written.
    const char* sql = synchronous ? "SELECT 1 FROM pg_stat_replication WHERE sync_state = 'sync'"
                                  : "SELECT 1 FROM pg_stat_replication WHERE state = 'streaming'";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        PGresult* r = PQexec(admin.get(), sql);
        // A failed query has no rows, so an error looks like not ready yet and is tried again
        // until the time runs out.
        const bool ready = PQntuples(r) > 0;
        PQclear(r);
        if (ready)
            break;
        // When this throws, the standby's destructor stops it and removes its folder.
        if (std::chrono::steady_clock::now() > until)
            fail(QStringLiteral("the standby did not start streaming:\n%1").arg(s.logTail()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return standby;
}

void TestPostgres::promote()
{
    if (!c_->own)
        throw std::logic_error("promote: only a standby of the caller's own");
    // -w makes pg_ctl wait for the promotion to finish, so on return the server can be written to.
    c_->run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), c_->data(), QStringLiteral("-w"), QStringLiteral("-t"),
                                       QStringLiteral("120"), QStringLiteral("promote")});
}

TestPostgres::~TestPostgres()
{
    if (c_->own)
        c_->discard();
}

TestPostgres& TestPostgres::shared()
{
    static std::unique_ptr<TestPostgres> instance;
    static std::once_flag once;
    // If this function throws, the flag stays unset and the next call tries again. The order is a
    // server named in the environment, then the run's cluster, then a new one for this process
    // alone.
    std::call_once(once, [] {
        QString folder, address;
        int port = 0;
        if (givenServer(&address, &port)) {
            // No folder of its own here: only the server's address.
            instance = std::unique_ptr<TestPostgres>(new TestPostgres(Attach{}, QString()));
            instance->c_->address = address;
            instance->c_->port = port;
            // A server that was asked for by name but is silent is an error; falling back to
            // another would test the wrong one.
            if (!instance->c_->answers())
                fail(QStringLiteral("the server in KALVENOR_TEST_SERVER (%1:%2) does not answer").arg(address).arg(port));
            return;
        }
        if (readState(runStateFile(), &folder, &port)) {
            auto attached = std::unique_ptr<TestPostgres>(new TestPostgres(Attach{}, runStateFile()));
            // A state file can outlast its server. One that does not answer is dropped, which
            // stops nothing since it is not owned, and a new cluster is made below.
            if (attached->c_->answers())
                instance = std::move(attached);
        }
        if (!instance)
            instance = std::make_unique<TestPostgres>();
    });
    return *instance;
}

bool TestPostgres::available(QString* why)
{
    QString host;
    int port = 0;
    // Only the setting is looked at here; whether that server answers is found out by shared().
    if (givenServer(&host, &port))
        return true;
#ifdef Q_OS_WIN
    if (why)
        *why = QStringLiteral("no test server: KALVENOR_TEST_SERVER names none (make test-windows starts one)");
    return false;
#else
    if (binDir().isEmpty()) {
        if (why)
            *why = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl): install postgresql-15");
        return false;
    }
    return true;
#endif
}

// Empty for a server named in KALVENOR_TEST_SERVER, which has no folder here.
QString TestPostgres::socketDir() const { return c_->folder; }
QString TestPostgres::host() const { return c_->host(); }
int TestPostgres::port() const { return c_->port; }
QString TestPostgres::adminUser() const { return Admin; }

QString TestPostgres::uri(const QString& user, const QString& database) const
{
    // Slashes are kept, so a socket folder stays readable, while a space in a name becomes %20.
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s, "/")); };
    // All four values go in with one arg() call. In a chain of calls, a %20 from an encoded name
    // would be taken for a placeholder by the next call. The host stands in the query part because
    // a folder path cannot take the usual place of a host.
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(enc(database), enc(c_->host()), QString::number(c_->port), enc(user));
}

PgConnection TestPostgres::connectAdmin(const QString& database) const
{
    // No password is passed: the clusters made here trust this role, over the socket and from the
    // loopback address.
    PgConnection c = c_->connect(Admin, database, {});
    if (PQstatus(c.get()) != CONNECTION_OK)
        fail(QStringLiteral("cannot reach the test server as %1: %2")
                 .arg(Admin, QString::fromUtf8(PQerrorMessage(c.get()))));
    return c;
}

// Unlike connectAdmin(), this does not throw when the login fails, so a test can look at the
// refusal.
PgConnection TestPostgres::connect(const QString& user, const QString& database, const QString& password) const
{
    return c_->connect(user, database, password);
}

QString TestPostgres::createDatabase() const
{
    const QString name = uniqueName(QStringLiteral("test"));
    PgConnection c = connectAdmin();
    exec(c.get(), "CREATE DATABASE " + escapedIdentifier(c.get(), name));
    return name;
}

void TestPostgres::dropDatabase(const QString& name) const
{
    PgConnection c = connectAdmin();
    // FORCE ends sessions that are still open on the database; without it one forgotten connection
    // would make the drop fail.
    exec(c.get(), "DROP DATABASE IF EXISTS " + escapedIdentifier(c.get(), name) + " WITH (FORCE)");
}

QString TestPostgres::createUser(const QString& prefix, const QString& password) const
{
    const QString name = uniqueName(prefix);
    PgConnection c = connectAdmin();
    const QByteArray pw = password.toUtf8(), u = name.toUtf8();
    // The password is turned into its SCRAM verifier on this side, so the clear text never appears
    // in a statement or in the server's log.
    char* verifier = PQencryptPasswordConn(c.get(), pw.constData(), u.constData(), "scram-sha-256");
    if (!verifier)
        fail(QStringLiteral("cannot make the password's verifier: %1").arg(QString::fromUtf8(PQerrorMessage(c.get()))));
    const QByteArray v(verifier);
    PQfreemem(verifier);
    char* literal = PQescapeLiteral(c.get(), v.constData(), static_cast<size_t>(v.size()));
    if (!literal)
        fail(QStringLiteral("cannot quote the verifier: %1").arg(QString::fromUtf8(PQerrorMessage(c.get()))));
    const std::string sql = "CREATE ROLE " + escapedIdentifier(c.get(), name) + " LOGIN PASSWORD " + literal;
    // The statement already holds a copy, and freeing before exec() means a refusal cannot leak
    // the buffer.
    PQfreemem(literal);
    exec(c.get(), sql);
    return name;
}

void TestPostgres::dropUser(const QString& name) const
{
    PgConnection c = connectAdmin();
    // PostgreSQL refuses to drop a role that still owns something, which is why PostgresTest drops
    // the database before its users.
    exec(c.get(), "DROP ROLE IF EXISTS " + escapedIdentifier(c.get(), name));
}

void TestPostgres::killServer()
{
    if (!c_->own)
        throw std::logic_error("killServer: the run's shared server serves other tests; kill a TestPostgres of your own");
    c_->kill9();
}

void TestPostgres::start()
{
    if (!c_->own)
        throw std::logic_error("start: the run's shared server is started by the ctest fixture");
    // Calling this on a running server does nothing. After killServer() it brings the same data
    // folder up again on the same port, and the server recovers from its log.
    if (c_->postmasterPid() <= 0)
        c_->start();
}

bool TestPostgres::running() const { return c_->answers(); }

void TestPostgres::listenWithTls(const QString& certificateFile, const QString& keyFile)
{
    if (!c_->own)
        throw std::logic_error(
            "listenWithTls: the run's shared server serves other tests; use a TestPostgres of your own");
#ifndef Q_OS_WIN
    // The server reads its key only when the key is its user's alone.
    const RunAs as = serverUser();
    for (const auto& [from, to] :
         {std::pair{certificateFile, QStringLiteral("server.crt")}, std::pair{keyFile, QStringLiteral("server.key")}}) {
        // The copies get fixed names in the data folder, which is where the server looks for the
        // relative names in the settings below.
        const QString target = c_->data() + '/' + to;
        // QFile::copy() does not overwrite, so a second call with new certificates would fail
        // without this.
        QFile::remove(target);
        if (!QFile::copy(from, target))
            fail(QStringLiteral("cannot copy %1 into the cluster").arg(from));
        const QByteArray path = QFile::encodeName(target);
        if (chmod(path.constData(), 0600) != 0 || (as.change && chown(path.constData(), as.uid, as.gid) != 0))
            fail(QStringLiteral("cannot give %1 to the server's user").arg(target));
    }
#endif
    Cluster::append(c_->data() + "/postgresql.conf", QStringLiteral("\n# TLS on TCP, for the tests of certificates.\n"
                                                                    "listen_addresses = '127.0.0.1'\n"
                                                                    "ssl = on\n"
                                                                    "ssl_cert_file = 'server.crt'\n"
                                                                    "ssl_key_file = 'server.key'\n"));
    Cluster::append(c_->data() + "/pg_hba.conf", QStringLiteral("host all all 127.0.0.1/32 scram-sha-256\n"));
    // The listening address is read only at startup, so a reload would not do.
    if (c_->postmasterPid() > 0)
        c_->stop(QStringLiteral("fast"));
    // The port was chosen for a socket of our own; on TCP another program
    // may hold it: then another.
    for (int attempt = 1;; ++attempt) {
        try {
            c_->start();
            return;
        } catch (const std::runtime_error&) {
            // Four ports at most are tried, and each start() makes up to five attempts of its own.
            if (attempt == 4)
                throw;
            // bounded() leaves out its limit, so the port lies between 20000 and 59999. It must
            // change in the member and in the file together, or clients would look for the server
            // at the old one; the last port line in the file counts.
            c_->port = 20000 + QRandomGenerator::global()->bounded(40000);
            Cluster::append(c_->data() + "/postgresql.conf", QStringLiteral("port = %1\n").arg(c_->port));
        }
    }
}

QString TestPostgres::startForRun(bool overTcp)
{
    const QString state = runStateFile();
    stopForRun(); // a run that ended without its cleanup left one behind
    Cluster c;
    try {
        c.create(overTcp);
        c.start();
    } catch (...) {
        c.discard();
        throw;
    }
    // This process may end now while the server runs on; the state file is what lets test
    // processes find it and stopForRun() remove it. The returned text has the HOST:PORT form that
    // KALVENOR_TEST_SERVER takes.
    Cluster::write(state, QStringLiteral("folder=%1\nport=%2\naddress=%3\n").arg(c.folder).arg(c.port).arg(c.address));
    return QStringLiteral("%1:%2").arg(c.host()).arg(c.port);
}

void TestPostgres::stopForRun()
{
    const QString state = runStateFile();
    Cluster c;
    // With no readable state there is nothing to stop, so this can be called at any time, also
    // before the first start.
    if (readState(state, &c.folder, &c.port))
        c.discard();
    QFile::remove(state);
    // Also clears away clusters that single test processes left behind in this or earlier runs.
    sweepOrphans();
}
