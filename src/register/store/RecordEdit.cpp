#include "register/store/RecordEdit.h"

#include <algorithm>
#include <stdexcept>

namespace {
// A line of an edit turned round: what it added it deletes and the other way.
RecordEdit::Line inverse(const RecordEdit::Line& l) { return {l.index, l.after, l.before}; }

bool fits(const RecordStore& store, const RecordEdit::Line& l)
{
    if (!l.before)
        return l.index <= store.size();
    return l.index < store.size() && store[l.index] == *l.before;
}

void perform(RecordStore& store, const RecordEdit::Line& l)
{
    if (!l.before)
        store.insert(l.index, *l.after);
    else if (!l.after)
        store.erase(l.index);
    else
        store.replace(l.index, *l.after);
}

template <class It> void run(RecordStore& store, It first, It last, bool forward)
{
    for (It it = first; it != last; ++it) {
        // Takes back what this run did so far, newest first.
        const auto takeBack = [&] {
            while (it != first) {
                --it;
                perform(store, forward ? inverse(*it) : *it);
            }
        };
        const RecordEdit::Line step = forward ? *it : inverse(*it);
        if (!fits(store, step)) {
            takeBack();
            throw std::logic_error("the register does not hold the lines this change expects");
        }
        try {
            perform(store, step); // a line the store has no room for is refused
        } catch (const std::length_error&) {
            takeBack();
            throw;
        }
    }
}
} // namespace

void RecordEdit::insert(size_t index, std::string line) { lines_.push_back({index, std::nullopt, std::move(line)}); }

void RecordEdit::replace(size_t index, std::string before, std::string after)
{
    lines_.push_back({index, std::move(before), std::move(after)});
}

void RecordEdit::erase(size_t index, std::string line) { lines_.push_back({index, std::move(line), std::nullopt}); }

namespace {
// From this many lines on, a step is done in one pass over the store:
// deleting or adding line by line moves every later line each time.
constexpr size_t OnePassFrom = 64;
} // namespace

void RecordEdit::apply(RecordStore& store) const { change(store, true); }

void RecordEdit::revert(RecordStore& store) const { change(store, false); }

void RecordEdit::change(RecordStore& store, bool forward) const
{
    if (lines_.size() < OnePassFrom) {
        if (forward)
            run(store, lines_.begin(), lines_.end(), true);
        else
            run(store, lines_.rbegin(), lines_.rend(), false);
        return;
    }
    // Every line checked before anything changes: its number in range where
    // the lines before it leave the store, the old line where it is expected.
    size_t size = store.size();
    for (size_t n = 0; n < lines_.size(); ++n) {
        const Line& l = lines_[forward ? n : lines_.size() - 1 - n];
        const bool removes = forward ? !l.after : !l.before;
        const bool adds = forward ? !l.before : !l.after;
        if (adds ? l.index > size : l.index >= size)
            throw std::logic_error("the register does not hold the lines this change expects");
        size = size + (adds ? 1 : 0) - (removes ? 1 : 0);
    }
    const Renumbering step = renumbering(store.size(), forward);
    for (const auto& [record, line] : step.gone)
        if (store[record] != *line)
            throw std::logic_error("the register does not hold the lines this change expects");
    std::vector<RecordStore::KeptRun> kept;
    kept.reserve(step.runs.size());
    for (const Renumbering::Run& r : step.runs)
        kept.push_back({r.oldStart, r.length, r.newStart});
    std::vector<std::pair<size_t, std::string_view>> added;
    added.reserve(step.added.size());
    for (const auto& [at, line] : step.added)
        added.emplace_back(at, *line);
    store.rearrange(kept, added, step.newSize);
}

RecordEdit::Renumbering RecordEdit::renumbering(size_t oldSize, bool forward) const
{
    // The register as the lines leave it, in pieces: runs of records that
    // were there before (by their old numbers) and lines added.
    struct Piece {
        size_t oldStart;
        size_t length; // 0 for an added line
        const std::string* added;
    };
    std::vector<Piece> pieces;
    if (oldSize > 0)
        pieces.push_back({0, oldSize, nullptr});
    Renumbering out;
    // The piece holding position i, a run split so that the piece begins
    // there. The walk starts from the piece the last call found, which still
    // begins where it did after the line taken out or put in there: lines
    // changed in order (a thousand added at the end) cost no walk each.
    size_t cursorPiece = 0, cursorStart = 0;
    auto pieceAt = [&](size_t i) {
        size_t k = 0, at = 0;
        if (i >= cursorStart)
            k = cursorPiece, at = cursorStart;
        for (; k < pieces.size(); ++k) {
            const size_t len = pieces[k].added ? 1 : pieces[k].length;
            if (i < at + len) {
                if (i != at) {
                    const size_t head = i - at;
                    const Piece tail{pieces[k].oldStart + head, pieces[k].length - head, nullptr};
                    pieces[k].length = head;
                    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
                    ++k;
                }
                break;
            }
            at += len;
        }
        cursorPiece = k;
        cursorStart = i;
        return k;
    };
    for (size_t n = 0; n < lines_.size(); ++n) {
        const Line& l = lines_[forward ? n : lines_.size() - 1 - n];
        const std::optional<std::string>& was = forward ? l.before : l.after;
        const std::optional<std::string>& now = forward ? l.after : l.before;
        if (was) {
            const size_t k = pieceAt(l.index);
            Piece& p = pieces[k];
            if (!p.added) {
                out.gone.push_back({p.oldStart, &*was});
                ++p.oldStart;
            }
            if (p.added || --p.length == 0)
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (now)
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(pieceAt(l.index)), Piece{0, 0, &*now});
    }
    size_t at = 0;
    for (const Piece& p : pieces) {
        if (p.added) {
            out.added.push_back({at++, p.added});
        } else {
            out.runs.push_back({p.oldStart, p.length, at});
            at += p.length;
        }
    }
    out.newSize = at;
    return out;
}

bool RecordEdit::Renumbering::moves() const
{
    return std::any_of(runs.begin(), runs.end(), [](const Run& r) { return r.oldStart != r.newStart; });
}

size_t RecordEdit::Renumbering::newIndex(size_t oldIndex) const
{
    const auto run =
        std::upper_bound(runs.begin(), runs.end(), oldIndex, [](size_t r, const Run& x) { return r < x.oldStart; });
    const Run& x = *(run - 1);
    return x.newStart + (oldIndex - x.oldStart);
}

std::vector<uint32_t> RecordEdit::Renumbering::newNumbers(size_t oldSize) const
{
    std::vector<uint32_t> numbers(oldSize, 0);
    for (const Run& r : runs)
        for (size_t k = 0; k < r.length; ++k)
            numbers[r.oldStart + k] = static_cast<uint32_t>(r.newStart + k);
    return numbers;
}

RecordEdit EditBetween(const LineViews& from, const LineViews& to) { return EditBetween(from, to, LineChanges(from, to)); }

RecordEdit EditBetween(const LineViews& from, const LineViews& to, const std::vector<LineChange>& runs)
{
    RecordEdit e;
    // Each run is done where the store stands once the runs before it are:
    // the lines in front of it already equal the new ones.
    for (const LineChange& c : runs) {
        const size_t removed = c.from1 - c.from0, added = c.to1 - c.to0, both = std::min(removed, added);
        for (size_t k = 0; k < both; ++k)
            e.replace(c.to0 + k, std::string(from[c.from0 + k]), std::string(to[c.to0 + k]));
        for (size_t k = both; k < removed; ++k)
            e.erase(c.to0 + both, std::string(from[c.from0 + k]));
        for (size_t k = both; k < added; ++k)
            e.insert(c.to0 + k, std::string(to[c.to0 + k]));
    }
    return e;
}
