// The register's history: an append-only journal next to the register
// ("<register>.history"), one JSON object per line, one line per save. Each
// entry holds when, who, on which computer and with which version of the
// program the register was saved, the size and hash of the file before and
// after, and the lines removed and added, exactly, with their positions. From
// the file as it is now, the entries replayed backwards give every earlier
// version byte for byte.
//
// Lines are written as text: every Windows-1251 byte becomes its character by
// the program's own table (0x98, which the code page leaves unassigned, as
// U+0098), so the journal reads as Cyrillic in any UTF-8 editor and every
// byte comes back exactly.
//
// An entry is appended with one write and flushed to disk (a save's own
// entry with the next one); the journal is never rewritten. A last entry cut short (a power cut mid-write) is ignored
// when reading and never stops the entries before it from being read.
//
// A save writes its entry twice: first as "pending", before the register
// file is replaced, then as "save" once the file is in place. A save cut
// short in between (the program stopped) thus leaves its whole entry, which
// the next load records as the save it was when the file holds what it
// wrote, and passes over otherwise. A pending entry is never shown as a
// save; older copies of the program pass over it, as over any kind they do
// not know.
#pragma once

#include "register/files/Files.h"
#include "register/files/Fingerprint.h"
#include "register/document/Merge.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the journal knows of one version of the file.
struct FileSum {
    bool exists = false;
    qint64 size = 0;
    uint64_t hash = 0; // XXH3 of the bytes, as the fingerprints have it
    bool operator==(const FileSum&) const = default;
};
FileSum SumOf(std::string_view bytes);
// The same of a file as its fingerprint knows it.
inline FileSum SumOf(const FileFingerprint& f) { return {f.exists, f.size, f.hash}; }
// The same of the file the program writes for the lines (each followed by
// CR LF), without making the file: lines is any list with size() and at(i).
template <class Lines> FileSum SumOfLines(const Lines& lines);

// The lines [from, from + removed) of the version before became the lines
// [to, to + added) of the version after.
struct HistoryRun {
    size_t from = 0;
    size_t to = 0;
    std::vector<std::string> removed, added;
};

enum class HistoryKind {
    Save,    // saved by this program
    Outside, // changed by another program, seen at a merge: "променено извън програмата"
    Gap,     // changed while no copy of this program was watching, seen at the next load
    Pending, // a save about to replace the file: its entry until the file is in place
};

struct HistoryCounts {
    size_t added = 0, changed = 0, deleted = 0;
};

struct HistoryEntry {
    HistoryKind kind = HistoryKind::Save;
    QDateTime time; // UTC
    QString user, computer, program;
    FileSum before, after;
    // False for a gap whose older version could not be rebuilt: only the
    // sums are known, and replaying stops there.
    bool linesKnown = true;
    std::vector<HistoryRun> runs;

    // Within a run, a removed line and an added line at the same offset are
    // one connection changed; the rest are deleted or added.
    HistoryCounts counts() const;
    // The text shown for the kind ("Запазване", "променено извън програмата", ...).
    QString kindText() const;
};

// "<register>.history", next to the file a save replaces (for a symbolic
// link, next to the file it names).
QString HistoryPath(const QString& registerPath);

// Entries in order, oldest first: the journal or a part of it.
using HistoryEntries = std::span<const HistoryEntry>;

// The runs that turn `before` into `after`. Both are any lists of lines with
// size() and at(i) (a store, a snapshot, a vector of views). Lines are the
// same when their bytes are; equal views of the same bytes are recognised
// without comparing them, so the unchanged part of a large register costs
// one pass over its positions.
template <class Before, class After> std::vector<HistoryRun> ChangedRuns(const Before& before, const After& after);

// An entry of the given kind stamped with now, this user and computer and
// this program's version.
HistoryEntry MakeHistoryEntry(HistoryKind kind, std::vector<HistoryRun> runs, const FileSum& before,
                              const FileSum& after);

// The entry as its line of the journal (ending in "\n"), and back. An entry
// that cannot be read gives nothing.
std::string HistoryLine(const HistoryEntry& entry);
std::optional<HistoryEntry> ParseHistoryLine(std::string_view line);

// Whether an entry is flushed to disk before AppendHistory returns. A save's
// own entry needs no flush of its own: its pending entry was flushed before
// the file was replaced and stands for it after a power cut, and the next
// entry's flush takes it to the disk.
enum class HistoryFlush { Now, WithNextEntry };

// Appends the entry with one write and flushes it to disk (unless told it
// need not be). Returns empty on success, else why it could not be written,
// for the user; it never throws for the file's sake.
QString AppendHistory(const QString& journalPath, const HistoryEntry& entry, HistoryFlush flush = HistoryFlush::Now);

struct HistoryRead {
    std::vector<HistoryEntry> entries; // oldest first, pending ones left out
    qint64 end = 0;                    // the offset after the last complete entry read
    size_t unreadable = 0;             // complete lines that are not entries, passed over
    bool tornTail = false;             // the journal ends in an entry cut short
    QString error;                     // the journal could not be read at all; empty when read (or absent)
};
// Reads the complete entries from the byte offset `from` on (0: all).
HistoryRead ReadHistory(const QString& journalPath, qint64 from = 0);
// Only the last complete entry, read from the end of the journal; a
// pending one too.
std::optional<HistoryEntry> LastHistoryEntry(const QString& journalPath);

// An entry whose lines do not give the versions its sizes and hashes name:
// the journal was changed by hand or damaged there.
class DamagedHistory : public std::runtime_error {
public:
    explicit DamagedHistory(size_t entry);
    size_t entry; // its place among the entries replayed
};

// The register's lines as they were after entries[keep - 1] (keep == 0:
// before the first entry), rebuilt from the lines after the last entry.
// Views point into `current` and into the entries. The version rebuilt is
// checked against the size and hash the journal holds of it. Throws
// DamagedHistory naming the newest entry that does not give the version
// before it, and std::runtime_error when an entry in between holds no lines.
LineViews ReplayBack(const LineViews& current, HistoryEntries entries, size_t keep);
// The other way: from the lines before entries[first], the lines after entries[last - 1].
LineViews ReplayForward(const LineViews& start, HistoryEntries entries, size_t first, size_t last);
// The file bytes of lines, as the program writes them (each line and CR LF).
std::string FileBytesOf(const LineViews& lines);

// One version of a connection.
struct ConnectionVersion {
    // The entry that made this version; none for the version from before the journal.
    std::optional<size_t> entry;
    std::string line;
    size_t position = 0;  // its line in the register after that entry
    bool deleted = false; // the entry deleted it: `line` is what it held until then
};
// The versions of the connection at `position` of the register after
// entries[upTo - 1] (upTo == entries.size(): the register now), newest first:
// the line is followed back through the entries while they changed it, to
// the entry that added it or to the version from before the journal.
std::vector<ConnectionVersion> ConnectionVersions(HistoryEntries entries, size_t upTo, size_t position,
                                                  std::string_view line);

struct DeletedConnection {
    size_t entry;     // the entry that deleted it
    size_t position;  // its line in the version before that entry
    std::string line; // what it held
};
// Connections deleted and never brought back (no later entry added the same
// line), newest first.
std::vector<DeletedConnection> DeletedConnections(HistoryEntries entries);

// Where the connection at `position` before the first entry stands after
// the last; none when an entry changed or deleted it.
std::optional<size_t> PositionAfter(HistoryEntries entries, size_t position);

// The journal read once and kept: later calls read only what was appended
// since. Each connection's versions are then followed through the entries
// in memory.
class JournalReader {
public:
    explicit JournalReader(QString journalPath = {});
    const QString& path() const { return path_; }
    void setPath(const QString& journalPath);
    // Reads what was appended since the last call. Returns the read's error.
    QString refresh();
    const std::vector<HistoryEntry>& entries() const { return entries_; }

private:
    QString path_;
    qint64 end_ = 0;
    std::vector<HistoryEntry> entries_;
};

// A version of the file whose lines are at hand: the register as last read
// (before a merge), or the backup file (at load).
struct KnownVersion {
    const LineViews& lines; // kept by the caller: a million lines are not copied for this
    FileSum sum;
    // The runs that turn these lines into the file's lines now, where a
    // merge has found them already; asked for only when needed.
    std::function<const std::vector<LineChange>&()> runsToNow = {};
};
// A change the journal did not see: the file now differs from the last
// version the journal knows. The entry to append, of the given kind, or
// nothing when the journal already knows the file as it is now. The lines
// of the last known version are rebuilt where they can be: forward through
// the entries from one of the versions at hand or from an empty file at the
// start of the journal. Else the entry holds only the sums. An empty journal
// starts with the first version at hand, when there is one.
std::optional<HistoryEntry> UnseenChange(HistoryKind kind, HistoryEntries entries, const LineViews& now,
                                         const FileSum& nowSum, const std::vector<KnownVersion>& atHand);

// ---------------------------------------------------------------- template

namespace HistoryDetail {
std::vector<HistoryRun> runsOfWindow(const LineViews& before, const LineViews& after, size_t offset);
// The same from the runs already found between them.
std::vector<HistoryRun> runsOf(const LineViews& before, const LineViews& after, const std::vector<LineChange>& changes,
                               size_t offset);
} // namespace HistoryDetail

template <class Lines> FileSum SumOfLines(const Lines& lines)
{
    // In pieces of some size: hashing each line on its own costs more than
    // copying it once.
    ContentHash hash;
    std::string piece;
    piece.reserve(1 << 16);
    qint64 size = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = lines.at(i);
        if (piece.size() + l.size() + 2 > piece.capacity() && !piece.empty()) {
            hash.add(piece);
            piece.clear();
        }
        AppendFileLine(piece, l);
        size += static_cast<qint64>(l.size()) + 2;
    }
    hash.add(piece);
    return {true, size, hash.value()};
}

template <class Before, class After> std::vector<HistoryRun> ChangedRuns(const Before& before, const After& after)
{
    size_t nb = before.size(), na = after.size(), head = 0;
    while (head < nb && head < na && SameLine(before.at(head), after.at(head)))
        ++head;
    while (nb > head && na > head && SameLine(before.at(nb - 1), after.at(na - 1))) {
        --nb;
        --na;
    }
    if (head == nb && head == na)
        return {};
    LineViews b, a;
    b.reserve(nb - head);
    a.reserve(na - head);
    for (size_t i = head; i < nb; ++i)
        b.push_back(before.at(i));
    for (size_t i = head; i < na; ++i)
        a.push_back(after.at(i));
    return HistoryDetail::runsOfWindow(b, a, head);
}
