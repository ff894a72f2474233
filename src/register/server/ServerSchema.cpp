/*
 * Brings the server's tables to the version this program expects and records which user may read
 * or change which register. InitServer runs the scripts in Upgrades one after another until the
 * number kept in kalvenor.schema_version reaches ServerSchemaVersion. GrantRegisterRights and
 * ReadableRegisters go through RequireServerSchema first, so they never work on tables of another
 * version. The C++ code filters no rows by user: the policies made by the first script do, from
 * the rows of kalvenor.rights that GrantRegisterRights writes.
 */
#include "register/server/ServerSchema.h"

#include "register/server/ServerConnection.h"

namespace {
// Each upgrade from the version before it; [0] makes version 1.
const char* const Upgrades[] = {
    R"SQL(
CREATE SCHEMA IF NOT EXISTS kalvenor;
CREATE TABLE kalvenor.schema_version (version integer NOT NULL);
INSERT INTO kalvenor.schema_version VALUES (0);

CREATE TABLE kalvenor.registers (
    id bigserial PRIMARY KEY,
    name text NOT NULL UNIQUE,
    revision bigint NOT NULL DEFAULT 0,
    records_revision bigint NOT NULL DEFAULT 0,
    records_bytes bigint NOT NULL DEFAULT 0,
    types bytea,
    names bytea,
    types_revision bigint NOT NULL DEFAULT 0,
    names_revision bigint NOT NULL DEFAULT 0
);
CREATE TABLE kalvenor.records (
    register_id bigint NOT NULL REFERENCES kalvenor.registers ON DELETE CASCADE,
    place bigint NOT NULL,
    revision bigint NOT NULL,
    line bytea NOT NULL,
    PRIMARY KEY (register_id, place)
);
CREATE INDEX records_changed ON kalvenor.records (register_id, revision);
CREATE TABLE kalvenor.deleted_records (
    register_id bigint NOT NULL REFERENCES kalvenor.registers ON DELETE CASCADE,
    place bigint NOT NULL,
    revision bigint NOT NULL
);
CREATE INDEX deleted_records_changed ON kalvenor.deleted_records (register_id, revision);
CREATE TABLE kalvenor.saves (
    register_id bigint NOT NULL REFERENCES kalvenor.registers ON DELETE CASCADE,
    revision bigint NOT NULL,
    save_id uuid NOT NULL UNIQUE,
    saved_at timestamptz NOT NULL DEFAULT now(),
    saved_by name NOT NULL DEFAULT current_user,
    computer text NOT NULL,
    PRIMARY KEY (register_id, revision)
);
CREATE TABLE kalvenor.history (
    register_id bigint NOT NULL REFERENCES kalvenor.registers ON DELETE CASCADE,
    seq bigserial,
    revision bigint NOT NULL,
    entry bytea NOT NULL,
    PRIMARY KEY (register_id, seq)
);
CREATE TABLE kalvenor.rights (
    register_id bigint NOT NULL REFERENCES kalvenor.registers ON DELETE CASCADE,
    username name NOT NULL,
    can_write boolean NOT NULL,
    PRIMARY KEY (register_id, username)
);

-- The roles are the cluster's, not the database's: another database made
-- ready at the same moment may create one between the look and the CREATE.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kalvenor_technician') THEN
        BEGIN
            CREATE ROLE kalvenor_technician NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;
        END;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kalvenor_reader') THEN
        BEGIN
            CREATE ROLE kalvenor_reader NOLOGIN;
        EXCEPTION WHEN duplicate_object OR unique_violation THEN
            NULL;
        END;
    END IF;
END $$;

REVOKE ALL ON SCHEMA kalvenor FROM PUBLIC;
GRANT USAGE ON SCHEMA kalvenor TO kalvenor_technician, kalvenor_reader;
GRANT SELECT ON ALL TABLES IN SCHEMA kalvenor TO kalvenor_technician, kalvenor_reader;
GRANT INSERT, UPDATE, DELETE ON kalvenor.records, kalvenor.deleted_records TO kalvenor_technician;
GRANT INSERT ON kalvenor.saves, kalvenor.history TO kalvenor_technician;
GRANT UPDATE (revision, records_revision, records_bytes, types, names, types_revision, names_revision)
    ON kalvenor.registers TO kalvenor_technician;
GRANT USAGE ON SEQUENCE kalvenor.history_seq_seq TO kalvenor_technician;

-- A user sees and changes only the registers kalvenor.rights names for
-- them, whatever program they connect with. The lists of registers are
-- looked up once per query (a hashed subplan), not once per row.
ALTER TABLE kalvenor.registers ENABLE ROW LEVEL SECURITY;
ALTER TABLE kalvenor.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE kalvenor.deleted_records ENABLE ROW LEVEL SECURITY;
ALTER TABLE kalvenor.saves ENABLE ROW LEVEL SECURITY;
ALTER TABLE kalvenor.history ENABLE ROW LEVEL SECURITY;
ALTER TABLE kalvenor.rights ENABLE ROW LEVEL SECURITY;

CREATE POLICY own_rights ON kalvenor.rights FOR SELECT USING (username = current_user);

CREATE POLICY readable ON kalvenor.registers FOR SELECT
    USING (id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user));
CREATE POLICY writable ON kalvenor.registers FOR UPDATE
    USING (id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write))
    WITH CHECK (id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));

CREATE POLICY readable ON kalvenor.records FOR SELECT
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user));
CREATE POLICY added ON kalvenor.records FOR INSERT
    WITH CHECK (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));
CREATE POLICY changed ON kalvenor.records FOR UPDATE
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write))
    WITH CHECK (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));
CREATE POLICY deleted ON kalvenor.records FOR DELETE
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));

CREATE POLICY readable ON kalvenor.deleted_records FOR SELECT
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user));
CREATE POLICY added ON kalvenor.deleted_records FOR INSERT
    WITH CHECK (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));

CREATE POLICY readable ON kalvenor.saves FOR SELECT
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user));
CREATE POLICY added ON kalvenor.saves FOR INSERT
    WITH CHECK (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));

CREATE POLICY readable ON kalvenor.history FOR SELECT
    USING (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user));
CREATE POLICY added ON kalvenor.history FOR INSERT
    WITH CHECK (register_id IN (SELECT register_id FROM kalvenor.rights WHERE username = current_user AND can_write));
)SQL",
};
constexpr int UpgradeCount = int(sizeof(Upgrades) / sizeof(Upgrades[0]));
// A database at version n is upgraded by Upgrades[n], so the last script must lead exactly to
// ServerSchemaVersion. Raising the constant without adding a script would make InitServer read
// past the end of the array; adding a script without raising it would leave that script unused.
// Either way the build stops here.
static_assert(UpgradeCount == ServerSchemaVersion);

// Two administrators initialising at once take turns.
const char* const SchemaTurn = "SELECT pg_advisory_xact_lock(hashtext('kalvenor schema'))";

QString schemaTooNew(int version)
{
    return QStringLiteral("Таблиците на сървъра са от по-нова версия на програмата (%1, а тази познава до %2). "
                          "Обновете програмата.")
        .arg(version)
        .arg(ServerSchemaVersion);
}
} // namespace

// A missing version table and one without a row both count as version 0, which is also the index
// of the script that creates everything.
int ServerSchemaOf(ServerConnection& server)
{
    // to_regclass gives NULL for a name that does not exist, where naming the table in a query
    // would be an error. An error here would also abort the transaction InitServer has open, and
    // its script could no longer run. For the same reason the version is read by a second
    // statement, sent only once the table is known to exist.
    const SqlResult exists = server.exec("SELECT to_regclass('kalvenor.schema_version') IS NOT NULL");
    if (!exists.boolean(0, 0))
        return 0;
    const SqlResult v = server.exec("SELECT version FROM kalvenor.schema_version");
    return v.rows() == 0 ? 0 : int(v.number(0, 0));
}

// Only an exact match passes. With ServerSchemaVersion at 1, a server at 2 is refused with the
// advice to update the program, and one at 0 with the advice to have the administrator run the
// initialisation.
void RequireServerSchema(ServerConnection& server)
{
    const int version = ServerSchemaOf(server);
    if (version > ServerSchemaVersion)
        throw ServerError(schemaTooNew(version), server.shown(), {}, false);
    if (version < ServerSchemaVersion)
        throw ServerError(QStringLiteral("На сървъра „%1“ няма таблици за регистри (или са от по-стара версия). "
                                         "Администраторът ги създава с „kalvenor --init-server“.")
                              .arg(server.shown()),
                          server.shown(), {}, false);
}

QString InitServer(ServerConnection& server)
{
    QStringList done;
    // Each pass makes one upgrade and looks again. On an empty database the first pass finds 0,
    // runs Upgrades[0] and commits version 1; the second finds 1 and leaves without a commit,
    // having written nothing. If a later upgrade fails, the earlier ones stay committed, and the
    // next run goes on from there.
    for (;;) {
        ServerTransaction t(server);
        // The lock must come before the version is read: otherwise two runs could both find 0 and
        // both try to create the tables. It is held until the transaction ends, so every pass
        // takes it anew.
        server.exec(SchemaTurn);
        const int version = ServerSchemaOf(server);
        if (version > ServerSchemaVersion)
            throw ServerError(schemaTooNew(version), server.shown(), {}, false);
        if (version == ServerSchemaVersion)
            break;
        server.script(Upgrades[version]);
        // In the same transaction as the script, so the tables and their number change together or
        // not at all. The UPDATE needs a row to work on; the first script inserts it with 0.
        server.exec("UPDATE kalvenor.schema_version SET version = $1", {SqlValue::number(version + 1)});
        t.commit();
        // Added only after the commit, so the administrator is told only of upgrades that were
        // kept.
        done << QStringLiteral("Таблиците на сървъра са обновени до версия %1.").arg(version + 1);
    }
    if (done.isEmpty())
        done << QStringLiteral("Таблиците на сървъра са от версия %1; нищо не е променено.").arg(ServerSchemaVersion);
    return done.join(QLatin1Char('\n'));
}

// Access takes two things: membership of a group role, which opens the tables, and a row in
// kalvenor.rights, which opens one register's rows. The group roles may only read kalvenor.rights,
// so the caller must be connected with greater rights, such as the tables' owner.
void GrantRegisterRights(ServerConnection& server, const QString& registerName, const QString& user,
                         RegisterRights rights)
{
    RequireServerSchema(server);
    ServerTransaction t(server);
    const SqlResult reg = server.exec("SELECT id FROM kalvenor.registers WHERE name = $1", {SqlValue::text(registerName)});
    if (reg.rows() == 0)
        throw ServerError(QStringLiteral("На сървъра „%1“ няма регистър „%2“.").arg(server.shown(), registerName),
                          server.shown(), {}, false);
    // kalvenor.rights.username refers to no table of roles, so without this look a mistyped name
    // could be stored, or removed, without complaint. The comparison is exact, letter case
    // included.
    const SqlResult role = server.exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {SqlValue::text(user)});
    if (role.rows() == 0)
        throw ServerError(QStringLiteral("На сървъра „%1“ няма потребител „%2“.").arg(server.shown(), user),
                          server.shown(), {}, false);
    const SqlValue id = SqlValue::number(reg.number(0, 0));
    if (rights == RegisterRights::None) {
        // Only the row goes; the group role stays, as it serves the user's other registers too.
        // Without the row the policies show nothing of this register. If there was no row, nothing
        // changes and the call still succeeds.
        server.exec("DELETE FROM kalvenor.rights WHERE register_id = $1 AND username = $2", {id, SqlValue::text(user)});
    } else {
        // A user has at most one row per register, so a second grant replaces the first: Write
        // followed by Read leaves one row with can_write false, and the policies then refuse
        // changes even to a member of the technicians' role.
        server.exec("INSERT INTO kalvenor.rights (register_id, username, can_write) VALUES ($1, $2, $3) "
                    "ON CONFLICT (register_id, username) DO UPDATE SET can_write = EXCLUDED.can_write",
                    {id, SqlValue::text(user), SqlValue::text(std::string_view(rights == RegisterRights::Write ? "true" : "false"))});
        // A role's name cannot be a parameter: it goes quoted by libpq.
        const std::string grant = std::string("GRANT ") +
                                  (rights == RegisterRights::Write ? TechnicianRole : ReaderRole) + " TO " +
                                  server.identifier(user);
        // Granting a role the user already has is no error in PostgreSQL, so rights can be given
        // again freely. A failure here keeps the commit from being reached, and the row above is
        // not kept either.
        server.script(grant.c_str());
    }
    t.commit();
}

QStringList ReadableRegisters(ServerConnection& server)
{
    RequireServerSchema(server);
    QStringList names;
    // No condition on the user is needed: the policy on kalvenor.registers leaves only those with
    // a row in kalvenor.rights for the current user. The tables' owner and superusers are not held
    // by it and get every register.
    const SqlResult r = server.exec("SELECT name FROM kalvenor.registers ORDER BY name");
    for (int i = 0; i < r.rows(); ++i)
        names << r.text(i, 0);
    return names;
}
