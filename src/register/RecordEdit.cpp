#include "register/RecordEdit.h"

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
        const RecordEdit::Line step = forward ? *it : inverse(*it);
        if (!fits(store, step)) {
            // Take back what this run did so far, newest first.
            while (it != first) {
                --it;
                perform(store, forward ? inverse(*it) : *it);
            }
            throw std::logic_error("the register does not hold the lines this change expects");
        }
        perform(store, step);
    }
}
} // namespace

void RecordEdit::insert(size_t index, std::string line) { lines_.push_back({index, std::nullopt, std::move(line)}); }

void RecordEdit::replace(size_t index, std::string before, std::string after)
{
    lines_.push_back({index, std::move(before), std::move(after)});
}

void RecordEdit::erase(size_t index, std::string line) { lines_.push_back({index, std::move(line), std::nullopt}); }

void RecordEdit::apply(RecordStore& store) const { run(store, lines_.begin(), lines_.end(), true); }

void RecordEdit::revert(RecordStore& store) const { run(store, lines_.rbegin(), lines_.rend(), false); }

RecordEdit EditBetween(const LineViews& from, const LineViews& to)
{
    RecordEdit e;
    // Each run is done where the store stands once the runs before it are:
    // the lines in front of it already equal the new ones.
    for (const LineChange& c : LineChanges(from, to)) {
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
