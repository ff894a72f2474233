#include "register/server/ServerConnection.h"

#include "register/server/LibPq.h"
#include "register/store/RegisterStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace {
// A call is under way for as long as this lives.
class BusyWhile {
public:
    explicit BusyWhile(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyWhile() { busy_ = false; }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

private:
    bool& busy_;
};

constexpr unsigned Int8Oid = 20;
constexpr unsigned ByteaOid = 17;

void putInt32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void putInt64(std::string& out, uint64_t v)
{
    putInt32(out, uint32_t(v >> 32));
    putInt32(out, uint32_t(v));
}

// PostgreSQL's binary array: one dimension, no nulls.
std::string arrayHeader(unsigned elementOid, size_t count)
{
    std::string out;
    putInt32(out, 1); // dimensions
    putInt32(out, 0); // no nulls
    putInt32(out, elementOid);
    putInt32(out, uint32_t(count));
    putInt32(out, 1); // lower bound
    return out;
}

QString serverText(const char* message) { return QString::fromUtf8(message).trimmed(); }

std::chrono::milliseconds callLimitSet{30000};
ServerConnection::Waiting connectWaitingSet;

// What every connection is given unless its address says otherwise: a limit
// on reaching the server, and TCP's own watch on a connection that went
// quiet (keepalives while idle, a limit on unanswered data), so a dropped
// network is found out in seconds rather than in TCP's many minutes.
struct LimitOptions {
    QByteArray connect = QByteArray::number(qMax<qint64>(2, callLimitSet.count() / 3000));
    QByteArray userTimeout = QByteArray::number(qint64(callLimitSet.count()));
    std::vector<const char*> keys{"connect_timeout", "keepalives",          "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    std::vector<const char*> values{connect.constData(), "1", "10", "5", "3", userTimeout.constData()};
};

// What the server said, in the user's words first.
QString reasonOf(const QString& state, const QString& said, const QString& shown)
{
    if (state == QLatin1String("42501"))
        return QStringLiteral("Сървърът „%1“ не разрешава това на вашия потребител: %2").arg(shown, said);
    if (state == QLatin1String("55P03"))
        return QStringLiteral("Сървърът „%1“ не даде ред за записване навреме: %2").arg(shown, said);
    return QStringLiteral("Сървърът „%1“ отказа: %2").arg(shown, said);
}

// The certificate authorities this computer trusts, as one file of PEM
// certificates: libpq 15 reads no system store by itself. On Windows
// OpenSSL cannot read the system's store either, so the program brings
// Debian's bundle beside itself.
QString SystemCertificateAuthorities()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ca-certificates.crt");
#else
    // Debian's and Ubuntu's first; then the other families' places.
    static const char* const bundles[] = {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                          "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};
    for (const char* bundle : bundles)
        if (QFileInfo::exists(QString::fromLatin1(bundle)))
            return QString::fromLatin1(bundle);
    return QString::fromLatin1(bundles[0]); // libpq's refusal then names the missing file
#endif
}

// A host as libpq names it (a name, an address, or a socket's folder) is
// this computer. A name is taken as written, never looked up: with
// `hostaddr` beside it the name is still what the certificate must show.
bool IsThisComputer(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')) ||
        host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8, written as four numbers.
    const QStringList parts = host.split(QLatin1Char('.'));
    bool numbers = parts.size() == 4;
    for (const QString& part : parts) {
        bool ok = false;
        numbers = numbers && part.toUInt(&ok) <= 255 && ok;
    }
    return numbers && parts[0] == QLatin1String("127");
}

// libpq's own list of options: one option's value, empty when not set.
QString OptionIn(PQconninfoOption* options, const char* keyword)
{
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->val && std::strcmp(o->keyword, keyword) == 0)
            return QString::fromUtf8(o->val);
    return {};
}

// How the connection's TLS is chosen, decided before anything is sent.
struct TlsChoice {
    bool verifyFull = false;  // set sslmode=verify-full ourselves
    QString rootCertificates; // and this file of authorities, when none was named
};

// Off this computer the connection is TLS with the server's certificate
// checked, unless the address, a service file or PGSSLMODE chose the mode.
// What libpq makes of the address, with its service file and PG* variables,
// is read from a connection that is refused before it starts: an
// impossible target_session_attrs stops it after the options are filled.
TlsChoice TlsChoiceFor(const QByteArray& uri)
{
    TlsChoice choice;
    char* parseError = nullptr;
    PQconninfoOption* written = PQconninfoParse(uri.constData(), &parseError);
    PQfreemem(parseError);
    const bool addressChose = !OptionIn(written, "sslmode").isEmpty();
    PQconninfoFree(written);
    const bool environmentChose =
        !qEnvironmentVariableIsEmpty("PGSSLMODE") || qEnvironmentVariable("PGREQUIRESSL").startsWith(QLatin1Char('1'));
    if (addressChose || environmentChose)
        return choice;

    const char* keys[] = {"dbname", "target_session_attrs", nullptr};
    const char* values[] = {uri.constData(), "-", nullptr};
    PGconn* probe = PQconnectStartParams(keys, values, 1);
    PQconninfoOption* effective = PQconninfo(probe);
    // Only libpq's default is left to us: a service file that chose any
    // other mode is followed.
    const bool serviceChose = OptionIn(effective, "sslmode") != QLatin1String("prefer");
    const QStringList hosts = OptionIn(effective, "host").split(QLatin1Char(','));
    const QStringList addresses = OptionIn(effective, "hostaddr").split(QLatin1Char(','));
    bool elsewhere = false;
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        const QString host = i < hosts.size() ? hosts[i].trimmed() : QString();
        elsewhere =
            elsewhere || !IsThisComputer(host.isEmpty() && i < addresses.size() ? addresses[i].trimmed() : host);
    }
    const bool authorityNamed = !OptionIn(effective, "sslrootcert").isEmpty();
    PQconninfoFree(effective);
    PQfinish(probe);
    if (serviceChose || !elsewhere)
        return choice;
    choice.verifyFull = true;
    if (!authorityNamed)
        choice.rootCertificates = SystemCertificateAuthorities();
    return choice;
}

// Why a connection was refused, in the user's words when it is the
// server's certificate or its lack of TLS; the host is the name checked.
QString RefusalOf(PGconn* conn, const QString& shown)
{
    const QString said = serverText(PQerrorMessage(conn));
    const QString host = QString::fromUtf8(PQhost(conn));
    if (said.contains(QLatin1String("does not match host name")))
        return QStringLiteral("Връзката със сървъра „%1“ е отказана: удостоверението, с което сървърът се представи, "
                              "не е издадено за името „%2“, така че не е сигурно, че това е той. (%3)")
            .arg(shown, host, said);
    if (said.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral("Връзката със сървъра „%1“ е отказана: удостоверението на „%2“ не е издадено от "
                              "удостоверител, на когото този компютър има доверие (файлът на удостоверителя се "
                              "посочва в адреса със sslrootcert=...). (%3)")
            .arg(shown, host, said);
    if (said.contains(QLatin1String("does not support SSL")))
        return QStringLiteral("Връзката със сървъра „%1“ е отказана: „%2“ не предлага шифрована връзка (TLS), а без "
                              "нея програмата не се свързва със сървър на друг компютър. (%3)")
            .arg(shown, host, said);
    return QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown, said);
}
} // namespace

ServerError::ServerError(const QString& message, const QString& place, QString sqlState, bool connectionLost)
    : FileError(message, place), sqlState_(std::move(sqlState)), lost_(connectionLost)
{
}

SqlValue SqlValue::text(const QString& text) { return {text.toStdString(), false, false}; }
SqlValue SqlValue::text(std::string_view utf8) { return {std::string(utf8), false, false}; }
SqlValue SqlValue::number(int64_t n) { return {std::to_string(n), false, false}; }
SqlValue SqlValue::bytea(std::string_view bytes) { return {std::string(bytes), true, false}; }
SqlValue SqlValue::none() { return {{}, false, true}; }

SqlValue SqlValue::int8Array(const std::vector<int64_t>& values)
{
    SqlValue v{arrayHeader(Int8Oid, values.size()), true, false};
    v.bytes.reserve(v.bytes.size() + values.size() * 12);
    for (int64_t n : values) {
        putInt32(v.bytes, 8);
        putInt64(v.bytes, uint64_t(n));
    }
    return v;
}

SqlValue SqlValue::byteaArray(const std::vector<std::string_view>& values)
{
    SqlValue v{arrayHeader(ByteaOid, values.size()), true, false};
    size_t total = v.bytes.size();
    for (std::string_view s : values)
        total += 4 + s.size();
    v.bytes.reserve(total);
    for (std::string_view s : values) {
        putInt32(v.bytes, uint32_t(s.size()));
        v.bytes.append(s);
    }
    return v;
}

SqlResult::SqlResult(pg_result* r) : r_(r, PQclear) {}
int SqlResult::rows() const { return PQntuples(r_.get()); }
bool SqlResult::isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
std::string_view SqlResult::bytes(int row, int col) const
{
    return {PQgetvalue(r_.get(), row, col), size_t(PQgetlength(r_.get(), row, col))};
}
QString SqlResult::text(int row, int col) const { return QString::fromUtf8(PQgetvalue(r_.get(), row, col)); }
int64_t SqlResult::number(int row, int col) const { return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10); }
bool SqlResult::boolean(int row, int col) const { return PQgetvalue(r_.get(), row, col)[0] == 't'; }
int64_t SqlResult::int8(int row, int col) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col));
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return int64_t(v);
}

ServerConnection::ServerConnection(const QString& connection, const QString& shown, const PasswordAsk& ask)
    : shown_(shown)
{
    if (const QString missing = LoadLibPq(); !missing.isEmpty())
        throw ServerError(QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, missing), shown_, {}, true);
    const QByteArray uri = connection.toUtf8();
    // Older copies and other programs see who holds a save's turn by this name.
    const QByteArray application = QStringLiteral("Kalvenor@%1").arg(CurrentComputer()).toUtf8().left(60);
    const TlsChoice tls = TlsChoiceFor(uri);
    const QByteArray rootCertificates = QFile::encodeName(tls.rootCertificates);
    QByteArray password;
    const LimitOptions limits;
    for (int attempt = 0;; ++attempt) {
        // The limits come before the address, which may give its own; keys
        // after it override it: only what it left open.
        std::vector<const char*> keys = limits.keys, values = limits.values;
        keys.insert(keys.end(), {"dbname", "fallback_application_name"});
        values.insert(values.end(), {uri.constData(), application.constData()});
        if (tls.verifyFull) {
            keys.push_back("sslmode");
            values.push_back("verify-full");
        }
        if (!rootCertificates.isEmpty()) {
            keys.push_back("sslrootcert");
            values.push_back(rootCertificates.constData());
        }
        if (!password.isNull()) {
            keys.push_back("password");
            values.push_back(password.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        if (connectWaitingSet) {
            std::vector<std::string> k, v;
            for (size_t i = 0; keys[i]; ++i) {
                k.emplace_back(keys[i]);
                v.emplace_back(values[i]);
            }
            conn_ = connectAside(connectWaitingSet, std::move(k), std::move(v), true);
        } else {
            conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
        }
        password.fill('\0');
        password = QByteArray();
        if (PQstatus(conn_) == CONNECTION_OK)
            break;
        const bool wantsPassword = PQconnectionNeedsPassword(conn_) || PQconnectionUsedPassword(conn_);
        if (!wantsPassword || !ask || attempt >= 3) {
            const ServerError e(RefusalOf(conn_, shown_), shown_, {}, true);
            PQfinish(conn_);
            conn_ = nullptr;
            throw e;
        }
        const QString user = QString::fromUtf8(PQuser(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        std::optional<QString> given = ask(shown_, user, attempt > 0);
        if (!given)
            throw ServerError(QStringLiteral("Връзката със сървъра „%1“ е отказана: не е дадена парола.").arg(shown_),
                              shown_, {}, true);
        password = given->toUtf8();
        given->fill(QLatin1Char('\0'));
    }
    prepare();
}

void ServerConnection::setCallLimit(std::chrono::milliseconds limit) { callLimitSet = limit; }
void ServerConnection::setConnectWaiting(Waiting waiting) { connectWaitingSet = std::move(waiting); }
const ServerConnection::Waiting& ServerConnection::connectWaiting() { return connectWaitingSet; }
std::chrono::milliseconds ServerConnection::callLimit() { return ::callLimitSet; }

void ServerConnection::prepare()
{
    timedOut_ = false;
    cancelled_ = false;
    // The register's own bytes are Windows-1251 and travel as bytea; texts
    // (names, users) are UTF-8 whatever the server's default.
    PQsetnonblocking(conn_, 0);
    PQsetClientEncoding(conn_, "UTF8");
    PQconninfoOption* used = PQconninfo(conn_);
    verifyFull_ = OptionIn(used, "sslmode") == QLatin1String("verify-full");
    PQconninfoFree(used);
    protected_ = onThisComputer() || (verifyFull_ && PQsslInUse(conn_));
    PQsetnonblocking(conn_, 1);
}

ServerConnection::~ServerConnection()
{
    if (conn_)
        PQfinish(conn_);
}

ServerError ServerConnection::errorOf(const QString& what) const
{
    const bool broke = !conn_ || PQstatus(conn_) != CONNECTION_OK;
    const QString said = serverText(conn_ ? PQerrorMessage(conn_) : "");
    if (broke)
        return ServerError(QStringLiteral("Връзката със сървъра „%1“ прекъсна (%2): %3").arg(shown_, what, said), shown_,
                           {}, true);
    return ServerError(reasonOf({}, said, shown_), shown_, {}, false);
}

SqlResult ServerConnection::checked(pg_result* r) const
{
    const ExecStatusType status = PQresultStatus(r);
    if (r && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_OUT))
        return SqlResult(r);
    const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString state = field ? QString::fromLatin1(field) : QString();
    const QString said =
        cancelled_   ? QStringLiteral("чакането на отговор е спряно с „Отказ“")
        : timedOut_ ? QStringLiteral("не отговори за %1 секунди").arg(::callLimitSet.count() / 1000.0)
                    : serverText(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (r)
        PQclear(r);
    // An error libpq made itself (no SQLSTATE) or the server's "terminating
    // connection" may come while the connection still counts as good: a
    // write to a server that went away is found out only at the next read.
    // Whether the query took effect is not known then either.
    const bool gone = state.isEmpty() || state.startsWith(QLatin1String("57P"));
    if (PQstatus(conn_) != CONNECTION_OK || (gone && (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK)))
        throw ServerError(QStringLiteral("Връзката със сървъра „%1“ прекъсна: %2").arg(shown_, said), shown_, state,
                          true);
    throw ServerError(reasonOf(state, said, shown_), shown_, state, false);
}

SqlResult ServerConnection::exec(const char* sql, const std::vector<SqlValue>& values, bool binaryRows)
{
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    for (const SqlValue& v : values) {
        data.push_back(v.null ? nullptr : v.bytes.data());
        lengths.push_back(int(v.bytes.size()));
        formats.push_back(v.binary ? 1 : 0);
    }
    if (!PQsendQueryParams(conn_, sql, int(values.size()), nullptr, data.data(), lengths.data(), formats.data(),
                           binaryRows ? 1 : 0))
        return checked(nullptr);
    return checked(answer());
}

void ServerConnection::script(const char* sql)
{
    if (!PQsendQuery(conn_, sql))
        checked(nullptr);
    checked(answer());
}

bool ServerConnection::waitForSocket(bool write, std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    const auto started = until - ::callLimitSet;
    for (;;) {
        const auto now = steady_clock::now();
        const auto left = duration_cast<milliseconds>(until - now);
        if (left.count() <= 0)
            return false;
        if (waiting_ && !waiting_(duration_cast<milliseconds>(now - started))) {
            cancelled_ = true;
            return false;
        }
        // In slices, so the window answers and "Отказ" is seen.
        const int slice = int(waiting_ ? std::min<int64_t>(left.count(), 100) : left.count());
#ifdef _WIN32
        WSAPOLLFD p{SOCKET(PQsocket(conn_)), SHORT(write ? POLLWRNORM | POLLRDNORM : POLLRDNORM), 0};
        if (WSAPoll(&p, 1, slice) != 0)
            return true;
#else
        pollfd p{PQsocket(conn_), short(write ? POLLOUT | POLLIN : POLLIN), 0};
        if (poll(&p, 1, slice) != 0)
            return true;
#endif
    }
}

void ServerConnection::giveUp()
{
    // No answer in time: the connection counts as broken, and libpq finds
    // it so at once (reconnect() makes a new one).
#ifdef _WIN32
    shutdown(SOCKET(PQsocket(conn_)), SD_BOTH);
#else
    shutdown(PQsocket(conn_), SHUT_RDWR);
#endif
    PQconsumeInput(conn_);
    timedOut_ = !cancelled_;
}

pg_result* ServerConnection::answer()
{
    // The statement's own result (the first failure, or the last result of
    // several statements), with the time limit on every wait for the
    // server; a COPY's start ends the waiting.
    auto until = std::chrono::steady_clock::now() + ::callLimitSet;
    const BusyWhile busy(busy_);
    PGresult* kept = nullptr;
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0)
            break;
        if (flushed == 0 && !PQisBusy(conn_)) {
            PGresult* r = PQgetResult(conn_);
            if (!r)
                return kept;
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_COPY_OUT) {
                PQclear(kept);
                return r;
            }
            const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            const bool keptFailed = kept && PQresultStatus(kept) != PGRES_COMMAND_OK &&
                                    PQresultStatus(kept) != PGRES_TUPLES_OK;
            if (keptFailed && !failed) {
                PQclear(r);
            } else {
                PQclear(kept);
                kept = r;
            }
            continue;
        }
        if (!waitForSocket(flushed == 1, until)) {
            giveUp();
            break;
        }
        // The limit is on silence: a long answer that keeps coming (a big
        // register over a slow line) is waited for.
        until = std::chrono::steady_clock::now() + ::callLimitSet;
        if (!PQconsumeInput(conn_))
            break;
    }
    PQclear(kept);
    return nullptr;
}

void ServerConnection::copyOut(const char* sql, const std::function<void(std::string_view)>& row)
{
    if (!PQsendQuery(conn_, sql))
        checked(nullptr);
    checked(answer());
    auto until = std::chrono::steady_clock::now() + ::callLimitSet;
    const BusyWhile busy(busy_);
    for (;;) {
        char* data = nullptr;
        const int n = PQgetCopyData(conn_, &data, 1);
        if (n == 0) {
            // Nothing yet: the limit is on each wait, not on the whole copy.
            if (!waitForSocket(false, until)) {
                giveUp();
                checked(nullptr);
            }
            if (!PQconsumeInput(conn_))
                checked(nullptr);
            continue;
        }
        if (n == -1)
            break;
        if (n < 0)
            checked(nullptr);
        until = std::chrono::steady_clock::now() + ::callLimitSet;
        std::unique_ptr<char, decltype(&PQfreemem)> hold(data, PQfreemem);
        row(std::string_view(data, size_t(n)));
    }
    // The COPY's own end: its status, then nothing more.
    checked(answer());
}

bool ServerConnection::lost() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

namespace {
// A connection made in a thread of its own while the caller waits; the
// thread closes it when the caller stopped waiting.
struct Aside {
    std::mutex m;
    std::condition_variable done;
    std::vector<std::string> keys, values;
    PGconn* conn = nullptr;
    bool finished = false;
    bool abandoned = false;
};
} // namespace

PGconn* ServerConnection::connectAside(const Waiting& waiting, std::vector<std::string> keys,
                                       std::vector<std::string> values, bool expand) const
{
    // libpq tries each server of an address in turn, with its own time
    // limit, only when it connects blocking: so it connects in a thread of
    // its own, and the wait stays the caller's, who keeps the window
    // answering and may stop it.
    auto aside = std::make_shared<Aside>();
    aside->keys = std::move(keys);
    aside->values = std::move(values);
    std::thread([aside, expand] {
        std::vector<const char*> k, v;
        for (size_t i = 0; i < aside->keys.size(); ++i) {
            k.push_back(aside->keys[i].c_str());
            v.push_back(aside->values[i].c_str());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        PGconn* c = PQconnectdbParams(k.data(), v.data(), expand ? 1 : 0);
        // A password among them is libpq's alone from now on.
        for (std::string& value : aside->values)
            std::fill(value.begin(), value.end(), '\0');
        const std::lock_guard<std::mutex> lock(aside->m);
        if (aside->abandoned)
            PQfinish(c);
        else
            aside->conn = c;
        aside->finished = true;
        aside->done.notify_all();
    }).detach();
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(aside->m);
    while (!aside->done.wait_for(lock, std::chrono::milliseconds(100), [&] { return aside->finished; })) {
        lock.unlock();
        const bool goOn = waiting(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
        lock.lock();
        if (!goOn && !aside->finished) {
            aside->abandoned = true;
            throw ServerError(QStringLiteral("Свързването със сървъра „%1“ е спряно с „Отказ“.").arg(shown_), shown_,
                              {}, true);
        }
    }
    return aside->conn;
}

void ServerConnection::reconnect()
{
    if (!waiting_) {
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw ServerError(RefusalOf(conn_, shown_), shown_, {}, true);
        prepare();
        return;
    }
    // With the options of this connection (the password given too).
    std::vector<std::string> keys, values;
    PQconninfoOption* options = PQconninfo(conn_);
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (o->val) {
            keys.emplace_back(o->keyword);
            values.emplace_back(o->val);
        }
    PQconninfoFree(options);
    const BusyWhile busy(busy_);
    PGconn* fresh = connectAside(waiting_, std::move(keys), std::move(values), false);
    if (PQstatus(fresh) != CONNECTION_OK) {
        const ServerError e(RefusalOf(fresh, shown_), shown_, {}, true);
        PQfinish(fresh);
        throw e;
    }
    PQfinish(conn_);
    conn_ = fresh;
    prepare();
}

ServerConnection::ServerConnection(pg_conn* conn, const QString& shown) : conn_(conn), shown_(shown) {}

std::unique_ptr<ServerConnection> ServerConnection::another() const
{
    // Every option this connection was made with, the password included,
    // as libpq holds them: nothing is written anywhere.
    PQconninfoOption* options = PQconninfo(conn_);
    if (!options)
        throw errorOf(QStringLiteral("връзка"));
    std::vector<const char*> keys, values;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val) {
            keys.push_back(o->keyword);
            values.push_back(o->val);
        }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            std::memset(o->val, 0, std::strlen(o->val));
    PQconninfoFree(options);
    if (PQstatus(c) != CONNECTION_OK) {
        const QString said = serverText(PQerrorMessage(c));
        PQfinish(c);
        throw ServerError(QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, said), shown_, {}, true);
    }
    std::unique_ptr<ServerConnection> made(new ServerConnection(c, shown_));
    made->prepare();
    return made;
}

std::string ServerConnection::literal(std::string_view text) const
{
    char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
    if (!quoted)
        throw errorOf(QStringLiteral("текст"));
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
}

std::string ServerConnection::identifier(const QString& name) const
{
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(conn_, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw errorOf(QStringLiteral("име"));
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
}

QString ServerConnection::user() const { return QString::fromUtf8(PQuser(conn_)); }
QString ServerConnection::host() const { return QString::fromUtf8(PQhost(conn_)); }
QString ServerConnection::database() const { return QString::fromUtf8(PQdb(conn_)); }
int ServerConnection::backendPid() const { return PQbackendPID(conn_); }
int ServerConnection::socket() const { return PQsocket(conn_); }

bool ServerConnection::onThisComputer() const { return IsThisComputer(host()); }

// As it was when the connection was made: a connection that broke since
// has no TLS left to ask about.
bool ServerConnection::isProtected() const { return protected_; }

ServerTransaction::ServerTransaction(ServerConnection& server, const char* begin) : server_(server)
{
    server_.script(begin);
}

ServerTransaction::~ServerTransaction()
{
    if (done_ || server_.lost())
        return;
    try {
        server_.script("ROLLBACK");
    } catch (const ServerError&) {
        // broken meanwhile: the server rolls it back itself
    }
}

void ServerTransaction::commit()
{
    done_ = true;
    server_.script("COMMIT");
}
