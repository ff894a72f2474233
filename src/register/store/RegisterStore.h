// Where a register is kept, as the session sees it: whatever holds the
// records and the two pick lists (the three files in a folder, a test's
// memory), with the save turn that copies take, what changed there since
// this copy last knew, the write of everything at once, and a watch that
// says "changed elsewhere". The save protocol itself (turn, look, merge,
// ask, look again, write) is the session's, written once over this.
#pragma once

#include "register/store/FileError.h"
#include "register/files/Fingerprint.h"
#include "register/document/Merge.h"
#include "register/store/PackedLines.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"
#include "register/history/RegisterHistory.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The three parts of a register.
struct RegisterParts {
    enum Part { RegisterFile, TypesFile, NamesFile };
    static constexpr int PartCount = 3;
};

// This copy's user and computer, as locks and the history name them.
QString CurrentUser();
QString CurrentComputer();

// Who holds a turn (or has the register open), for the user.
struct LockHolder {
    QString user;
    QString computer;
    QDateTime since;
    // Not empty: the lock file could not be made, for another reason than
    // someone holding it; nobody is named, and this is the system's reason.
    QString failure;
    QString lockFile; // the lock file held, or that could not be made
};

// What a part was last known to hold: the lines a merge takes as the base
// and the version a look compares the store with. The undo step of a merge
// puts back the one from before it, so that the next save merges the other
// side's lines in again.
// Where a store keeps the lines of a version it knew (a server's row keys),
// for a store that needs more than the lines to find them again.
struct StoreRows {
    virtual ~StoreRows() = default;
};
struct KnownContent {
    RecordStore::Snapshot base;                // the register
    std::shared_ptr<const PackedLines> items; // a pick list
    FileFingerprint version;
    std::shared_ptr<const StoreRows> rows; // the base's rows, for a store that has them
};

// A pick list to be written: its items, and the exact bytes of its file
// where those were typed (written as they are when given).
struct PickListContent {
    QStringList items;
    std::optional<std::string> bytes;
};

// The register as another program left it, merged three ways with the
// register in memory: base = the lines last read or written, ours = the
// store as it was when the look was made, theirs = the register now. It owns
// the bytes all three view, so it stays usable while the store changes.
class OutsideChange {
public:
    // Throws std::runtime_error when the three cannot be merged.
    OutsideChange(RecordStore::Snapshot base, RecordStore::Snapshot ours, FileBytes theirs,
                  const FileFingerprint& version);

    const std::vector<MergeConflict>& conflicts() const { return merge_->conflicts(); }
    // The register is empty there while the register in memory is not: ask before saving.
    bool theirsEmpty() const { return merge_->theirsEmpty(); }
    // The one change that turns the register in memory (as it was at the
    // look) into the merged register, one choice per conflict.
    RecordEdit edit(const std::vector<MergeChoice>& choices = {}) const;
    // The register as the look read it.
    const FileFingerprint& version() const { return version_; }
    const RecordStore& theirs() const { return theirs_; }
    const RecordStore::Snapshot& base() const { return base_; }
    // The three-way merge itself: base's and theirs' lines, and the runs between them.
    const LineMerge& merge() const { return *merge_; }

private:
    RecordStore theirs_; // the bytes, as read
    RecordStore::Snapshot base_, ours_;
    FileFingerprint version_; // of the bytes read
    std::optional<LineMerge> merge_;
};

class RegisterStore : public QObject, public RegisterParts {
    Q_OBJECT
public:
    // The store reads into and writes from these records: the session's.
    explicit RegisterStore(RecordStore& records, QObject* parent = nullptr) : QObject(parent), records_(records) {}
    ~RegisterStore() override;

    // The name each part goes by (a file's absolute path), for messages and
    // the window's title; empty for a part this store does not have.
    virtual QString path(Part part) const = 0;

    // ---- reading
    // Reads the register into the records and each pick list's lines to
    // pickList(). Throws FileError with what was read so far kept.
    virtual void load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList) = 0;
    // Another register in place of this one, the pick lists kept; on failure
    // (FileError) nothing changes.
    virtual void open(const QString& path) = 0;
    // Says this copy has the register open; the other copies that have it too.
    virtual std::vector<LockHolder> openHere() = 0;
    // After a load or an open, with the turn held: what changed while no
    // copy watched is told to the history.
    virtual void catchUpHistory() = 0;
    // The history's entries, oldest first, with what was added since the
    // last look read in; valid until the next look. error says why they
    // could not be read (empty when they could).
    virtual const std::vector<HistoryEntry>& historyEntries(QString& error) = 0;
    // What the user should be told after a load, an open or a write, once each.
    virtual QStringList takeNotices() = 0;

    // ---- the save turn: copies write one at a time
    class Turn {
    public:
        virtual ~Turn() = default;
        // Takes it, waiting up to waitMs; who holds it when that was not enough.
        virtual std::optional<LockHolder> take(int waitMs) = 0;
        // Given back (also done when it goes).
        virtual void release() = 0;
    };
    // The turn of the register (path empty) or of another register a write
    // goes to.
    virtual std::unique_ptr<Turn> turn(const QString& path = {}) = 0;

    // ---- what changed elsewhere since this copy last knew
    // A cheap look whether the part changed since last read or written.
    // Throws FileError when it cannot be looked at.
    virtual bool changedElsewhere(Part part) const = 0;
    // The register's change merged with the records (null when there is
    // none). Throws FileError when it cannot be read.
    virtual std::unique_ptr<OutsideChange> outsideChange() = 0;
    // Whether the register changed again since change was read.
    virtual bool changedSince(const OutsideChange& change) const = 0;
    // The merged lines are in memory now: the register as the change read it
    // becomes what was last known (and the history says what changed).
    virtual void mergedIn(const OutsideChange& change) = 0;
    virtual KnownContent lastKnown(Part part) const = 0;
    virtual void setLastKnown(Part part, KnownContent known) = 0;
    // A pick list emptied elsewhere while the list here holds items.
    virtual bool pickListEmptied(Part part, const QStringList& items) = 0;
    // Ours are written over the emptied list: it is known as empty now.
    virtual void keepOverEmptied(Part part) = 0;
    // A pick list with what was added and deleted elsewhere merged in; the
    // list elsewhere becomes what was last known.
    virtual QStringList pickListWithOutside(Part part, const QStringList& items) = 0;

    // ---- writing
    // Each part's last look, called just before that part is replaced with
    // the turn held: it throws to stop the write there.
    using LastLook = std::function<void(Part part)>;
    // Writes the register and both pick lists, except parts that may not be
    // replaced, and records the change in the history. Returns the message
    // naming what was left alone and why, empty when all was written. A
    // failed write throws FileError; the parts before it stay written.
    virtual QString write(const QStringList& types, const QStringList& names, const LastLook& lastLook) = 0;
    // Writes both pick lists. Returns the message naming a part left alone,
    // empty when both were written. Throws FileError; a list written before
    // the failure stays written.
    virtual QString writePickLists(const PickListContent& types, const PickListContent& names) = 0;
    // The register may be read here but not changed (the server says so).
    virtual bool readOnly() const { return false; }
    // Whether path names one of the register's own parts.
    virtual bool isPart(const QString& path, Part part) const = 0;
    // Writes the register to another place (never a pick list's); when the
    // register itself was never read, that place becomes the register.
    // Returns the message for a place left alone. Throws FileError.
    virtual QString writeAs(const QString& path) = 0;

signals:
    // The register changed elsewhere (told once per change).
    void changedOutside();

protected:
    RecordStore& records_;
};
