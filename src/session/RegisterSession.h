// One register being kept: the records in memory, the index of their pairs,
// the three files and what they were last known to hold, both pick lists, the
// undo stack, the watch on the files and the locks. Every change of the
// register in memory, every read and every write goes through here; the
// window follows its signals and answers its questions, and a test can do
// both without a window.
//
// A save takes turns with the other copies of the program: it holds the save
// lock from the last look at the file until the new file has replaced it,
// merges in what another program wrote meanwhile (asking where both changed
// a record, where the file was emptied or cut short), looks again after
// every question and just before the replace, and records what it wrote.
#pragma once

#include "register/document/Merge.h"
#include "register/frame/PairIndex.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"
#include "register/history/HistoryView.h"
#include "register/search/AcrossRegisters.h"
#include "register/store/RegisterStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileRegisterStore;
class ServerRegisterStore;
class QUndoStack;

// How the records both sides changed are settled.
struct ConflictAnswer {
    enum Kind { Merge, SaveAs, Cancel };
    Kind kind = Cancel;
    std::vector<MergeChoice> choices; // one per conflict with Merge
};

// What the session asks the user. The window answers with dialogs; a test
// answers from its table.
class SessionQuestions {
public:
    virtual ~SessionQuestions() = default;
    // The register file is empty on disk while `records` records are here.
    // True: ours are written over it; false: the save stops.
    virtual bool keepOursOverEmptyFile(const QString& path, size_t records) = 0;
    // The file on disk was cut short or replaced: merging it would remove or
    // change `lost` of the `records` records here. True: merge it anyway.
    virtual bool mergeCutFile(const QString& path, size_t lost, size_t records) = 0;
    virtual ConflictAnswer settleConflicts(const std::vector<MergeConflict>& conflicts) = 0;
    // A pick list's file is empty on disk while `items` items are here.
    // True: ours are written over it; false: the save stops.
    virtual bool keepOursOverEmptyPickList(const QString& path, qsizetype items) = 0;
    // Another copy holds the save lock longer than a save takes, or the
    // lock file could not be made (holder.failure says why): said, and the
    // save stops.
    virtual void saveLockBusy(const QString& path, const LockHolder& holder) = 0;
    // Other copies have the register open.
    virtual void openElsewhere(const QString& path, const std::vector<LockHolder>& holders) = 0;
    // The server `where` wants the password of `user` (again: the one given
    // was wrong). Nothing: the user would rather not connect.
    virtual std::optional<QString> serverPassword(const QString& where, const QString& user, bool again)
    {
        Q_UNUSED(where);
        Q_UNUSED(user);
        Q_UNUSED(again);
        return std::nullopt;
    }
};

// Where the two pick lists live while the program runs (the window keeps
// them in its choosers); the session reads and replaces them through this.
class PickListItems {
public:
    virtual ~PickListItems() = default;
    virtual QStringList items(RegisterStore::Part part) const = 0;
    virtual void setItems(const QStringList& types, const QStringList& names) = 0;
    // A list as read from its file, the lines shared with the document.
    virtual void setLines(RegisterStore::Part part, std::shared_ptr<PackedLines> lines) = 0;
};

class RegisterSession : public QObject {
    Q_OBJECT
public:
    explicit RegisterSession(QObject* parent = nullptr);
    ~RegisterSession() override;

    // The records, read only: they change through the operations below.
    const RecordStore& records() const { return records_; }
    // Which records use which pair: built whole when first asked for (or a
    // slice at a time, while the window has nothing else to do), then kept
    // up to date next to every change of the records. Building throws
    // std::length_error for a register the index cannot hold.
    const PairIndex& pairIndex();
    bool pairIndexBuilt() const { return pairs_.built(); }
    // The index is built again from the records at its next use, as after
    // a load (what the benchmarks time).
    void forgetPairIndex() { pairs_.invalidate(); }
    // Builds at most `records` more records' worth of the index; true once it
    // is whole. A register the index cannot hold leaves it unbuilt, for the
    // first use to say so.
    bool buildPairIndexSome(size_t records);
    QUndoStack* undoStack() const { return undo_; }

    // Without these the session keeps the pick lists itself and answers
    // every question no (and the conflicts with Cancel).
    void setQuestions(SessionQuestions* questions) { questions_ = questions; }
    void setPickListItems(PickListItems* lists) { lists_ = lists; }
    QStringList pickList(RegisterStore::Part part) const;

    // ---- reading
    // Opening a register says that this copy has it open, telling the user
    // who else has (also when the reading stopped at a file that cannot be
    // read); once it was read, registerOpened() says so first.
    //
    // Names the three files and reads those that exist (see
    // RegisterDocument::load), and watches them. With `instead`, that
    // register file is opened in place of registerFile once the pick lists
    // are read; when it cannot be, registerFile stays. Throws FileError
    // with what was read so far kept.
    void load(const QString& registerFile, const QString& typesFile, const QString& namesFile,
              const QString& instead = {});
    // The same from another kind of store, made on this session's records.
    using StoreMaker = std::function<std::unique_ptr<RegisterStore>(RecordStore& records)>;
    void load(const StoreMaker& makeStore, const QString& instead = {});
    // Another register file in place of this one; on failure (FileError)
    // nothing changes.
    void open(const QString& path);
    // Another register from a store of its own (a server's in place of a
    // file, a file in place of a server's), the pick lists read from it; on
    // failure (FileError) nothing changes: the records, the pick lists, the
    // undo steps and the store stay as they were.
    void open(const StoreMaker& makeStore);
    // ---- a register kept on a server
    // Whether the text is a server's address rather than a file's name
    // (never, in a program built without server registers).
    static bool isServerAddress(const QString& text);
    // The register is kept on a server.
    bool onServer() const;
    // For the title: the register's name and where it is kept ("kalvenor на
    // office"); empty off a server.
    QString serverRegisterName() const;
    QString serverPlace() const;
    // False only for a server on another computer reached without TLS or
    // without its certificate checked against its name.
    bool serverConnectionProtected() const;
    // The address of another register on the server the register is kept
    // on; empty off a server.
    QString serverAddressOf(const QString& registerName) const;
    // The search panel's criteria over every register of the server the
    // register is kept on that the user may read, at most `most`
    // connections; none off a server. Throws FileError.
    RegisterFindings searchReadableRegisters(const SearchCriteria& criteria, size_t most) const;
    // The server stopped answering: the register stays open, its changes in
    // memory until a save reaches the server again (false off a server).
    bool serverOffline() const;
    // Tries the server again now; whether it answers. What a save that got
    // no answer did is told among the notices.
    bool reconnectServer();
    // Called while a call waits for the register's server (or a server
    // being connected to), with how long it has waited and the limit: false
    // stops the wait (the call fails, nothing is lost). Empty: none.
    using ServerWaiting = std::function<bool(int waitedMs, int limitMs)>;
    void setServerWaiting(ServerWaiting waiting);
#ifdef KALVENOR_SERVER
    // A store for the register at a server address, whose password (when the
    // server wants one) is asked through the questions.
    StoreMaker serverStoreMaker(const QString& address);
    // The server's store when the register is kept on one, else null.
    ServerRegisterStore* serverStore() const;
    // The registers the user at a server's address may read, by name; ask
    // gives the password when the server wants one. Throws FileError.
    using PasswordAsk = std::function<std::optional<QString>(const QString& where, const QString& user, bool again)>;
    static QStringList serverRegisters(const QString& address, const PasswordAsk& ask);
    // The address of the register of that name on the same server.
    static QString serverAddressOf(const QString& address, const QString& registerName);
#endif
    // A register file, with the pick lists of these files, in place of a
    // register kept elsewhere (a server's); in place of a register file it is
    // open(path), the pick lists kept. On failure nothing changes.
    void open(const QString& path, const QString& typesFile, const QString& namesFile);
    // The register may be read here but not changed (the server says so).
    bool readOnly() const { return store_->readOnly(); }
    QString registerPath() const;
    // The name of each part (a file's absolute path).
    QString path(RegisterStore::Part part) const;
    // What the user should be told after a load, an open or a save (a byte 0
    // that hid the rest of a file, a history that could not be written).
    QStringList takeNotices();
    // The register's lines as last read or written.
    RecordStore::Snapshot savedLines() const;
    // The history as it stands now, up to the register as last read or
    // written, with memory's unsaved changes as one entry more; valid until
    // the next call. error says why the journal could not be read.
    HistoryView history(QString& error);
    // Where the register is kept; the file store's own state (for tests that
    // make its reads fail) when it is kept in files, else null.
    RegisterStore& store() { return *store_; }
    FileRegisterStore* fileStore();

    // A register file missing while its backup is there: the backup to
    // offer back (empty when there is none), and bringing it back (a copy
    // under the register's name). Throws FileError.
    static QString backupToRestore(const QString& registerFile);
    static void restoreBackup(const QString& registerFile);

    // ---- changes in memory, each one undoable step
    // An empty name is made from a one-line edit ("промяна на 104").
    void applyEdit(RecordEdit edit, QString name = {});
    // Records added together with the pick-list items they bring (an
    // import): one step, which "Отмени" takes back whole. The pick lists'
    // files are written by the next save, with the register.
    void importRecords(RecordEdit edit, const QString& name, const QStringList& newTypes,
                       const QStringList& newNames);
    // Memory differs from the files: the undo stack stands elsewhere than
    // where the last save left it.
    bool dirty() const;
    void setDirty(bool dirty);
    // Another register was loaded: no step leads back to the old one.
    void forgetChanges();

    // ---- writing
    enum class Outcome {
        Done,          // written (or nothing to merge)
        Stopped,       // a question was answered so, or another copy is saving; nothing written
        SaveAsChosen,  // the user would rather save under another name
        PartlyWritten, // written, except files that may not be replaced (see message)
    };
    struct Result {
        Outcome outcome = Outcome::Done;
        QString message; // with PartlyWritten: which files and why
    };
    // Merges in what another program wrote, then writes the three files.
    // Throws FileError (files written before the failure stay written).
    Result save();
    // Stores both pick lists in memory and in their files, one undoable
    // step, taking the save turn as a save does: what another program wrote
    // to either file meanwhile is merged in as a list first (a file found
    // emptied is asked about). Stopped when the user says no or another
    // copy is saving; PartlyWritten names a file that may not be replaced.
    // Throws FileError (files written before the failure stay written).
    // A list's bytes, where those were typed, are kept unless a merge
    // changes its items.
    Result storePickLists(PickListContent types, PickListContent names);
    // Writes the register to another file; the register file itself is
    // saved as save() does, a pick list's file refused. Throws FileError.
    Result saveAs(const QString& path);
    // What another program wrote to the register merged in now, one undoable
    // step, not saved. Throws FileError when the file cannot be read.
    Outcome mergeOutside();
    // Whether the register file changed on disk since it was last read,
    // written or merged.
    bool changedOnDisk() const;

    // How long a save waits for another copy's save (milliseconds).
    void setSaveLockWait(int ms) { saveLockWaitMs_ = ms; }
    // For tests: called just before a file is replaced, with the save lock held.
    std::function<void(const QString& path)> beforeReplace;

signals:
    // The records changed: forward is a change done (again), else undone;
    // first is the change as the user made it, before any undo (a merge
    // never is).
    void recordsChanged(const RecordEdit& edit, bool forward, bool first);
    // Another program changed the register file.
    void changedOutside();
    // The register's server stopped answering (offline) or answers again.
    void serverReachable(bool reachable);
    // What another program wrote is in memory now (or was answered).
    void outsideMerged();
    // A register was loaded, or another one opened in place of this one:
    // the records are all new.
    void registerOpened();

private:
    friend class RecordsStep;
    friend class PickListsStep;
    friend class ImportStep;
    friend class MergeStep;
    class OwnPickLists;

    void recordsStep(const RecordEdit& edit, bool forward, bool first);
    void setPickListsNow(const QStringList& types, const QStringList& names);
    Outcome mergeLocked(RegisterStore::Turn* saveLock);
    // A question asked while saving: the save lock is let go while the user
    // thinks, and the file is looked at again afterwards.
    template <typename Ask> auto askAside(RegisterStore::Turn* saveLock, Ask&& ask);
    bool pickListsWithOutside(RegisterStore::Turn* saveLock, QStringList& types, QStringList& names);
    // One pick list merged with its file's outside changes, the emptied
    // file asked about; false when the user would rather stop.
    bool pickListWithOutside(RegisterStore::Turn* saveLock, RegisterStore::Part part, QStringList& items);
    std::optional<LockHolder> takeTurn(RegisterStore::Turn& turn);
    void setStore(std::unique_ptr<RegisterStore> store);
    // Reads the store (then `instead` in place of its register), says the
    // register is open and that this copy has it, and throws a failure.
    void readStore(const QString& instead);
    // Says this copy has the register open, telling who else has.
    void lockForOpen();
    // What changed while no copy watched, told to the history under the turn.
    void catchUpHistory();

    RecordStore records_;
    PairIndex pairs_;
    QUndoStack* undo_;
    std::unique_ptr<RegisterStore> store_;
    std::unique_ptr<OwnPickLists> ownLists_;
    PickListItems* lists_;
    SessionQuestions* questions_ = nullptr;
    int saveLockWaitMs_ = 5000;
};
