/*
 * Keeps, for each strip, the uses of its pairs: which record, which pair text, at which hop.
 * Record lines are cut into hops, PairOfHop splits a hop into kind, name and pair, and the two
 * texts become small ids under which the use is filed. rebuild reads the whole store; after that
 * onInsert, onErase, onReplace and follow keep the uses in step, and do nothing while the index is
 * not built. Queries that take the store may read lines again, so store and index must hold the
 * same records in the same order. Even const lookups write the shared buffer key_, so they must
 * not run at the same time on one index.
 */
#include "register/PairIndex.h"

#include "register/Cp1251.h"
#include "register/Matching.h"
#include "register/Record.h"
#include "register/RecordEdit.h"
#include "register/RecordStore.h"

#include <algorithm>
#include <set>
#include <stdexcept>

// Splits at the first '~', so a later one stays in the pair: "r12~05|" gives kind 'r', name "12",
// pair "05". The views point into the hop's own text and are valid only as long as that is.
std::optional<HopPair> PairOfHop(std::string_view hop)
{
    // The size test comes first: it makes hop[0] readable and keeps size() - 2 below from wrapping
    // round.
    if (hop.size() < 2 || !HopKindOfLetter(hop[0]))
        return std::nullopt;
    const std::string_view body = hop.substr(1, hop.size() - 2); // without kind letter and "|"
    const size_t tilde = body.find('~');
    if (tilde == std::string_view::npos || tilde + 1 == body.size())
        return std::nullopt; // no pair written
    return HopPair{hop[0], body.substr(0, tilde), body.substr(tilde + 1)};
}

// The form in which two pair texts count as the same pair: digits lose their leading zeros, other
// text stays as written. "007" becomes "7", while "07a" is left alone.
std::string_view SamePairText(std::string_view pair)
{
    if (pair.empty() || !std::all_of(pair.begin(), pair.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return pair;
    // For "000" the search finds nothing and returns npos; the minimum then cuts at 2, leaving "0"
    // rather than an empty text.
    const size_t zeros = std::min(pair.find_first_not_of('0'), pair.size() - 1);
    return pair.substr(zeros);
}

// The pair as a number, or -1 when it is empty, has a character other than a digit or is longer
// than nine characters. Nine digits reach at most 999999999, which fits a 32-bit long.
long PairOnStrip::number() const
{
    if (pair.empty() || pair.size() > 9)
        return -1;
    long n = 0;
    for (char c : pair) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

PairIndex::PairIndex() = default;
PairIndex::~PairIndex() = default;

// Ids are positions in these vectors and values in these maps, so they are all emptied together;
// an id kept from before means nothing afterwards.
void PairIndex::invalidate()
{
    built_ = false;
    count_ = 0;
    strips_.clear();
    stripIds_.clear();
    pairTexts_.clear();
    pairIds_.clear();
    samePairOf_.clear();
    samePairIds_.clear();
}

void PairIndex::rebuild(const RecordStore& records)
{
    invalidate();
    const size_t n = records.size();
    for (size_t i = 0; i < n; ++i)
        add(static_cast<uint32_t>(i), records[i]);
    count_ = n;
    built_ = true;
}

namespace {
// The kind letter stays as it is and only the name is lowered, so names that differ in case share
// a strip but different kinds do not. Filling the caller's string lets its memory be used again.
void makeKey(std::string& key, char kind, std::string_view name)
{
    key.assign(1, kind);
    AppendLowerCase(key, name);
}
} // namespace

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

std::optional<uint32_t> PairIndex::findStrip(const HopPair& p) const
{
    makeKey(key_, p.kind, p.name);
    const auto it = stripIds_.find(std::string_view(key_));
    if (it == stripIds_.end())
        return std::nullopt;
    return it->second;
}

// Returns an id from samePairIds_, not from pairIds_: it may be compared with samePairOf_[u.pair],
// never with u.pair itself.
std::optional<uint32_t> PairIndex::findSamePair(std::string_view pair) const
{
    const auto it = samePairIds_.find(SamePairText(pair));
    if (it == samePairIds_.end())
        return std::nullopt;
    return it->second;
}

// Finds the strip or makes it. A strip stays when its last use goes, so ids hold until invalidate,
// and readers must expect strips without uses.
uint32_t PairIndex::stripId(const HopPair& p)
{
    makeKey(key_, p.kind, p.name);
    const auto it = stripIds_.find(std::string_view(key_));
    if (it != stripIds_.end())
        return it->second;
    const auto id = static_cast<uint32_t>(strips_.size());
    strips_.push_back({key_, {}});
    stripIds_.emplace(key_, id);
    return id;
}

// Gives each exact text its own id and also ties it to the id of its same-pair form. "05" and then
// "5" in an empty index get pair ids 0 and 1, but samePairOf_ holds 0 for both.
uint32_t PairIndex::pairId(std::string_view pair)
{
    const auto it = pairIds_.find(pair);
    if (it != pairIds_.end())
        return it->second;
    const auto id = static_cast<uint32_t>(pairTexts_.size());
    // Tested before the containers for pair texts change, so a throw leaves them matching each
    // other.
    if (id >= MostPairTexts)
        throw std::length_error("too many different pair texts");
    pairTexts_.emplace_back(pair);
    pairIds_.emplace(std::string(pair), id);
    const std::string_view same = SamePairText(pair);
    const auto known = samePairIds_.find(same);
    if (known != samePairIds_.end()) {
        // Exactly one entry is pushed per new text, on either branch, which keeps samePairOf_
        // parallel to pairTexts_.
        samePairOf_.push_back(known->second);
    } else {
        const auto sameId = static_cast<uint32_t>(samePairIds_.size());
        samePairIds_.emplace(std::string(same), sameId);
        samePairOf_.push_back(sameId);
    }
    return id;
}

void PairIndex::add(uint32_t record, std::string_view line)
{
    ForEachHop(FieldView(line, 3), [&](int k, std::string_view hop) {
        if (const auto p = PairOfHop(hop)) {
            const uint32_t strip = stripId(*p);
            const uint32_t pair = pairId(p->pair);
            // A hop number at or above Saturated is stored as Saturated; the exact one is then
            // found by reading the line again, see hopOf.
            strips_[strip].uses.push_back({record, pair, std::min<uint32_t>(static_cast<uint32_t>(k), Saturated)});
        }
    });
}

// The line must be the one the uses were added from: its hops name the strips to search, which
// saves a walk over all of them.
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
        std::erase_if(strips_[*s].uses, [record](const Use& u) { return u.record == record; });
    });
}

void PairIndex::shift(uint32_t from, int by)
{
    for (Strip& s : strips_)
        for (Use& u : s.uses)
            if (u.record >= from)
                u.record = static_cast<uint32_t>(static_cast<int64_t>(u.record) + by);
}

void PairIndex::onReplace(size_t i, std::string_view oldLine, std::string_view newLine)
{
    if (!built_)
        return;
    // Removal goes by record number alone, so it must come first; after add it would also drop the
    // new uses on strips both lines share.
    remove(static_cast<uint32_t>(i), oldLine);
    add(static_cast<uint32_t>(i), newLine);
}

void PairIndex::onInsert(size_t i, std::string_view line)
{
    if (!built_)
        return;
    // Room is made before the new line is added, or its own uses would move too. Inserting at 2
    // among 5 records turns 2, 3, 4 into 3, 4, 5; inserting at the end moves nothing.
    if (i < count_)
        shift(static_cast<uint32_t>(i), +1);
    add(static_cast<uint32_t>(i), line);
    ++count_;
}

void PairIndex::onErase(size_t i, std::string_view oldLine)
{
    if (!built_)
        return;
    // Must precede the shift: once the next record has taken number i, its uses could not be told
    // from the erased ones.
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
        return;
    // Out with the old records' uses, under their old numbers; then every
    // other record to its new number, in one pass; then in with the new lines.
    const RecordEdit::Renumbering step = edit.renumbering(count_, forward);
    for (const auto& [record, line] : step.gone)
        remove(static_cast<uint32_t>(record), *line);
    // The gone records have no uses left here, so newIndex is asked only about records that stay.
    if (step.moves())
        for (Strip& strip : strips_)
            for (Use& u : strip.uses)
                u.record = static_cast<uint32_t>(step.newIndex(u.record));
    for (const auto& [record, line] : step.added)
        add(static_cast<uint32_t>(record), *line);
    count_ = step.newSize;
}

// Compares the exact pair text, since a Use holds the id of the exact text: for "05" a hop with
// "5" does not count. Hops come in the order ForEachHop gives them.
std::vector<int> PairIndex::hopsOn(std::string_view line, uint32_t strip, uint32_t pair) const
{
    std::vector<int> hops;
    ForEachHop(FieldView(line, 3), [&](int k, std::string_view hop) {
        const auto p = PairOfHop(hop);
        if (p && p->pair == pairTexts_[pair] && findStrip(*p) == strip)
            hops.push_back(k);
    });
    return hops;
}

int PairIndex::hopOf(const Use& u, uint32_t strip, const RecordStore& records) const
{
    // Below Saturated the stored number is exact. Otherwise the first matching hop from Saturated
    // on is returned, or 0 if the line has none.
    if (u.hop != Saturated)
        return static_cast<int>(u.hop);
    const std::vector<int> hops = hopsOn(records[u.record], strip, u.pair);
    for (int h : hops)
        if (h >= static_cast<int>(Saturated))
            return h;
    return 0;
}

// Checks a path that need not be in the store. Each clash names a hop, later hops of the path on
// the same pair, and other records using it; except leaves out one record, such as the path's own.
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
    // Marks hops already listed under an earlier one: if hops 1, 3 and 4 share a pair, there is
    // one clash, for hop 1 with samePath 3 and 4.
    std::vector<bool> reported(hops.size(), false);
    for (size_t a = 0; a < hops.size(); ++a) {
        if (reported[a])
            continue;
        PairClash c;
        c.hop = hops[a].k;
        // Needs a string of its own, because key_ is overwritten for each hop compared below.
        std::string keyA;
        makeKey(keyA, hops[a].p.kind, hops[a].p.name);
        for (size_t b = a + 1; b < hops.size(); ++b) {
            if (SamePairText(hops[b].p.pair) != SamePairText(hops[a].p.pair))
                continue;
            makeKey(key_, hops[b].p.kind, hops[b].p.name);
            if (key_ == keyA) {
                c.samePath.push_back(hops[b].k);
                reported[b] = true;
            }
        }
        // A strip or pair unknown to the index has no users in the store, but the clash within the
        // path still counts.
        if (hops[a].strip && hops[a].pair) {
            const uint32_t strip = *hops[a].strip;
            for (const Use& u : strips_[strip].uses)
                if (samePairOf_[u.pair] == *hops[a].pair && (!except || u.record != *except))
                    c.others.push_back({u.record, hopOf(u, strip, records)});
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
    // A copy is sorted, as this method is const. Within a record the saturated uses come last,
    // which the loop below relies on.
    std::vector<Use> uses = strips_[*s].uses;
    std::sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) {
        if (a.pair != b.pair)
            return a.pair < b.pair;
        return a.record != b.record ? a.record < b.record : a.hop < b.hop;
    });
    for (size_t i = 0; i < uses.size();) {
        PairOnStrip p;
        p.pair = pairTexts_[uses[i].pair];
        const uint32_t id = uses[i].pair;
        for (; i < uses.size() && uses[i].pair == id; ++i) {
            if (uses[i].hop != Saturated) {
                p.users.push_back({uses[i].record, static_cast<int>(uses[i].hop)});
                continue;
            }
            // Hops from 255 on are found in the line, once for all of them.
            const bool first = p.users.empty() || p.users.back().record != uses[i].record ||
                               p.users.back().hop < static_cast<int>(Saturated);
            // With uses at hops 3, 260 and 300, the second adds both 260 and 300; the third then
            // sees 300 at the back and adds nothing.
            if (first)
                for (int h : hopsOn(records[uses[i].record], *s, id))
                    if (h >= static_cast<int>(Saturated))
                        p.users.push_back({uses[i].record, h});
        }
        out.push_back(std::move(p));
    }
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

// The lowest number from 1 up that is free on the strip: with 1, 2 and 4 taken it is 3. alsoTaken
// adds pairs the index need not know, and except frees those of one record. Texts without a number
// enter the set as -1, which the count from 1 never meets.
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
    long n = 1;
    while (taken.count(n))
        ++n;
    return n;
}

// Gives one hop per record, 0 where no pair is shared. In sharing, bit 1 means another record uses
// the pair and bit 2 that the record itself uses it more than once; bits from several groups add
// up.
std::vector<int> PairIndex::sharedHops(const RecordStore& records, std::vector<uint8_t>* sharing) const
{
    // Per strip, the uses grouped by pair: a group of two or more is a pair in
    // use twice; each of its records shows the first of its hops in such a group.
    std::vector<int> out(records.size(), 0);
    if (sharing)
        sharing->assign(records.size(), 0);
    std::vector<Use> uses;
    const auto same = [this](const Use& u) { return samePairOf_[u.pair]; };
    for (uint32_t s = 0; s < strips_.size(); ++s) {
        uses = strips_[s].uses;
        std::sort(uses.begin(), uses.end(), [&](const Use& a, const Use& b) {
            return same(a) != same(b) ? same(a) < same(b) : a.record < b.record;
        });
        for (size_t i = 0; i < uses.size();) {
            size_t j = i + 1;
            while (j < uses.size() && same(uses[j]) == same(uses[i]))
                ++j;
            if (j - i > 1) {
                // The group is sorted by record, so comparing its two ends tells whether more than
                // one record is in it.
                const bool others = uses[i].record != uses[j - 1].record;
                for (size_t k = i; k < j; ++k) {
                    int& shown = out[uses[k].record];
                    const int hop = hopOf(uses[k], s, records);
                    if (shown == 0 || hop < shown)
                        shown = hop;
                    if (sharing) {
                        // Equal records are neighbours after the sort. A group of records 4, 4, 9
                        // gives 3 to record 4 and 1 to record 9.
                        const bool twice = (k > i && uses[k - 1].record == uses[k].record) ||
                                           (k + 1 < j && uses[k + 1].record == uses[k].record);
                        (*sharing)[uses[k].record] |= static_cast<uint8_t>((others ? 1 : 0) | (twice ? 2 : 0));
                    }
                }
            }
            i = j;
        }
    }
    return out;
}

std::vector<StripLoad> PairIndex::stripLoads(const RecordStore& records) const
{
    // Each pair text's number once; then per strip the hops on each pair,
    // and the pairs gathered by place.
    std::vector<long> numbers(pairTexts_.size());
    for (size_t i = 0; i < pairTexts_.size(); ++i)
        numbers[i] = PairOnStrip{pairTexts_[i], {}}.number();
    std::vector<uint32_t> hops(pairTexts_.size(), 0);
    std::vector<uint32_t> touched;
    std::vector<std::pair<long, uint32_t>> places; // place, hops on it

    std::vector<StripLoad> out;
    out.reserve(strips_.size());
    for (uint32_t s = 0; s < strips_.size(); ++s) {
        const std::vector<Use>& uses = strips_[s].uses;
        if (uses.empty())
            continue;
        StripLoad load;
        load.kind = strips_[s].key[0];
        const int first = hopOf(uses[0], s, records);
        // The strip's key is in lower case, so the name is taken from a record line, as written
        // there.
        ForEachHop(FieldView(records[uses[0].record], 3), [&](int k, std::string_view hop) {
            if (k == first)
                if (const auto p = PairOfHop(hop))
                    load.name = p->name;
        });
        touched.clear();
        // Each pair enters touched at its first use; only those counters are set back to 0 below,
        // so the vector serves every strip without a full clearing.
        for (const Use& u : uses)
            if (hops[u.pair]++ == 0)
                touched.push_back(u.pair);
        places.clear();
        for (uint32_t id : touched) {
            // Zero, text without a number and overlong digits go here to unnumbered, counted by
            // exact text.
            if (numbers[id] > 0) {
                places.emplace_back(numbers[id], hops[id]);
            } else {
                ++load.unnumbered;
                load.unnumberedTwice += hops[id] > 1;
            }
            hops[id] = 0;
        }
        std::sort(places.begin(), places.end());
        for (size_t i = 0; i < places.size();) {
            // Different texts can name one place: "5" and "05", used once each, give 2 here and
            // count as one place used twice.
            uint32_t onPlace = 0;
            size_t j = i;
            for (; j < places.size() && places[j].first == places[i].first; ++j)
                onPlace += places[j].second;
            (onPlace > 1 ? load.usedTwice : load.usedOnce)++;
            // Places are in rising order, so the last one written is the highest.
            load.highest = static_cast<uint32_t>(places[i].first);
            i = j;
        }
        out.push_back(std::move(load));
    }
    return out;
}

size_t PairIndex::memoryBytes() const
{
    size_t bytes = sizeof(*this) + strips_.capacity() * sizeof(Strip) + pairTexts_.capacity() * sizeof(std::string) +
                   samePairOf_.capacity() * sizeof(uint32_t);
    for (const Strip& s : strips_)
        bytes += s.uses.capacity() * sizeof(Use) + s.key.capacity();
    for (const std::string& t : pairTexts_)
        bytes += t.capacity();
    // Each map entry: a node with the key string, the id and the next pointer, plus a bucket.
    const size_t node = sizeof(void*) + sizeof(std::string) + sizeof(uint32_t) + sizeof(size_t);
    bytes += (stripIds_.size() + pairIds_.size() + samePairIds_.size()) * node +
             (stripIds_.bucket_count() + pairIds_.bucket_count() + samePairIds_.bucket_count()) * sizeof(void*);
    // Keys of up to 15 bytes are taken to lie inside the string object, which the node size
    // already covers.
    for (const auto& [k, v] : stripIds_)
        bytes += k.capacity() > 15 ? k.capacity() : 0;
    for (const auto& [k, v] : pairIds_)
        bytes += k.capacity() > 15 ? k.capacity() : 0;
    for (const auto& [k, v] : samePairIds_)
        bytes += k.capacity() > 15 ? k.capacity() : 0;
    return bytes;
}
