/*
 * Reads the hops in field 3 of the records' lines and keeps, for each strip (kind letter and
 * lower-cased name), which records use which pair at which hop, so that clashes, free pairs and
 * loads are found without reading the whole register. A build first packs the uses as it reads
 * them in record order, then orderUses sorts each strip by pair, the runs marking where each
 * pair's uses end. On a built index an edit removes old uses, renumbers the rest, queues new ones
 * through add and merges them in settle. Queries need that merged state and the very records the
 * index was built from.
 */
#include "register/frame/PairIndex.h"

#include "register/Alongside.h"
#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/record/Record.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

namespace {
// PairOfHop, built into a build's loop over every hop of the register:
// called, its answer went through memory and cost a fifth of the build.
[[gnu::always_inline]] inline std::optional<HopPair> pairOfHop(std::string_view hop)
{
    // The size test keeps hop.size() - 2 below from wrapping round. A hop of just two characters
    // leaves an empty body and so no pair.
    if (hop.size() < 2 || !HopKindOfLetter(hop[0]))
        return std::nullopt;
    const std::string_view body = hop.substr(1, hop.size() - 2); // without kind letter and "|"
    // The first "~" splits the body, so a later one stays in the pair. After the kind letter,
    // "A12~07|" gives the name "A12" and the pair "07"; "A12~|" gives nothing.
    const size_t tilde = body.find('~');
    if (tilde == std::string_view::npos || tilde + 1 == body.size())
        return std::nullopt; // no pair written
    // Name and pair are views into the hop: they may be used no longer than the line they were cut
    // from.
    return HopPair{hop[0], body.substr(0, tilde), body.substr(tilde + 1)};
}
} // namespace

std::optional<HopPair> PairOfHop(std::string_view hop) { return pairOfHop(hop); }

// Two pairs are the same when these texts are equal: "7", "07" and "007" all give "7". A text with
// anything but digits in it keeps its zeros, so "07a" and "7a" stay two pairs. The result is a
// view into the argument.
std::string_view SamePairText(std::string_view pair)
{
    if (pair.empty() || !std::all_of(pair.begin(), pair.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return pair;
    // One digit is kept whatever happens: for "000" the search finds nothing, the minimum is 2,
    // and "0" is left.
    const size_t zeros = std::min(pair.find_first_not_of('0'), pair.size() - 1);
    return pair.substr(zeros);
}

namespace {
// The number a text of at most `most` digits (and nothing else) writes; -1
// for any other text.
long digitsValue(std::string_view text, size_t most)
{
    // The limits the callers give, 9 and 6 digits, fit even a 32-bit long, so the sum below cannot
    // overflow. Empty text counts as no number, not as zero.
    if (text.empty() || text.size() > most)
        return -1;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}
} // namespace

// "07" gives 7. A pair with a letter in it, or of ten digits and more, gives -1 and is sorted and
// counted among the pairs without a number.
long PairOnStrip::number() const { return digitsValue(pair, 9); }

namespace {
// A hash of a short text (a name, a pair number), eight bytes at a time.
uint32_t hashShort(std::string_view text, uint64_t seed = 0)
{
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    // The length goes into the hash because the tail below is padded with zero bits: a text ending
    // in zero bytes would otherwise hash as the shorter one.
    uint64_t h = (seed ^ text.size()) * k;
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * k;
        h ^= h >> 32;
    }
    // The last 0 to 7 bytes are gathered one by one, so nothing past the end of the text is read.
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i)
        w |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    h = (h ^ w) * k;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Writes over key and keeps its buffer, so that one string can serve many lookups.
void makeKey(std::string& key, char kind, std::string_view name)
{
    key.assign(1, kind);
    AppendLowerCase(key, name);
}

// A use read by a build, as Strip::Read keeps it.
constexpr uint32_t ReadFar = 0xFFFF; // the pair's field of a use written in three words
// The distance is counted in records from the strip's previous use; same is the pair's number in
// samePairTexts_ of the index that read it.
struct ReadUse {
    uint32_t distance, hopBits, same;
};

// Moves p past the use it returns. A near use is one word: ten bits of distance, six of hop,
// sixteen of pair. A pair field of ReadFar says that the distance and the pair follow in two words
// of their own, with the hop still in the first. A walk must start at the first word, as a word in
// the middle cannot be told apart.
ReadUse takeRead(const uint32_t*& p)
{
    const uint32_t w = *p++;
    if ((w & 0xFFFF) != ReadFar)
        return {w >> 22, (w >> 16) & 0x3F, w & 0xFFFF};
    const ReadUse far{p[0], (w >> 16) & 0x3F, p[1]};
    p += 2;
    return far;
}

// The number found comes first in the message, the limit last; what names the things counted.
std::string tooMany(size_t n, size_t most, const char* what)
{
    return "Регистърът е твърде голям за чифтовете на кроса: " + std::to_string(n) + " " + what + ", а най-много " +
           std::to_string(most) + ".";
}
} // namespace

// Puts an id in the first free slot from its hash onwards. It does not look for an equal entry, so
// callers search first. The size is a power of two, as the mask requires, and at most half the
// slots are filled, so a search soon meets an empty one: the ninth entry turns 16 slots into 32.
void PairIndex::IdTable::insert(uint32_t hash, uint32_t id)
{
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{0, None});
        mask_ = slots_.size() - 1;
        used_ = 0;
        // These inner calls do not grow the table again: the old entries fill at most a quarter of
        // the new slots.
        for (const Slot& s : old)
            if (s.id != None)
                insert(s.hash, s.id);
    }
    size_t i = hash & mask_;
    while (slots_[i].id != None)
        i = (i + 1) & mask_;
    slots_[i] = {hash, id};
    ++used_;
}

void PairIndex::IdTable::clear()
{
    slots_.clear();
    mask_ = 0;
    used_ = 0;
}

// A caller can lower the limit on records but not raise it above MostRecords.
PairIndex::PairIndex(size_t mostRecords) : mostRecords_(std::min(mostRecords, MostRecords)) {}
PairIndex::~PairIndex() = default;

// Back to an index that knows nothing, whether it was built or half built. Strip and pair numbers
// handed out earlier mean nothing afterwards.
void PairIndex::invalidate()
{
    built_ = false;
    building_ = false;
    read_ = ordered_ = 0;
    count_ = 0;
    strips_.clear();
    stripIds_.clear();
    spellings_.clear();
    spellingIds_.clear();
    pairTexts_.clear();
    pairIds_.clear();
    plainNumberIds_.clear();
    samePairOf_.clear();
    samePairTexts_.clear();
    samePairIds_.clear();
    writtenOtherwise_.clear();
    laterPairs_.clear();
    unsettled_.clear();
}

void PairIndex::rebuild(const RecordStore& records)
{
    invalidate();
    buildSome(records, SIZE_MAX);
}

// Does about work records' worth of building and returns whether the index is ready; until it is,
// the caller calls again with the same records. All records are read before the first strip is
// ordered, because ordering needs the final count of pairs.
bool PairIndex::buildSome(const RecordStore& records, size_t work)
{
    if (built_)
        return true;
    const size_t n = records.size();
    if (!building_) {
        invalidate();
        // Thrown before building_ is set, so a register that stays too large gets the same answer
        // at the next call.
        if (n > mostRecords_)
            throw std::length_error(tooMany(n, mostRecords_, "записа"));
        building_ = true;
    }
    if (read_ < n && work >= n - read_ && n - read_ >= TwoThreadsFrom) { // the rest at once: no slice to keep short
        // Taken off before the call, since readInTwo moves read_ to the end.
        work -= n - read_;
        readInTwo(records);
    }
    for (; read_ < n && work > 0; ++read_, --work)
        add(static_cast<uint32_t>(read_), records[read_]);
    if (read_ < n)
        return false;
    // A strip's ordering costs about a record for every few uses.
    const auto cost = [](const Strip& s) { return (s.read.size + s.later.size) / 4 + 1; };
    size_t left = 0;
    for (size_t s = ordered_; s < strips_.size(); ++s)
        left += cost(strips_[s]);
    // orderInTwo moves ordered_ to the end, so the counters below are then made empty and the loop
    // does nothing.
    if (work >= left && left >= TwoThreadsFrom)
        orderInTwo();
    // One counter for each pair, shared by the strips ordered in this call: orderUses hands them
    // back as zeros.
    std::vector<uint32_t> starts(ordered_ < strips_.size() ? samePairTexts_.size() : 0, 0);
    for (; ordered_ < strips_.size() && work > 0; ++ordered_) {
        // A strip is not divided between calls. One that costs more than what is left is ordered
        // whole and uses up the rest, so a call with work to spend on ordering gets at least one
        // strip further.
        work -= std::min(work, cost(strips_[ordered_]));
        orderUses(strips_[ordered_], starts);
    }
    if (ordered_ < strips_.size())
        return false;
    unsettled_.clear();
    laterPairs_ = {};
    building_ = false;
    count_ = n;
    built_ = true;
    return true;
}

// For edits that arrive while the index is not built. One that is not being built either is left
// as it is.
void PairIndex::dropBuild()
{
    // The records read so far may have moved: a build starts over.
    if (building_)
        invalidate();
}

// A counting sort that turns the packed words of one strip into uses and runs. starts must come in
// as zeros, one for each entry of samePairTexts_, and goes out as zeros again. Apart from the
// strip and starts it changes nothing, which lets two threads order different strips at once.
void PairIndex::orderUses(Strip& strip, std::vector<uint32_t>& starts) const
{
    // The uses came in register order: counted out by pair, each pair's
    // uses keep that order.
    // Those the second thread read come after, their pairs renumbered.
    const auto eachRead = [&strip, this](auto&& f) {
        uint32_t record = 0;
        for (const uint32_t *p = strip.read.words.get(), *end = p + strip.read.size; p != end;) {
            const ReadUse u = takeRead(p);
            record += u.distance;
            f(record, u.hopBits, u.same);
        }
        // The second index counted its distances from record 0 as well, so the running number
        // starts afresh.
        record = 0;
        for (const uint32_t *p = strip.later.words.get(), *end = p + strip.later.size; p != end;) {
            const ReadUse u = takeRead(p);
            record += u.distance;
            f(record, u.hopBits, laterPairs_[u.same]);
        }
    };
    std::vector<uint32_t> onStrip;
    size_t count = 0;
    eachRead([&](uint32_t, uint32_t, uint32_t same) {
        ++count;
        // The first pass counts the uses of each pair and notes a pair when it is first met.
        if (starts[same]++ == 0)
            onStrip.push_back(same);
    });
    // A strip with most pairs on it: walking every pair costs less than sorting its own.
    if (onStrip.size() * 16 > starts.size()) {
        // With 1000 pairs in the register this way is taken from 63 pairs on the strip (63 * 16 =
        // 1008). Walking the counters gives the pairs in rising order without a sort.
        onStrip.clear();
        for (uint32_t same = 0; same < starts.size(); ++same)
            if (starts[same] != 0)
                onStrip.push_back(same);
    } else {
        std::sort(onStrip.begin(), onStrip.end());
    }
    strip.runs.clear();
    strip.runs.reserve(onStrip.size());
    uint32_t at = 0;
    for (uint32_t same : onStrip) {
        // The count is swapped for the position where the pair's uses begin, and at moves on to
        // where they end. Pair 3 with two uses and pair 7 with one get the starts 0 and 2 and the
        // runs {3, 2} and {7, 3}.
        at += std::exchange(starts[same], at);
        strip.runs.push_back({same, at});
    }
    std::vector<Use> uses(count);
    eachRead([&](uint32_t record, uint32_t hopBits, uint32_t same) {
        // The second pass puts each use at its pair's next place. Both passes must see the same
        // words, or the places would not add up.
        uses[starts[same]++] = record << HopBits | hopBits;
    });
    // Zeroing just the pairs met keeps a small strip cheap in a register with many pairs.
    for (uint32_t same : onStrip)
        starts[same] = 0;
    strip.uses = std::move(uses);
    strip.read = {};
    strip.later = {};
    strip.lastRead = 0;
}

void PairIndex::readInTwo(const RecordStore& records)
{
    // The second half goes to an index of its own, with strips and pairs
    // numbered its own way; its texts are then looked up here (a few per
    // strip and pair, not per hop) and its uses kept as it read them.
    const size_t n = records.size();
    const size_t half = read_ + (n - read_) / 2;
    // The two threads share no index: one fills later, the other this one, and records is read by
    // both. add goes through lookups that write to key_, so one index could not serve both
    // threads.
    PairIndex later(mostRecords_);
    Alongside(
        [&] {
            for (size_t i = half; i < n; ++i)
                later.add(static_cast<uint32_t>(i), records[i]);
        },
        [&] {
            for (; read_ < half; ++read_)
                add(static_cast<uint32_t>(read_), records[read_]);
        });
    // A strip gets a spelling when it is made, so going through the spellings fills every entry.
    // Looking each one up here also makes it known to this index.
    std::vector<uint32_t> stripOf(later.strips_.size());
    for (const Spelling& s : later.spellings_)
        stripOf[s.strip] = stripId(HopPair{s.text[0], std::string_view(s.text).substr(1), {}});
    // Goes from the other index's pair number to the one here. "7" and "07" write the same entry
    // twice with the same value; both are looked up so that this index too knows the pair is
    // written in two ways.
    laterPairs_.assign(later.samePairTexts_.size(), 0);
    for (size_t t = 0; t < later.pairTexts_.size(); ++t)
        laterPairs_[later.samePairOf_[t]] = samePairOf_[pairId(later.pairTexts_[t])];
    // Left until the lookups are done, as they may add strips. Two strips of the other index have
    // different keys, so no two land on the same strip here.
    for (size_t s = 0; s < later.strips_.size(); ++s)
        strips_[stripOf[s]].later = std::move(later.strips_[s].read);
    read_ = n;
}

void PairIndex::orderInTwo()
{
    // Split where about half the uses are; each thread counts with its own starts.
    size_t total = 0;
    for (size_t s = ordered_; s < strips_.size(); ++s)
        total += strips_[s].read.size + strips_[s].later.size;
    // With strips of 10, 30, 20 and 40 words the sum passes half of 100 at the third, so three go
    // to one thread and the last to the other.
    size_t split = ordered_;
    for (size_t sum = 0; split < strips_.size() && sum * 2 < total; ++split)
        sum += strips_[split].read.size + strips_[split].later.size;
    const size_t pairs = samePairTexts_.size();
    Alongside(
        [&] {
            std::vector<uint32_t> starts(pairs, 0);
            for (size_t s = split; s < strips_.size(); ++s)
                orderUses(strips_[s], starts);
        },
        [&] {
            std::vector<uint32_t> starts(pairs, 0);
            for (size_t s = ordered_; s < split; ++s)
                orderUses(strips_[s], starts);
        });
    ordered_ = strips_.size();
}

// The first run whose pair is not below the one asked for, or runs.size(). Callers must still
// check that the run found is that pair's; otherwise this is where it would go. It relies on the
// runs being in order of pair.
size_t PairIndex::runAt(const Strip& strip, uint32_t pair)
{
    return static_cast<size_t>(
        std::partition_point(strip.runs.begin(), strip.runs.end(), [pair](const Run& r) { return r.pair < pair; }) -
        strip.runs.begin());
}

// Keeps the uses for which keep returns true. keep sees each use once, in order, and may change it
// through a reference, provided the uses stay in order within their run.
template <class Keep> void PairIndex::keepUses(Strip& strip, Keep&& keep)
{
    // One pass over the uses, then the runs' ends moved down by the uses
    // dropped before them.
    Use* const uses = strip.uses.data();
    std::vector<uint32_t> dropped;
    size_t to = 0;
    for (size_t from = 0; from < strip.uses.size(); ++from) {
        Use u = uses[from];
        if (keep(u))
            uses[to++] = u;
        else
            dropped.push_back(static_cast<uint32_t>(from));
    }
    // Uses changed by keep are already written back, and with none dropped the runs' ends still
    // hold.
    if (dropped.empty())
        return;
    size_t d = 0, kept = 0;
    for (size_t r = 0; r < strip.runs.size(); ++r) {
        const Run run = strip.runs[r];
        while (d < dropped.size() && dropped[d] < run.end)
            ++d;
        // d is the number of uses dropped before the run's end. With runs ending at 2 and 5 and
        // uses 0 and 1 dropped, the first would end at 0 and goes, the second ends at 3.
        const auto end = static_cast<uint32_t>(run.end - d);
        if (end > (kept > 0 ? strip.runs[kept - 1].end : 0))
            strip.runs[kept++] = {run.pair, end};
    }
    strip.uses.resize(to);
    strip.runs.resize(kept);
}

// Has to follow add on a built index before anything is looked up: until then the new uses are in
// strip.added, where the queries do not look.
void PairIndex::settle()
{
    // The strip's runs and the new uses, both in order, merged in place
    // from the back: each use and run moves once.
    for (uint32_t s : unsettled_) {
        Strip& strip = strips_[s];
        std::vector<std::pair<uint32_t, Use>>& added = strip.added;
        std::sort(added.begin(), added.end());
        size_t newRuns = 0;
        // Counts the added pairs that have no run yet, so that both arrays are given their final
        // size before anything moves.
        for (size_t a = 0, r = 0; a < added.size();) {
            const uint32_t pair = added[a].first;
            r = runAt(strip, pair);
            newRuns += r == strip.runs.size() || strip.runs[r].pair != pair;
            while (a < added.size() && added[a].first == pair)
                ++a;
        }
        size_t u = strip.uses.size(), r = strip.runs.size(), a = added.size();
        strip.uses.resize(u + a);
        strip.runs.resize(r + newRuns);
        Use* const uses = strip.uses.data();
        Run* const runs = strip.runs.data();
        // u and r are the ends of what is still to be moved, w and rw the ends of the free places
        // it goes to. Throughout, w - u equals a, the uses still to add, and rw - r the runs still
        // to make, so a write does not reach an old entry before it has been moved.
        size_t w = strip.uses.size(), rw = strip.runs.size();
        while (a > 0) { // with none left to add, what is before is in place
            const uint32_t pair = added[a - 1].first;
            // The runs above it move up as one block.
            const size_t above = static_cast<size_t>(
                std::partition_point(runs, runs + r, [pair](const Run& x) { return x.pair <= pair; }) - runs);
            const size_t from = above > 0 ? runs[above - 1].end : 0;
            const size_t by = w - u;
            // Source and target overlap when the block is longer than the shift, hence memmove,
            // and the runs below are copied from the last one down.
            std::memmove(uses + from + by, uses + from, (u - from) * sizeof(Use));
            for (size_t k = r; k-- > above;)
                runs[k + rw - r] = {runs[k].pair, static_cast<uint32_t>(runs[k].end + by)};
            // With runs {2, 1} and {5, 2} and one use added for pair 3, the use of pair 5 moves
            // from place 1 to 2 and its run becomes {5, 3}. Place 1 is then free for the new use,
            // whose run {3, 2} goes between the two.
            rw -= r - above;
            w -= u - from;
            u = from;
            r = above;
            // Then the run of the pair, old or new, merged.
            const bool old = r > 0 && runs[r - 1].pair == pair;
            // For a new pair begin equals u, so the merge below finds no old uses and just writes
            // the added ones.
            const size_t begin = old ? (r > 1 ? runs[r - 2].end : 0) : u;
            const auto end = static_cast<uint32_t>(w);
            while (a > 0 && added[a - 1].first == pair) {
                // The larger use goes last: old uses above the added one move up first, which
                // keeps the run in order of record and hop.
                for (; u > begin && uses[u - 1] > added[a - 1].second; --w, --u)
                    uses[w - 1] = uses[u - 1];
                uses[--w] = added[--a].second;
            }
            // The old uses below the last one added move up by the number still to be added for
            // lower pairs.
            for (; u > begin; --w, --u)
                uses[w - 1] = uses[u - 1];
            // The old run is written again at its new place with its new end, so it must not be
            // moved a second time with the next block.
            if (old)
                --r;
            runs[--rw] = {pair, end};
        }
        added.clear();
        // The buffer left by a large edit is given back; a small one stays for the next edit.
        if (added.capacity() > ManyGoing)
            added.shrink_to_fit();
    }
    unsettled_.clear();
}

// Names one pair on one strip whatever the case of the name or the leading zeros: "Alpha" with
// "07" and "ALPHA" with "7" both give a key ending in "alpha~7".
std::string PairKey(const HopPair& p)
{
    std::string key = StripKey(p.kind, p.name);
    key += '~';
    key += SamePairText(p.pair);
    return key;
}

std::string StripKey(char kind, std::string_view name)
{
    std::string key;
    makeKey(key, kind, name);
    return key;
}

// Spares the lower-casing for names seen before in just this spelling. key_ tells the caller which
// way it went: empty when the spelling was known, otherwise the strip's key, ready for use. As
// this writes to key_ in a const method, the lookups of one index must not run on two threads at
// once.
uint32_t PairIndex::findStripId(char kind, std::string_view name) const
{
    // First as the hop writes it; a spelling not seen yet by its key.
    const uint32_t bySpelling =
        spellingIds_.find(hashShort(name, static_cast<unsigned char>(kind)), [&](uint32_t id) {
            const std::string& text = spellings_[id].text;
            return text.size() == name.size() + 1 && text[0] == kind &&
                   std::memcmp(text.data() + 1, name.data(), name.size()) == 0;
        });
    if (bySpelling != IdTable::None) {
        key_.clear();
        return spellings_[bySpelling].strip;
    }
    makeKey(key_, kind, name);
    return stripIds_.find(hashShort(key_), [&](uint32_t id) { return strips_[id].key == key_; });
}

std::optional<uint32_t> PairIndex::findStrip(const HopPair& p) const
{
    const uint32_t id = findStripId(p.kind, p.name);
    if (id == IdTable::None)
        return std::nullopt;
    return id;
}

// Finds the pair whatever zeros it is written with; nothing when the index has not met it since it
// was last emptied.
std::optional<uint32_t> PairIndex::findSamePair(std::string_view pair) const
{
    const std::string_view same = SamePairText(pair);
    const uint32_t id = samePairIds_.find(hashShort(same), [&](uint32_t i) { return samePairTexts_[i] == same; });
    if (id == IdTable::None)
        return std::nullopt;
    return id;
}

// Gives the strip's number, making the strip when there is none. A known strip in a new spelling
// gets that spelling added, so the next hop written this way is found without its key.
uint32_t PairIndex::stripId(const HopPair& p)
{
    uint32_t id = findStripId(p.kind, p.name);
    if (id != IdTable::None && key_.empty())
        return id; // found by its spelling
    if (id == IdTable::None) {
        id = static_cast<uint32_t>(strips_.size());
        strips_.emplace_back();
        strips_.back().key = key_;
        stripIds_.insert(hashShort(key_), id);
    }
    std::string spelling(1, p.kind);
    spelling += p.name;
    spellingIds_.insert(hashShort(p.name, static_cast<unsigned char>(p.kind)),
                        static_cast<uint32_t>(spellings_.size()));
    spellings_.push_back({std::move(spelling), id});
    key_.clear();
    return id;
}

namespace {
// The value of a pair written as a plain number below limit, without leading
// zeros ("7", "1546"); -1 for any other text.
long plainNumber(std::string_view pair, long limit)
{
    // "07" must not pass as 7: the numbers found here stand for exact texts, and "07" and "7" have
    // ids of their own. "0" alone is a number.
    if (!pair.empty() && pair[0] == '0' && pair.size() > 1)
        return -1;
    const long n = digitsValue(pair, 6);
    return n < limit ? n : -1;
}
} // namespace

// The id of the text exactly as written. samePairOf_ leads from it to the number shared by all
// ways of writing the pair, and grows by one entry with each new text so that the ids fit both.
uint32_t PairIndex::pairId(std::string_view pair)
{
    // Most pairs are plain numbers of a few digits: their ids are found by
    // the number itself.
    const long number = plainNumber(pair, MostPlainNumbers);
    if (number >= 0 && static_cast<size_t>(number) < plainNumberIds_.size() &&
        plainNumberIds_[static_cast<size_t>(number)] != IdTable::None)
        return plainNumberIds_[static_cast<size_t>(number)];
    const uint32_t hash = hashShort(pair);
    const uint32_t known = pairIds_.find(hash, [&](uint32_t i) { return pairTexts_[i] == pair; });
    if (known != IdTable::None)
        return known;
    const auto id = static_cast<uint32_t>(pairTexts_.size());
    // Checked before anything is stored for the text, and it keeps ids clear of None, which marks
    // an empty slot.
    if (id >= IdTable::None - 1)
        throw std::length_error(tooMany(size_t(id) + 1, IdTable::None - 1, "различни чифта"));
    pairTexts_.emplace_back(pair);
    pairIds_.insert(hash, id);
    if (number >= 0) {
        // Grows to at least twice the size: number 100 gives 101 entries when there were 40, and
        // 160 when there were 80. The gaps hold None and fall through to the table.
        if (static_cast<size_t>(number) >= plainNumberIds_.size())
            plainNumberIds_.resize(std::max<size_t>(static_cast<size_t>(number) + 1, plainNumberIds_.size() * 2),
                                   IdTable::None);
        plainNumberIds_[static_cast<size_t>(number)] = id;
    }
    // Once "07" has been seen the mark stays, even after its last use is gone. The queries then
    // read the lines for that pair, which gives the same answer more slowly.
    if (const auto same = findSamePair(pair)) {
        samePairOf_.push_back(*same);
        if (samePairTexts_[*same] != pair)
            writtenOtherwise_[*same] = 1;
    } else {
        const auto sameId = static_cast<uint32_t>(samePairTexts_.size());
        samePairTexts_.emplace_back(SamePairText(pair));
        samePairIds_.insert(hashShort(samePairTexts_.back()), sameId);
        samePairOf_.push_back(sameId);
        writtenOtherwise_.push_back(samePairTexts_.back() != pair ? 1 : 0);
    }
    return id;
}

// Enters the uses of one line. On a built index they wait in strip.added for settle; during a
// build they are packed onto strip.read, and there the records must come in rising order, as the
// distance is unsigned.
void PairIndex::add(uint32_t record, std::string_view line)
{
    ForEachHop(FieldView(line, 3), [&](int k, std::string_view hop) {
        const auto p = pairOfHop(hop);
        if (!p)
            return;
        const uint32_t s = stripId(*p);
        const uint32_t same = samePairOf_[pairId(p->pair)];
        // Taken after stripId, which may add a strip and so move the others.
        Strip& strip = strips_[s];
        const Use use = useOf(record, k);
        if (built_) {
            // An empty list means the strip is not yet noted, so it stands in unsettled_ once
            // however many uses it gets.
            if (strip.added.empty())
                unsettled_.push_back(s);
            strip.added.emplace_back(same, use);
            return;
        }
        // A build reads the records in order: the distance from the last
        // one is mostly a byte. Grown by halves, not doubled, as this is
        // most of what a build holds.
        Strip::Read& read = strip.read;
        // Three words are the most a use takes, so either form fits after this. The capacity goes
        // 0, 16, 40, 76.
        if (read.capacity - read.size < 3) {
            read.capacity += read.capacity / 2 + 16;
            auto grown = std::make_unique_for_overwrite<uint32_t[]>(read.capacity);
            if (read.size != 0)
                std::memcpy(grown.get(), read.words.get(), read.size * sizeof(uint32_t));
            read.words = std::move(grown);
        }
        static_assert(Saturated == 0x3F, "a use read keeps its hop in six bits");
        const uint32_t distance = record - strip.lastRead;
        uint32_t* at = read.words.get() + read.size;
        // The distance has ten bits, and a pair number of ReadFar or more would read as the mark
        // of the long form. Record 1500 after 1480 fits with a distance of 20; one 1024 records on
        // takes three words.
        if (distance < 1024 && same < ReadFar) {
            *at = distance << 22 | hopBitsOf(use) << 16 | same;
            read.size += 1;
        } else {
            at[0] = hopBitsOf(use) << 16 | ReadFar;
            at[1] = distance;
            at[2] = same;
            read.size += 3;
        }
        strip.lastRead = record;
    });
}

// Needs the line as it was when it was indexed, since its hops say which strips to look through.
// Strips left without uses keep their number.
void PairIndex::remove(uint32_t record, std::string_view line)
{
    ForEachHop(FieldView(line, 3), [&](int, std::string_view hop) {
        const auto p = PairOfHop(hop);
        if (!p)
            return;
        const auto s = findStrip(*p);
        if (!s)
            return;
        // All of the record's uses of the strip go at once; a later hop on
        // the same strip finds none left.
        keepUses(strips_[*s], [record](Use u) { return recordOf(u) != record; });
    });
}

// The record number is the upper part of a use, so adding a multiple of 1 << HopBits moves the
// record and leaves the hop alone. by is multiplied, not shifted, because it may be negative.
// Moving every record from one number on keeps the order within the runs.
void PairIndex::shift(uint32_t from, int by)
{
    const auto step = static_cast<int64_t>(by) * (int64_t(1) << HopBits);
    for (Strip& s : strips_)
        for (Use& u : s.uses)
            if (recordOf(u) >= from)
                u = static_cast<Use>(static_cast<int64_t>(u) + step);
}

void PairIndex::onReplace(size_t i, std::string_view oldLine, std::string_view newLine)
{
    if (!built_)
        return dropBuild();
    remove(static_cast<uint32_t>(i), oldLine);
    add(static_cast<uint32_t>(i), newLine);
    settle();
}

void PairIndex::onInsert(size_t i, std::string_view line)
{
    if (!built_)
        return dropBuild();
    if (count_ + 1 > mostRecords_)
        return invalidate(); // the next build says why
    // The old uses make room before settle brings in the new ones; the other way round the new
    // record would be moved along with them.
    if (i < count_)
        shift(static_cast<uint32_t>(i), +1);
    add(static_cast<uint32_t>(i), line);
    settle();
    ++count_;
}

void PairIndex::onErase(size_t i, std::string_view oldLine)
{
    if (!built_)
        return dropBuild();
    // Must come before the shift: once record i + 1 has become i, its uses could not be told from
    // those of the erased one.
    remove(static_cast<uint32_t>(i), oldLine);
    // The last record has none after it to move: taking back lines added at
    // the end (a series) costs no walk over the whole index.
    if (i + 1 < count_)
        shift(static_cast<uint32_t>(i) + 1, -1);
    --count_;
}

void PairIndex::follow(const RecordEdit& edit, bool forward)
{
    if (!built_)
        return dropBuild();
    // Out with the old records' uses, under their old numbers; then every
    // other record to its new number, in one pass (which keeps their
    // order); then in with the new lines, each strip's put in place once.
    // Many records going are taken out in the same pass, each strip's uses
    // looked at once rather than once for every hop of every line.
    const RecordEdit::Renumbering step = edit.renumbering(count_, forward);
    if (step.newSize > mostRecords_)
        return invalidate(); // the next build says why
    const bool many = step.gone.size() > ManyGoing;
    if (!many)
        for (const auto& [record, line] : step.gone)
            remove(static_cast<uint32_t>(record), *line);
    if (many || step.moves()) {
        std::vector<uint8_t> going;
        if (many) {
            going.assign(count_, 0);
            for (const auto& [record, line] : step.gone)
                going[record] = 1;
        }
        // Indexed by old record number. Left empty when no record changes its number, which the
        // loop below takes as nothing to renumber.
        const std::vector<uint32_t> numbers = step.moves() ? step.newNumbers(count_) : std::vector<uint32_t>();
        const auto renumber = [&numbers](Use& u) { u = numbers[recordOf(u)] << HopBits | hopBitsOf(u); };
        for (Strip& strip : strips_) {
            if (many && !numbers.empty())
                keepUses(strip, [&](Use& u) {
                    if (going[recordOf(u)] != 0)
                        return false;
                    renumber(u); // in the same pass
                    return true;
                });
            else if (many)
                keepUses(strip, [&](Use u) { return going[recordOf(u)] == 0; });
            else
                std::for_each(strip.uses.begin(), strip.uses.end(), renumber);
        }
    }
    // These lines go under their new numbers, so the others must already have theirs.
    for (const auto& [record, line] : step.added)
        add(static_cast<uint32_t>(record), *line);
    settle();
    // Set last, as the steps above size their tables by the old count.
    count_ = step.newSize;
}

// The hops of one line that lie on this strip and pair, each with the pair as written there. The
// texts are views into line.
std::vector<std::pair<int, std::string_view>> PairIndex::hopsOn(std::string_view line, uint32_t strip,
                                                               uint32_t same) const
{
    std::vector<std::pair<int, std::string_view>> hops;
    ForEachHop(FieldView(line, 3), [&](int k, std::string_view hop) {
        const auto p = PairOfHop(hop);
        if (p && SamePairText(p->pair) == samePairTexts_[same] && findStrip(*p) == strip)
            hops.emplace_back(k, p->pair);
    });
    return hops;
}

// The stored bits give the hop up to Saturated; from there on the line itself is read. A record
// with the pair at hops 65 and 70 has two uses, and both give 65.
int PairIndex::hopOf(Use u, uint32_t strip, uint32_t same, const RecordStore& records) const
{
    if (hopBitsOf(u) != Saturated)
        return static_cast<int>(hopBitsOf(u));
    for (const auto& [h, text] : hopsOn(records[recordOf(u)], strip, same))
        if (h >= static_cast<int>(Saturated))
            return h;
    return 0;
}

// Splits one run by how the pair is written: records with "7" and "07" give two entries, "07"
// first, as the order is that of the text.
std::vector<PairOnStrip> PairIndex::writtenPairs(uint32_t strip, size_t run, const RecordStore& records) const
{
    // Each record's line read once, for all of its hops on the pair.
    const Strip& st = strips_[strip];
    const uint32_t same = st.runs[run].pair;
    std::vector<PairOnStrip> out;
    for (size_t i = st.begin(run); i < st.runs[run].end; ++i) {
        const uint32_t record = recordOf(st.uses[i]);
        // The uses of one record lie side by side in a run, so looking at the one before is enough
        // to skip repeats.
        if (i > st.begin(run) && recordOf(st.uses[i - 1]) == record)
            continue;
        for (const auto& [h, written] : hopsOn(records[record], strip, same)) {
            const auto text = written; // a name of its own: older compilers take no binding into a lambda
            auto p = std::find_if(out.begin(), out.end(), [&](const PairOnStrip& w) { return w.pair == text; });
            if (p == out.end())
                p = out.insert(out.end(), PairOnStrip{std::string(text), {}});
            p->users.push_back({record, h});
        }
    }
    std::sort(out.begin(), out.end(), [](const PairOnStrip& x, const PairOnStrip& y) { return x.pair < y.pair; });
    return out;
}

// Takes a path alone, not a whole record line. except is the record the path belongs to, whose
// stored uses must not count against it. Hops of the path are compared with each other by key, so
// a pair used twice on a strip the index does not know is found too.
std::vector<PairClash> PairIndex::clashes(std::string_view path, std::optional<size_t> except,
                                          const RecordStore& records) const
{
    struct Hop {
        int k;
        std::optional<uint32_t> strip, pair;
        HopPair p;
    };
    std::vector<Hop> hops;
    ForEachHop(path, [&](int k, std::string_view hop) {
        if (const auto p = PairOfHop(hop))
            hops.push_back({k, findStrip(*p), findSamePair(p->pair), *p});
    });

    std::vector<PairClash> out;
    std::vector<bool> reported(hops.size(), false);
    for (size_t a = 0; a < hops.size(); ++a) {
        // A pair used at hops 1, 3 and 5 is reported once, at hop 1, with 3 and 5 in samePath.
        if (reported[a])
            continue;
        PairClash c;
        c.hop = hops[a].k;
        const std::string keyA = StripKey(hops[a].p.kind, hops[a].p.name);
        for (size_t b = a + 1; b < hops.size(); ++b) {
            if (SamePairText(hops[b].p.pair) != SamePairText(hops[a].p.pair))
                continue;
            if (StripKey(hops[b].p.kind, hops[b].p.name) == keyA) {
                c.samePath.push_back(hops[b].k);
                reported[b] = true;
            }
        }
        if (hops[a].strip && hops[a].pair) {
            const uint32_t strip = *hops[a].strip;
            const uint32_t same = *hops[a].pair;
            const Strip& st = strips_[strip];
            const size_t run = runAt(st, same);
            if (run < st.runs.size() && st.runs[run].pair == same)
                for (size_t i = st.begin(run); i < st.runs[run].end; ++i)
                    if (!except || recordOf(st.uses[i]) != *except)
                        c.others.push_back({recordOf(st.uses[i]), hopOf(st.uses[i], strip, same, records)});
            // Each record once, at its first hop on the pair.
            std::sort(c.others.begin(), c.others.end(), [](const PairUser& x, const PairUser& y) {
                return x.record != y.record ? x.record < y.record : x.hop < y.hop;
            });
            c.others.erase(std::unique(c.others.begin(), c.others.end(),
                                       [](const PairUser& x, const PairUser& y) { return x.record == y.record; }),
                           c.others.end());
        }
        if (!c.samePath.empty() || !c.others.empty())
            out.push_back(std::move(c));
    }
    return out;
}

std::vector<PairOnStrip> PairIndex::pairsOf(char kind, std::string_view name, const RecordStore& records) const
{
    std::vector<PairOnStrip> out;
    const auto s = findStrip(HopPair{kind, name, {}});
    if (!s)
        return out;
    const Strip& strip = strips_[*s];
    for (size_t r = 0; r < strip.runs.size(); ++r) {
        const uint32_t same = strip.runs[r].pair;
        // When the pair has been written in one way alone, the shared text is what the lines say
        // and the stored uses are enough. Otherwise the lines must be read to tell the spellings
        // apart.
        if (writtenOtherwise_[same]) {
            for (PairOnStrip& w : writtenPairs(*s, r, records))
                out.push_back(std::move(w));
            continue;
        }
        PairOnStrip p;
        p.pair = samePairTexts_[same];
        for (size_t i = strip.begin(r); i < strip.runs[r].end; ++i) {
            const uint32_t record = recordOf(strip.uses[i]);
            if (hopBitsOf(strip.uses[i]) != Saturated) {
                p.users.push_back({record, static_cast<int>(hopBitsOf(strip.uses[i]))});
                continue;
            }
            // Hops from the saturated number on are found in the line, once for all of them.
            const bool first = p.users.empty() || p.users.back().record != record ||
                               p.users.back().hop < static_cast<int>(Saturated);
            // The first saturated use of a record brings in all its hops from Saturated on, so its
            // further saturated uses add nothing.
            if (first)
                for (const auto& [h, text] : hopsOn(records[record], *s, same))
                    if (h >= static_cast<int>(Saturated))
                        p.users.push_back({record, h});
        }
        out.push_back(std::move(p));
    }
    // Numbers in order of value, then the other texts. "07" and "7" are equal as numbers, so the
    // text decides and "07" comes first.
    std::sort(out.begin(), out.end(), [](const PairOnStrip& a, const PairOnStrip& b) {
        const long na = a.number(), nb = b.number();
        if ((na < 0) != (nb < 0))
            return na >= 0; // numbers first
        if (na != nb)
            return na < nb;
        return a.pair < b.pair;
    });
    return out;
}

// The lowest number from 1 up that no other record has on the strip and alsoTaken does not hold.
// Pairs used by except alone count as free. With 1, 2 and 4 taken the answer is 3.
long PairIndex::firstFreePair(char kind, std::string_view name, std::optional<size_t> except,
                              const std::vector<HopPair>& alsoTaken, const RecordStore& records) const
{
    std::set<long> taken;
    for (const PairOnStrip& p : pairsOf(kind, name, records))
        for (const PairUser& u : p.users)
            if (!except || u.record != *except)
                taken.insert(p.number());
    const std::string key = StripKey(kind, name);
    for (const HopPair& h : alsoTaken)
        if (StripKey(h.kind, h.name) == key)
            taken.insert(PairOnStrip{std::string(h.pair), {}}.number());
    // Pairs without a number put -1 into the set, and a pair "0" puts 0; the search starts above
    // both.
    long n = 1;
    while (taken.count(n))
        ++n;
    return n;
}

// Gives for each record the lowest hop whose pair is used more than once, or 0, so hops must count
// from 1. In sharing, bit 1 says that another record has the pair and bit 2 that the record has it
// twice itself. If record 4 has a pair at hops 2 and 5 and record 9 at hop 1, they get 2 with bits
// 3, and 1 with bits 1.
std::vector<int> PairIndex::sharedHops(const RecordStore& records, std::vector<uint8_t>* sharing) const
{
    // Per strip, the runs of one pair: a run of two or more is a pair in use
    // twice; each of its records shows the first of its hops in such a run.
    std::vector<int> out(records.size(), 0);
    if (sharing)
        sharing->assign(records.size(), 0);
    for (uint32_t s = 0; s < strips_.size(); ++s) {
        const Strip& strip = strips_[s];
        const std::vector<Use>& uses = strip.uses;
        for (size_t r = 0; r < strip.runs.size(); ++r) {
            const size_t i = strip.begin(r), j = strip.runs[r].end;
            if (j - i < 2)
                continue;
            // A run is in order of record, so its first and last use differ in record exactly when
            // it holds more than one.
            const bool others = recordOf(uses[i]) != recordOf(uses[j - 1]);
            for (size_t k = i; k < j; ++k) {
                const uint32_t record = recordOf(uses[k]);
                int& shown = out[record];
                const int hop = hopOf(uses[k], s, strip.runs[r].pair, records);
                if (shown == 0 || hop < shown)
                    shown = hop;
                if (sharing) {
                    const bool twice = (k > i && recordOf(uses[k - 1]) == record) ||
                                       (k + 1 < j && recordOf(uses[k + 1]) == record);
                    (*sharing)[record] |= static_cast<uint8_t>((others ? 1 : 0) | (twice ? 2 : 0));
                }
            }
        }
    }
    return out;
}

std::vector<StripLoad> PairIndex::stripLoads(const RecordStore& records) const
{
    // Each pair's number once; then per strip the hops on each pair text,
    // and the texts gathered by place.
    std::vector<long> numbers(samePairTexts_.size());
    for (size_t i = 0; i < samePairTexts_.size(); ++i)
        numbers[i] = PairOnStrip{samePairTexts_[i], {}}.number();
    std::vector<std::pair<long, uint32_t>> places; // place, hops on it

    std::vector<StripLoad> out;
    out.reserve(strips_.size());
    for (uint32_t s = 0; s < strips_.size(); ++s) {
        const Strip& strip = strips_[s];
        // A strip whose uses have all been removed is still in the list; without a use there is no
        // line to take its name from.
        if (strip.uses.empty())
            continue;
        StripLoad load;
        load.kind = strip.key[0];
        size_t firstRun = 0;
        // Each run starts with its lowest use, so comparing the starts finds the strip's earliest
        // use. The key holds the name in lower case; the line of this use gives it as written.
        Use firstUse = strip.uses[0];
        for (size_t r = 0; r < strip.runs.size(); ++r)
            if (strip.uses[strip.begin(r)] < firstUse) {
                firstUse = strip.uses[strip.begin(r)];
                firstRun = r;
            }
        const int first = hopOf(firstUse, s, strip.runs[firstRun].pair, records);
        ForEachHop(FieldView(records[recordOf(firstUse)], 3), [&](int k, std::string_view hop) {
            if (k == first)
                if (const auto p = PairOfHop(hop))
                    load.name = p->name;
        });
        places.clear();
        const auto count = [&](long number, size_t hops) {
            // Pair 0 goes with the texts that are no number: places count from 1.
            if (number > 0) {
                places.emplace_back(number, static_cast<uint32_t>(hops));
            } else {
                ++load.unnumbered;
                load.unnumberedTwice += hops > 1;
            }
        };
        for (size_t r = 0; r < strip.runs.size(); ++r) {
            if (!writtenOtherwise_[strip.runs[r].pair])
                count(numbers[strip.runs[r].pair], strip.runs[r].end - strip.begin(r));
            else
                for (const PairOnStrip& w : writtenPairs(s, r, records))
                    count(w.number(), w.users.size());
        }
        std::sort(places.begin(), places.end());
        // "7" and "07" come as two entries with place 7 and are added together, so one hop on each
        // makes the place used twice. The places are sorted, so the last one seen is the highest.
        for (size_t i = 0; i < places.size();) {
            uint32_t onPlace = 0;
            size_t j = i;
            for (; j < places.size() && places[j].first == places[i].first; ++j)
                onPlace += places[j].second;
            (onPlace > 1 ? load.usedTwice : load.usedOnce)++;
            load.highest = static_cast<uint32_t>(places[i].first);
            i = j;
        }
        out.push_back(std::move(load));
    }
    return out;
}

// An estimate from the capacities, not the sizes, without what the allocator adds. During a build
// it takes in the packed words as well.
size_t PairIndex::memoryBytes() const
{
    size_t bytes = sizeof(*this) + strips_.capacity() * sizeof(Strip) + pairTexts_.capacity() * sizeof(std::string) +
                   samePairOf_.capacity() * sizeof(uint32_t) + plainNumberIds_.capacity() * sizeof(uint32_t) +
                   samePairTexts_.capacity() * sizeof(std::string) + writtenOtherwise_.capacity() +
                   (unsettled_.capacity() + laterPairs_.capacity()) * sizeof(uint32_t) + stripIds_.memoryBytes() + spellingIds_.memoryBytes() +
                   spellings_.capacity() * sizeof(Spelling) + pairIds_.memoryBytes() + samePairIds_.memoryBytes();
    // Texts of up to 15 characters are taken to lie inside the string object, which is already
    // counted with its vector.
    const auto heap = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() : 0; };
    for (const Strip& s : strips_)
        bytes += s.uses.capacity() * sizeof(Use) + s.runs.capacity() * sizeof(Run) + (s.read.capacity + s.later.capacity) * sizeof(uint32_t) +
                 s.added.capacity() * sizeof(s.added[0]) + heap(s.key);
    for (const std::string& t : pairTexts_)
        bytes += heap(t);
    for (const std::string& t : samePairTexts_)
        bytes += heap(t);
    for (const Spelling& t : spellings_)
        bytes += heap(t.text);
    return bytes;
}
