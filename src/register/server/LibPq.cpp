#include "register/server/LibPq.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QtGlobal>

#include <libpq-fe.h>

namespace {
// Every function of libpq the program, its tests and its benchmarks call.
#define KALVENOR_LIBPQ_FUNCTIONS(F)                                                                                  \
    F(PQbackendPID) F(PQclear) F(PQconnectStartParams) F(PQconnectdb) F(PQconnectdbParams)                           \
    F(PQconnectionNeedsPassword) F(PQconnectionUsedPassword) F(PQconninfo) F(PQconninfoFree) F(PQconninfoParse)      \
    F(PQconsumeInput) F(PQdb) F(PQencryptPasswordConn) F(PQerrorMessage) F(PQescapeIdentifier) F(PQescapeLiteral)   \
    F(PQexec) F(PQexecParams) F(PQfinish) F(PQflush) F(PQfreemem) F(PQgetCopyData) F(PQgetResult) F(PQgetisnull)    \
    F(PQgetlength) F(PQgetvalue) F(PQhost) F(PQisBusy) F(PQnotifies) F(PQntuples) F(PQpingParams) F(PQputCopyData)  \
    F(PQputCopyEnd) F(PQreset) F(PQresultErrorField) F(PQresultErrorMessage) F(PQresultStatus) F(PQsendQuery)       \
    F(PQsendQueryParams) F(PQsetClientEncoding) F(PQsetnonblocking) F(PQsocket) F(PQsslInUse) F(PQstatus) F(PQuser)

// The library's own function of each name, typed by libpq-fe.h's
// declaration of it.
struct Functions {
#define KALVENOR_LIBPQ_SLOT(name) decltype(&::name) name = nullptr;
    KALVENOR_LIBPQ_FUNCTIONS(KALVENOR_LIBPQ_SLOT)
#undef KALVENOR_LIBPQ_SLOT
};

// The library as the user knows it by name, and what to give QLibrary.
struct LibraryName {
    QString shown;
    QString file;
    int version = -1;
};

LibraryName libraryName()
{
    const QString chosen = qEnvironmentVariable("KALVENOR_LIBPQ");
    if (!chosen.isEmpty())
        return {chosen, chosen};
#ifdef Q_OS_WIN
    // The one beside the program first, never one that happens to be in
    // the current folder.
    const QString beside = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/libpq.dll")
                               : QString();
    if (!beside.isEmpty() && QFileInfo::exists(beside))
        return {QStringLiteral("libpq.dll"), beside};
    return {QStringLiteral("libpq.dll"), QStringLiteral("libpq")};
#else
    return {QStringLiteral("libpq.so.5"), QStringLiteral("pq"), 5};
#endif
}

class Loaded {
public:
    Loaded()
    {
        const LibraryName which = libraryName();
        if (which.version >= 0)
            library_.setFileNameAndVersion(which.file, which.version);
        else
            library_.setFileName(which.file);
        if (!library_.load()) {
            failure_ = QStringLiteral("програмата не може да зареди библиотеката на PostgreSQL „%1“, без която не "
                                      "се свързва със сървър (%2).")
                           .arg(which.shown, library_.errorString());
#ifdef Q_OS_WIN
            failure_ += QStringLiteral(" Тя трябва да е в папката на програмата.");
#else
            failure_ += QStringLiteral(" В Debian и Ubuntu тя е в пакета libpq5.");
#endif
            return;
        }
#define KALVENOR_LIBPQ_RESOLVE(name)                                                                                 \
    functions_.name = reinterpret_cast<decltype(&::name)>(library_.resolve(#name));                                 \
    if (!functions_.name && failure_.isEmpty())                                                                      \
        failure_ = QStringLiteral("в библиотеката на PostgreSQL „%1“ (%2) няма функцията %3: тя е по-стара, "       \
                                  "отколкото програмата иска.")                                                      \
                       .arg(which.shown, library_.fileName(), QStringLiteral(#name));
        KALVENOR_LIBPQ_FUNCTIONS(KALVENOR_LIBPQ_RESOLVE)
#undef KALVENOR_LIBPQ_RESOLVE
    }
    const QString& failure() const { return failure_; }
    const Functions& functions() const { return functions_; }

private:
    QLibrary library_;
    Functions functions_;
    QString failure_;
};

// Made on the first call, from whichever thread; never unloaded.
const Loaded& loaded()
{
    static const Loaded* const once = new Loaded;
    return *once;
}

// A call before anyone asked LoadLibPq() (the tests' own server, the
// benchmarks): loaded now, and without it there is nothing to go on with.
const Functions& pq()
{
    const Loaded& l = loaded();
    if (!l.failure().isEmpty())
        qFatal("%s", qPrintable(l.failure()));
    return l.functions();
}
} // namespace

QString LoadLibPq() { return loaded().failure(); }

// Each as libpq-fe.h declares it: a definition that differs from its
// declaration does not compile.
extern "C" {
int PQbackendPID(const PGconn* conn) { return pq().PQbackendPID(conn); }
void PQclear(PGresult* res) { pq().PQclear(res); }
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname)
{
    return pq().PQconnectStartParams(keywords, values, expand_dbname);
}
PGconn* PQconnectdb(const char* conninfo) { return pq().PQconnectdb(conninfo); }
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expand_dbname)
{
    return pq().PQconnectdbParams(keywords, values, expand_dbname);
}
int PQconnectionNeedsPassword(const PGconn* conn) { return pq().PQconnectionNeedsPassword(conn); }
int PQconnectionUsedPassword(const PGconn* conn) { return pq().PQconnectionUsedPassword(conn); }
PQconninfoOption* PQconninfo(PGconn* conn) { return pq().PQconninfo(conn); }
void PQconninfoFree(PQconninfoOption* connOptions) { pq().PQconninfoFree(connOptions); }
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) { return pq().PQconninfoParse(conninfo, errmsg); }
int PQconsumeInput(PGconn* conn) { return pq().PQconsumeInput(conn); }
char* PQdb(const PGconn* conn) { return pq().PQdb(conn); }
char* PQencryptPasswordConn(PGconn* conn, const char* passwd, const char* user, const char* algorithm)
{
    return pq().PQencryptPasswordConn(conn, passwd, user, algorithm);
}
char* PQerrorMessage(const PGconn* conn) { return pq().PQerrorMessage(conn); }
char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) { return pq().PQescapeIdentifier(conn, str, len); }
char* PQescapeLiteral(PGconn* conn, const char* str, size_t len) { return pq().PQescapeLiteral(conn, str, len); }
PGresult* PQexec(PGconn* conn, const char* query) { return pq().PQexec(conn, query); }
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat)
{
    return pq().PQexecParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                             resultFormat);
}
void PQfinish(PGconn* conn) { pq().PQfinish(conn); }
int PQflush(PGconn* conn) { return pq().PQflush(conn); }
void PQfreemem(void* ptr) { pq().PQfreemem(ptr); }
int PQgetCopyData(PGconn* conn, char** buffer, int async) { return pq().PQgetCopyData(conn, buffer, async); }
PGresult* PQgetResult(PGconn* conn) { return pq().PQgetResult(conn); }
int PQgetisnull(const PGresult* res, int tup_num, int field_num) { return pq().PQgetisnull(res, tup_num, field_num); }
int PQgetlength(const PGresult* res, int tup_num, int field_num) { return pq().PQgetlength(res, tup_num, field_num); }
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) { return pq().PQgetvalue(res, tup_num, field_num); }
char* PQhost(const PGconn* conn) { return pq().PQhost(conn); }
int PQisBusy(PGconn* conn) { return pq().PQisBusy(conn); }
PGnotify* PQnotifies(PGconn* conn) { return pq().PQnotifies(conn); }
int PQntuples(const PGresult* res) { return pq().PQntuples(res); }
PGPing PQpingParams(const char* const* keywords, const char* const* values, int expand_dbname)
{
    return pq().PQpingParams(keywords, values, expand_dbname);
}
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) { return pq().PQputCopyData(conn, buffer, nbytes); }
int PQputCopyEnd(PGconn* conn, const char* errormsg) { return pq().PQputCopyEnd(conn, errormsg); }
void PQreset(PGconn* conn) { pq().PQreset(conn); }
char* PQresultErrorField(const PGresult* res, int fieldcode) { return pq().PQresultErrorField(res, fieldcode); }
char* PQresultErrorMessage(const PGresult* res) { return pq().PQresultErrorMessage(res); }
ExecStatusType PQresultStatus(const PGresult* res) { return pq().PQresultStatus(res); }
int PQsendQuery(PGconn* conn, const char* query) { return pq().PQsendQuery(conn, query); }
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat)
{
    return pq().PQsendQueryParams(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                                  resultFormat);
}
int PQsetClientEncoding(PGconn* conn, const char* encoding) { return pq().PQsetClientEncoding(conn, encoding); }
int PQsetnonblocking(PGconn* conn, int arg) { return pq().PQsetnonblocking(conn, arg); }
int PQsocket(const PGconn* conn) { return pq().PQsocket(conn); }
int PQsslInUse(PGconn* conn) { return pq().PQsslInUse(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return pq().PQstatus(conn); }
char* PQuser(const PGconn* conn) { return pq().PQuser(conn); }
}
