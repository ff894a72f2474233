/*
 * Carries out a register's load, compare, merge and save steps on byte strings in a shared shelf.
 * Each store keeps in known_ the version and content it last saw of a part; comparing that version
 * with the shelf's tells whether the part was written elsewhere, and the known content is the base
 * for merging. Every put on the shelf raises the part's revision and signals the stores connected
 * to it. The write methods do not take the turn themselves; that is left to the caller.
 */
#include "MemoryStore.h"

#include "register/record/Cp1251.h"
#include "register/files/Fingerprint.h"
#include "register/document/Merge.h"
#include "register/document/RegisterDocument.h"

#include <cstring>

namespace {
// The buffer is one byte longer than the text and make_unique zeroes it, so the data ends in a
// zero that size leaves out: "ab" takes 3 bytes and has size 2. Empty text still gets a buffer.
FileBytes bytesOf(std::string_view text)
{
    FileBytes b;
    b.data = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(b.data.get(), text.data(), text.size());
    b.size = text.size();
    return b;
}

// The last line gets its ending too: "a" and "b" make "a\r\nb\r\n", 6 bytes, and no lines make an
// empty string.
std::string linesWithCrLf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out.append(l).append("\r\n");
    return out;
}

std::string registerBytes(const RecordStore& records)
{
    std::string out;
    for (size_t i = 0; i < records.size(); ++i)
        out.append(records[i]).append("\r\n");
    return out;
}
} // namespace

// A deleted part is left with no bytes, and its revision still moves on. The signal comes last
// because directly connected stores read version() while it is being emitted.
void MemoryShelf::put(RegisterParts::Part part, std::optional<std::string> bytes)
{
    Part& p = parts[part];
    p.exists = bytes.has_value();
    p.bytes = bytes ? std::move(*bytes) : std::string();
    ++p.revision;
    emit changed(part);
}

// The modified field carries the revision counter, not a time. A missing part and an empty one
// have the same size and hash and differ in exists.
FileFingerprint MemoryShelf::version(RegisterParts::Part part) const
{
    const Part& p = parts[part];
    FileFingerprint f;
    f.exists = p.exists;
    f.size = static_cast<qint64>(p.bytes.size());
    f.modified = p.revision;
    f.hash = HashBytes(p.bytes);
    return f;
}

// The shelf's one turn; a copy in the same thread never waits for another.
class MemoryTurn : public RegisterStore::Turn {
public:
    explicit MemoryTurn(MemoryRegisterStore& store) : store_(store) {}
    ~MemoryTurn() override { release(); }
    // No holder returned means the turn was taken. The holder is known by the address of this Turn
    // object, so two turns of one store exclude each other as well; the wait argument is not used.
    std::optional<LockHolder> take(int) override
    {
        MemoryShelf& shelf = *store_.shelf_;
        if (shelf.turnHolder && shelf.turnHolder != this)
            return shelf.turnHeldBy;
        shelf.turnHolder = this;
        shelf.turnHeldBy = {store_.copyName_, QStringLiteral("memory"), QDateTime::currentDateTime(), {}, {}};
        return std::nullopt;
    }
    // Frees the shelf only if this turn holds it, so destroying a turn that was refused does not
    // release another's.
    void release() override
    {
        if (store_.shelf_->turnHolder == this)
            store_.shelf_->turnHolder = nullptr;
    }

private:
    MemoryRegisterStore& store_;
};

MemoryRegisterStore::MemoryRegisterStore(RecordStore& records, std::shared_ptr<MemoryShelf> shelf, QString copyName)
    : RegisterStore(records), shelf_(std::move(shelf)), copyName_(std::move(copyName))
{
    connect(shelf_.get(), &MemoryShelf::changed, this, [this](int part) {
        if (part == RegisterFile && changedElsewhere(RegisterFile))
            emit changedOutside();
    });
}

MemoryRegisterStore::~MemoryRegisterStore()
{
    // Only a store that went through openHere() was counted.
    if (open_)
        --shelf_->openCopies;
}

QString MemoryRegisterStore::path(Part part) const
{
    static const char* const names[] = {"Kalvenor.dat", "Type.ini", "RegCab.ini"};
    return QStringLiteral("memory:%1").arg(QString::fromLatin1(names[part]));
}

// Each entry of known_ is reset first, so nothing of an earlier load remains as a merge base. A
// missing pick list has its version recorded, but pickList is not called for it. When it is
// called, it gets the same PackedLines object that known_ keeps, not a copy.
void MemoryRegisterStore::load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList)
{
    for (int p = 0; p < PartCount; ++p) {
        const auto part = Part(p);
        const MemoryShelf::Part& there = shelf_->parts[part];
        known_[part] = {};
        known_[part].version = shelf_->version(part);
        if (part == RegisterFile) {
            records_.loadBytes(there.bytes);
            known_[part].base = records_.snapshot();
        } else if (there.exists) {
            auto lines = std::make_shared<PackedLines>(PackedLines::copyOf(there.bytes));
            known_[part].items = lines;
            pickList(part, std::move(lines));
        }
    }
}

void MemoryRegisterStore::open(const QString&)
{
    throw FileError(QStringLiteral("Регистърът в паметта няма други файлове."), path(RegisterFile));
}

// The others are counted before this store adds itself: with 2 copies open, a first call returns 2
// entries and leaves the count at 3. open_ keeps a repeated call from raising it again.
std::vector<LockHolder> MemoryRegisterStore::openHere()
{
    std::vector<LockHolder> others(static_cast<size_t>(shelf_->openCopies),
                                   LockHolder{QStringLiteral("other"), QStringLiteral("memory"), {}, {}, {}});
    if (!open_)
        ++shelf_->openCopies;
    open_ = true;
    return others;
}

std::unique_ptr<RegisterStore::Turn> MemoryRegisterStore::turn(const QString&)
{
    return std::make_unique<MemoryTurn>(*this);
}

bool MemoryRegisterStore::changedElsewhere(Part part) const { return !(shelf_->version(part) == known_[part].version); }

// Gathers the three sides of a merge: the base last known, the records as they are here, and the
// shelf's bytes. known_ stays as it was until mergedIn().
std::unique_ptr<OutsideChange> MemoryRegisterStore::outsideChange()
{
    if (!changedElsewhere(RegisterFile))
        return nullptr;
    return std::make_unique<OutsideChange>(known_[RegisterFile].base, records_.snapshot(),
                                           bytesOf(shelf_->parts[RegisterFile].bytes),
                                           shelf_->version(RegisterFile));
}

// Compared with the version the change was made from, not with known_, to notice a write that came
// after it.
bool MemoryRegisterStore::changedSince(const OutsideChange& change) const
{
    return !(shelf_->version(RegisterFile) == change.version());
}

// The base becomes their content, not the merged result, so edits made here still count as
// differences from it. The version is the change's own; taking the shelf's current one would hide
// a later write.
void MemoryRegisterStore::mergedIn(const OutsideChange& change)
{
    known_[RegisterFile].base = change.theirs().snapshot();
    known_[RegisterFile].version = change.version();
}

// True for a list that had bytes when last seen and now exists with none, while items are still
// held here: 12 bytes known and 0 now. A deleted part does not count.
bool MemoryRegisterStore::pickListEmptied(Part part, const QStringList& items)
{
    const MemoryShelf::Part& there = shelf_->parts[part];
    return !items.isEmpty() && known_[part].version.size > 0 && there.exists && there.bytes.empty();
}

// Accepts the emptied version as seen, so it no longer reads as a change, and drops the old base.
void MemoryRegisterStore::keepOverEmptied(Part part)
{
    known_[part].items = nullptr;
    known_[part].version = shelf_->version(part);
}

// A deleted part leaves both the items and known_ untouched. After a merge their bytes are the new
// base, so a second call with no further write returns its items as given.
QStringList MemoryRegisterStore::pickListWithOutside(Part part, const QStringList& items)
{
    if (!changedElsewhere(part) || !shelf_->parts[part].exists)
        return items;
    const std::string& theirs = shelf_->parts[part].bytes;
    const QStringList merged = MergedPickList(known_[part].items.get(), items, theirs);
    known_[part].items = std::make_shared<const PackedLines>(PackedLines::copyOf(theirs));
    known_[part].version = shelf_->version(part);
    return merged;
}

void MemoryRegisterStore::writePart(Part part, std::string bytes)
{
    shelf_->put(part, std::move(bytes));
    // Read after the put, which raised the revision; an earlier reading would make this store's
    // own write look like another's.
    known_[part].version = shelf_->version(part);
}

// lastLook runs just before each part is put on the shelf. If it throws, the parts already written
// stay written and the current one is untouched.
QString MemoryRegisterStore::write(const QStringList& types, const QStringList& names, const LastLook& lastLook)
{
    lastLook(RegisterFile);
    writePart(RegisterFile, registerBytes(records_));
    known_[RegisterFile].base = records_.snapshot();
    for (const Part part : {TypesFile, NamesFile}) {
        const std::vector<std::string> lines = PickListLines(part == TypesFile ? types : names);
        lastLook(part);
        writePart(part, linesWithCrLf(lines));
        known_[part].items = std::make_shared<const PackedLines>(PackedLines::copyOf(linesWithCrLf(lines)));
    }
    return {};
}

QString MemoryRegisterStore::writePickLists(const PickListContent& types, const PickListContent& names)
{
    for (const PickListContent* list : {&types, &names}) {
        const Part part = list == &types ? TypesFile : NamesFile;
        // Bytes that are supplied go in exactly as they are; only without them are the items
        // turned into lines.
        const std::string bytes = list->bytes ? *list->bytes : linesWithCrLf(PickListLines(list->items));
        writePart(part, bytes);
        known_[part].items = std::make_shared<const PackedLines>(PackedLines::copyOf(bytes));
    }
    return {};
}

// Goes beside the parts, so no revision moves and known_ does not change; the same path again
// replaces the earlier bytes.
QString MemoryRegisterStore::writeAs(const QString& path)
{
    shelf_->elsewhere[path] = registerBytes(records_);
    return {};
}
