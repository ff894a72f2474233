/*
 * Copies one register as raw bytes into the server's tables and reads it back, each direction
 * inside one transaction with the commit as its last step on the server. Going up, the register's
 * row is inserted first, because the id it returns keys both the record lines and the journal
 * entries. Coming down, the same rows are read by that id, in stored order, and joined into file
 * bytes again.
 */
#include "register/server/ServerTransfer.h"

#include "register/document/Merge.h"
#include "register/files/Files.h"
#include "register/history/RegisterHistory.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerRows.h"
#include "register/server/ServerSchema.h"

namespace {
// Journal entries go up in batches of this many: one statement each.
constexpr size_t UploadBatch = 20000;

// A query that finds no row cannot tell a missing register from one the user may not read, so the
// text names both.
ServerError noSuchRegister(ServerConnection& server, const QString& name)
{
    return ServerError(
        QStringLiteral("На сървъра „%1“ няма регистър „%2“ или нямате права да го четете.").arg(server.shown(), name),
        server.shown(), {}, false);
}
} // namespace

void UploadRegister(ServerConnection& server, const QString& name, const RegisterFiles& files)
{
    RequireServerSchema(server);
    ServerTransaction t(server);
    const SqlResult exists = server.exec("SELECT 1 FROM kalvenor.registers WHERE name = $1", {SqlValue::text(name)});
    if (exists.rows() > 0)
        throw ServerError(
            QStringLiteral("На сървъра „%1“ вече има регистър „%2“; изберете друго име.").arg(server.shown(), name),
            server.shown(), {}, false);
    const LineViews lines = LinesOf(std::string_view(files.records));
    // A pick list that is absent goes in as NULL, while one that is present but empty goes in as
    // empty bytes; the download tells the two apart by this.
    const SqlResult reg =
        server.exec("INSERT INTO kalvenor.registers (name, revision, records_revision, types, names, types_revision, "
                    "names_revision) VALUES ($1, 1, 1, $2, $3, 1, 1) RETURNING id",
                    {SqlValue::text(name), files.types ? SqlValue::bytea(*files.types) : SqlValue::none(),
                     files.names ? SqlValue::bytea(*files.names) : SqlValue::none()});
    const SqlValue id = SqlValue::number(reg.number(0, 0));
    // The byte count is known only once the lines are stored, so the row is updated with it
    // afterwards.
    const int64_t size = AddWholeRegister(server, reg.number(0, 0), 1, lines);
    server.exec("UPDATE kalvenor.registers SET records_bytes = $2 WHERE id = $1", {id, SqlValue::number(size)});
    // The journal's lines go as they are, entries of every kind, so that it
    // comes down the same.
    if (files.journal) {
        std::vector<std::string_view> entries;
        std::string_view rest = *files.journal;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            // Each entry keeps its line feed, and a last one without it takes the rest: "a\nb"
            // gives "a\n" and "b", so joining the entries restores the journal exactly.
            const size_t len = end == rest.npos ? rest.size() : end + 1;
            entries.push_back(rest.substr(0, len));
            rest.remove_prefix(len);
        }
        for (size_t from = 0; from < entries.size(); from += UploadBatch) {
            const size_t to = std::min(entries.size(), from + UploadBatch);
            // No seq is given here; inserting by array position n keeps the file's order, which
            // the download's ORDER BY seq relies on.
            server.exec("INSERT INTO kalvenor.history (register_id, revision, entry) "
                        "SELECT $1, 1, e FROM unnest($2::bytea[]) WITH ORDINALITY AS u(e, n) ORDER BY n",
                        {id, SqlValue::byteaArray(std::vector<std::string_view>(
                                 entries.begin() + std::ptrdiff_t(from), entries.begin() + std::ptrdiff_t(to)))});
        }
    }
    t.commit();
}

RegisterFiles DownloadRegister(ServerConnection& server, const QString& name)
{
    RequireServerSchema(server);
    // All the queries below see one snapshot, so a save committed between them cannot pair new
    // lines with an old journal.
    ServerTransaction t(server, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const SqlResult reg =
        server.exec("SELECT id, types, names FROM kalvenor.registers WHERE name = $1", {SqlValue::text(name)}, true);
    if (reg.rows() == 0)
        throw noSuchRegister(server, name);
    RegisterFiles files;
    if (!reg.isNull(0, 1))
        files.types = std::string(reg.bytes(0, 1));
    if (!reg.isNull(0, 2))
        files.names = std::string(reg.bytes(0, 2));
    const SqlValue id = SqlValue::number(reg.int8(0, 0));
    const SqlResult lines =
        server.exec("SELECT line FROM kalvenor.records WHERE register_id = $1 ORDER BY place", {id}, true);
    // Record lines are stored without their line ends, which are put back here; journal entries
    // carry their own and are simply joined.
    for (int i = 0; i < lines.rows(); ++i)
        AppendFileLine(files.records, lines.bytes(i, 0));
    const SqlResult journal =
        server.exec("SELECT entry FROM kalvenor.history WHERE register_id = $1 ORDER BY seq", {id}, true);
    if (journal.rows() > 0) {
        files.journal.emplace();
        for (int i = 0; i < journal.rows(); ++i)
            files.journal->append(journal.bytes(i, 0));
    }
    t.commit();
    return files;
}
