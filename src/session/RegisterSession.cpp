#include "session/RegisterSession.h"

#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/FileRegisterStore.h"
#include "register/files/Fingerprint.h"
#include "register/record/Record.h"
#ifdef KALVENOR_SERVER
#include "register/server/ServerRegisterStore.h"
#include "register/server/ServerSchema.h"
#include "register/server/ServerConnection.h"
#include "register/server/ServerSearch.h"
#endif

#include <QFileInfo>
#include <QUndoStack>

namespace {
using Part = RegisterStore::Part;

// The link of a record line as a step names it; long links are shortened.
QString linkForName(std::string_view line)
{
    QString link = FromCp1251(FieldView(line, 2)).simplified();
    if (link.size() > 40)
        link = link.left(39) + QChar(0x2026);
    return link;
}

QString nameOf(const RecordEdit& edit)
{
    if (edit.lines().size() != 1)
        return QStringLiteral("промяна на %1 записа").arg(edit.lines().size());
    const RecordEdit::Line& l = edit.lines().front();
    const QString link = linkForName(l.after ? *l.after : *l.before);
    const QString verb = !l.before  ? QStringLiteral("добавяне")
                         : !l.after ? QStringLiteral("изтриване")
                                    : QStringLiteral("промяна");
    return link.isEmpty() ? verb + QStringLiteral(" на запис") : verb + QStringLiteral(" на ") + link;
}

// Records here that an edit removes or changes.
size_t recordsGoing(const RecordEdit& edit)
{
    size_t n = 0;
    for (const RecordEdit::Line& l : edit.lines())
        n += l.before ? 1 : 0;
    return n;
}

// Another copy kept the save lock while a question was open.
struct SaveLockBusy {
    LockHolder holder;
};

// A file changed between the last look and its replace: the save starts over.
struct ChangedMeanwhile {};

// Starting over this often means another program writes without pause.
constexpr int MaxSaveAttempts = 20;
} // namespace

// ---------------------------------------------------------------- undo steps

// A change of record lines.
class RecordsStep : public QUndoCommand {
public:
    // userMade: the change as the user made it, the first time it is done.
    RecordsStep(RegisterSession* session, RecordEdit edit, const QString& name, bool userMade = true)
        : QUndoCommand(name), session_(session), edit_(std::move(edit)), done_(!userMade)
    {
    }
    void redo() override
    {
        session_->recordsStep(edit_, true, !done_);
        done_ = true;
    }
    void undo() override { session_->recordsStep(edit_, false, false); }

protected:
    RegisterSession* session_;

private:
    RecordEdit edit_;
    bool done_;
};

// What another program wrote, merged in: the file as read then becomes what
// the register file is known to hold, and undoing the merge puts back what
// was known before, so the next save merges those lines in again instead of
// deleting them from the file.
class MergeStep : public RecordsStep {
public:
    MergeStep(RegisterSession* session, RecordEdit edit, KnownContent before,
              KnownContent after)
        : RecordsStep(session, std::move(edit),
                      session->onServer() ? QStringLiteral("обединяване с промените от сървъра")
                                          : QStringLiteral("обединяване с промените от файла"),
                      false),
          before_(std::move(before)), after_(std::move(after))
    {
    }
    void redo() override
    {
        RecordsStep::redo();
        session_->store_->setLastKnown(RegisterStore::RegisterFile, after_);
    }
    void undo() override
    {
        RecordsStep::undo();
        session_->store_->setLastKnown(RegisterStore::RegisterFile, before_);
    }

private:
    KnownContent before_, after_;
};

// Both pick lists set at once; when the sets came from their files merged
// in, also what the files were known to hold before and after.
class PickListsStep : public QUndoCommand {
public:
    struct Lists {
        QStringList types, names;
        std::optional<KnownContent> typesKnown, namesKnown;
    };
    PickListsStep(RegisterSession* session, Lists before, Lists after)
        : QUndoCommand(QStringLiteral("промяна на списъците за избор")), session_(session),
          before_(std::move(before)), after_(std::move(after))
    {
    }
    void redo() override { set(after_); }
    void undo() override { set(before_); }

private:
    void set(const Lists& l)
    {
        if (l.typesKnown)
            session_->store_->setLastKnown(RegisterStore::TypesFile, *l.typesKnown);
        if (l.namesKnown)
            session_->store_->setLastKnown(RegisterStore::NamesFile, *l.namesKnown);
        session_->setPickListsNow(l.types, l.names);
    }
    RegisterSession* session_;
    Lists before_, after_;
};

// Records added with the pick-list items they bring, undone together.
class ImportStep : public RecordsStep {
public:
    ImportStep(RegisterSession* session, RecordEdit edit, const QString& name, QStringList typesBefore,
               QStringList namesBefore, QStringList typesAfter, QStringList namesAfter)
        : RecordsStep(session, std::move(edit), name), typesBefore_(std::move(typesBefore)),
          namesBefore_(std::move(namesBefore)), typesAfter_(std::move(typesAfter)), namesAfter_(std::move(namesAfter))
    {
    }
    void redo() override
    {
        if (typesAfter_ != typesBefore_ || namesAfter_ != namesBefore_)
            session_->setPickListsNow(typesAfter_, namesAfter_);
        RecordsStep::redo();
    }
    void undo() override
    {
        RecordsStep::undo();
        if (typesAfter_ != typesBefore_ || namesAfter_ != namesBefore_)
            session_->setPickListsNow(typesBefore_, namesBefore_);
    }

private:
    QStringList typesBefore_, namesBefore_, typesAfter_, namesAfter_;
};

// The pick lists kept by the session itself, while nothing else keeps them.
class RegisterSession::OwnPickLists : public PickListItems {
public:
    QStringList items(RegisterStore::Part part) const override
    {
        return part == RegisterStore::TypesFile ? types : names;
    }
    void setItems(const QStringList& t, const QStringList& n) override
    {
        types = t;
        names = n;
    }
    void setLines(RegisterStore::Part part, std::shared_ptr<PackedLines> lines) override
    {
        QStringList& items = part == RegisterStore::TypesFile ? types : names;
        items.clear();
        for (size_t i = 0; i < lines->size(); ++i)
            items << FromCp1251(lines->at(i));
    }
    QStringList types, names;
};

// ---------------------------------------------------------------- the session

RegisterSession::RegisterSession(QObject* parent)
    : QObject(parent), undo_(new QUndoStack(this)), ownLists_(std::make_unique<OwnPickLists>()),
      lists_(ownLists_.get())
{
    // Until a register is loaded: three files that are not named.
    setStore(std::make_unique<FileRegisterStore>(records_, QString(), QString(), QString()));
}

void RegisterSession::setStore(std::unique_ptr<RegisterStore> store)
{
    store_ = std::move(store);
    connect(store_.get(), &RegisterStore::changedOutside, this, &RegisterSession::changedOutside);
#ifdef KALVENOR_SERVER
    if (ServerRegisterStore* server = serverStore())
        connect(server, &ServerRegisterStore::reachableChanged, this, &RegisterSession::serverReachable);
#endif
}

FileRegisterStore* RegisterSession::fileStore() { return qobject_cast<FileRegisterStore*>(store_.get()); }

RegisterSession::~RegisterSession()
{
    // The steps call back into the session: they go while it is whole.
    undo_->clear();
}

QStringList RegisterSession::pickList(RegisterStore::Part part) const { return lists_->items(part); }

void RegisterSession::load(const QString& registerFile, const QString& typesFile, const QString& namesFile,
                           const QString& instead)
{
    load(
        [&](RecordStore& records) {
            return std::make_unique<FileRegisterStore>(records, registerFile, typesFile, namesFile);
        },
        instead);
}

void RegisterSession::load(const StoreMaker& makeStore, const QString& instead)
{
    records_.clear();
    pairs_.invalidate();
    setStore(makeStore(records_));
    readStore(instead);
}

void RegisterSession::readStore(const QString& instead)
{
    // A file that cannot be read stops the reading there, with what was
    // read before it kept (and not shown: the window opens on it as it is).
    try {
        store_->load([this](Part part, std::shared_ptr<PackedLines> lines) { lists_->setLines(part, std::move(lines)); });
    } catch (const FileError&) {
        lockForOpen();
        throw;
    }
    // A register named in place of it that cannot be read leaves the one
    // read; the failure is told once that one is shown.
    std::exception_ptr insteadFailed;
    if (!instead.isEmpty()) {
        try {
            store_->open(instead);
        } catch (const FileError&) {
            insteadFailed = std::current_exception();
        }
    }
    catchUpHistory();
    emit registerOpened();
    lockForOpen();
    if (insteadFailed)
        std::rethrow_exception(insteadFailed);
}

void RegisterSession::catchUpHistory()
{
    // A register this copy may not change has no turn to give it, and
    // nothing of its history to write.
    if (store_->readOnly())
        return;
    // Another copy saving records its own entry; the look waits for it as
    // long as a save would.
    const std::unique_ptr<RegisterStore::Turn> turn = store_->turn();
    if (!takeTurn(*turn))
        store_->catchUpHistory();
}

void RegisterSession::open(const QString& path)
{
    store_->open(path); // on failure the register stays as it was
    pairs_.invalidate();
    forgetChanges();
    catchUpHistory();
    emit registerOpened();
    lockForOpen();
}

void RegisterSession::open(const StoreMaker& makeStore)
{
    // The register shown stays whole until the other one is read: its lines
    // (a snapshot shares their bytes), its pick lists and its store, which
    // keeps what it knew, its watch and its locks meanwhile.
    const RecordStore::Snapshot keptLines = records_.snapshot();
    const QStringList keptTypes = pickList(RegisterStore::TypesFile);
    const QStringList keptNames = pickList(RegisterStore::NamesFile);
    std::unique_ptr<RegisterStore> kept = std::move(store_);
    try {
        records_.clear();
        setStore(makeStore(records_));
        store_->load([this](Part part, std::shared_ptr<PackedLines> lines) { lists_->setLines(part, std::move(lines)); });
    } catch (const FileError&) {
        store_ = std::move(kept); // still connected: it never left the session
        records_.clear();
        for (size_t i = 0; i < keptLines.size(); ++i)
            records_.append(keptLines.at(i));
        lists_->setItems(keptTypes, keptNames);
        pairs_.invalidate();
        throw;
    }
    kept.reset();
    pairs_.invalidate();
    forgetChanges();
    catchUpHistory();
    emit registerOpened();
    lockForOpen();
}

#ifdef KALVENOR_SERVER
RegisterSession::StoreMaker RegisterSession::serverStoreMaker(const QString& address)
{
    return [this, address](RecordStore& records) {
        // The questions are looked up when the server asks, not now: the
        // window may set them after the store is made.
        ServerConnection::PasswordAsk ask = [this](const QString& where, const QString& user, bool again) {
            return questions_ ? questions_->serverPassword(where, user, again) : std::optional<QString>();
        };
        return std::make_unique<ServerRegisterStore>(records, address, std::move(ask));
    };
}

ServerRegisterStore* RegisterSession::serverStore() const { return qobject_cast<ServerRegisterStore*>(store_.get()); }

QStringList RegisterSession::serverRegisters(const QString& address, const PasswordAsk& ask)
{
    ServerConnection server(address, ServerAddress::parse(address).shown(), ask);
    return ReadableRegisters(server);
}

QString RegisterSession::serverAddressOf(const QString& address, const QString& registerName)
{
    return ServerAddress::parse(address).withRegister(registerName);
}
#endif

bool RegisterSession::isServerAddress(const QString& text)
{
#ifdef KALVENOR_SERVER
    return ServerAddress::isServerAddress(text);
#else
    Q_UNUSED(text);
    return false;
#endif
}

QString RegisterSession::serverAddressOf(const QString& registerName) const
{
#ifdef KALVENOR_SERVER
    if (const ServerRegisterStore* server = serverStore())
        return server->address().withRegister(registerName);
#else
    Q_UNUSED(registerName);
#endif
    return {};
}

RegisterFindings RegisterSession::searchReadableRegisters(const SearchCriteria& criteria, size_t most) const
{
#ifdef KALVENOR_SERVER
    // The register's own connection: its password is not asked again.
    if (ServerRegisterStore* server = serverStore())
        return SearchReadableRegisters(server->connection(), criteria, most);
#else
    Q_UNUSED(criteria);
    Q_UNUSED(most);
#endif
    return {};
}

bool RegisterSession::onServer() const
{
#ifdef KALVENOR_SERVER
    return serverStore() != nullptr;
#else
    return false;
#endif
}

QString RegisterSession::serverRegisterName() const
{
#ifdef KALVENOR_SERVER
    if (const ServerRegisterStore* server = serverStore())
        return server->address().registerName;
#endif
    return {};
}

QString RegisterSession::serverPlace() const
{
#ifdef KALVENOR_SERVER
    if (ServerRegisterStore* server = serverStore()) {
        // The database and the computer it is on, as the connection has
        // them (a service file or PGHOST may have named them).
        // What the connection was made to, without reaching for the server:
        // the title is shown offline too.
        if (const ServerConnection* c = server->lastConnection())
            return QStringLiteral("%1 на %2").arg(c->database(), c->onThisComputer() ? QStringLiteral("този компютър")
                                                                                     : c->host());
        return server->address().shown();
    }
#endif
    return {};
}

bool RegisterSession::serverConnectionProtected() const
{
#ifdef KALVENOR_SERVER
    if (ServerRegisterStore* server = serverStore()) {
        const ServerConnection* c = server->lastConnection();
        return !c || c->isProtected(); // no connection: nothing goes unprotected
    }
#endif
    return true;
}

bool RegisterSession::serverOffline() const
{
#ifdef KALVENOR_SERVER
    if (const ServerRegisterStore* server = serverStore())
        return server->offline();
#endif
    return false;
}

bool RegisterSession::reconnectServer()
{
#ifdef KALVENOR_SERVER
    if (ServerRegisterStore* server = serverStore())
        return server->connectNow();
#endif
    return true;
}

void RegisterSession::setServerWaiting(ServerWaiting waiting)
{
#ifdef KALVENOR_SERVER
    ServerConnection::Waiting w;
    if (waiting)
        w = [waiting = std::move(waiting)](std::chrono::milliseconds waited) {
            return waiting(int(waited.count()), int(ServerConnection::callLimit().count()));
        };
    // The register's connection, and one a register opened now makes.
    if (ServerRegisterStore* server = serverStore())
        server->setWaiting(w);
    ServerConnection::setConnectWaiting(w);
#else
    Q_UNUSED(waiting);
#endif
}

void RegisterSession::open(const QString& path, const QString& typesFile, const QString& namesFile)
{
    if (fileStore()) {
        open(path);
        return;
    }
    open([&](RecordStore& records) { return std::make_unique<FileRegisterStore>(records, path, typesFile, namesFile); });
}

void RegisterSession::lockForOpen()
{
    const std::vector<LockHolder> others = store_->openHere();
    if (!others.empty() && questions_)
        questions_->openElsewhere(registerPath(), others);
}

const PairIndex& RegisterSession::pairIndex()
{
    if (!pairs_.built())
        pairs_.buildSome(records_, SIZE_MAX); // on from what the slices built
    return pairs_;
}

bool RegisterSession::buildPairIndexSome(size_t records)
{
    try {
        return pairs_.buildSome(records_, records);
    } catch (const std::exception&) {
        pairs_.invalidate();
        return true;
    }
}

QString RegisterSession::path(Part part) const { return store_->path(part); }

QString RegisterSession::registerPath() const { return store_->path(RegisterStore::RegisterFile); }

QStringList RegisterSession::takeNotices() { return store_->takeNotices(); }

HistoryView RegisterSession::history(QString& error)
{
    const KnownContent known = store_->lastKnown(RegisterStore::RegisterFile);
    return HistoryView(store_->historyEntries(error), known.base, SumOf(known.version), records_);
}

QString RegisterSession::backupToRestore(const QString& registerFile) { return BackupToRestore(registerFile); }

void RegisterSession::restoreBackup(const QString& registerFile) { RestoreBackup(registerFile); }

RecordStore::Snapshot RegisterSession::savedLines() const { return store_->lastKnown(RegisterStore::RegisterFile).base; }

// ---------------------------------------------------------------- changes in memory

void RegisterSession::recordsStep(const RecordEdit& edit, bool forward, bool first)
{
    if (forward)
        edit.apply(records_);
    else
        edit.revert(records_);
    pairs_.follow(edit, forward);
    emit recordsChanged(edit, forward, first);
}

void RegisterSession::setPickListsNow(const QStringList& types, const QStringList& names)
{
    lists_->setItems(types, names);
}

void RegisterSession::applyEdit(RecordEdit edit, QString name)
{
    if (edit.empty())
        return;
    if (name.isEmpty())
        name = nameOf(edit);
    undo_->push(new RecordsStep(this, std::move(edit), name));
}

void RegisterSession::importRecords(RecordEdit edit, const QString& name, const QStringList& newTypes,
                                    const QStringList& newNames)
{
    if (edit.empty() && newTypes.isEmpty() && newNames.isEmpty())
        return;
    const QStringList types = pickList(RegisterStore::TypesFile);
    const QStringList names = pickList(RegisterStore::NamesFile);
    undo_->push(new ImportStep(this, std::move(edit), name, types, names, types + newTypes, names + newNames));
}

bool RegisterSession::dirty() const { return !undo_->isClean(); }

void RegisterSession::setDirty(bool dirty)
{
    // Clearing marks memory as equal to the files here (a save); setting it
    // says memory differs from the files in a way no step leads back from.
    if (dirty)
        undo_->resetClean();
    else
        undo_->setClean();
}

void RegisterSession::forgetChanges() { undo_->clear(); }

// ---------------------------------------------------------------- merging and saving

bool RegisterSession::changedOnDisk() const
{
    return store_->changedElsewhere(RegisterStore::RegisterFile);
}

std::optional<LockHolder> RegisterSession::takeTurn(RegisterStore::Turn& turn) { return turn.take(saveLockWaitMs_); }

template <typename Ask> auto RegisterSession::askAside(RegisterStore::Turn* saveLock, Ask&& ask)
{
    if (saveLock)
        saveLock->release();
    auto answer = ask();
    if (saveLock)
        if (std::optional<LockHolder> holder = takeTurn(*saveLock))
            throw SaveLockBusy{*holder};
    return answer;
}

RegisterSession::Outcome RegisterSession::mergeOutside()
{
    const std::unique_ptr<RegisterStore::Turn> turn = store_->turn();
    if (std::optional<LockHolder> holder = takeTurn(*turn)) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), *holder);
        return Outcome::Stopped;
    }
    try {
        return mergeLocked(turn.get());
    } catch (const SaveLockBusy& busy) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), busy.holder);
        return Outcome::Stopped;
    }
}

RegisterSession::Outcome RegisterSession::mergeLocked(RegisterStore::Turn* saveLock)
{
    const QString path = registerPath();
    for (;;) {
        std::unique_ptr<OutsideChange> change;
        try {
            change = store_->outsideChange();
#ifdef KALVENOR_SERVER
        } catch (const ServerError&) {
            // The server's own words name it and what broke; the caller
            // needs to know whether the connection did.
            throw;
#endif
        } catch (const FileError& e) {
            throw FileError(QStringLiteral("Базата данни е променена от друга програма, но файлът не може да бъде "
                                           "прочетен, затова промените не са обединени и нищо не е записано.\n\n%1")
                                .arg(e.message()),
                            e.file());
        }
        if (!change)
            return Outcome::Done;
        // Whatever was answered, a file changed again while the question was
        // open is looked at anew.
        const auto movedSince = [&] { return store_->changedSince(*change); };
        const bool wasSaved = !dirty();

        if (change->theirsEmpty()) {
            // Far more likely a failed copy than a wish to delete every record.
            const bool keep = askAside(saveLock, [&] {
                return questions_ && questions_->keepOursOverEmptyFile(path, records_.size());
            });
            if (movedSince())
                continue;
            if (!keep) {
                // Left as it is, the file no longer holds what memory holds:
                // closing must ask, or the records go with the window.
                setDirty(true);
                return Outcome::Stopped;
            }
            // Ours stand as they are; the empty file is what they replace.
            store_->mergedIn(*change);
            setDirty(true);
            emit outsideMerged();
            return Outcome::Done;
        }

        // Keeping both sides of every conflict loses nothing of ours; what
        // still goes is what the file's own change takes away.
        std::vector<MergeChoice> choices(change->conflicts().size(), MergeChoice::KeepBoth);
        RecordEdit edit = change->edit(choices);
        const size_t going = recordsGoing(edit);
        if (going >= 2 && going * 2 >= records_.size()) {
            // A file cut short, or another file written over the register.
            const bool merge = askAside(
                saveLock, [&] { return questions_ && questions_->mergeCutFile(path, going, records_.size()); });
            if (movedSince())
                continue;
            if (!merge) {
                setDirty(true); // as with the emptied file: the file lacks what memory holds
                return Outcome::Stopped;
            }
        }
        if (!change->conflicts().empty()) {
            const ConflictAnswer a = askAside(saveLock, [&] {
                return questions_ ? questions_->settleConflicts(change->conflicts()) : ConflictAnswer{};
            });
            if (movedSince())
                continue;
            if (a.kind == ConflictAnswer::SaveAs)
                return Outcome::SaveAsChosen;
            if (a.kind != ConflictAnswer::Merge)
                return Outcome::Stopped;
            choices = a.choices;
            edit = change->edit(choices);
        }

        KnownContent before = store_->lastKnown(RegisterStore::RegisterFile);
        store_->mergedIn(*change);
        if (!edit.empty())
            undo_->push(new MergeStep(this, std::move(edit), std::move(before),
                                      store_->lastKnown(RegisterStore::RegisterFile)));
        // Memory unchanged since the last save, no conflict: it now holds
        // exactly the file.
        setDirty(!(wasSaved && change->conflicts().empty()));
        emit outsideMerged();
        return Outcome::Done;
    }
}

bool RegisterSession::pickListWithOutside(RegisterStore::Turn* saveLock, Part part, QStringList& items)
{
    const QString path = store_->path(part);
    if (!store_->pickListEmptied(part, items)) {
        items = store_->pickListWithOutside(part, items);
        return true;
    }
    const bool keep = askAside(
        saveLock, [&] { return questions_ && questions_->keepOursOverEmptyPickList(path, items.size()); });
    if (!keep)
        return false;
    store_->keepOverEmptied(part);
    return true;
}

bool RegisterSession::pickListsWithOutside(RegisterStore::Turn* saveLock, QStringList& types, QStringList& names)
{
    PickListsStep::Lists before{types, names, store_->lastKnown(RegisterStore::TypesFile),
                                store_->lastKnown(RegisterStore::NamesFile)};
    if (!pickListWithOutside(saveLock, RegisterStore::TypesFile, types) ||
        !pickListWithOutside(saveLock, RegisterStore::NamesFile, names))
        return false;
    if (types != before.types || names != before.names)
        undo_->push(new PickListsStep(this, std::move(before),
                                      {types, names, store_->lastKnown(RegisterStore::TypesFile),
                                       store_->lastKnown(RegisterStore::NamesFile)}));
    return true;
}

RegisterSession::Result RegisterSession::storePickLists(PickListContent types, PickListContent names)
{
    const std::unique_ptr<RegisterStore::Turn> turn = store_->turn();
    try {
        if (std::optional<LockHolder> holder = takeTurn(*turn))
            throw SaveLockBusy{*holder};
        // Items another program added or deleted in a file meanwhile are
        // merged in; merged, a list is written as every pick list is.
        for (PickListContent* list : {&types, &names}) {
            const Part part = list == &types ? RegisterStore::TypesFile : RegisterStore::NamesFile;
            const QStringList typed = list->items;
            if (!pickListWithOutside(turn.get(), part, list->items))
                return {Outcome::Stopped, {}};
            if (list->items != typed)
                list->bytes.reset();
        }
        const bool saved = !dirty();
        undo_->push(new PickListsStep(this, {pickList(RegisterStore::TypesFile),
                                             pickList(RegisterStore::NamesFile), {}, {}},
                                      {types.items, names.items, {}, {}}));
        const QString leftAlone = store_->writePickLists(types, names);
        // The pick-list files now hold what memory holds. Memory equals all
        // the files if the register did before; otherwise the state once
        // saved no longer matches the pick-list files, and nothing in the
        // stack does.
        setDirty(!saved || !leftAlone.isEmpty());
        if (!leftAlone.isEmpty())
            return {Outcome::PartlyWritten, leftAlone};
        return {Outcome::Done, {}};
    } catch (const SaveLockBusy& busy) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), busy.holder);
        return {Outcome::Stopped, {}};
    }
}

RegisterSession::Result RegisterSession::save()
{
    const std::unique_ptr<RegisterStore::Turn> turn = store_->turn();
    try {
        if (std::optional<LockHolder> holder = takeTurn(*turn))
            throw SaveLockBusy{*holder};
        for (int attempt = 1;; ++attempt) {
            // What another program wrote meanwhile is merged in first, never overwritten.
            const Outcome merged = mergeLocked(turn.get());
            if (merged != Outcome::Done)
                return {merged, {}};
            QStringList types = pickList(RegisterStore::TypesFile);
            QStringList names = pickList(RegisterStore::NamesFile);
            if (!pickListsWithOutside(turn.get(), types, names))
                return {Outcome::Stopped, {}};
            try {
                // The last look, just before each part is replaced.
                const auto lastLook = [this](Part part) {
                    if (beforeReplace)
                        beforeReplace(store_->path(part));
                    if (store_->changedElsewhere(part))
                        throw ChangedMeanwhile{};
                };
                // Parts that were never read are left alone; the flag stays until all is written.
                const QString leftAlone = store_->write(types, names, lastLook);
                if (!leftAlone.isEmpty())
                    return {Outcome::PartlyWritten, leftAlone};
                setDirty(false);
                return {Outcome::Done, {}};
            } catch (const ChangedMeanwhile&) {
                if (attempt == MaxSaveAttempts)
                    throw FileError(QStringLiteral("Файлът „%1“ се променя непрекъснато от друга програма. "
                                                   "Базата данни не е записана; опитайте отново.")
                                        .arg(registerPath()),
                                    registerPath());
            }
        }
    } catch (const SaveLockBusy& busy) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), busy.holder);
        return {Outcome::Stopped, {}};
    }
}

RegisterSession::Result RegisterSession::saveAs(const QString& path)
{
    if (store_->isPart(path, RegisterStore::TypesFile) || store_->isPart(path, RegisterStore::NamesFile))
        return {Outcome::PartlyWritten,
                QStringLiteral("„%1“ е файл със списък за избор. Базата данни не може да бъде записана в него; "
                               "изберете друго име.")
                    .arg(QFileInfo(path).absoluteFilePath())};
    // The register itself: what another program wrote is merged in first.
    if (store_->isPart(path, RegisterStore::RegisterFile))
        return save();
    // The turn is the one of the place written.
    const std::unique_ptr<RegisterStore::Turn> turn = store_->turn(path);
    if (std::optional<LockHolder> holder = takeTurn(*turn)) {
        if (questions_)
            questions_->saveLockBusy(path, *holder);
        return {Outcome::Stopped, {}};
    }
    const QString was = registerPath();
    const QString leftAlone = store_->writeAs(path);
    // A register that could not be read has its place taken by the new file.
    if (registerPath() != was)
        lockForOpen();
    if (!leftAlone.isEmpty())
        return {Outcome::PartlyWritten, leftAlone};
    return {Outcome::Done, {}};
}
