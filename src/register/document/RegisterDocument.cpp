#include "register/document/RegisterDocument.h"

#include "register/record/Cp1251.h"
#include "register/files/Fingerprint.h"

#include <QDate>
#include <QFileInfo>

#include <new>
#include <stdexcept>

namespace {
QString absolute(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }

// The register file is known by the name of the file a save replaces:
// reached through a symbolic link, it is the file the link names, followed
// once, when it is named or opened, so that its locks, backup and history
// lie beside it however each copy reached it, and a link changed later
// moves none of them.
QString registerName(const QString& path) { return path.isEmpty() ? path : ReplacedFile(path); }

// Two names of one file, a link followed.
bool sameFile(const QString& a, const QString& b) { return registerName(a) == registerName(b); }

std::shared_ptr<const PackedLines> packed(const std::vector<std::string>& lines)
{
    auto packed = std::make_shared<PackedLines>();
    for (const std::string& l : lines)
        packed->append(l);
    return packed;
}

QStringList itemsOf(const std::vector<std::string>& lines)
{
    QStringList items;
    items.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        items << FromCp1251(line);
    return items;
}

// Where a file cut short by a byte 0 is kept whole: "<name>.original-<date>"
// next to it, a number after the date where that name holds other bytes.
// No save ever writes to such a name once the file is there.
QString originalName(const QString& path, std::string_view bytes)
{
    const QString base =
        ReplacedFile(path) + QStringLiteral(".original-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1-%2").arg(base).arg(n);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
        const FileFingerprint there = ReadFingerprint(name);
        if (there.size == static_cast<qint64>(bytes.size()) && there.hash == HashBytes(bytes))
            return name; // kept before, by an earlier run
    }
}

// What writing the lines gives: each followed by CR LF.
template <class Lines> qint64 bytesWritten(const Lines& lines)
{
    qint64 size = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        size += static_cast<qint64>(std::string_view(lines.at(i)).size()) + 2;
    return size;
}

// Whether writing the lines would give the very bytes the file is known to
// hold: the sizes are compared first, the bytes hashed only when they agree.
template <class Lines> bool holdsAlready(const FileFingerprint& known, const Lines& lines)
{
    return known.exists && bytesWritten(lines) == known.size && SumOfLines(lines) == SumOf(known);
}

// The same for the register, from the lines last read or written: the file
// holds those lines, so with the same lines and the size of CR LF after
// each (any other ending, a missing last one or bytes hidden after a byte 0
// would make it smaller or larger) it holds the bytes a write would give.
// Unchanged lines are the same views, so this costs a pass over positions,
// not a hash of the whole register.
bool holdsAlready(const FileFingerprint& known, const RecordStore::Snapshot& base, const RecordStore& lines)
{
    if (!known.exists || base.size() != lines.size() || bytesWritten(lines) != known.size)
        return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!SameLine(base.at(i), lines.at(i)))
            return false;
    return true;
}

} // namespace

QStringList MergedPickList(const PackedLines* base, const QStringList& items, std::string_view theirs)
{
    const std::vector<std::string> ours = PickListLines(items);
    return itemsOf(MergeListItems(base ? base->views() : LineViews(), LineViews(ours.begin(), ours.end()),
                                  LinesOf(theirs)));
}

std::vector<std::string> PickListLines(const QStringList& items)
{
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(items.size()));
    for (const QString& item : items)
        lines.push_back(ToCp1251(item));
    return lines;
}

RegisterDocument::RegisterDocument(RecordStore& records) : records_(records), reader_(ReadFileRaw) {}

void RegisterDocument::setFiles(const QString& registerFile, const QString& typesFile, const QString& namesFile)
{
    const QString paths[PartCount] = {registerFile, typesFile, namesFile};
    for (int p = 0; p < PartCount; ++p) {
        files_[p] = FileState();
        files_[p].path = p == RegisterFile ? registerName(paths[p]) : absolute(paths[p]);
        files_[p].notRead = QStringLiteral("Файлът още не е прочетен.");
    }
}

FileBytes RegisterDocument::readBytes(const QString& path)
{
    try {
        return reader_(path);
    } catch (const std::bad_alloc&) {
        throw FileError(FileErrorMessage(FileAct::Read, path, NotEnoughMemory()), path);
    }
}

FileBytes RegisterDocument::readRegisterBytes(const QString& file, const QString& shown)
{
    FileBytes bytes = readBytes(file);
    try {
        records_.checkFits(bytes.size);
    } catch (const std::length_error& e) {
        throw FileError(FileErrorMessage(FileAct::Read, file, QString::fromUtf8(e.what())), shown);
    }
    return bytes;
}

void RegisterDocument::noteRead(FileState& s, const QString& path, const FileBytes& read)
{
    const std::string_view bytes = read.view();
    s.path = absolute(path);
    s.read = true;
    s.notRead.clear();
    // From the bytes just read, and which file they came from: the file is
    // not read again to know it.
    s.fingerprint = FingerprintOf(path, bytes, read.file);
    s.hiddenTail = FindHiddenTail(bytes);
    s.original = s.hiddenTail.line ? originalName(path, bytes) : QString();
    s.originalKept = false;
}

void RegisterDocument::tellHiddenTail(const FileState& s)
{
    if (s.hiddenTail.line)
        notices_ << QStringLiteral("Във файла „%1“ на ред %2 има байт 0. Програмата не показва нищо след него: "
                                   "%3 байта не са показани. Преди първото записване целият файл ще бъде "
                                   "запазен като „%4“, който по-късните записвания не заменят.")
                        .arg(s.path)
                        .arg(s.hiddenTail.line)
                        .arg(s.hiddenTail.bytes)
                        .arg(s.original);
}

void RegisterDocument::load(const std::function<void(Part, std::shared_ptr<PackedLines>)>& pickList)
{
    for (int p = 0; p < PartCount; ++p) {
        FileState& s = files_[p];
        if (!FileExists(s.path)) {
            // Nothing there: the list starts empty and a save may create the file.
            s.read = true;
            s.notRead.clear();
            s.fingerprint = {};
            s.base = {};
            s.items = nullptr;
            continue;
        }
        try {
            FileBytes bytes = p == RegisterFile ? readRegisterBytes(s.path, s.path) : readBytes(s.path);
            try {
                noteRead(s, s.path, bytes);
                if (p == RegisterFile) {
                    records_.loadRaw(std::move(bytes)); // the bytes stay where they are
                    s.base = records_.snapshot();
                } else {
                    // The lines stay in the buffer read, shared with the list.
                    auto lines = std::make_shared<PackedLines>(std::move(bytes));
                    s.items = lines;
                    pickList(Part(p), std::move(lines));
                }
                tellHiddenTail(s);
            } catch (const std::bad_alloc&) {
                throw FileError(FileErrorMessage(FileAct::Read, s.path, NotEnoughMemory()), s.path);
            }
        } catch (const FileError& e) {
            s.read = false;
            s.notRead = e.message();
            for (int later = p + 1; later < PartCount; ++later) {
                files_[later].read = false;
                files_[later].notRead =
                    QStringLiteral("Четенето спря преди него, при грешката във файла „%1“.").arg(s.path);
            }
            throw;
        }
    }
}

void RegisterDocument::open(const QString& path)
{
    const QString file = registerName(path);
    FileBytes bytes = readRegisterBytes(file, path);
    FileState s;
    try {
        noteRead(s, file, bytes);
        records_.loadRaw(std::move(bytes));
    } catch (const std::bad_alloc&) {
        throw FileError(FileErrorMessage(FileAct::Read, file, NotEnoughMemory()), path);
    }
    s.base = records_.snapshot();
    files_[RegisterFile] = std::move(s);
    tellHiddenTail(files_[RegisterFile]);
}

QString RegisterDocument::whyNotReplace(const QString& path) const
{
    for (const FileState& s : files_) {
        if (s.read || !sameFile(s.path, path))
            continue;
        // A file that is not there loses nothing when it is made.
        if (!FileExists(s.path))
            return {};
        return QStringLiteral("Файлът „%1“ не е записан, защото не беше прочетен и данните в него биха се "
                              "загубили. %2")
            .arg(s.path, s.notRead);
    }
    return {};
}

Backup RegisterDocument::backupFor(FileState& s)
{
    // A file read only up to a byte 0 is kept whole under a name of its own
    // before it is first replaced: the backup is replaced by every save.
    if (s.hiddenTail.line && !s.originalKept) {
        if (FileExists(s.path)) {
            const FileBytes now = ReadFileRaw(s.path);
            if (FileExists(s.original) || QFileInfo(s.original).isSymLink())
                s.original = originalName(s.path, now.view()); // taken meanwhile
            if (!FileExists(s.original))
                WriteBytesFile(s.original, now.view());
        }
        s.originalKept = true;
    }
    return &s == &files_[RegisterFile] ? Backup::Keep : Backup::None;
}

void RegisterDocument::written(const QString& path, const FileFingerprint& fp,
                               const std::function<void(FileState&)>& remember)
{
    for (FileState& s : files_) {
        if (!sameFile(s.path, path))
            continue;
        s.read = true;
        s.notRead.clear();
        s.fingerprint = fp;
        remember(s);
    }
}

QString RegisterDocument::leftAlone(const QStringList& reasons) const
{
    if (reasons.isEmpty())
        return {};
    QString text = reasons.join(QStringLiteral("\n\n"));
    if (!files_[RegisterFile].read)
        text += QStringLiteral("\n\nЗапазете базата данни под друго име с „Запази като...“.");
    return text;
}

QString RegisterDocument::save(const QStringList& types, const QStringList& names)
{
    const FolderFlushes flushes; // the three files usually share one folder
    QStringList reasons;
    for (int p = 0; p < PartCount; ++p) {
        FileState& s = files_[p];
        const QString why = whyNotReplace(s.path);
        if (!why.isEmpty()) {
            reasons << why;
            continue;
        }
        if (p == RegisterFile) {
            // The file holds these very bytes: writing them again would only
            // put the version before out of the backup.
            if (holdsAlready(s.fingerprint, s.base, records_))
                continue;
            std::optional<HistoryEntry> entry = saveEntry(s.base, s.fingerprint);
            const FileFingerprint fp = writeRegister(s.path, backupFor(s), std::move(entry));
            written(s.path, fp, [this](FileState& w) { w.base = records_.snapshot(); });
        } else {
            writePickList(s, p == TypesFile ? types : names);
        }
    }
    return leftAlone(reasons);
}

QString RegisterDocument::saveAs(const QString& path)
{
    const QString why = whyNotReplace(path);
    if (!why.isEmpty())
        return leftAlone({why});
    // What the file held before, for its history: the register as last read
    // when it is the register, else the file as it is now.
    const QString target = absolute(path);
    const FileState& reg = files_[RegisterFile];
    RecordStore old;
    FileFingerprint was;
    if (reg.read && sameFile(reg.path, target)) {
        was = reg.fingerprint;
    } else if (FileExists(target)) {
        try {
            FileBytes bytes = ReadFileRaw(target);
            was = FingerprintOf(target, bytes.view(), bytes.file);
            old.loadRaw(std::move(bytes));
        } catch (const FileError&) {
            was = {}; // the save goes on; the history starts from nothing
        } catch (const std::length_error&) {
            was = {};
        }
    }
    const RecordStore::Snapshot before = reg.read && sameFile(reg.path, target) ? reg.base : old.snapshot();
    std::optional<HistoryEntry> entry = saveEntry(before, was);
    const FileFingerprint fp = writeRegister(target, Backup::Keep, std::move(entry));
    // A register that could not be read has its place taken by the new file.
    if (!files_[RegisterFile].read) {
        FileState& s = files_[RegisterFile];
        s = FileState();
        s.path = registerName(path);
    }
    written(path, fp, [this](FileState& w) { w.base = records_.snapshot(); });
    return {};
}

void RegisterDocument::writePickList(FileState& s, const QStringList& items)
{
    const std::vector<std::string> lines = PickListLines(items);
    if (holdsAlready(s.fingerprint, lines))
        return; // the file holds these items already
    const FileFingerprint fp = WriteLinesFile(s.path, lines, backupFor(s));
    written(s.path, fp, [&](FileState& w) { w.items = packed(lines); });
}

QString RegisterDocument::savePickList(Part part, const QStringList& items)
{
    FileState& s = files_[part];
    const QString why = whyNotReplace(s.path);
    if (!why.isEmpty())
        return why;
    writePickList(s, items);
    return {};
}

QString RegisterDocument::savePickListBytes(Part part, std::string_view bytes)
{
    FileState& s = files_[part];
    const QString why = whyNotReplace(s.path);
    if (!why.isEmpty())
        return why;
    if (s.fingerprint.exists && SumOf(s.fingerprint) == SumOf(bytes))
        return {}; // the file holds these bytes already
    const FileFingerprint fp = WriteBytesFile(s.path, bytes, backupFor(s));
    written(s.path, fp,
            [&](FileState& w) { w.items = std::make_shared<const PackedLines>(PackedLines::copyOf(bytes)); });
    return {};
}


std::unique_ptr<OutsideChange> RegisterDocument::checkOutside()
{
    FileState& s = files_[RegisterFile];
    if (!s.read || s.path.isEmpty() || !ChangedOnDisk(s.path, s.fingerprint))
        return nullptr;
    // A file deleted meanwhile merges as an empty one.
    FileBytes bytes;
    if (FileExists(s.path))
        bytes = readRegisterBytes(s.path, s.path);
    else
        bytes.data = std::make_unique<char[]>(1); // no bytes, but somewhere to point
    const FileFingerprint version =
        FileExists(s.path) ? FingerprintOf(s.path, bytes.view(), bytes.file) : FileFingerprint();
    try {
        return std::make_unique<OutsideChange>(s.base, records_.snapshot(), std::move(bytes), version);
    } catch (const std::runtime_error& e) {
        throw FileError(QStringLiteral("Промените във файла „%1“ не могат да бъдат обединени: %2")
                            .arg(s.path, QString::fromStdString(e.what())),
                        s.path);
    }
}

void RegisterDocument::mergedIn(const OutsideChange& change)
{
    FileState& s = files_[RegisterFile];
    // The merge has both versions' lines, and the runs between them.
    const LineMerge& merge = change.merge();
    journalUnseen(HistoryKind::Outside, s.path, merge.theirs(), SumOf(change.version()),
                  {{merge.base(), SumOf(s.fingerprint),
                    [&]() -> const std::vector<LineChange>& { return merge.theirsChanges(); }}});
    s.fingerprint = change.version();
    s.base = change.theirs().snapshot();
}

RegisterDocument::Known RegisterDocument::lastKnown(Part part) const
{
    const FileState& s = files_[part];
    return {s.base, s.items, s.fingerprint, nullptr};
}

void RegisterDocument::setLastKnown(Part part, Known known)
{
    FileState& s = files_[part];
    s.base = std::move(known.base);
    s.items = std::move(known.items);
    s.fingerprint = known.version;
}

bool RegisterDocument::pickListEmptiedOutside(Part part, const QStringList& items)
{
    FileState& s = files_[part];
    if (items.isEmpty() || !s.read || s.path.isEmpty() || !s.fingerprint.exists || s.fingerprint.size == 0)
        return false;
    // The list known is not empty: a file that is empty now has changed,
    // which its size tells without reading it.
    return FileExists(s.path) && QFileInfo(s.path).size() == 0;
}

QStringList RegisterDocument::pickListWithOutside(Part part, const QStringList& items)
{
    FileState& s = files_[part];
    if (!s.read || s.path.isEmpty() || !ChangedOnDisk(s.path, s.fingerprint))
        return items;
    // A list whose file went away is written again as it stands here: its
    // items are far more likely lost with the file than deleted on purpose.
    if (!FileExists(s.path))
        return items;
    FileBytes bytes = readBytes(s.path);
    const QStringList merged = MergedPickList(s.items.get(), items, bytes.size ? bytes.view() : std::string_view(""));
    // The file as read becomes what was last read: a later look sees no
    // change until the file changes again.
    s.fingerprint = FingerprintOf(s.path, bytes.view(), bytes.file);
    s.items = bytes.size ? std::make_shared<const PackedLines>(std::move(bytes)) : nullptr;
    return merged;
}

void RegisterDocument::journal(const QString& registerPath, const HistoryEntry& entry, HistoryFlush flush)
{
    const QString why = AppendHistory(HistoryPath(registerPath), entry, flush);
    if (!why.isEmpty())
        notices_ << QStringLiteral("Базата данни е записана. %1").arg(why);
}

std::optional<HistoryEntry> RegisterDocument::saveEntry(const RecordStore::Snapshot& before, const FileFingerprint& was)
{
    // A file written for the first time ("Запази като..." under a new name):
    // its history begins with it, rather than with a copy of every line.
    if (!was.exists)
        return std::nullopt;
    std::vector<HistoryRun> runs;
    try {
        runs = ChangedRuns(before, records_);
    } catch (const std::runtime_error& e) {
        notices_ << QStringLiteral("Базата данни е записана, но историята на промените не е записана: промените не "
                                   "могат да бъдат намерени (%1).")
                        .arg(QString::fromStdString(e.what()));
        return std::nullopt;
    }
    return MakeHistoryEntry(HistoryKind::Pending, std::move(runs), SumOf(was), {});
}

FileFingerprint RegisterDocument::writeRegister(const QString& path, Backup backup, std::optional<HistoryEntry> entry)
{
    // The entry is in the journal before the file is replaced, and after
    // every other look at it: a save whose file is in place has its entry,
    // wherever the program is stopped, and a save that fails leaves none.
    QString notWritten;
    const FileFingerprint fp = records_.saveFile(path, backup, [&](const FileFingerprint& newFile) {
        if (!entry)
            return;
        entry->after = SumOf(newFile);
        if (entry->after == entry->before)
            entry.reset(); // the same bytes again: nothing to keep
        else
            notWritten = AppendHistory(HistoryPath(path), *entry);
    });
    if (!notWritten.isEmpty()) {
        notices_ << QStringLiteral("Базата данни е записана. %1").arg(notWritten);
    } else if (entry) {
        // Not flushed: a power cut that loses it leaves the pending entry,
        // flushed before the replace, which the next load or merge records
        // as this save; the next entry's flush takes it to the disk.
        entry->kind = HistoryKind::Save;
        journal(path, *entry, HistoryFlush::WithNextEntry);
    }
    return fp;
}

bool RegisterDocument::settlePendingSave(const QString& registerPath, const HistoryEntry& last, const FileSum& nowSum)
{
    if (last.kind != HistoryKind::Pending || !(last.after == nowSum))
        return false;
    HistoryEntry saved = last;
    saved.kind = HistoryKind::Save;
    journal(registerPath, saved);
    return true;
}

void RegisterDocument::journalUnseen(HistoryKind kind, const QString& registerPath, const LineViews& now,
                                     const FileSum& nowSum, const std::vector<KnownVersion>& atHand)
{
    const QString path = HistoryPath(registerPath);
    // The journal usually knows the file already (another copy saved it).
    if (const auto last = LastHistoryEntry(path)) {
        if (last->kind == HistoryKind::Pending) {
            // A merge holds the save turn.
            if (settlePendingSave(registerPath, *last, nowSum))
                return;
        } else if (last->after == nowSum) {
            return;
        }
    }
    if (!FileExists(path) && kind == HistoryKind::Gap)
        return; // no history yet: it starts with the next save
    journalUnseenEntry(kind, registerPath, now, nowSum, atHand);
}

void RegisterDocument::journalUnseenEntry(HistoryKind kind, const QString& registerPath, const LineViews& now,
                                          const FileSum& nowSum, const std::vector<KnownVersion>& atHand)
{
    const HistoryRead read = ReadHistory(HistoryPath(registerPath));
    if (!read.error.isEmpty()) {
        notices_ << read.error;
        return;
    }
    try {
        if (auto entry = UnseenChange(kind, read.entries, now, nowSum, atHand))
            journal(registerPath, *entry);
    } catch (const std::runtime_error& e) {
        notices_ << QStringLiteral("Промяната отвън не е записана в историята: %1").arg(QString::fromStdString(e.what()));
    }
}

void RegisterDocument::catchUpHistory()
{
    const FileState& s = files_[RegisterFile];
    if (!s.read || s.path.isEmpty() || !s.fingerprint.exists)
        return;
    const QString path = HistoryPath(s.path);
    if (!FileExists(path))
        return;
    const FileSum nowSum = SumOf(s.fingerprint);
    if (const auto last = LastHistoryEntry(path)) {
        if (last->kind == HistoryKind::Pending) {
            if (settlePendingSave(s.path, *last, nowSum))
                return;
        } else if (last->after == nowSum) {
            return; // the usual case: the journal knows the file as read
        }
    }
    // Saved by another copy since it was read: that copy's history holds it,
    // and the merge that takes it in will find it there. Looked at only now,
    // when a gap is to be written, so that a start costs no second look.
    try {
        if (ChangedOnDisk(s.path, s.fingerprint))
            return;
    } catch (const FileError&) {
        return;
    }
    // The backup is usually the version before the last save.
    std::vector<KnownVersion> atHand;
    FileBytes backup;
    LineViews backupLines;
    try {
        if (FileExists(BackupName(s.path))) {
            backup = ReadFileRaw(BackupName(s.path));
            backupLines = LinesOf(backup.view());
            atHand.push_back({backupLines, SumOf(backup.view())});
        }
    } catch (const FileError&) {
    }
    journalUnseenEntry(HistoryKind::Gap, s.path, LinesOf(records_), nowSum, atHand);
}

QStringList RegisterDocument::takeNotices()
{
    QStringList n = notices_;
    notices_.clear();
    return n;
}
