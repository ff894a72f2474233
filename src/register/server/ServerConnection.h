// One connection to a PostgreSQL server, through libpq. Every value goes to
// the server as a parameter of its query (or, for what SQL cannot take as a
// parameter, a role's name, through libpq's own quoting): no text of a user,
// a register or a record ever becomes part of the SQL. A password is asked
// for only when the server wants one, kept only by libpq for reconnecting,
// and never written anywhere.
#pragma once

#include "register/store/FileError.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// A query the server refused or could not answer.
class ServerError : public FileError {
public:
    ServerError(const QString& message, const QString& place, QString sqlState, bool connectionLost);
    // The server's SQLSTATE ("42501": not allowed, "55P03": a lock not
    // granted in time); empty when no answer came.
    const QString& sqlState() const { return sqlState_; }
    // The connection broke: whether the query took effect is not known.
    bool connectionLost() const { return lost_; }

private:
    QString sqlState_;
    bool lost_;
};

// One parameter of a query.
struct SqlValue {
    std::string bytes;
    bool binary = false;
    bool null = false;

    static SqlValue text(const QString& text);
    static SqlValue text(std::string_view utf8);
    static SqlValue number(int64_t n);
    static SqlValue bytea(std::string_view bytes);
    static SqlValue none();
    // Arrays in PostgreSQL's binary form: one parameter however many rows.
    static SqlValue int8Array(const std::vector<int64_t>& values);
    static SqlValue byteaArray(const std::vector<std::string_view>& values);
};

class SqlResult {
public:
    explicit SqlResult(pg_result* r);
    int rows() const;
    bool isNull(int row, int col) const;
    std::string_view bytes(int row, int col) const;
    QString text(int row, int col) const;
    int64_t number(int row, int col) const; // a text result's integer
    int64_t int8(int row, int col) const;   // a binary result's bigint
    bool boolean(int row, int col) const;   // a text result's boolean

private:
    std::shared_ptr<pg_result> r_;
};

class ServerConnection {
public:
    // Asks the user for the password of `user` at `where` (again: the last
    // one was wrong); nothing: the user would rather not connect.
    using PasswordAsk = std::function<std::optional<QString>(const QString& where, const QString& user, bool again)>;

    // Connects; throws ServerError.
    ServerConnection(const QString& connection, const QString& shown, const PasswordAsk& ask = {});
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // One statement with its parameters ($1, $2, ...); rows in binary when
    // asked. Throws ServerError.
    SqlResult exec(const char* sql, const std::vector<SqlValue>& values = {}, bool binaryRows = false);
    // Several statements without parameters (the schema). Throws ServerError.
    void script(const char* sql);
    // COPY (...) TO STDOUT: row() is given each row's data as it comes.
    void copyOut(const char* sql, const std::function<void(std::string_view)>& row);

    // The connection broke; reconnect() tries again (with the same
    // password, if one was given). Throws ServerError.
    bool lost() const;
    void reconnect();

    // Another connection to the same server as the same user (the password
    // given, if any, taken over). Throws ServerError.
    std::unique_ptr<ServerConnection> another() const;
    // A text quoted as an SQL literal by libpq, for a statement that takes
    // no parameters (SET TRANSACTION SNAPSHOT).
    std::string literal(std::string_view text) const;
    // How long any call waits for a word from the server before the
    // connection counts as lost (connecting: a third of it per server
    // named, for every connection made after).
    static void setCallLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds callLimit();

    // Called every tenth of a second while a call waits for the server,
    // with how long it has waited: false stops the wait ("Отказ"), and the
    // connection is dropped as if the network had (reconnect() makes it
    // again). The caller keeps the window answering in it.
    using Waiting = std::function<bool(std::chrono::milliseconds waited)>;
    void setWaiting(Waiting waiting) { waiting_ = std::move(waiting); }
    // The same for the connects of connections made while it is set.
    static void setConnectWaiting(Waiting waiting);
    static const Waiting& connectWaiting();
    // A call is waiting for its answer: no other may start now.
    bool busy() const { return busy_; }
    // The connection was dropped because the user stopped a wait.
    bool cancelled() const { return cancelled_; }

    // A name quoted for SQL by libpq, for the few places SQL takes no
    // parameter (roles, channels).
    std::string identifier(const QString& name) const;

    QString shown() const { return shown_; }
    QString user() const;
    QString host() const;
    QString database() const;
    bool onThisComputer() const;
    // Nobody between here and the server can read or change what goes:
    // the server is on this computer, or the connection is TLS with its
    // certificate checked against its name.
    bool isProtected() const;
    int backendPid() const;
    int socket() const;
    pg_conn* handle() const { return conn_; }

    // The text of an error, for the user, naming the server.
    ServerError errorOf(const QString& what) const;

private:
    ServerConnection(pg_conn* conn, const QString& shown);
    SqlResult checked(pg_result* r) const;
    // The settings of a connection just made.
    void prepare();
    // The answer to what was sent, or null when none came in time.
    pg_result* answer();
    // False: no answer in time, or the wait stopped.
    bool waitForSocket(bool write, std::chrono::steady_clock::time_point until);
    void giveUp();
    // Connects in a thread of its own while `waiting` says to go on;
    // throws when it said to stop.
    pg_conn* connectAside(const Waiting& waiting, std::vector<std::string> keys, std::vector<std::string> values,
                          bool expand) const;

    pg_conn* conn_ = nullptr;
    QString shown_;
    bool verifyFull_ = false;
    bool protected_ = true;
    bool timedOut_ = false; // the last call gave up waiting
    bool cancelled_ = false;
    bool busy_ = false;
    Waiting waiting_;
};

// A transaction, rolled back when it goes without commit().
class ServerTransaction {
public:
    explicit ServerTransaction(ServerConnection& server, const char* begin = "BEGIN");
    ~ServerTransaction();
    ServerTransaction(const ServerTransaction&) = delete;
    ServerTransaction& operator=(const ServerTransaction&) = delete;
    void commit();

private:
    ServerConnection& server_;
    bool done_ = false;
};
