// The register kept on a PostgreSQL server: one row per record, the pick
// lists as their files' bytes, the history's entries as rows. A save is one
// transaction: its turn is a lock on the register's row (and an advisory
// lock that names who holds it), held from the look at what others saved to
// the commit and given back across every question; it sends only the
// records that changed, with the history entry and a notification that
// tells every other copy at once. What others saved is fetched as the rows
// changed since the revision this copy knows, never the whole register.
#pragma once

#include "register/server/ServerAddress.h"
#include "register/server/ServerConnection.h"
#include "register/store/RegisterStore.h"

#include <array>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// The place keys of a version's records, in the register's order.
struct ServerRows : StoreRows {
    std::vector<int64_t> places;
};

// How far apart records are placed when a register is written whole, and
// the largest place; a record added between two neighbours takes a place
// between theirs, and neighbours are moved apart only when there is no room.
constexpr int64_t ServerPlaceGap = int64_t(1) << 20;
constexpr int64_t ServerMaxPlace = int64_t(1) << 62;

// The rows a save sends: places deleted, lines changed in place, lines added
// at their places; and the places of the new version's records, in order.
struct ServerRowChanges {
    std::vector<int64_t> deleted;
    std::vector<int64_t> changedPlaces;
    std::vector<std::string_view> changedLines;
    std::vector<int64_t> addedPlaces;
    std::vector<std::string_view> addedLines;
    std::shared_ptr<ServerRows> rows;
};
// What turns the records at `before` (with their places) into `after`,
// from the runs that differ between them.
ServerRowChanges RowChangesOf(const ServerRows& before, const std::vector<HistoryRun>& runs,
                              const RecordStore& after);

class ServerRegisterStore : public RegisterStore {
    Q_OBJECT
public:
    // Names the register; nothing is read and no connection made.
    ServerRegisterStore(RecordStore& records, const QString& address, ServerConnection::PasswordAsk ask = {},
                        QObject* parent = nullptr);
    ~ServerRegisterStore() override;

    QString path(Part part) const override;
    void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList) override;
    void open(const QString& path) override;
    std::vector<LockHolder> openHere() override { return {}; }
    void catchUpHistory() override {}
    const std::vector<HistoryEntry>& historyEntries(QString& error) override;
    QStringList takeNotices() override;

    std::unique_ptr<Turn> turn(const QString& path = {}) override;

    bool changedElsewhere(Part part) const override;
    std::unique_ptr<OutsideChange> outsideChange() override;
    bool changedSince(const OutsideChange& change) const override;
    void mergedIn(const OutsideChange& change) override;
    KnownContent lastKnown(Part part) const override { return known_[part]; }
    void setLastKnown(Part part, KnownContent known) override;
    bool pickListEmptied(Part part, const QStringList& items) override;
    void keepOverEmptied(Part part) override;
    QStringList pickListWithOutside(Part part, const QStringList& items) override;

    QString write(const QStringList& types, const QStringList& names, const LastLook& lastLook) override;
    QString writePickLists(const PickListContent& types, const PickListContent& names) override;
    bool readOnly() const override { return readOnly_; }
    bool isPart(const QString& path, Part part) const override { return path == this->path(part); }
    QString writeAs(const QString& path) override;

    const ServerAddress& address() const { return address_; }
    // The server could not be reached at the last look: the register is
    // this copy's own, in memory, until it can be again.
    bool offline() const { return !reachable_; }
    // Connects again now when the connection broke (a save that got no
    // answer settled first); whether the server answers. Never throws.
    bool connectNow();
    // What the waits for the server call (see ServerConnection::Waiting);
    // nothing: none.
    void setWaiting(ServerConnection::Waiting waiting);

signals:
    // The server stopped answering, or answers again.
    void reachableChanged(bool reachable);

public:
    // The connection, for what the store does not do itself (tests).
    ServerConnection& connection();
    // The connection as it stands, made again by nobody: for what is shown
    // of it (the title) while the server may be out of reach. Null before
    // the first connect.
    const ServerConnection* lastConnection() const { return server_.get(); }

private:
    friend class ServerTurn;
    struct Revisions {
        int64_t parts[PartCount] = {};
    };
    struct PendingSave {
        QString saveId;
        std::array<KnownContent, PartCount> known;
    };

    // The connection, made again when it broke (and then the fate of a
    // save that got no answer found out).
    ServerConnection& server() const;
    void connectAgain() const;
    void listen() const;
    void takeNotifications();
    Revisions revisions() const;
    std::optional<LockHolder> beginTurn(int waitMs);
    void endTurn();
    void refuseWrites(const QString& why) const;
    // The connection broke: said so, with what is kept.
    [[noreturn]] void unreachable(const ServerError& e) const;
    void noteReachable();
    // Writes what differs from what is known, in one transaction.
    QString writeParts(const RecordStore* records, const std::optional<std::string> lists[2],
                       const LastLook& lastLook);
    QString writeLocked(const RecordStore* records, const std::optional<std::string> lists[2],
                        const LastLook& lastLook);
    std::string pickListBytes(Part part) const; // as the server has it now
    FileFingerprint versionOf(std::string_view bytes, bool exists, int64_t revision) const;

    ServerAddress address_;
    ServerConnection::PasswordAsk ask_;
    mutable std::unique_ptr<ServerConnection> server_;
    int64_t registerId_ = 0;
    bool readOnly_ = false;
    bool inTurn_ = false;
    std::array<KnownContent, PartCount> known_;
    // The rows of the register as the last outside change read it.
    std::shared_ptr<const ServerRows> changeRows_;
    FileFingerprint changeVersion_;
    mutable std::optional<PendingSave> pending_;
    mutable QStringList notices_;
    std::vector<HistoryEntry> history_;
    int64_t historySeq_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* poll_ = nullptr;
    bool reachable_ = true;
    ServerConnection::Waiting waiting_;
};
