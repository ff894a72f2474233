// Three-way merge of the register's lines: what was last read or written
// (base), the register in memory (ours) and the file as it is now (theirs).
// Each side's changes are taken record by record: records added, deleted or
// changed on one side only are taken as they are, wherever the other side's
// changes lie; records added on both sides at one place are all kept; a
// record changed on both sides the same way is taken once; a record changed
// on both sides differently, or changed on one and deleted on the other, is a
// conflict of its own that the user settles. The result keeps the register's
// order.
//
// Every line handed out is a view into the bytes the three inputs view: those
// bytes must stay alive and unchanged while the result is used.
#pragma once

#include "register/store/RecordStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using LineViews = std::vector<std::string_view>;

// Lines are the same when their bytes are; two views of the same bytes (a
// line no side touched) are known to be without comparing them.
inline bool SameLine(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// The lines of the register in memory, in order.
LineViews LinesOf(const RecordStore& store);
// The lines of a snapshot of the register, in order.
LineViews LinesOf(const RecordStore::Snapshot& snapshot);
// The lines of file bytes, split by the same rules as every file is read.
LineViews LinesOf(std::string_view bytes);

// One record changed on both sides differently. Positions count lines from 0,
// each in its own version; an empty side means that side deleted the record.
struct MergeConflict {
    size_t basePos = 0, oursPos = 0, theirsPos = 0;
    LineViews base, ours, theirs;
};

// A run of lines that differs between two versions: lines [from0, from1) of
// the first became lines [to0, to1) of the second.
struct LineChange {
    size_t from0, from1, to0, to1;
};

struct SideEdit;

enum class MergeChoice {
    Mine,     // our lines
    Theirs,   // the lines on disk
    KeepBoth, // ours, then theirs
};

class LineMerge {
public:
    LineMerge(LineViews base, LineViews ours, LineViews theirs);
    // Pieces point into each other's storage: moving is fine, copying is not.
    LineMerge(LineMerge&&) = default;
    LineMerge& operator=(LineMerge&&) = default;
    LineMerge(const LineMerge&) = delete;
    LineMerge& operator=(const LineMerge&) = delete;

    const std::vector<MergeConflict>& conflicts() const { return conflicts_; }
    // The file on disk is empty while the register in memory is not: far more
    // likely a failed copy than a wish to delete every record, so ask first.
    bool theirsEmpty() const { return theirsEmpty_; }

    // The merged lines with one choice per conflict (none needed when there
    // are no conflicts). Throws std::invalid_argument on a wrong count.
    LineViews lines(const std::vector<MergeChoice>& choices = {}) const;

    const LineViews& base() const { return base_; }
    const LineViews& ours() const { return ours_; }
    const LineViews& theirs() const { return theirs_; }
    // The merged lines are one side's lines as they stand (one side changed
    // nothing, or both made the same changes): ours, or theirs.
    bool takesOurs() const { return takes_ == Side::Ours; }
    bool takesTheirs() const { return takes_ == Side::Theirs; }
    // The runs that turn base into theirs, as LineChanges finds them: the
    // merge's own, or found at the first call when the merge needed none.
    const std::vector<LineChange>& theirsChanges() const;

private:
    struct Piece {
        const std::string_view* first = nullptr;
        size_t count = 0;
        int conflict = -1; // index into conflicts_, or -1 for settled lines
    };
    bool takeOneSideWhole();
    void mergeRecordEdits(const std::vector<SideEdit>& mine, const std::vector<SideEdit>& other);
    void settle(const std::string_view* first, size_t count);
    void settle(const LineViews& lines);
    void addConflict(size_t baseLine, const SideEdit& mine, const SideEdit& other);
    template <typename Sink> void produce(const std::vector<MergeChoice>& choices, Sink&& sink) const;

    LineViews base_, ours_, theirs_;
    std::vector<Piece> pieces_;
    std::vector<LineViews> owned_; // settled lines made up here (unions, part-line merges)
    std::vector<MergeConflict> conflicts_;
    bool theirsEmpty_ = false;
    enum class Side { Neither, Ours, Theirs } takes_ = Side::Neither;
    mutable std::optional<std::vector<LineChange>> theirsChanges_;
};

// The runs that turn `from` into `to`, in order, as the line diff finds them.
std::vector<LineChange> LineChanges(const LineViews& from, const LineViews& to);

// The steps of the merge, each a rule of its own.

// One record's fate on one side, in base line numbers: base line `line`
// became the side's lines [s0, s1) (none: deleted; one: changed), or, when
// `added`, the side's lines [s0, s1) were added in front of base line `line`.
struct SideEdit {
    size_t line = 0;
    bool added = false;
    size_t s0 = 0, s1 = 0;
    bool operator==(const SideEdit&) const = default;
};

// A run of changed lines split into what happened to each record: the base and
// side lines that, paired in order, share the most field values are those
// records changed; the lines left over between them pair in order, and what
// is left after that was deleted (base lines) or added (side lines, in front
// of the next base line).
std::vector<SideEdit> RecordEditsOf(const LineViews& base, const LineViews& side, const LineChange& run);

// How many of two records' fields (type, link, path, office and unit, notes)
// hold the same text, not counting empty ones.
int SharedFields(std::string_view a, std::string_view b);

// Records both sides added at one place: all of ours, then those of theirs
// not among ours (a record both added is kept once).
LineViews AddedAtOnePlace(const LineViews& ours, const LineViews& theirs);

// Pick lists merge as lists, without conflicts: an item added on either side
// is kept, an item deleted on either side is gone. Our order is kept; items
// added on disk follow the item they follow there.
std::vector<std::string> MergeListItems(const LineViews& base, const LineViews& ours, const LineViews& theirs);
