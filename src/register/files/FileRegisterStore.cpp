/*
 * Keeps a register in files by passing reads, merges and writes to document_, and adds around it
 * the locks, the history reader and the watch on the files. After an operation that may change a
 * path or a known fingerprint, watchFiles hands the document's present state to the watcher, which
 * would otherwise go on comparing with the old one. The constructor only names the files, so
 * watching starts with the first such call. The write methods here do not call turn: the save turn
 * is a separate object for the caller to take and release.
 */
#include "register/files/FileRegisterStore.h"

#include "register/exchange/Export.h"
#include "register/files/FileWatcher.h"
#include "register/files/Files.h"

namespace {
// The save turn of a register file: its ".saving" lock.
class FileTurn : public RegisterStore::Turn {
public:
    explicit FileTurn(const QString& registerPath) : lock_(registerPath, RegisterLock::Save) {}
    std::optional<LockHolder> take(int waitMs) override { return lock_.take(waitMs); }
    void release() override { lock_.release(); }

private:
    RegisterLock lock_;
};
} // namespace

FileRegisterStore::FileRegisterStore(RecordStore& records, const QString& registerFile, const QString& typesFile,
                                     const QString& namesFile, QObject* parent)
    : RegisterStore(records, parent), document_(records), watcher_(new FileWatcher(this))
{
    document_.setFiles(registerFile, typesFile, namesFile);
    connect(watcher_, &FileWatcher::changedOutside, this, [this](const QString& path) {
        // Pick lists changed elsewhere are merged as lists when they are
        // written; only the register is worth telling at once.
        if (path == document_.path(RegisterFile))
            emit changedOutside();
    });
}

FileRegisterStore::~FileRegisterStore() = default;

void FileRegisterStore::load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList)
{
    try {
        document_.load(pickList);
    } catch (...) {
        // A failed load still starts the watch, with whatever fingerprints the document has by
        // then.
        watchFiles();
        throw;
    }
    watchFiles();
}

// Unlike load, a failure here skips watchFiles: the paths are unchanged, so the files watched
// before stay watched.
void FileRegisterStore::open(const QString& path)
{
    document_.open(path); // on failure the register stays as it was
    watchFiles();
}

std::vector<LockHolder> FileRegisterStore::openHere()
{
    // Assignment alone would build the new lock while the old one still existed.
    openLock_.reset(); // the lock of a register no longer open goes first
    openLock_ = std::make_unique<RegisterLock>(document_.path(RegisterFile));
    // An empty list also comes back when the lock is not taken, so it does not by itself say that
    // the lock is held.
    if (!openLock_->take())
        return {};
    return openLock_->others();
}

std::unique_ptr<RegisterStore::Turn> FileRegisterStore::turn(const QString& path)
{
    return FileSaveTurn(path.isEmpty() ? document_.path(RegisterFile) : path);
}

std::unique_ptr<RegisterStore::Turn> FileSaveTurn(const QString& path)
{
    // The turn is returned untaken; the caller still has to call take.
    return std::make_unique<FileTurn>(ReplacedFile(path));
}

const std::vector<HistoryEntry>& FileRegisterStore::historyEntries(QString& error)
{
    // The path is set on every call because open and writeAs can move the register. Entries are
    // returned even when error is filled.
    journal_.setPath(HistoryPath(document_.path(RegisterFile)));
    error = journal_.refresh();
    return journal_.entries();
}

bool FileRegisterStore::changedElsewhere(Part part) const
{
    const QString& path = document_.path(part);
    return !path.isEmpty() && ChangedOnDisk(path, document_.knownFingerprint(part));
}

bool FileRegisterStore::changedSince(const OutsideChange& change) const
{
    // Compares with the version that change was read from, not with the last known one, so only a
    // further change counts.
    return ChangedOnDisk(document_.path(RegisterFile), change.version());
}

void FileRegisterStore::mergedIn(const OutsideChange& change)
{
    document_.mergedIn(change);
    watchFiles();
}

void FileRegisterStore::setLastKnown(Part part, KnownContent known)
{
    document_.setLastKnown(part, std::move(known));
    watchFiles();
}

bool FileRegisterStore::pickListEmptied(Part part, const QStringList& items)
{
    return document_.pickListEmptiedOutside(part, items);
}

void FileRegisterStore::keepOverEmptied(Part part)
{
    // Ours go over the empty file (changed again meanwhile, the look before
    // the replace starts over).
    KnownContent known = document_.lastKnown(part);
    // With the file's present fingerprint as the known version, changedElsewhere answers false
    // until the file changes again.
    known.items = nullptr;
    known.version = ReadFingerprint(document_.path(part));
    document_.setLastKnown(part, std::move(known));
}

QStringList FileRegisterStore::pickListWithOutside(Part part, const QStringList& items)
{
    return document_.pickListWithOutside(part, items);
}

QString FileRegisterStore::write(const QStringList& types, const QStringList& names, const LastLook& lastLook)
{
    // The last look, just before each file is replaced.
    const BeforeReplace look([&](const QString& path) {
        // Turns the path back into its part; a path that matches none of them calls nothing.
        for (int p = 0; p < PartCount; ++p)
            if (document_.path(Part(p)) == path)
                lastLook(Part(p));
    });
    try {
        const QString leftAlone = document_.save(types, names);
        watchFiles();
        return leftAlone;
    } catch (...) {
        watchFiles(); // the files written before are ours
        throw;
    }
}

QString FileRegisterStore::writePickLists(const PickListContent& types, const PickListContent& names)
{
    try {
        QStringList leftAlone;
        {
            const FolderFlushes flushes; // both lists usually share one folder
            for (const PickListContent* list : {&types, &names}) {
                // The part is chosen by address, not by content, so two equal lists still go to
                // their own files.
                const Part part = list == &types ? TypesFile : NamesFile;
                // Ready bytes take precedence; items are used only when there are none.
                const QString why = list->bytes ? document_.savePickListBytes(part, *list->bytes)
                                                : document_.savePickList(part, list->items);
                if (!why.isEmpty())
                    leftAlone << why;
            }
        }
        watchFiles();
        return leftAlone.join(QStringLiteral("\n\n"));
    } catch (...) {
        watchFiles(); // the files written before the failure are ours
        throw;
    }
}

bool FileRegisterStore::isPart(const QString& path, Part part) const
{
    return IsOneOfFiles(path, {document_.path(part)});
}

QString FileRegisterStore::writeAs(const QString& path)
{
    const QString leftAlone = document_.saveAs(path);
    watchFiles();
    return leftAlone;
}

void FileRegisterStore::watchFiles()
{
    // After writeAs moves the register from A to B, B is newly watched, the two pick lists only
    // get their fingerprints renewed, and A is unwatched. watched_ is replaced last because both
    // loops need the old list.
    QStringList now;
    for (int p = 0; p < PartCount; ++p) {
        const auto part = Part(p);
        const QString& path = document_.path(part);
        if (path.isEmpty())
            continue;
        now << path;
        if (watched_.contains(path))
            watcher_->setKnown(path, document_.knownFingerprint(part));
        else
            watcher_->watch(path, document_.knownFingerprint(part));
    }
    for (const QString& old : watched_)
        if (!now.contains(old))
            watcher_->unwatch(old);
    watched_ = now;
}
