#include "register/server/ServerConnection.h"

#include "register/store/RegisterStore.h"

#include <QByteArray>

#include <libpq-fe.h>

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
    const QByteArray uri = connection.toUtf8();
    // Older copies and other programs see who holds a save's turn by this name.
    const QByteArray application = QStringLiteral("Kalvenor@%1").arg(CurrentComputer()).toUtf8().left(60);
    QByteArray password;
    const LimitOptions limits;
    for (int attempt = 0;; ++attempt) {
        // The limits come before the address, which may give its own.
        std::vector<const char*> keys = limits.keys, values = limits.values;
        keys.insert(keys.end(), {"dbname", "fallback_application_name", password.isNull() ? nullptr : "password",
                                 nullptr});
        values.insert(values.end(), {uri.constData(), application.constData(), password.constData(), nullptr});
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
            const ServerError e(
                QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, serverText(PQerrorMessage(conn_))),
                shown_, {}, true);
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
    if (PQstatus(conn_) != CONNECTION_OK)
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
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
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
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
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
            throw ServerError(
                QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, serverText(PQerrorMessage(conn_))),
                shown_, {}, true);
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
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
    PGconn* fresh = connectAside(waiting_, std::move(keys), std::move(values), false);
    if (PQstatus(fresh) != CONNECTION_OK) {
        const ServerError e(
            QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, serverText(PQerrorMessage(fresh))), shown_,
            {}, true);
        PQfinish(fresh);
        throw e;
    }
    PQfinish(conn_);
    conn_ = fresh;
    prepare();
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

bool ServerConnection::onThisComputer() const
{
    // A socket folder, or this computer's own address.
    const QString h = host();
    return h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')) ||
           h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1");
}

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
