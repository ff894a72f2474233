#include "register/document/Merge.h"

#include "register/files/Files.h"
#include "register/files/Fingerprint.h"
#include "register/store/RecordStore.h"

#include <dtl/dtl.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace {

// One run of changed lines: base lines [b0, b1) became side lines [s0, s1).
struct Hunk {
    size_t b0, b1, s0, s1;
};

// The lines of one window, each hashed once, to tell whether a line of the
// other window is among them. A register changes in a few places, so the
// diff sees thousands of small windows: a table of their own, sized to the
// window, costs far less than a node per line.
class WindowLines {
public:
    WindowLines(const LineViews& lines, size_t from, size_t to) : first_(from)
    {
        hashes_.reserve(to - from);
        for (size_t k = from; k < to; ++k)
            hashes_.push_back(HashBytes(lines[k]));
        size_t size = 16;
        while (size < 2 * hashes_.size())
            size *= 2;
        slots_.assign(size, Empty);
        for (size_t k = 0; k < hashes_.size(); ++k) {
            size_t at = hashes_[k] & (size - 1);
            while (slots_[at] != Empty)
                at = (at + 1) & (size - 1);
            slots_[at] = static_cast<uint32_t>(k);
        }
    }
    uint64_t hashOf(size_t line) const { return hashes_[line - first_]; }
    // Whether the line, with its hash, is one of these (`lines` being the
    // lines this window was made from).
    bool holds(const LineViews& lines, std::string_view line, uint64_t hash) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask; slots_[at] != Empty; at = (at + 1) & mask) {
            const uint32_t k = slots_[at];
            if (hashes_[k] == hash && SameLine(lines[first_ + k], line))
                return true;
        }
        return false;
    }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    size_t first_;
    std::vector<uint64_t> hashes_;
    std::vector<uint32_t> slots_;
};

// The runs that differ between base lines [b0, b1) and side lines [s0, s1),
// as the line diff finds them. A line found nowhere on the other side cannot
// stay, so only the lines that may are given to the diff: a file rewritten
// as a whole then costs no more than reading it.
std::vector<Hunk> diffWindow(const LineViews& base, size_t b0, size_t b1, const LineViews& side, size_t s0, size_t s1)
{
    const WindowLines inBase(base, b0, b1), inSide(side, s0, s1);
    LineViews from, to;
    std::vector<size_t> fromLine, toLine;
    for (size_t k = b0; k < b1; ++k)
        if (inSide.holds(side, base[k], inBase.hashOf(k))) {
            from.push_back(base[k]);
            fromLine.push_back(k);
        }
    for (size_t k = s0; k < s1; ++k)
        if (inBase.holds(base, side[k], inSide.hashOf(k))) {
            to.push_back(side[k]);
            toLine.push_back(k);
        }
    dtl::Diff<std::string_view, LineViews> diff(from, to);
    diff.compose();
    // The lines that stay, as pairs of lines; the runs are what lies between them.
    std::vector<Hunk> hunks;
    size_t i = b0, j = s0; // first base and side lines after the last pair
    size_t f = 0, t = 0;   // next line of `from` and of `to`
    auto stay = [&](size_t b, size_t s) {
        if (b > i || s > j)
            hunks.push_back({i, b, j, s});
        i = b + 1;
        j = s + 1;
    };
    for (const auto& step : diff.getSes().getSequence()) {
        if (step.second.type == dtl::SES_COMMON)
            stay(fromLine[f++], toLine[t++]);
        else if (step.second.type == dtl::SES_DELETE)
            ++f;
        else
            ++t;
    }
    if (b1 > i || s1 > j)
        hunks.push_back({i, b1, j, s1});
    return hunks;
}

// The changes from base to side. The line diff's cost grows faster than the
// register, while a register changes in a few places: so equal lines are
// passed over in step, and only a window around each difference goes to the
// diff, widened until its changes are followed by lines both sides share.
std::vector<Hunk> changes(const LineViews& base, const LineViews& side)
{
    constexpr size_t FirstWindow = 64;
    constexpr size_t Settled = 8; // shared lines after a change before the next is looked at afresh
    // The diff's cost grows with the window times the lines that differ in it.
    constexpr size_t WidestWindow = 8192;
    std::vector<Hunk> out;
    const size_t nb = base.size(), ns = side.size();
    size_t i = 0, j = 0;
    for (;;) {
        while (i < nb && j < ns && SameLine(base[i], side[j])) {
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
            if (taken == 0 && window >= WidestWindow) {
                // Lines reordered at length: rather than diff ever more of
                // them at once, take the changes found so far, or else the
                // whole window as one run, and go on after them.
                taken = hunks.empty() ? 0 : hunks.size() - 1;
                if (taken == 0) {
                    out.push_back({i, be, j, se});
                    i = be;
                    j = se;
                    break;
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

// A record's first five fields (type, link, path, office and unit, notes).
using RecordFields = std::array<std::string_view, 5>;

RecordFields fieldsOf(std::string_view line)
{
    RecordFields f;
    for (std::string_view& field : f) {
        const size_t end = line.find('^');
        field = line.substr(0, end);
        if (end == std::string_view::npos) {
            line = {};
            break;
        }
        line.remove_prefix(end + 1);
    }
    return f;
}

int sharedFields(const RecordFields& a, const RecordFields& b)
{
    int n = 0;
    // An empty office and unit are stored as their separator alone.
    for (size_t k = 0; k < a.size(); ++k)
        n += !a[k].empty() && a[k] != "|" && a[k] == b[k];
    return n;
}

// Pairs of (base line, side line), counted from the start of the run, that
// share the most fields in all, in order; none when the run is too long to
// weigh every pair.
std::vector<std::pair<size_t, size_t>> sameRecords(const std::string_view* b, size_t n, const std::string_view* s,
                                                   size_t m)
{
    constexpr size_t MostPairsWeighed = size_t(1) << 20;
    std::vector<std::pair<size_t, size_t>> pairs;
    if (n == 0 || m == 0 || n * m > MostPairsWeighed)
        return pairs;
    std::vector<RecordFields> bf(n), sf(m);
    for (size_t k = 0; k < n; ++k)
        bf[k] = fieldsOf(b[k]);
    for (size_t k = 0; k < m; ++k)
        sf[k] = fieldsOf(s[k]);
    // best[k][l]: the most shared fields pairing base lines [k, n) with side lines [l, m).
    const size_t w = m + 1;
    std::vector<int> best((n + 1) * w, 0);
    for (size_t k = n; k-- > 0;)
        for (size_t l = m; l-- > 0;) {
            const int shared = sharedFields(bf[k], sf[l]);
            const int paired = shared > 0 ? shared + best[(k + 1) * w + l + 1] : 0;
            best[k * w + l] = std::max({best[(k + 1) * w + l], best[k * w + l + 1], paired});
        }
    size_t k = 0, l = 0;
    while (k < n && l < m) {
        const int shared = sharedFields(bf[k], sf[l]);
        if (shared > 0 && best[k * w + l] == shared + best[(k + 1) * w + l + 1])
            pairs.emplace_back(k++, l++);
        else if (best[k * w + l] == best[(k + 1) * w + l])
            ++k;
        else
            ++l;
    }
    return pairs;
}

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

LineViews LinesOf(const RecordStore::Snapshot& snapshot)
{
    LineViews out;
    out.reserve(snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i)
        out.push_back(snapshot.at(i));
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

int SharedFields(std::string_view a, std::string_view b) { return sharedFields(fieldsOf(a), fieldsOf(b)); }

std::vector<SideEdit> RecordEditsOf(const LineViews& base, const LineViews& side, const LineChange& run)
{
    std::vector<SideEdit> out;
    // Lines left between two records that stayed: pair in order, then the
    // rest deleted or added in front of the next record.
    auto gap = [&](size_t b0, size_t b1, size_t s0, size_t s1) {
        const size_t paired = std::min(b1 - b0, s1 - s0);
        for (size_t k = 0; k < b1 - b0; ++k)
            out.push_back({b0 + k, false, s0 + std::min(k, paired), s0 + std::min(k + 1, paired)});
        if (s1 - s0 > paired)
            out.push_back({b1, true, s0 + paired, s1});
    };
    size_t b = run.from0, s = run.to0;
    for (const auto& [k, l] : sameRecords(base.data() + run.from0, run.from1 - run.from0, side.data() + run.to0,
                                          run.to1 - run.to0)) {
        gap(b, run.from0 + k, s, run.to0 + l);
        b = run.from0 + k;
        s = run.to0 + l;
        out.push_back({b++, false, s, s + 1});
        ++s;
    }
    gap(b, run.from1, s, run.to1);
    return out;
}

LineViews AddedAtOnePlace(const LineViews& ours, const LineViews& theirs)
{
    std::unordered_map<std::string_view, size_t> left;
    for (std::string_view line : ours)
        ++left[line];
    LineViews out = ours;
    for (std::string_view line : theirs) {
        auto it = left.find(line);
        if (it != left.end() && it->second > 0)
            --it->second;
        else
            out.push_back(line);
    }
    return out;
}

namespace {
// Every record edit of one side, in the order of the base lines, from the
// runs that turn base into the side.
std::vector<SideEdit> recordEdits(const LineViews& base, const LineViews& side, const std::vector<LineChange>& runs)
{
    std::vector<SideEdit> out;
    for (const LineChange& run : runs) {
        const std::vector<SideEdit> edits = RecordEditsOf(base, side, run);
        out.insert(out.end(), edits.begin(), edits.end());
    }
    return out;
}

// The side's lines of one record edit.
LineViews linesOf(const LineViews& side, const SideEdit& e)
{
    return LineViews(side.begin() + static_cast<long>(e.s0), side.begin() + static_cast<long>(e.s1));
}

// At one base line, lines added in front of it come before the line itself.
bool comesBefore(const SideEdit& a, const SideEdit& b) { return a.line < b.line || (a.line == b.line && a.added && !b.added); }

bool sameLines(const LineViews& a, const LineViews& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLine);
}
} // namespace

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
    theirsEmpty_ = theirs_.empty() && !ours_.empty();
    if (takeOneSideWhole())
        return;
    // An empty file merges like any other: every record of base is deleted there.
    theirsChanges_ = LineChanges(base_, theirs_);
    mergeRecordEdits(recordEdits(base_, ours_, LineChanges(base_, ours_)), recordEdits(base_, theirs_, *theirsChanges_));
}

// When one side changed nothing, or both made the same changes, the result
// is the other side as it stands, and no line diff is needed.
bool LineMerge::takeOneSideWhole()
{
    if (sameLines(theirs_, base_) || sameLines(ours_, theirs_)) {
        takes_ = Side::Ours;
        settle(ours_.data(), ours_.size());
    } else if (sameLines(ours_, base_)) {
        takes_ = Side::Theirs;
        settle(theirs_.data(), theirs_.size());
    } else {
        return false;
    }
    return true;
}

const std::vector<LineChange>& LineMerge::theirsChanges() const
{
    if (!theirsChanges_)
        theirsChanges_ = LineChanges(base_, theirs_);
    return *theirsChanges_;
}

// Both sides' record edits in the order of the base lines: an edit of one
// side only is taken, lines both added at one place are all kept, and a
// record both changed is taken once when alike, otherwise asked about.
void LineMerge::mergeRecordEdits(const std::vector<SideEdit>& mine, const std::vector<SideEdit>& other)
{
    size_t next = 0; // first base line not yet placed
    size_t i = 0, j = 0;
    while (i < mine.size() || j < other.size()) {
        const bool ours = j == other.size() || (i < mine.size() && !comesBefore(other[j], mine[i]));
        const bool theirs = i == mine.size() || (j < other.size() && !comesBefore(mine[i], other[j]));
        const SideEdit& e = ours ? mine[i] : other[j];
        settle(base_.data() + next, e.line - next);
        next = e.added ? e.line : e.line + 1;
        if (ours && theirs) {
            const SideEdit& o = mine[i];
            const SideEdit& t = other[j];
            if (e.added)
                settle(AddedAtOnePlace(linesOf(ours_, o), linesOf(theirs_, t)));
            else if (linesOf(ours_, o) == linesOf(theirs_, t))
                settle(ours_.data() + o.s0, o.s1 - o.s0);
            else
                addConflict(e.line, o, t);
        } else if (ours) {
            settle(ours_.data() + e.s0, e.s1 - e.s0);
        } else {
            settle(theirs_.data() + e.s0, e.s1 - e.s0);
        }
        i += ours;
        j += theirs;
    }
    settle(base_.data() + next, base_.size() - next);
}

void LineMerge::addConflict(size_t baseLine, const SideEdit& mine, const SideEdit& other)
{
    MergeConflict c;
    c.basePos = baseLine;
    c.oursPos = mine.s0;
    c.theirsPos = other.s0;
    c.base.assign(base_.begin() + static_cast<long>(baseLine), base_.begin() + static_cast<long>(baseLine + 1));
    c.ours = linesOf(ours_, mine);
    c.theirs = linesOf(theirs_, other);
    pieces_.push_back({nullptr, 0, static_cast<int>(conflicts_.size())});
    conflicts_.push_back(std::move(c));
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
    size_t settled = 0;
    for (const Piece& p : pieces_)
        settled += p.count;
    out.reserve(settled);
    produce(choices, [&](std::string_view l) { out.push_back(l); });
    return out;
}

std::vector<std::string> MergeListItems(const LineViews& base, const LineViews& ours, const LineViews& theirs)
{
    // Items are counted, not only noted: a list may hold an item twice, and
    // lines neither side changed stay as the file has them. An item's k-th
    // occurrence here stands for its k-th occurrence in the file.
    using Counts = std::unordered_map<std::string_view, size_t>;
    auto countsOf = [](const LineViews& items) {
        Counts c;
        for (std::string_view item : items)
            ++c[item];
        return c;
    };
    const Counts inBase = countsOf(base), inOurs = countsOf(ours), inTheirs = countsOf(theirs);
    auto count = [](const Counts& c, std::string_view item) {
        const auto it = c.find(item);
        return it == c.end() ? size_t(0) : it->second;
    };
    // Occurrences added on disk beyond what the base and ours hold (an item
    // added on both sides comes once), by the occurrence they follow there
    // (none: at the top).
    using Occurrence = std::pair<std::string_view, size_t>;
    std::vector<bool> added(theirs.size(), false), placed(theirs.size(), false);
    std::vector<size_t> occurrence(theirs.size());
    std::map<Occurrence, std::vector<size_t>> addedAfter;
    std::vector<size_t> addedFirst;
    Counts seen;
    Occurrence previous;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const std::string_view item = theirs[i];
        const size_t k = occurrence[i] = ++seen[item];
        if (k > std::max(count(inBase, item), count(inOurs, item))) {
            added[i] = true;
            (i == 0 ? addedFirst : addedAfter[previous]).push_back(i);
        }
        previous = {item, k};
    }
    std::vector<std::string> out;
    out.reserve(ours.size());
    // An added item follows the item it follows on disk, or the item before that, and so on.
    std::function<void(const Occurrence&)> placeAfter;
    auto place = [&](size_t a) {
        if (placed[a])
            return;
        placed[a] = true;
        out.emplace_back(theirs[a]);
        placeAfter({theirs[a], occurrence[a]});
    };
    placeAfter = [&](const Occurrence& o) {
        auto it = addedAfter.find(o);
        if (it == addedAfter.end())
            return;
        const std::vector<size_t> next = std::move(it->second);
        addedAfter.erase(it);
        for (size_t n : next)
            place(n);
    };
    for (size_t a : addedFirst)
        place(a);
    // Occurrences deleted on disk go from ours, the last ones first.
    Counts kept;
    for (std::string_view item : ours) {
        const size_t k = ++kept[item];
        const size_t b = count(inBase, item), t = count(inTheirs, item);
        const size_t deletedOnDisk = t < b ? b - t : 0;
        if (k + deletedOnDisk <= count(inOurs, item))
            out.emplace_back(item);
        placeAfter({item, k});
    }
    // Items that followed something no longer here go at the end, in the order found on disk.
    for (size_t a = 0; a < theirs.size(); ++a)
        if (added[a])
            place(a);
    return out;
}
