#include "register/server/ServerConnection.h"

#include "register/store/RegisterStore.h"

#include <QByteArray>

#include <libpq-fe.h>

#include <cstring>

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
    for (int attempt = 0;; ++attempt) {
        const char* keys[] = {"dbname", "fallback_application_name", password.isNull() ? nullptr : "password",
                              nullptr};
        const char* values[] = {uri.constData(), application.constData(), password.constData(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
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
    // The register's own bytes are Windows-1251 and travel as bytea; texts
    // (names, users) are UTF-8 whatever the server's default.
    PQsetClientEncoding(conn_, "UTF8");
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
    const QString said = serverText(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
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
    return checked(PQexecParams(conn_, sql, int(values.size()), nullptr, data.data(), lengths.data(), formats.data(),
                                binaryRows ? 1 : 0));
}

void ServerConnection::script(const char* sql) { checked(PQexec(conn_, sql)); }

void ServerConnection::copyOut(const char* sql, const std::function<void(std::string_view)>& row)
{
    checked(PQexec(conn_, sql));
    for (;;) {
        char* data = nullptr;
        const int n = PQgetCopyData(conn_, &data, 0);
        if (n == -1)
            break;
        if (n < 0)
            checked(PQgetResult(conn_));
        std::unique_ptr<char, decltype(&PQfreemem)> hold(data, PQfreemem);
        row(std::string_view(data, size_t(n)));
    }
    // The COPY's own end: its status, then nothing more.
    checked(PQgetResult(conn_));
    while (PGresult* rest = PQgetResult(conn_))
        PQclear(rest);
}

bool ServerConnection::lost() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

void ServerConnection::reconnect()
{
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw ServerError(
            QStringLiteral("Няма връзка със сървъра „%1“: %2").arg(shown_, serverText(PQerrorMessage(conn_))), shown_,
            {}, true);
    PQsetClientEncoding(conn_, "UTF8");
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
