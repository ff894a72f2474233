#include "register/Merge.h"

#include "register/Files.h"
#include "register/RecordStore.h"

#include <git2.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// One run of changed lines: base lines [b0, b1) became side lines [s0, s1).
struct Hunk {
    size_t b0, b1, s0, s1;
    bool insertion() const { return b0 == b1; }
    bool deletion() const { return s0 == s1; }
};

void initGit()
{
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

std::string joined(const std::string_view* first, size_t count)
{
    size_t size = 0;
    for (size_t k = 0; k < count; ++k)
        size += first[k].size() + 1;
    std::string out;
    out.reserve(size);
    for (size_t k = 0; k < count; ++k) {
        out += first[k];
        out += '\n';
    }
    return out;
}

// The changes from base lines [b0, b1) to side lines [s0, s1), as the line diff finds them.
std::vector<Hunk> diffWindow(const LineViews& base, size_t b0, size_t b1, const LineViews& side, size_t s0, size_t s1)
{
    initGit();
    const std::string from = joined(base.data() + b0, b1 - b0);
    const std::string to = joined(side.data() + s0, s1 - s0);
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 0;
    options.interhunk_lines = 0;
    options.flags = GIT_DIFF_FORCE_TEXT;
    struct Found {
        std::vector<Hunk> hunks;
        size_t b0, s0;
    } found{{}, b0, s0};
    auto onHunk = [](const git_diff_delta*, const git_diff_hunk* h, void* payload) -> int {
        auto* f = static_cast<Found*>(payload);
        // A run that adds or removes lines only names the line it follows; otherwise its first line.
        const size_t hb = static_cast<size_t>(h->old_start) - (h->old_lines == 0 ? 0 : 1) + f->b0;
        const size_t hs = static_cast<size_t>(h->new_start) - (h->new_lines == 0 ? 0 : 1) + f->s0;
        f->hunks.push_back({hb, hb + static_cast<size_t>(h->old_lines), hs, hs + static_cast<size_t>(h->new_lines)});
        return 0;
    };
    const int rc = git_diff_buffers(from.data(), from.size(), nullptr, to.data(), to.size(), nullptr, &options, nullptr,
                                    nullptr, onHunk, nullptr, &found);
    if (rc < 0) {
        const git_error* e = git_error_last();
        throw std::runtime_error(std::string("line comparison failed: ") + (e && e->message ? e->message : "?"));
    }
    return found.hunks;
}

// The changes from base to side. The line diff's cost grows faster than the
// register, while a register changes in a few places: so equal lines are
// passed over in step, and only a window around each difference goes to the
// diff, widened until its changes are followed by lines both sides share.
std::vector<Hunk> changes(const LineViews& base, const LineViews& side)
{
    constexpr size_t FirstWindow = 64;
    constexpr size_t Settled = 8; // shared lines after a change before the next is looked at afresh
    std::vector<Hunk> out;
    const size_t nb = base.size(), ns = side.size();
    size_t i = 0, j = 0;
    for (;;) {
        while (i < nb && j < ns && base[i] == side[j]) {
            ++i;
            ++j;
        }
        if (i == nb && j == ns)
            return out;
        for (size_t window = FirstWindow;; window *= 2) {
            const size_t be = std::min(nb, i + window), se = std::min(ns, j + window);
            const std::vector<Hunk> hunks = diffWindow(base, i, be, side, j, se);
            size_t taken = 0;
            if (be == nb && se == ns) {
                taken = hunks.size();
            } else {
                while (taken < hunks.size()) {
                    const Hunk& h = hunks[taken];
                    const size_t nextB = taken + 1 < hunks.size() ? hunks[taken + 1].b0 : be;
                    const size_t nextS = taken + 1 < hunks.size() ? hunks[taken + 1].s0 : se;
                    if (nextB < h.b1 + Settled || nextS < h.s1 + Settled)
                        break;
                    ++taken;
                }
            }
            if (taken == 0)
                continue;
            out.insert(out.end(), hunks.begin(), hunks.begin() + static_cast<long>(taken));
            i = hunks[taken - 1].b1;
            j = hunks[taken - 1].s1;
            break;
        }
    }
}

// Whether a change of the other side meets the region [b0, b1): overlapping
// lines, or added lines placed strictly inside it, or added lines at the same
// place as added lines. Lines added right before or after a changed run do
// not meet it: they keep their place next to it.
bool meets(size_t b0, size_t b1, const Hunk& h)
{
    if (b0 == b1 && h.insertion())
        return b0 == h.b0;
    if (b0 == b1)
        return h.b0 < b0 && b0 < h.b1;
    if (h.insertion())
        return b0 < h.b0 && h.b0 < b1;
    return h.b0 < b1 && b0 < h.b1;
}

bool sameLines(const std::string_view* a, const std::string_view* b, size_t n) { return std::equal(a, a + n, b); }

} // namespace

std::vector<LineChange> LineChanges(const LineViews& from, const LineViews& to)
{
    std::vector<LineChange> out;
    for (const Hunk& h : changes(from, to))
        out.push_back({h.b0, h.b1, h.s0, h.s1});
    return out;
}

LineViews LinesOf(const RecordStore& store)
{
    LineViews out;
    out.reserve(store.size());
    for (size_t i = 0; i < store.size(); ++i)
        out.push_back(store.at(i));
    return out;
}

LineViews LinesOf(std::string_view bytes)
{
    LineViews out;
    // Growing a vector of a million views costs more than counting the breaks first.
    out.reserve(CountLineFeeds(bytes) + 1);
    SplitLines(bytes, [&](std::string_view line) { out.push_back(line); });
    return out;
}

void LineMerge::settle(const std::string_view* first, size_t count)
{
    if (count == 0)
        return;
    if (!pieces_.empty() && pieces_.back().conflict < 0 && pieces_.back().first + pieces_.back().count == first)
        pieces_.back().count += count;
    else
        pieces_.push_back({first, count, -1});
}

void LineMerge::settle(const LineViews& lines)
{
    if (lines.empty())
        return;
    owned_.push_back(lines);
    settle(owned_.back().data(), owned_.back().size());
}

LineMerge::LineMerge(LineViews baseLines, LineViews oursLines, LineViews theirsLines)
    : base_(std::move(baseLines)), ours_(std::move(oursLines)), theirs_(std::move(theirsLines))
{
    const LineViews& base = base_;
    const LineViews& ours = ours_;
    const LineViews& theirs = theirs_;
    theirsEmpty_ = theirs.empty() && !ours.empty();
    theirsUnchanged_ = theirs == base;
    if (theirsUnchanged_ || ours == theirs) {
        settle(ours.data(), ours.size());
        return;
    }
    if (ours == base) {
        settle(theirs.data(), theirs.size());
        return;
    }
    // An empty file merges like any other: every record of base is deleted there.
    const std::vector<Hunk> mine = changes(base, ours);
    const std::vector<Hunk> other = changes(base, theirs);

    size_t i = 0, j = 0; // next hunk of ours, of theirs
    size_t next = 0;     // first base line not yet placed
    long oursShift = 0;  // side line = base line + shift, outside the hunks seen so far
    long theirsShift = 0;
    auto shifted = [](size_t pos, long shift) { return static_cast<size_t>(static_cast<long>(pos) + shift); };
    auto shiftOf = [](const Hunk& h) { return static_cast<long>(h.s1 - h.s0) - static_cast<long>(h.b1 - h.b0); };

    while (i < mine.size() || j < other.size()) {
        // The earliest change starts a region; the region grows while a change of either side meets it.
        const bool startMine =
            j == other.size() ||
            (i < mine.size() && (mine[i].b0 < other[j].b0 || (mine[i].b0 == other[j].b0 && mine[i].b1 <= other[j].b1)));
        const Hunk& first = startMine ? mine[i] : other[j];
        size_t b0 = first.b0, b1 = first.b1;
        const size_t oursStart = shifted(b0, oursShift), theirsStart = shifted(b0, theirsShift);
        size_t i0 = i, j0 = j;
        (startMine ? i : j)++;
        bool grew = true;
        while (grew) {
            grew = false;
            if (i < mine.size() && meets(b0, b1, mine[i])) {
                b1 = std::max(b1, mine[i++].b1);
                grew = true;
            }
            if (j < other.size() && meets(b0, b1, other[j])) {
                b1 = std::max(b1, other[j++].b1);
                grew = true;
            }
        }
        settle(base.data() + next, b0 - next);
        next = b1;
        for (size_t k = i0; k < i; ++k)
            oursShift += shiftOf(mine[k]);
        for (size_t k = j0; k < j; ++k)
            theirsShift += shiftOf(other[k]);
        const std::string_view* o = ours.data() + oursStart;
        const size_t on = shifted(b1, oursShift) - oursStart;
        const std::string_view* t = theirs.data() + theirsStart;
        const size_t tn = shifted(b1, theirsShift) - theirsStart;
        const std::string_view* b = base.data() + b0;
        const size_t bn = b1 - b0;

        if (j == j0) { // only ours changed here
            settle(o, on);
            continue;
        }
        if (i == i0) { // only theirs
            settle(t, tn);
            continue;
        }
        if (on == tn && sameLines(o, t, on)) { // the same change on both sides
            settle(o, on);
            continue;
        }
        if (bn == 0) {
            // Both added lines at the same place: ours, then those of theirs not among ours.
            std::unordered_map<std::string_view, size_t> left;
            for (size_t k = 0; k < on; ++k)
                ++left[o[k]];
            LineViews added(o, o + on);
            for (size_t k = 0; k < tn; ++k) {
                auto it = left.find(t[k]);
                if (it != left.end() && it->second > 0)
                    --it->second;
                else
                    added.push_back(t[k]);
            }
            settle(added);
            continue;
        }
        bool onlyDeleted = true;
        for (size_t k = i0; k < i; ++k)
            onlyDeleted = onlyDeleted && mine[k].deletion();
        for (size_t k = j0; k < j; ++k)
            onlyDeleted = onlyDeleted && other[k].deletion();
        if (onlyDeleted) {
            // Lines deleted on either side go; the rest stayed on both.
            std::vector<bool> gone(bn, false);
            for (const auto* hunks : {&mine, &other})
                for (const Hunk& h : *hunks)
                    if (h.b0 >= b0 && h.b1 <= b1)
                        std::fill(gone.begin() + static_cast<long>(h.b0 - b0),
                                  gone.begin() + static_cast<long>(h.b1 - b0), true);
            LineViews kept;
            for (size_t k = 0; k < bn; ++k)
                if (!gone[k])
                    kept.push_back(b[k]);
            settle(kept);
            continue;
        }
        bool inPlace = true;
        for (size_t k = i0; k < i; ++k)
            inPlace = inPlace && shiftOf(mine[k]) == 0;
        for (size_t k = j0; k < j; ++k)
            inPlace = inPlace && shiftOf(other[k]) == 0;
        if (inPlace) {
            // Records changed in place on both sides: settle line by line, and
            // only lines changed differently on both sides conflict.
            size_t k = 0;
            while (k < bn) {
                if (o[k] == t[k] || t[k] == b[k]) {
                    settle(o + k, 1);
                    ++k;
                } else if (o[k] == b[k]) {
                    settle(t + k, 1);
                    ++k;
                } else {
                    size_t e = k + 1;
                    while (e < bn && o[e] != t[e] && o[e] != b[e] && t[e] != b[e])
                        ++e;
                    MergeConflict c;
                    c.basePos = b0 + k;
                    c.oursPos = oursStart + k;
                    c.theirsPos = theirsStart + k;
                    c.base.assign(b + k, b + e);
                    c.ours.assign(o + k, o + e);
                    c.theirs.assign(t + k, t + e);
                    pieces_.push_back({nullptr, 0, static_cast<int>(conflicts_.size())});
                    conflicts_.push_back(std::move(c));
                    k = e;
                }
            }
            continue;
        }
        // Lines both sides begin or end with are no part of the conflict.
        size_t head = 0;
        while (head < on && head < tn && o[head] == t[head])
            ++head;
        size_t tail = 0;
        while (tail < on - head && tail < tn - head && o[on - 1 - tail] == t[tn - 1 - tail])
            ++tail;
        size_t baseHead = 0;
        while (baseHead < head && baseHead < bn && b[baseHead] == o[baseHead])
            ++baseHead;
        size_t baseTail = 0;
        while (baseTail < tail && baseTail < bn - baseHead && b[bn - 1 - baseTail] == o[on - 1 - baseTail])
            ++baseTail;
        settle(o, head);
        MergeConflict c;
        c.basePos = b0 + baseHead;
        c.oursPos = oursStart + head;
        c.theirsPos = theirsStart + head;
        c.base.assign(b + baseHead, b + bn - baseTail);
        c.ours.assign(o + head, o + on - tail);
        c.theirs.assign(t + head, t + tn - tail);
        if (c.theirs == c.base)
            settle(c.ours);
        else if (c.ours == c.base)
            settle(c.theirs);
        else {
            pieces_.push_back({nullptr, 0, static_cast<int>(conflicts_.size())});
            conflicts_.push_back(std::move(c));
        }
        settle(o + on - tail, tail);
    }
    settle(base.data() + next, base.size() - next);
}

template <typename Sink> void LineMerge::produce(const std::vector<MergeChoice>& choices, Sink&& sink) const
{
    if (choices.size() != conflicts_.size())
        throw std::invalid_argument("one choice is needed for every conflict");
    for (const Piece& p : pieces_) {
        if (p.conflict < 0) {
            for (size_t k = 0; k < p.count; ++k)
                sink(p.first[k]);
            continue;
        }
        const MergeConflict& c = conflicts_[static_cast<size_t>(p.conflict)];
        const MergeChoice choice = choices[static_cast<size_t>(p.conflict)];
        if (choice != MergeChoice::Theirs)
            for (std::string_view l : c.ours)
                sink(l);
        if (choice != MergeChoice::Mine)
            for (std::string_view l : c.theirs)
                sink(l);
    }
}

LineViews LineMerge::lines(const std::vector<MergeChoice>& choices) const
{
    LineViews out;
    produce(choices, [&](std::string_view l) { out.push_back(l); });
    return out;
}

std::string LineMerge::bytes(const std::vector<MergeChoice>& choices) const
{
    size_t size = 0;
    produce(choices, [&](std::string_view l) { size += l.size() + 2; });
    std::string out;
    out.reserve(size);
    produce(choices, [&](std::string_view l) {
        out += l;
        out += "\r\n";
    });
    return out;
}

std::vector<std::string> MergeListItems(const LineViews& base, const LineViews& ours, const LineViews& theirs)
{
    auto setOf = [](const LineViews& items) {
        std::unordered_map<std::string_view, bool> s;
        for (std::string_view item : items)
            s.emplace(item, true);
        return s;
    };
    const auto inBase = setOf(base), inOurs = setOf(ours), inTheirs = setOf(theirs);
    // Items added on disk, by the item they follow there (empty: at the top).
    std::unordered_map<std::string_view, std::vector<std::string_view>> addedAfter;
    std::vector<std::string_view> addedFirst;
    std::string_view previous;
    bool havePrevious = false;
    for (std::string_view item : theirs) {
        if (!inBase.count(item) && !inOurs.count(item))
            (havePrevious ? addedAfter[previous] : addedFirst).push_back(item);
        previous = item;
        havePrevious = true;
    }
    std::vector<std::string> out;
    std::unordered_map<std::string_view, bool> placed;
    auto place = [&](std::string_view item) {
        if (placed.emplace(item, true).second)
            out.emplace_back(item);
    };
    // An added item follows the item it follows on disk, or the item before that, and so on.
    std::function<void(std::string_view)> placeAfter = [&](std::string_view item) {
        auto it = addedAfter.find(item);
        if (it == addedAfter.end())
            return;
        const std::vector<std::string_view> items = std::move(it->second);
        addedAfter.erase(it);
        for (std::string_view a : items) {
            place(a);
            placeAfter(a);
        }
    };
    for (std::string_view a : addedFirst) {
        place(a);
        placeAfter(a);
    }
    for (std::string_view item : ours) {
        const bool deletedOnDisk = inBase.count(item) && !inTheirs.count(item);
        if (!deletedOnDisk)
            place(item);
        placeAfter(item);
    }
    // Items that followed something no longer here go at the end, in the order found on disk.
    for (std::string_view item : theirs)
        if (!inBase.count(item) && !inOurs.count(item)) {
            place(item);
            placeAfter(item);
        }
    return out;
}
