/*
 * Stands in for a second program working on the same register as the sessions under test. The
 * constructor makes a database and its tables, and the destructor drops it. In between, store()
 * gives sessions their way in, while put() and get() go to the tables over connections of their
 * own. put() follows the order of a save: take the register's row, write the part under the new
 * revision, notify, commit.
 */
#include "ServerShelf.h"

#include "TestPostgres.h"

#include "register/document/Merge.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerRows.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerTransfer.h"

namespace {
const QString RegisterName = QStringLiteral("Kalvenor");

std::unique_ptr<ServerConnection> connect(const QString& database)
{
    const QString uri = TestPostgres::shared().uri(TestPostgres::shared().adminUser(), database);
    return std::make_unique<ServerConnection>(uri, uri);
}
} // namespace

bool ServerShelf::available(QString* why) { return TestPostgres::available(why); }

bool ServerShelf::isPart(const char* name)
{
    const std::string n(name);
    return n == "Kalvenor.dat" || n == "Type.ini" || n == "RegCab.ini";
}

// The connection is a temporary, closed as soon as the tables are made.
ServerShelf::ServerShelf() : database_(TestPostgres::shared().createDatabase()) { InitServer(*connect(database_)); }

ServerShelf::~ServerShelf() { TestPostgres::shared().dropDatabase(database_); }

QString ServerShelf::address() const
{
    // The "&" relies on the uri already having a "?" part; the name is plain ASCII, so it goes in
    // without percent-encoding.
    return TestPostgres::shared().uri(TestPostgres::shared().adminUser(), database_) + "&register=" + RegisterName;
}

std::unique_ptr<RegisterStore> ServerShelf::store(RecordStore& records) const
{
    return std::make_unique<ServerRegisterStore>(records, address());
}

void ServerShelf::put(RegisterParts::Part part, const std::string& bytes) const
{
    const auto db = connect(database_);
    // Without a register the UPDATE below would match no row and give no id or revision to read.
    if (db->exec("SELECT 1 FROM kalvenor.registers WHERE name = $1", {SqlValue::text(RegisterName)}).rows() == 0)
        UploadRegister(*db, RegisterName, {});
    ServerTransaction t(*db);
    // Not forever: a copy of the test's own thread may hold the row.
    db->exec("SET LOCAL lock_timeout = '3s'");
    // The UPDATE locks the row until the commit and returns the raised number: from revision 7 it
    // gives 8, and everything written below is stamped 8.
    const SqlResult row =
        db->exec("UPDATE kalvenor.registers SET revision = revision + 1 WHERE name = $1 RETURNING id, revision",
                 {SqlValue::text(RegisterName)});
    const SqlValue id = SqlValue::number(row.number(0, 0)), revision = SqlValue::number(row.number(0, 1));
    if (part == RegisterParts::RegisterFile) {
        // Every record anew, as a program that rewrites the register does.
        db->exec("WITH gone AS (DELETE FROM kalvenor.records WHERE register_id = $1 RETURNING place) "
                 "INSERT INTO kalvenor.deleted_records (register_id, place, revision) SELECT $1, place, $2 FROM gone",
                 {id, revision});
        const int64_t size =
            AddWholeRegister(*db, row.number(0, 0), row.number(0, 1), LinesOf(std::string_view(bytes)));
        db->exec("UPDATE kalvenor.registers SET records_revision = $2, records_bytes = $3 WHERE id = $1",
                 {id, revision, SqlValue::number(size)});
    } else {
        // Only the written list's own revision moves; records_revision stays as it was.
        db->exec(part == RegisterParts::TypesFile
                     ? "UPDATE kalvenor.registers SET types = $2, types_revision = $3 WHERE id = $1"
                     : "UPDATE kalvenor.registers SET names = $2, names_revision = $3 WHERE id = $1",
                 {id, SqlValue::bytea(bytes), revision});
    }
    // PostgreSQL delivers this only at the commit, so whoever listens finds the new rows already
    // there.
    db->exec("SELECT pg_notify('kalvenor_register_' || $1::text, $2)", {id, revision});
    t.commit();
}

std::string ServerShelf::get(RegisterParts::Part part) const
{
    const auto db = connect(database_);
    if (db->exec("SELECT 1 FROM kalvenor.registers WHERE name = $1", {SqlValue::text(RegisterName)}).rows() == 0)
        return "<none>";
    const RegisterFiles files = DownloadRegister(*db, RegisterName);
    if (part == RegisterParts::RegisterFile)
        return files.records;
    const std::optional<std::string>& list = part == RegisterParts::TypesFile ? files.types : files.names;
    return list ? *list : std::string("<none>");
}
