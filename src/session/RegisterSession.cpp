#include "session/RegisterSession.h"

#include "register/Cp1251.h"
#include "register/Export.h"
#include "register/FileWatcher.h"
#include "register/Fingerprint.h"
#include "register/Record.h"

#include <QFileInfo>
#include <QUndoStack>

namespace {
using Part = RegisterDocument::Part;

// The link of a record line as a step names it; long links are shortened.
QString linkForName(std::string_view line)
{
    QString link = FromCp1251(FieldView(line, 2, '^')).simplified();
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
    MergeStep(RegisterSession* session, RecordEdit edit, RegisterDocument::Known before,
              RegisterDocument::Known after)
        : RecordsStep(session, std::move(edit), QStringLiteral("обединяване с промените от файла"), false),
          before_(std::move(before)), after_(std::move(after))
    {
    }
    void redo() override
    {
        RecordsStep::redo();
        session_->document.setLastKnown(RegisterDocument::RegisterFile, after_);
        session_->watchFiles();
    }
    void undo() override
    {
        RecordsStep::undo();
        session_->document.setLastKnown(RegisterDocument::RegisterFile, before_);
        session_->watchFiles();
    }

private:
    RegisterDocument::Known before_, after_;
};

// Both pick lists set at once; when the sets came from their files merged
// in, also what the files were known to hold before and after.
class PickListsStep : public QUndoCommand {
public:
    struct Lists {
        QStringList types, names;
        std::optional<RegisterDocument::Known> typesKnown, namesKnown;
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
            session_->document.setLastKnown(RegisterDocument::TypesFile, *l.typesKnown);
        if (l.namesKnown)
            session_->document.setLastKnown(RegisterDocument::NamesFile, *l.namesKnown);
        session_->setPickListsNow(l.types, l.names);
        if (l.typesKnown || l.namesKnown)
            session_->watchFiles();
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
    QStringList items(RegisterDocument::Part part) const override
    {
        return part == RegisterDocument::TypesFile ? types : names;
    }
    void setItems(const QStringList& t, const QStringList& n) override
    {
        types = t;
        names = n;
    }
    void setLines(RegisterDocument::Part part, std::shared_ptr<PackedLines> lines) override
    {
        QStringList& items = part == RegisterDocument::TypesFile ? types : names;
        items.clear();
        for (size_t i = 0; i < lines->size(); ++i)
            items << FromCp1251(lines->at(i));
    }
    QStringList types, names;
};

// ---------------------------------------------------------------- the session

RegisterSession::RegisterSession(QObject* parent)
    : QObject(parent), undo_(new QUndoStack(this)), watcher_(new FileWatcher(this)),
      ownLists_(std::make_unique<OwnPickLists>()), lists_(ownLists_.get())
{
    connect(watcher_, &FileWatcher::changedOutside, this, [this](const QString& path) {
        // Pick lists changed elsewhere are merged as lists when they are
        // written; only the register is worth telling at once.
        if (path == registerPath())
            emit changedOutside();
    });
}

RegisterSession::~RegisterSession()
{
    // The steps call back into the session: they go while it is whole.
    undo_->clear();
}

QStringList RegisterSession::pickList(RegisterDocument::Part part) const { return lists_->items(part); }

void RegisterSession::load(const QString& registerFile, const QString& typesFile, const QString& namesFile)
{
    records.clear();
    pairs.invalidate();
    document.setFiles(registerFile, typesFile, namesFile);
    try {
        document.load([this](Part part, std::shared_ptr<PackedLines> lines) { lists_->setLines(part, std::move(lines)); });
    } catch (...) {
        watchFiles();
        throw;
    }
    watchFiles();
}

void RegisterSession::open(const QString& path)
{
    document.open(path); // on failure the register stays as it was
    pairs.invalidate();
    forgetChanges();
    watchFiles();
    emit registerOpened();
}

void RegisterSession::lockForOpen()
{
    openLock_.reset(); // the lock of a register no longer open goes first
    openLock_ = std::make_unique<RegisterLock>(registerPath());
    if (openLock_->take() && questions_)
        questions_->openElsewhere(registerPath(), openLock_->others());
}

void RegisterSession::watchFiles()
{
    QStringList now;
    for (int p = 0; p < RegisterDocument::PartCount; ++p) {
        const auto part = RegisterDocument::Part(p);
        const QString& path = document.path(part);
        if (path.isEmpty())
            continue;
        now << path;
        // Our own reads and writes are what the watcher compares with, so
        // they are never taken for another program's.
        if (watched_.contains(path))
            watcher_->setKnown(path, document.knownFingerprint(part));
        else
            watcher_->watch(path, document.knownFingerprint(part));
    }
    for (const QString& old : watched_)
        if (!now.contains(old))
            watcher_->unwatch(old);
    watched_ = now;
}

// ---------------------------------------------------------------- changes in memory

void RegisterSession::recordsStep(const RecordEdit& edit, bool forward, bool first)
{
    if (forward)
        edit.apply(records);
    else
        edit.revert(records);
    pairs.follow(edit, forward);
    emit recordsChanged(edit, forward, first);
}

void RegisterSession::setPickListsNow(const QStringList& types, const QStringList& names)
{
    lists_->setItems(types, names);
    emit pickListsChanged();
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
    const QStringList types = pickList(RegisterDocument::TypesFile);
    const QStringList names = pickList(RegisterDocument::NamesFile);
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
    const QString path = registerPath();
    return !path.isEmpty() && ChangedOnDisk(path, document.knownFingerprint(RegisterDocument::RegisterFile));
}

std::optional<LockHolder> RegisterSession::takeSaveLock(RegisterLock& lock) { return lock.take(saveLockWaitMs_); }

template <typename Ask> auto RegisterSession::askAside(RegisterLock* saveLock, Ask&& ask)
{
    if (saveLock)
        saveLock->release();
    auto answer = ask();
    if (saveLock)
        if (std::optional<LockHolder> holder = takeSaveLock(*saveLock))
            throw SaveLockBusy{*holder};
    return answer;
}

RegisterSession::Outcome RegisterSession::mergeOutside()
{
    RegisterLock lock(registerPath(), RegisterLock::Save);
    if (std::optional<LockHolder> holder = takeSaveLock(lock)) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), *holder);
        return Outcome::Stopped;
    }
    try {
        return mergeLocked(&lock);
    } catch (const SaveLockBusy& busy) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), busy.holder);
        return Outcome::Stopped;
    }
}

RegisterSession::Outcome RegisterSession::mergeLocked(RegisterLock* saveLock)
{
    const QString path = registerPath();
    for (;;) {
        std::unique_ptr<OutsideChange> change;
        try {
            change = document.checkOutside();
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
        const auto movedSince = [&] { return ChangedOnDisk(path, change->fingerprint()); };
        const bool wasSaved = !dirty();

        if (change->theirsEmpty()) {
            // Far more likely a failed copy than a wish to delete every record.
            const bool keep = askAside(saveLock, [&] {
                return questions_ && questions_->keepOursOverEmptyFile(path, records.size());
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
            document.mergedIn(*change);
            setDirty(true);
            watchFiles();
            emit outsideMerged();
            return Outcome::Done;
        }

        // Keeping both sides of every conflict loses nothing of ours; what
        // still goes is what the file's own change takes away.
        std::vector<MergeChoice> choices(change->conflicts().size(), MergeChoice::KeepBoth);
        RecordEdit edit = change->edit(choices);
        const size_t going = recordsGoing(edit);
        if (going >= 2 && going * 2 >= records.size()) {
            // A file cut short, or another file written over the register.
            const bool merge = askAside(
                saveLock, [&] { return questions_ && questions_->mergeCutFile(path, going, records.size()); });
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

        RegisterDocument::Known before = document.lastKnown(RegisterDocument::RegisterFile);
        document.mergedIn(*change);
        if (!edit.empty())
            undo_->push(new MergeStep(this, std::move(edit), std::move(before),
                                      document.lastKnown(RegisterDocument::RegisterFile)));
        // Memory unchanged since the last save, no conflict: it now holds
        // exactly the file.
        setDirty(!(wasSaved && change->conflicts().empty()));
        watchFiles();
        emit outsideMerged();
        return Outcome::Done;
    }
}

bool RegisterSession::pickListWithOutside(RegisterLock* saveLock, Part part, QStringList& items)
{
    const QString& path = document.path(part);
    if (!document.pickListEmptiedOutside(part, items)) {
        items = document.pickListWithOutside(part, items);
        return true;
    }
    const bool keep = askAside(
        saveLock, [&] { return questions_ && questions_->keepOursOverEmptyPickList(path, items.size()); });
    if (!keep)
        return false;
    // Ours go over the empty file (changed again meanwhile, the look before
    // the replace starts over).
    RegisterDocument::Known known = document.lastKnown(part);
    known.items = nullptr;
    known.fingerprint = ReadFingerprint(path);
    document.setLastKnown(part, known);
    return true;
}

bool RegisterSession::pickListsWithOutside(RegisterLock* saveLock, QStringList& types, QStringList& names)
{
    PickListsStep::Lists before{types, names, document.lastKnown(RegisterDocument::TypesFile),
                                document.lastKnown(RegisterDocument::NamesFile)};
    if (!pickListWithOutside(saveLock, RegisterDocument::TypesFile, types) ||
        !pickListWithOutside(saveLock, RegisterDocument::NamesFile, names))
        return false;
    if (types != before.types || names != before.names)
        undo_->push(new PickListsStep(this, std::move(before),
                                      {types, names, document.lastKnown(RegisterDocument::TypesFile),
                                       document.lastKnown(RegisterDocument::NamesFile)}));
    return true;
}

RegisterSession::Result RegisterSession::storePickLists(PickListText types, PickListText names)
{
    RegisterLock lock(registerPath(), RegisterLock::Save);
    try {
        if (std::optional<LockHolder> holder = takeSaveLock(lock))
            throw SaveLockBusy{*holder};
        // Items another program added or deleted in a file meanwhile are
        // merged in; merged, a list is written as every pick list is.
        for (PickListText* list : {&types, &names}) {
            const Part part = list == &types ? RegisterDocument::TypesFile : RegisterDocument::NamesFile;
            const QStringList typed = list->items;
            if (!pickListWithOutside(&lock, part, list->items))
                return {Outcome::Stopped, {}};
            if (list->items != typed)
                list->bytes.reset();
        }
        const bool saved = !dirty();
        undo_->push(new PickListsStep(this, {pickList(RegisterDocument::TypesFile),
                                             pickList(RegisterDocument::NamesFile), {}, {}},
                                      {types.items, names.items, {}, {}}));
        QStringList leftAlone;
        try {
            const FolderFlushes flushes;
            for (const PickListText* list : {&types, &names}) {
                const Part part = list == &types ? RegisterDocument::TypesFile : RegisterDocument::NamesFile;
                const QString why = list->bytes ? document.savePickListBytes(part, *list->bytes)
                                                : document.savePickList(part, list->items);
                if (!why.isEmpty())
                    leftAlone << why;
            }
        } catch (...) {
            watchFiles(); // the files written before the failure are ours
            throw;
        }
        watchFiles();
        // The pick-list files now hold what memory holds. Memory equals all
        // the files if the register did before; otherwise the state once
        // saved no longer matches the pick-list files, and nothing in the
        // stack does.
        setDirty(!saved || !leftAlone.isEmpty());
        if (!leftAlone.isEmpty())
            return {Outcome::LeftAlone, leftAlone.join(QStringLiteral("\n\n"))};
        return {Outcome::Done, {}};
    } catch (const SaveLockBusy& busy) {
        if (questions_)
            questions_->saveLockBusy(registerPath(), busy.holder);
        return {Outcome::Stopped, {}};
    }
}

RegisterSession::Result RegisterSession::save()
{
    RegisterLock lock(registerPath(), RegisterLock::Save);
    try {
        if (std::optional<LockHolder> holder = takeSaveLock(lock))
            throw SaveLockBusy{*holder};
        for (int attempt = 1;; ++attempt) {
            // What another program wrote meanwhile is merged in first, never overwritten.
            const Outcome merged = mergeLocked(&lock);
            if (merged != Outcome::Done)
                return {merged, {}};
            QStringList types = pickList(RegisterDocument::TypesFile);
            QStringList names = pickList(RegisterDocument::NamesFile);
            if (!pickListsWithOutside(&lock, types, names))
                return {Outcome::Stopped, {}};
            try {
                // The last look, just before each file is replaced.
                const BeforeReplace lastLook([this](const QString& path) {
                    if (beforeReplace)
                        beforeReplace(path);
                    for (int p = 0; p < RegisterDocument::PartCount; ++p)
                        if (document.path(Part(p)) == path && ChangedOnDisk(path, document.knownFingerprint(Part(p))))
                            throw ChangedMeanwhile{};
                });
                // Files that were never read are left alone; the flag stays until all is written.
                const QString leftAlone = document.save(types, names);
                watchFiles();
                if (!leftAlone.isEmpty())
                    return {Outcome::LeftAlone, leftAlone};
                setDirty(false);
                return {Outcome::Done, {}};
            } catch (const ChangedMeanwhile&) {
                watchFiles(); // the files written before are ours
                if (attempt == MaxSaveAttempts)
                    throw FileError(QStringLiteral("Файлът „%1“ се променя непрекъснато от друга програма. "
                                                   "Базата данни не е записана; опитайте отново.")
                                        .arg(registerPath()),
                                    registerPath());
            } catch (const FileError&) {
                watchFiles(); // the files written before the failure are ours
                throw;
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
    const QString types = document.path(RegisterDocument::TypesFile);
    const QString names = document.path(RegisterDocument::NamesFile);
    if (IsOneOfFiles(path, {types, names}))
        return {Outcome::LeftAlone,
                QStringLiteral("„%1“ е файл със списък за избор. Базата данни не може да бъде записана в него; "
                               "изберете друго име.")
                    .arg(QFileInfo(path).absoluteFilePath())};
    // The register itself: what another program wrote is merged in first.
    if (IsOneOfFiles(path, {registerPath()}))
        return save();
    // The turn is the one of the file written, a link followed.
    RegisterLock lock(ReplacedFile(path), RegisterLock::Save);
    if (std::optional<LockHolder> holder = takeSaveLock(lock)) {
        if (questions_)
            questions_->saveLockBusy(path, *holder);
        return {Outcome::Stopped, {}};
    }
    const QString was = registerPath();
    const QString leftAlone = document.saveAs(path);
    watchFiles();
    // A register that could not be read has its place taken by the new file.
    if (registerPath() != was)
        lockForOpen();
    if (!leftAlone.isEmpty())
        return {Outcome::LeftAlone, leftAlone};
    return {Outcome::Done, {}};
}
