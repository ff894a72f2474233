#include "register/server/ServerSearch.h"

#include "register/server/ServerConnection.h"
#include "register/server/ServerSchema.h"

namespace {
// The patterns a query takes; a criterion's pattern left empty holds in
// every line (position() of nothing is 1).
constexpr size_t PatternSlots = 4;

// A search that narrows little (a kind and nothing else) would bring whole
// registers: the lines looked at stop here and the search is said to be cut.
constexpr int64_t MostLinesLookedAt = 200000;

// One scan of the records, shared out among the server's workers: it reads
// the whole table once, as fast as the disk and processors allow, with no
// index for the saves to keep up to date. Compiling the plan (JIT) costs
// more than it saves on a scan of a fraction of a second.
const char* const SearchSql =
    "SELECT g.name, r.line FROM kalvenor.records r JOIN kalvenor.registers g ON g.id = r.register_id "
    "WHERE position($1::bytea IN r.line) > 0 AND position($2::bytea IN r.line) > 0 "
    "AND position($3::bytea IN r.line) > 0 AND position($4::bytea IN r.line) > 0 "
    "ORDER BY g.name, r.place LIMIT $5";
} // namespace

RegisterFindings SearchReadableRegisters(ServerConnection& server, const SearchCriteria& criteria, size_t most)
{
    RequireServerSchema(server);
    RegisterFindings result;
    ServerTransaction t(server, "BEGIN READ ONLY");
    result.registers = int(server.exec("SELECT count(*) FROM kalvenor.registers").number(0, 0));
    const std::optional<std::vector<std::string>> patterns = NarrowingPatterns(criteria);
    if (!patterns)
        return result;
    server.exec("SELECT set_config('max_parallel_workers_per_gather', '4', true), set_config('jit', 'off', true)");
    std::vector<SqlValue> values;
    for (size_t i = 0; i < PatternSlots; ++i)
        values.push_back(SqlValue::bytea(i < patterns->size() ? std::string_view((*patterns)[i]) : std::string_view()));
    values.push_back(SqlValue::number(MostLinesLookedAt));
    const SqlResult rows = server.exec(SearchSql, values, true);
    t.commit();

    const RecordMatcher matcher(criteria);
    QString name;
    std::string_view nameBytes;
    for (int i = 0; i < rows.rows(); ++i) {
        const MatchResult m = matcher.match(rows.bytes(i, 1));
        if (!m.matches)
            continue;
        if (result.found.size() == most) {
            result.cut = true;
            break;
        }
        // Rows come by register: each name is turned into text once.
        if (rows.bytes(i, 0) != nameBytes) {
            nameBytes = rows.bytes(i, 0);
            name = QString::fromUtf8(nameBytes.data(), qsizetype(nameBytes.size()));
        }
        result.found.push_back({name, std::string(rows.bytes(i, 1)), m.hop});
    }
    if (rows.rows() == MostLinesLookedAt)
        result.cut = true;
    return result;
}
