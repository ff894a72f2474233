/*
 * Keeps a register in PostgreSQL rows, one per line, each with a numeric place that gives its
 * order. Loading, or merging an outside change, leaves in known_ what the server holds: the lines,
 * their places and a revision. A save takes a turn (an open transaction with locks), compares
 * memory with known_, sends the differing rows and pick lists under a new revision, and replaces
 * known_ once the commit is answered. Revisions tell whether others saved; notifications just
 * prompt that look. The connection is made on first use and remade when lost, which also settles a
 * save whose commit got no answer.
 */
#include "register/server/ServerRegisterStore.h"

#include "register/document/RegisterDocument.h"
#include "register/files/FileRegisterStore.h"
#include "register/files/Files.h"
#include "register/server/ServerRows.h"
#include "register/server/ServerSchema.h"

#include "register/record/Cp1251.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// The advisory lock of a register's save turn: (this number, the register's id).
constexpr int64_t TurnLockClass = 0x4B4C;

// Indexed by Part, so the order must follow its values. The first name is empty because path()
// answers for the register before it looks here.
const char* const PartNames[] = {"", "Type.ini", "RegCab.ini"};

// The name must stay in lower case: listen() puts it unquoted into LISTEN, where PostgreSQL folds
// capitals, while pg_notify in writeLocked takes it as written. With a capital letter the two
// would be different channels and no notification would arrive.
std::string channelOf(int64_t registerId) { return "kalvenor_register_" + std::to_string(registerId); }


// The exact bytes count, line ends included: writeLocked compares their sum with that of the list
// last known from the server, so another line end would make every list look changed.
std::string pickListFile(const QStringList& items)
{
    std::string out;
    for (const std::string& line : PickListLines(items))
        out.append(line).append("\r\n");
    return out;
}

} // namespace

// ---------------------------------------------------------------- rows

ServerRowChanges RowChangesOf(const ServerRows& before, const std::vector<HistoryRun>& runs, const RecordStore& after)
{
    // Turns a line diff into row work: rows to delete, to update in place and to add. Known places
    // 10, 20, 30 with a run at 1 that removes one line and adds two give 10, 20, 0, 30: the first
    // new line reuses row 20, and the other gets a place halfway to the next, 20 + (30 - 20) / 2 =
    // 25. The result's places must match the lines of `after` one for one, as later diffs pair
    // them by index.
    ServerRowChanges c;
    auto rows = std::make_shared<ServerRows>();
    std::vector<int64_t>& places = rows->places; // 0: a line added here, placed below
    places.reserve(after.size());
    std::vector<size_t> changed;                 // positions (in `after`) of lines changed in place
    size_t b = 0;
    for (const HistoryRun& run : runs) {
        // Lines between runs keep their places. Runs must come in ascending order, with `from`
        // counted in the old lines, since b only moves forward.
        places.insert(places.end(), before.places.begin() + std::ptrdiff_t(b),
                      before.places.begin() + std::ptrdiff_t(run.from));
        b = run.from;
        // Removed and added lines are paired as far as both go, so an edited line becomes an
        // update of its row. What is left over on one side is deleted or added.
        const size_t both = std::min(run.removed.size(), run.added.size());
        for (size_t j = 0; j < both; ++j) {
            changed.push_back(places.size());
            places.push_back(before.places[b + j]);
        }
        for (size_t j = both; j < run.removed.size(); ++j)
            c.deleted.push_back(before.places[b + j]);
        places.insert(places.end(), run.added.size() - both, 0);
        b += run.removed.size();
    }
    places.insert(places.end(), before.places.begin() + std::ptrdiff_t(b), before.places.end());

    // Places for the added lines: evenly between their neighbours; where
    // there is no room, the neighbours on both sides move apart too (each
    // such move is a delete and an add of the same line).
    std::vector<bool> added; // added here, or moved
    std::vector<size_t> addedAt;
    const size_t n = places.size();
    // Goes from run to run of unplaced lines, left to right, so everything before s already has a
    // place. Window [from, to) is spread over the open interval (lo, hi): with lo 100, hi 400 and
    // two lines the step is 300 / 3 = 100, giving 200 and 300. A step of at least 1 keeps places
    // rising and never 0, which here means unplaced.
    for (size_t s = 0; s < n;) {
        if (places[s] != 0) {
            ++s;
            continue;
        }
        size_t e = s;
        while (e < n && places[e] == 0)
            ++e;
        size_t from = s, to = e;
        // Between places 10 and 11 one line has (11 - 10) / 2 = 0 room, so the window grows by 1,
        // then 2, then 4 lines on each side of the run. It stops once the gaps average 1024 or the
        // window covers the whole register.
        for (size_t widen = 1;; widen *= 2) {
            const int64_t lo = from > 0 ? places[from - 1] : 0;
            const int64_t hi = to < n ? places[to] : ServerMaxPlace;
            // Moving neighbours is worth it only for room that lasts.
            const int64_t wanted = to - from == e - s ? 1 : 1024;
            if ((hi - lo) / int64_t(to - from + 1) >= wanted || (from == 0 && to == n))
                break;
            from = s > widen ? s - widen : 0;
            to = std::min(n, e + widen);
            // A wider window never stops inside another run of added lines.
            while (to < n && places[to] == 0)
                ++to;
        }
        const int64_t lo = from > 0 ? places[from - 1] : 0;
        const int64_t hi = to < n ? places[to] : ServerMaxPlace;
        const int64_t step = (hi - lo) / int64_t(to - from + 1);
        if (added.empty())
            added.resize(n);
        for (size_t i = from; i < to; ++i) {
            // A window may reach back over lines placed for an earlier run. Those just get a new
            // number; listing them again would add the line twice, and deleting their place would
            // name a row the server never had.
            if (!added[i]) {
                added[i] = true;
                addedAt.push_back(i);
                if (places[i] != 0)
                    c.deleted.push_back(places[i]); // moved: its old row goes
            }
            places[i] = lo + step * int64_t(i - from + 1);
        }
        s = to;
    }
    // Windows can reach back, so positions were not gathered in order. Sorting makes addedPlaces
    // ascend together with addedLines.
    std::sort(addedAt.begin(), addedAt.end());
    for (size_t i : addedAt) {
        c.addedPlaces.push_back(places[i]);
        c.addedLines.push_back(after.at(i));
    }
    // A line that was changed and then moved is already among the added ones with its new text,
    // and its old row is deleted. An update as well would name its new place as if a row were
    // there before the save.
    for (size_t i : changed)
        if (added.empty() || !added[i]) {
            c.changedPlaces.push_back(places[i]);
            c.changedLines.push_back(after.at(i));
        }
    c.rows = std::move(rows);
    return c;
}

// ---------------------------------------------------------------- turn

class ServerTurn : public RegisterStore::Turn {
public:
    explicit ServerTurn(ServerRegisterStore& store) : store_(store) {}
    ~ServerTurn() override { release(); }
    std::optional<LockHolder> take(int waitMs) override
    {
        // An answer means another copy holds the turn; none means it is taken here. If beginTurn
        // throws, held_ keeps its value, so the destructor ends no turn that was not begun.
        std::optional<LockHolder> holder = store_.beginTurn(waitMs);
        held_ = !holder;
        return holder;
    }
    void release() override
    {
        if (held_)
            store_.endTurn();
        held_ = false;
    }

private:
    ServerRegisterStore& store_;
    bool held_ = false;
};

// ---------------------------------------------------------------- store

ServerRegisterStore::ServerRegisterStore(RecordStore& records, const QString& address,
                                         ServerConnection::PasswordAsk ask, QObject* parent)
    : RegisterStore(records, parent), address_(ServerAddress::parse(address)), ask_(std::move(ask))
{
    // Notifications come on the connection's socket; a look every half
    // second also takes those libpq read while answering a query.
    poll_ = new QTimer(this);
    poll_->setInterval(500);
    connect(poll_, &QTimer::timeout, this, &ServerRegisterStore::takeNotifications);
}

ServerRegisterStore::~ServerRegisterStore() = default;

// The shown address stands where a file store would give a file name. turn() compares against this
// text to tell the server's register from a file.
QString ServerRegisterStore::path(Part part) const
{
    if (part == RegisterFile)
        return address_.shown();
    return QStringLiteral("%1 (%2)").arg(address_.shown(), QString::fromLatin1(PartNames[part]));
}

ServerConnection& ServerRegisterStore::connection() { return server(); }

// The way to the connection for nearly all calls: it is created at first use and reconnected when
// found lost, so any call through here may wait, ask for a password or throw. It is const because
// reading methods need it too.
ServerConnection& ServerRegisterStore::server() const
{
    if (!server_) {
        server_ = std::make_unique<ServerConnection>(address_.connection, address_.shown(), ask_);
        // Its first queries wait as its connect did (a register being opened).
        server_->setWaiting(waiting_ ? waiting_ : ServerConnection::connectWaiting());
    } else if (server_->lost())
        connectAgain();
    return *server_;
}

void ServerRegisterStore::connectAgain() const
{
    // The new session knows nothing of the old one's LISTEN, and the socket is another, so both
    // are set up again. A registerId_ of 0 means that no register has been loaded and there is no
    // channel yet.
    server_->reconnect();
    if (registerId_ != 0)
        listen();
    if (!pending_)
        return;
    // A save whose commit got no answer: its row in kalvenor.saves says
    // whether it is there.
    const SqlResult r = server_->exec("SELECT 1 FROM kalvenor.saves WHERE save_id = $1::uuid",
                                      {SqlValue::text(pending_->saveId)});
    auto* self = const_cast<ServerRegisterStore*>(this);
    // The saves row is written in the same transaction as the data, so finding it proves the whole
    // save. Then known_ moves on to the saved content; otherwise it stays as before the save, and
    // the next save finds the same differences again. If the query itself throws, pending_ remains
    // and the question is asked at the next reconnect.
    if (r.rows() > 0) {
        self->known_ = pending_->known;
        notices_ << QStringLiteral("Последното записване, за което сървърът не отговори, е стигнало до него: "
                                   "записаното е там.");
    } else {
        notices_ << QStringLiteral("Последното записване, за което сървърът не отговори, не е стигнало до него: "
                                   "промените са само в паметта и се записват със следващото „Запази“.");
    }
    pending_.reset();
}

void ServerRegisterStore::listen() const
{
    const std::string sql = "LISTEN " + channelOf(registerId_);
    server_->script(sql.c_str());
    auto* self = const_cast<ServerRegisterStore*>(this);
    // This may run from the old socket's own signal.
    if (self->notifier_) {
        self->notifier_->setEnabled(false);
        self->notifier_->deleteLater();
    }
    self->notifier_ = new QSocketNotifier(qintptr(server_->socket()), QSocketNotifier::Read, self);
    connect(self->notifier_, &QSocketNotifier::activated, self, &ServerRegisterStore::takeNotifications);
    self->poll_->start();
}

// Kept here as well, because the connection may not exist yet; server() hands it on when it makes
// one.
void ServerRegisterStore::setWaiting(ServerConnection::Waiting waiting)
{
    waiting_ = std::move(waiting);
    if (server_)
        server_->setWaiting(waiting_);
}

// Call after anything that may have lost or regained the connection. It emits reachableChanged
// only when the state really turns, so repeated calls are cheap.
void ServerRegisterStore::noteReachable()
{
    // A wait the user stopped is no word that the server is gone: the next
    // call connects again.
    const bool now = server_ && (!server_->lost() || server_->cancelled());
    if (!now && notifier_) {
        // A closed socket would wake the loop without end.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (now == reachable_)
        return;
    reachable_ = now;
    emit reachableChanged(now);
}

// Tries the server at once and tells whether it answers. It never throws a FileError; a failed
// attempt shows as false. During a turn or a running query it leaves the connection alone and
// returns the last known state.
bool ServerRegisterStore::connectNow()
{
    // Asked while a call waits (a timer, in the window the wait keeps answering).
    if (inTurn_ || (server_ && server_->busy()))
        return reachable_;
    try {
        server();
        noteReachable();
        // What others saved meanwhile is told as any outside change.
        if (reachable_ && registerId_ != 0 && changedElsewhere(RegisterFile))
            emit changedOutside();
    } catch (const FileError&) {
        noteReachable();
    }
    return reachable_;
}

void ServerRegisterStore::takeNotifications()
{
    // During a turn or a query the connection is in use, so nothing is read here. Notifications
    // stay queued in libpq and are taken by a later tick of poll_.
    if (!server_ || inTurn_ || server_->busy())
        return;
    PGconn* conn = server_->handle();
    if (!server_->lost())
        PQconsumeInput(conn);
    noteReachable();
    if (!reachable_)
        return;
    bool others = false;
    while (PGnotify* n = PQnotifies(conn)) {
        // PostgreSQL also sends a session its own notifications; the backend's pid sorts those
        // out. The queue is still emptied to the end, and each entry must be freed with PQfreemem.
        others = others || n->be_pid != server_->backendPid();
        PQfreemem(n);
    }
    if (!others)
        return;
    try {
        // A notification says that something was saved, which may have been just a pick list. The
        // signal goes out only if the records' revision differs from the known one.
        if (changedElsewhere(RegisterFile))
            emit changedOutside();
    } catch (const FileError&) {
        // told at the next look, which fails the same way
    }
}

// The same fingerprint type as for files, but `modified` holds the server's revision, not a time.
// changedElsewhere compares just that number, while size and hash serve to tell whether content
// differs.
FileFingerprint ServerRegisterStore::versionOf(std::string_view bytes, bool exists, int64_t revision) const
{
    FileFingerprint f;
    f.exists = exists;
    f.size = qint64(bytes.size());
    f.hash = exists ? HashBytes(bytes) : 0;
    f.modified = revision;
    return f;
}

// Everything is read into locals first, and the register in memory is replaced after the
// transaction has ended. A failed query therefore leaves the lines and known_ as they were.
void ServerRegisterStore::load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList)
{
    ServerConnection& db = server();
    RequireServerSchema(db);
    // REPEATABLE READ gives all the queries below one snapshot. Otherwise a save between them
    // could pair the revision of one state with the rows of another, and later comparisons would
    // miss or repeat changes.
    ServerTransaction t(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const SqlResult reg = db.exec("SELECT id, records_revision, records_bytes, types_revision, names_revision, "
                                  "types IS NOT NULL, names IS NOT NULL FROM kalvenor.registers WHERE name = $1",
                                  {SqlValue::text(address_.registerName)});
    if (reg.rows() == 0)
        throw ServerError(QStringLiteral("На сървъра „%1“ няма регистър „%2“ или нямате права да го четете.")
                              .arg(db.shown(), address_.registerName),
                          path(RegisterFile), {}, false);
    const int64_t id = reg.number(0, 0);
    const SqlValue idValue = SqlValue::number(id);
    // May this user change it? The server decides at every save; this is
    // only what the window says beforehand.
    const SqlResult may = db.exec(
        "SELECT has_table_privilege('kalvenor.records', 'UPDATE') AND ("
        " EXISTS (SELECT 1 FROM kalvenor.rights WHERE register_id = $1 AND username = current_user AND can_write)"
        " OR (SELECT rolsuper OR rolbypassrls FROM pg_roles WHERE rolname = current_user)"
        " OR pg_has_role((SELECT relowner FROM pg_class WHERE oid = 'kalvenor.records'::regclass), 'MEMBER'))",
        {idValue});
    RegisterRows read = ReadRegisterRows(db, id, size_t(reg.number(0, 2)), path(RegisterFile));
    auto rows = std::make_shared<ServerRows>();
    rows->places = std::move(read.places);
    std::string lists[2];
    // NULL means the list was never stored, which is not the same as an empty list. A missing one
    // is not passed to pickList, and its fingerprint has exists false, so the next save writes it
    // even if it is empty.
    bool listExists[2] = {reg.boolean(0, 5), reg.boolean(0, 6)};
    // Results asked for with the last argument true are read with bytes() and int8(); the others
    // are read with number(), text() and boolean(). Keep the two in step when changing a query.
    const SqlResult pick = db.exec("SELECT types, names FROM kalvenor.registers WHERE id = $1", {idValue}, true);
    for (int i = 0; i < 2; ++i)
        if (!pick.isNull(0, i))
            lists[i] = std::string(pick.bytes(0, i));
    t.commit();

    registerId_ = id;
    readOnly_ = !may.boolean(0, 0);
    FileBytes bytes = std::move(read.bytes);
    KnownContent reg0;
    // Must come before loadRaw, which takes the bytes away.
    reg0.version = versionOf(bytes.view(), true, reg.number(0, 1));
    try {
        records_.loadRaw(std::move(bytes));
    } catch (const std::length_error& e) {
        throw FileError(QStringLiteral("Регистърът „%1“ не може да бъде прочетен. %2")
                            .arg(path(RegisterFile), QString::fromUtf8(e.what())),
                        path(RegisterFile));
    }
    // The snapshot and the places describe the same lines in the same order. Every later diff
    // starts from this pair, so they are set together.
    reg0.base = records_.snapshot();
    reg0.rows = std::move(rows);
    known_[RegisterFile] = std::move(reg0);
    for (int i = 0; i < 2; ++i) {
        const auto part = Part(TypesFile + i);
        KnownContent k;
        k.version = versionOf(lists[i], listExists[i], reg.number(0, 3 + i));
        if (listExists[i]) {
            auto lines = std::make_shared<PackedLines>(PackedLines::copyOf(lists[i]));
            k.items = lines;
            pickList(part, std::move(lines));
        }
        known_[part] = std::move(k);
    }
    history_.clear();
    historySeq_ = 0;
    listen();
}

void ServerRegisterStore::open(const QString& path)
{
    throw FileError(QStringLiteral("„%1“ се отваря като нов регистър, не на мястото на регистъра на сървъра.").arg(path),
                    path);
}

// Reads just the entries added since the last call: historySeq_ is the highest seq seen, and
// load() resets it. A line that cannot be parsed is skipped, but the mark still passes it, so it
// is not read again. On failure the entries gathered so far are returned with the error text.
const std::vector<HistoryEntry>& ServerRegisterStore::historyEntries(QString& error)
{
    try {
        const SqlResult r = server().exec(
            "SELECT seq, entry FROM kalvenor.history WHERE register_id = $1 AND seq > $2 ORDER BY seq",
            {SqlValue::number(registerId_), SqlValue::number(historySeq_)}, true);
        for (int i = 0; i < r.rows(); ++i) {
            historySeq_ = r.int8(i, 0);
            if (std::optional<HistoryEntry> e = ParseHistoryLine(r.bytes(i, 1)))
                history_.push_back(std::move(*e));
        }
        error.clear();
    } catch (const FileError& e) {
        error = e.message();
    }
    return history_;
}

QStringList ServerRegisterStore::takeNotices()
{
    QStringList n = notices_;
    notices_.clear();
    return n;
}

std::unique_ptr<RegisterStore::Turn> ServerRegisterStore::turn(const QString& path)
{
    if (!path.isEmpty() && path != this->path(RegisterFile))
        return FileSaveTurn(path); // a file written with "Запази като"
    return std::make_unique<ServerTurn>(*this);
}

// Always throws. State 42501 is PostgreSQL's code for insufficient privilege, so the handler in
// beginTurn treats this error like the server's own refusal.
void ServerRegisterStore::refuseWrites(const QString& why) const
{
    throw ServerError(QStringLiteral("Регистърът „%1“ на сървъра е само за четене за потребителя %2: %3 "
                                     "Нищо не е записано.")
                          .arg(address_.registerName, server_ ? server_->user() : QString(), why),
                      path(RegisterFile), QStringLiteral("42501"), false);
}

// Opens the transaction in which a save runs and takes the register's locks. It returns nothing on
// success, the holder if another copy has the lock, and throws on other failures. Turns are not
// counted: a second call while one is open succeeds at once, and a single endTurn closes it.
std::optional<LockHolder> ServerRegisterStore::beginTurn(int waitMs)
{
    if (inTurn_)
        return std::nullopt;
    ServerConnection* server = nullptr;
    try {
        server = &this->server();
        server->script("BEGIN");
    } catch (const ServerError& e) {
        if (!e.connectionLost() || !server_)
            throw;
        if (server_->cancelled())
            unreachable(e);
        // Broken while idle (the server restarted or failed over, the
        // network came back): nothing of the save has gone yet, so one new
        // connection is tried at once.
        try {
            connectAgain();
            server_->script("BEGIN");
            server = server_.get();
        } catch (const ServerError& again) {
            noteReachable();
            if (again.connectionLost())
                unreachable(again);
            throw;
        }
    }
    noteReachable();
    ServerConnection& db = *server;
    const SqlValue id = SqlValue::number(registerId_);
    try {
        // The true makes the setting end with the transaction, so later reads are not bound by it.
        // PostgreSQL takes 0 as no limit at all, hence at least 1 ms: a wait of 0 gives up almost
        // at once instead of waiting forever.
        db.exec("SELECT set_config('lock_timeout', $1, true)", {SqlValue::text(QString::number(std::max(waitMs, 1)))});
        // A save's statements are small: the server ends one that runs long
        // a little before this side stops waiting, so it is told as slow,
        // not as a lost connection. (Reading a register has no such limit:
        // a big one over a slow line takes its time.)
        const int64_t limit = std::max<int64_t>(1000, ServerConnection::callLimit().count() - 1000);
        // With a call limit of 20 s the server stops a statement after 19000 ms. The floor of 1000
        // keeps a short call limit from giving 0 or a negative number.
        db.exec("SELECT set_config('statement_timeout', $1, true)", {SqlValue::number(limit)});
        // Held until COMMIT or ROLLBACK, with no unlock call. The two-key form takes 32-bit
        // numbers, so a register id must fit in one. The query below that looks for the holder
        // depends on this form.
        db.exec("SELECT pg_advisory_xact_lock($1::int, $2::int)", {SqlValue::number(TurnLockClass), id});
        const SqlResult row = db.exec("SELECT revision FROM kalvenor.registers WHERE id = $1 FOR UPDATE", {id});
        // This throw lands in the handler just below, which rolls the transaction back and then
        // refuses again with the same words.
        if (row.rows() == 0)
            refuseWrites(QStringLiteral("сървърът не разрешава промени в него."));
    } catch (const ServerError& e) {
        // After a failed statement PostgreSQL refuses everything but the end of the transaction,
        // so without this the query for the holder would fail too.
        if (!db.lost())
            db.script("ROLLBACK");
        if (e.connectionLost()) {
            noteReachable();
            unreachable(e);
        }
        if (e.sqlState() == QLatin1String("42501"))
            refuseWrites(QStringLiteral("сървърът не разрешава промени в него."));
        // 55P03 is PostgreSQL's code for a lock that was not available in time. It is the one
        // failure that is answered with a holder.
        if (e.sqlState() != QLatin1String("55P03"))
            throw;
        // Who holds it: the copy holding the advisory lock.
        LockHolder holder;
        // For a two-key advisory lock pg_locks shows the first key as classid, the second as objid
        // and 2 as objsubid. The holder may have finished by now; then no row comes back and the
        // timeout's own message is passed on.
        const SqlResult who = db.exec(
            "SELECT a.usename, a.application_name, a.xact_start FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
            "WHERE l.locktype = 'advisory' AND l.granted AND l.classid = $1 AND l.objid = $2 AND l.objsubid = 2 "
            "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())",
            {SqlValue::number(TurnLockClass), id});
        if (who.rows() > 0) {
            holder.user = who.text(0, 0);
            // The part of the application name after the first @: from app@PC1 it takes PC1. A
            // name without @ gives an empty computer.
            holder.computer = who.text(0, 1).section(QLatin1Char('@'), 1);
            holder.since = QDateTime::fromString(who.text(0, 2).left(19), Qt::ISODate);
        } else {
            holder.failure = e.message();
        }
        holder.lockFile = path(RegisterFile);
        return holder;
    }
    inTurn_ = true;
    return std::nullopt;
}

void ServerRegisterStore::endTurn()
{
    if (!inTurn_)
        return;
    // Cleared before the rollback, so the turn counts as over even if that fails. After a commit
    // it is already false and this method does nothing, which lets several owners call it.
    inTurn_ = false;
    if (server_ && !server_->lost()) {
        try {
            server_->script("ROLLBACK");
        } catch (const ServerError&) {
        }
    }
}

ServerRegisterStore::Revisions ServerRegisterStore::revisions() const
{
    const SqlResult r = server().exec(
        "SELECT records_revision, types_revision, names_revision FROM kalvenor.registers WHERE id = $1",
        {SqlValue::number(registerId_)});
    if (r.rows() == 0)
        throw ServerError(QStringLiteral("Регистърът „%1“ вече не е на сървъра или нямате права да го четете.")
                              .arg(address_.registerName),
                          path(RegisterFile), {}, false);
    Revisions v;
    // The columns are selected in the order of Part's values; a new part needs its column at the
    // matching position.
    for (int p = 0; p < PartCount; ++p)
        v.parts[p] = r.number(0, p);
    return v;
}

bool ServerRegisterStore::changedElsewhere(Part part) const
{
    return revisions().parts[part] != known_[part].version.modified;
}

// Builds the server's present content from the known lines and the rows touched since, without
// reading the register anew. It returns null if the revision is unchanged. known_ is left alone
// until mergedIn accepts the result.
std::unique_ptr<OutsideChange> ServerRegisterStore::outsideChange()
{
    const KnownContent& known = known_[RegisterFile];
    const auto* base = dynamic_cast<const ServerRows*>(known.rows.get());
    if (!base)
        throw FileError(QStringLiteral("Регистърът „%1“ не е прочетен от сървъра.").arg(path(RegisterFile)),
                        path(RegisterFile));
    ServerConnection& db = server();
    // In the turn's transaction the register cannot move; outside it, one
    // snapshot gives the revision and its rows together.
    std::optional<ServerTransaction> t;
    if (!inTurn_)
        t.emplace(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    const int64_t now = revisions().parts[RegisterFile];
    if (now == known.version.modified)
        return nullptr;
    const SqlValue id = SqlValue::number(registerId_), since = SqlValue::number(known.version.modified);
    const SqlResult gone = db.exec(
        "SELECT place FROM kalvenor.deleted_records WHERE register_id = $1 AND revision > $2 ORDER BY place",
        {id, since}, true);
    const SqlResult fresh = db.exec(
        "SELECT place, line FROM kalvenor.records WHERE register_id = $1 AND revision > $2 ORDER BY place",
        {id, since}, true);
    if (t)
        t->commit();

    // The known rows without those deleted, with those changed or added
    // put in by place.
    std::vector<int64_t> deleted(size_t(gone.rows()));
    for (int i = 0; i < gone.rows(); ++i)
        deleted[size_t(i)] = gone.int8(i, 0);
    FileBuilder file(size_t(known.version.size) + size_t(fresh.rows()) * 80);
    auto rows = std::make_shared<ServerRows>();
    rows->places.reserve(base->places.size() + size_t(fresh.rows()));
    size_t d = 0;
    int f = 0;
    // Takes the next changed row. A line holding a line break would become two lines in the file
    // and shift every later line against its place, so it is refused with its line number.
    const auto addFresh = [&] {
        const std::string_view line = fresh.bytes(f, 1);
        if (!FitsOneLine(line))
            throw ServerError(DamagedLineText(path(RegisterFile), rows->places.size() + 1), path(RegisterFile), {}, false);
        rows->places.push_back(fresh.int8(f, 0));
        file.add(line);
        ++f;
    };
    // A merge of three lists sorted by place. Known 10, 20, 30 with 20 deleted and fresh rows 15
    // and 30 gives 10, 15, 30, the last with its new text. A fresh row is checked before a
    // deletion, because a place deleted and then used again is in both lists.
    for (size_t i = 0; i < base->places.size(); ++i) {
        const int64_t place = base->places[i];
        while (f < fresh.rows() && fresh.int8(f, 0) < place)
            addFresh();
        // Passes deletions of places the known content never had: rows that others added and
        // removed again since.
        while (d < deleted.size() && deleted[d] < place)
            ++d;
        if (f < fresh.rows() && fresh.int8(f, 0) == place) {
            addFresh(); // changed in place, or deleted and added anew
            continue;
        }
        if (d < deleted.size() && deleted[d] == place)
            continue;
        rows->places.push_back(place);
        file.add(known.base.at(i));
    }
    while (f < fresh.rows())
        addFresh();

    FileBytes bytes = file.take();
    const FileFingerprint version = versionOf(bytes.view(), true, now);
    auto change = std::make_unique<OutsideChange>(known.base, records_.snapshot(), std::move(bytes), version);
    // The places are kept beside the change, to be picked up by mergedIn. A second outsideChange
    // that finds something replaces them, so the version is kept too, to show which change they
    // belong to.
    changeRows_ = std::move(rows);
    changeVersion_ = version;
    return change;
}

bool ServerRegisterStore::changedSince(const OutsideChange& change) const
{
    return revisions().parts[RegisterFile] != change.version().modified;
}

void ServerRegisterStore::mergedIn(const OutsideChange& change)
{
    KnownContent k;
    k.base = change.theirs().snapshot();
    k.version = change.version();
    // Places from another reading would send later updates to the wrong rows. known_ is replaced
    // after this check, so a refusal leaves it whole.
    if (!(change.version() == changeVersion_) || !changeRows_)
        throw FileError(QStringLiteral("Промените на сървъра са прочетени отново; обединете ги пак."),
                        path(RegisterFile));
    k.rows = changeRows_;
    known_[RegisterFile] = std::move(k);
}

void ServerRegisterStore::setLastKnown(Part part, KnownContent known)
{
    // A version without its rows cannot be compared with the server's.
    if (part == RegisterFile && !dynamic_cast<const ServerRows*>(known.rows.get()))
        return;
    known_[part] = std::move(known);
}

// A missing row, a NULL list and an empty list all come back as an empty string.
std::string ServerRegisterStore::pickListBytes(Part part) const
{
    const char* sql = part == TypesFile ? "SELECT types FROM kalvenor.registers WHERE id = $1"
                                        : "SELECT names FROM kalvenor.registers WHERE id = $1";
    const SqlResult r = server().exec(sql, {SqlValue::number(registerId_)}, true);
    return r.rows() == 0 || r.isNull(0, 0) ? std::string() : std::string(r.bytes(0, 0));
}

// Tells whether a list that was known with content has been emptied on the server while this copy
// still has items. The local checks come first, so the server is asked only when they leave it
// open.
bool ServerRegisterStore::pickListEmptied(Part part, const QStringList& items)
{
    if (items.isEmpty() || known_[part].version.size == 0 || !changedElsewhere(part))
        return false;
    return pickListBytes(part).empty();
}

void ServerRegisterStore::keepOverEmptied(Part part)
{
    // Records the emptied list as seen: its revision no longer counts as an outside change, and
    // the items in memory differ from the empty content, so the next save writes them back.
    known_[part].items = nullptr;
    known_[part].version = versionOf({}, true, revisions().parts[part]);
}

QStringList ServerRegisterStore::pickListWithOutside(Part part, const QStringList& items)
{
    if (!changedElsewhere(part))
        return items;
    // The revision is read before the bytes on purpose. If another copy saves in between, the
    // newer bytes are kept under the older revision and the next look merges once more; in the
    // other order that save would go unnoticed.
    const int64_t revision = revisions().parts[part];
    const std::string theirs = pickListBytes(part);
    const QStringList merged = MergedPickList(known_[part].items.get(), items, theirs);
    known_[part].items = std::make_shared<const PackedLines>(PackedLines::copyOf(theirs));
    known_[part].version = versionOf(theirs, true, revision);
    return merged;
}

QString ServerRegisterStore::write(const QStringList& types, const QStringList& names, const LastLook& lastLook)
{
    const std::optional<std::string> lists[2] = {pickListFile(types), pickListFile(names)};
    return writeParts(&records_, lists, lastLook);
}

QString ServerRegisterStore::writePickLists(const PickListContent& types, const PickListContent& names)
{
    // Bytes handed over are stored exactly as they are; otherwise the file is built from the
    // items. The null records in the call below leave the register's lines out of the save.
    const std::optional<std::string> lists[2] = {types.bytes ? *types.bytes : pickListFile(types.items),
                                                 names.bytes ? *names.bytes : pickListFile(names.items)};
    return writeParts(nullptr, lists, {});
}

QString ServerRegisterStore::writeParts(const RecordStore* records, const std::optional<std::string> lists[2],
                                        const LastLook& lastLook)
{
    // A save made outside a session turn takes one for itself and waits up to 5 seconds for it.
    // When writeLocked has nothing to write, the guard's rollback ends that turn.
    const bool ownTurn = !inTurn_;
    if (ownTurn)
        if (std::optional<LockHolder> holder = beginTurn(5000))
            throw ServerError(QStringLiteral("Друго копие на програмата (%1) записва регистъра „%2“; опитайте отново.")
                                  .arg(holder->user, address_.registerName),
                              path(RegisterFile), QStringLiteral("55P03"), false);
    // A turn taken here goes with the write; the session's own stays
    // across a last look that finds a change, unless the server broke it.
    struct TurnGuard {
        ServerRegisterStore* s;
        bool own;
        ~TurnGuard()
        {
            if (own)
                s->endTurn();
        }
    } guard{this, ownTurn};
    try {
        return writeLocked(records, lists, lastLook);
    } catch (const ServerError& e) {
        // A server error breaks the transaction, so the turn ends here even when the session took
        // it. Other errors, such as a FileError from the last look, pass by and leave the
        // session's turn open.
        endTurn();
        noteReachable();
        // A commit without an answer says so itself.
        if (e.connectionLost() && !pending_)
            unreachable(e);
        throw;
    }
}

// Always throws; callers count on it not returning. Its text says that nothing was saved, so it
// must not be used once COMMIT has been sent, when that is unknown.
void ServerRegisterStore::unreachable(const ServerError& e) const
{
    if (server_ && server_->cancelled())
        throw ServerError(QStringLiteral("Записването в регистъра „%1“ е спряно с „Отказ“ и регистърът не е записан. "
                                         "Нищо не е загубено: промените остават в паметта и в „Отмени“ и се "
                                         "записват със следващото „Запази“.")
                              .arg(address_.registerName),
                          path(RegisterFile), e.sqlState(), true);
    throw ServerError(QStringLiteral("Сървърът „%1“ не може да бъде достигнат и регистърът не е записан. Нищо не е "
                                     "загубено: промените остават в паметта и в „Отмени“ и се записват със "
                                     "следващото „Запази“, щом сървърът отговори; „Запази като...“ ги записва във "
                                     "файл и сега.\n\n%2")
                          .arg(address_.shown(), e.message()),
                      path(RegisterFile), e.sqlState(), true);
}

QString ServerRegisterStore::writeLocked(const RecordStore* records, const std::optional<std::string> lists[2],
                                         const LastLook& lastLook)
{
    ServerConnection& db = server();
    const SqlValue id = SqlValue::number(registerId_);

    // The state known_ will have if the commit succeeds. It is built apart, so a failure at any
    // statement leaves known_ at what the server still holds.
    std::array<KnownContent, PartCount> after = known_;
    // What differs from what is known (which, after the look and the merge,
    // is what the server has).
    std::vector<HistoryRun> runs;
    ServerRowChanges rows;
    FileSum afterSum;
    if (records) {
        if (lastLook)
            lastLook(RegisterFile);
        const auto* base = dynamic_cast<const ServerRows*>(known_[RegisterFile].rows.get());
        if (!base)
            throw FileError(QStringLiteral("Регистърът „%1“ не е прочетен от сървъра.").arg(path(RegisterFile)),
                            path(RegisterFile));
        runs = ChangedRuns(known_[RegisterFile].base, *records);
        if (!runs.empty()) {
            rows = RowChangesOf(*base, runs, *records);
            afterSum = SumOfLines(*records);
        }
    }
    bool listChanged[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto part = Part(TypesFile + i);
        const FileFingerprint& k = known_[part].version;
        // A list the server does not have yet counts as changed even when it is empty; otherwise
        // size and hash decide.
        listChanged[i] = lists[i] && !(k.exists && SumOf(k) == SumOf(*lists[i]));
        if (listChanged[i] && lastLook)
            lastLook(part);
    }
    if (runs.empty() && !listChanged[0] && !listChanged[1])
        return {}; // the server holds all of it already

    // Every row, mark and list written below carries this one new revision, by which other copies
    // find what changed. The time is the server's clock at the start of the transaction, in
    // milliseconds, so the history does not depend on this computer's clock.
    const SqlResult rev = db.exec("UPDATE kalvenor.registers SET revision = revision + 1 WHERE id = $1 "
                                  "RETURNING revision, (extract(epoch FROM now()) * 1000)::bigint",
                                  {id});
    if (rev.rows() == 0)
        refuseWrites(QStringLiteral("сървърът не разрешава промени в него."));
    const int64_t revision = rev.number(0, 0);
    const SqlValue revisionValue = SqlValue::number(revision);
    if (!runs.empty()) {
        // Deletions go first, because a moved or added line may take a place that a deleted row
        // has just left. Each removed place is also noted in deleted_records: a vanished row has
        // no revision of its own, and outsideChange in other copies would not learn of it.
        if (!rows.deleted.empty())
            db.exec("WITH gone AS (DELETE FROM kalvenor.records WHERE register_id = $1 AND place = ANY($3) "
                    "RETURNING place) INSERT INTO kalvenor.deleted_records (register_id, place, revision) "
                    "SELECT $1, place, $2 FROM gone",
                    {id, revisionValue, SqlValue::int8Array(rows.deleted)});
        if (!rows.changedPlaces.empty())
            db.exec("UPDATE kalvenor.records r SET line = u.line, revision = $2 "
                    "FROM unnest($3::bigint[], $4::bytea[]) AS u(place, line) "
                    "WHERE r.register_id = $1 AND r.place = u.place",
                    {id, revisionValue, SqlValue::int8Array(rows.changedPlaces),
                     SqlValue::byteaArray(rows.changedLines)});
        AddRegisterRows(db, registerId_, revision, rows.addedPlaces, rows.addedLines);
        // records_bytes is the size of the whole register, which load() passes on when reading the
        // rows.
        db.exec("UPDATE kalvenor.registers SET records_revision = $2, records_bytes = $3 WHERE id = $1",
                {id, revisionValue, SqlValue::number(afterSum.size)});

        // runs is moved from here, so nothing after this may test it. The sum before the save
        // comes from known_, which still holds the old state.
        HistoryEntry entry = MakeHistoryEntry(HistoryKind::Save, std::move(runs),
                                              SumOf(known_[RegisterFile].version), afterSum);
        entry.time = QDateTime::fromMSecsSinceEpoch(rev.number(0, 1), Qt::UTC);
        entry.user = db.user();
        db.exec("INSERT INTO kalvenor.history (register_id, revision, entry) VALUES ($1, $2, $3)",
                {id, revisionValue, SqlValue::bytea(HistoryLine(entry))});

        KnownContent& k = after[RegisterFile];
        k.base = records->snapshot();
        // The sum was already computed from the lines, so the bytes need not be put together for
        // versionOf. The revision stands third, in `modified`, as it does there.
        k.version = FileFingerprint{true, afterSum.size, revision, afterSum.hash, 0};
        k.rows = rows.rows;
    }
    for (int i = 0; i < 2; ++i) {
        if (!listChanged[i])
            continue;
        const auto part = Part(TypesFile + i);
        db.exec(part == TypesFile ? "UPDATE kalvenor.registers SET types = $2, types_revision = $3 WHERE id = $1"
                                  : "UPDATE kalvenor.registers SET names = $2, names_revision = $3 WHERE id = $1",
                {id, SqlValue::bytea(*lists[i]), revisionValue});
        KnownContent& k = after[part];
        k.items = std::make_shared<const PackedLines>(PackedLines::copyOf(*lists[i]));
        k.version = versionOf(*lists[i], true, revision);
    }
    const QString saveId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The row connectAgain looks for if the commit gets no answer. It has to be in this same
    // transaction, or it would prove nothing about the rest.
    db.exec("INSERT INTO kalvenor.saves (register_id, revision, save_id, computer) VALUES ($1, $2, $3::uuid, $4)",
            {id, revisionValue, SqlValue::text(saveId), SqlValue::text(CurrentComputer())});
    // PostgreSQL delivers this at commit and drops it on rollback, so listeners never hear of a
    // save that did not happen. takeNotifications does not read the revision sent along.
    db.exec("SELECT pg_notify($1, $2)",
            {SqlValue::text(channelOf(registerId_)), SqlValue::text(std::to_string(revision))});

    // No answer to the commit: whether it is there is found out on the
    // next look, by its row in kalvenor.saves.
    pending_ = PendingSave{saveId, after};
    // Set before COMMIT, so that neither the guard nor the session's turn sends a ROLLBACK
    // afterwards. Whatever the answer, this transaction is no longer ours to end.
    inTurn_ = false;
    try {
        db.script("COMMIT");
    } catch (const ServerError& e) {
        // The server answered and refused, so the save is surely not there and nothing stays
        // pending. With the connection lost the outcome is open, and pending_ is kept for
        // connectAgain to settle.
        if (!e.connectionLost()) {
            pending_.reset();
            throw;
        }
        throw ServerError(QStringLiteral("Сървърът „%1“ не отговори на записването и не е известно дали е записано. "
                                         "При следващото записване програмата ще провери и ще каже.\n\n%2")
                              .arg(db.shown(), e.message()),
                          path(RegisterFile), e.sqlState(), true);
    }
    pending_.reset();
    known_ = std::move(after);
    return {};
}

// Writes the lines in memory to a local file without asking the server, so it works while the
// server is away. known_ is not touched: the changes still count as unsaved for the register on
// the server.
QString ServerRegisterStore::writeAs(const QString& path)
{
    records_.saveFile(ReplacedFile(path), Backup::Keep);
    return {};
}
