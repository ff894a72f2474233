// Which records use which pair of the frame. A pair is a strip or cable,
// given by its kind letter and name, and a pair text on it: the name is
// compared without letter case, the pair as written but for the leading
// zeros of a number ("05" and "5" are one pair, as they are one place on the
// frame; "5a" and "05a" stay two), and a hop of unknown kind ("u") meets
// only other unknown hops. The records keep the text as it was written.
// A hop counts only when it has a kind letter r, c or u, a "~" and a pair
// that is not empty; anything else on the frame cannot be told apart.
//
// At most MostRecords records are held: rebuild and buildSome throw
// std::length_error for a longer register, and an edit that makes it longer
// leaves the index unbuilt, for its next build to say so.
//
// The index is built in one pass over the register and then kept up to date
// by the code that changes the register (follow, or onReplace / onInsert /
// onErase for one line).
// It holds record positions, so every insertion and deletion must be told.
#pragma once

#include "register/record/RecordPath.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RecordEdit;
class RecordStore;

// One hop of a path read as a pair; nullopt for a hop that names no pair.
struct HopPair {
    char kind = 0;
    std::string_view name; // as written (letter case kept)
    std::string_view pair;
};
std::optional<HopPair> PairOfHop(std::string_view hop); // hop with its closing "|"
// A pair text as the frame tells pairs apart: a number without its leading
// zeros ("005" is "5", "00" is "0"), any other text as it is.
std::string_view SamePairText(std::string_view pair);
// The pair as one text (the kind letter, the name lower-cased, "~", the
// pair as SamePairText gives it): two hops name the same pair exactly when
// their keys are equal.
std::string PairKey(const HopPair& p);

// A strip or cable as the index tells them apart: the kind letter and the
// name without letter case.
std::string StripKey(char kind, std::string_view name);

// A record and one of its hops (from 1).
struct PairUser {
    uint32_t record = 0;
    int hop = 0;
    bool operator==(const PairUser&) const = default;
};

// A hop of a path about to be stored whose pair is taken already.
struct PairClash {
    int hop = 0;                  // the hop of the new path
    std::vector<int> samePath;    // later hops of the same path on the same pair
    std::vector<PairUser> others; // other records on that pair (first such hop of each)
};

// One pair of a strip with everything on it.
struct PairOnStrip {
    std::string pair;
    std::vector<PairUser> users; // register order; a record twice when its path holds the pair twice
    // The pair as a number (all digits, at most nine); -1 for a text.
    long number() const;
};

// How much of one strip or cable is taken. A place is a pair number from 1:
// "5" and "05" are one pair and one place, and a place that two connections
// take is used twice. Pairs that are no number (or 0) have no place and are
// counted apart, each pair text once.
struct StripLoad {
    char kind = 0;
    std::string name;       // as the first record on it writes it
    uint32_t highest = 0;   // the highest place taken; 0: none
    uint32_t usedOnce = 0;  // places taken by one hop
    uint32_t usedTwice = 0; // places taken by more than one
    uint32_t unnumbered = 0;      // pair texts without a place
    uint32_t unnumberedTwice = 0; // of them, taken by more than one hop
    // Places up to the highest taken by nothing.
    uint32_t free() const { return highest - usedOnce - usedTwice; }
};

class PairIndex {
public:
    // mostRecords lower than MostRecords: a smaller register refused the same way.
    explicit PairIndex(size_t mostRecords = MostRecords);
    ~PairIndex();

    bool built() const { return built_; }
    // Forgets everything; the next rebuild reads the register again.
    void invalidate();
    void rebuild(const RecordStore& records);
    // Builds the index a part at a time, as the window does while it waits
    // for the user: goes on from where the last call stopped for about
    // `work` records, and tells whether the index is built now. A change of
    // the register in between drops what was done.
    bool buildSome(const RecordStore& records, size_t work);

    // The register changed: record i replaced, inserted (also appended) or
    // deleted. Nothing happens while the index is not built.
    void onReplace(size_t i, std::string_view oldLine, std::string_view newLine);
    void onInsert(size_t i, std::string_view line);
    void onErase(size_t i, std::string_view oldLine);
    // A whole step: the lines of edit done (forward) or undone, in the order
    // the store takes them. However many lines it adds or deletes, the
    // records that move are renumbered in one pass.
    void follow(const RecordEdit& edit, bool forward);

    // The hops of path whose pairs are used by another record (except: the
    // record being changed, which does not count against itself) or twice in
    // the path itself.
    std::vector<PairClash> clashes(std::string_view path, std::optional<size_t> except,
                                   const RecordStore& records) const;

    // Every used pair of one strip or cable: numbers in numeric order, then
    // texts in byte order.
    std::vector<PairOnStrip> pairsOf(char kind, std::string_view name, const RecordStore& records) const;

    // The lowest pair number from 1 that no record (but except, the record
    // being changed) uses on the strip, nor any of alsoTaken (hops of the
    // path being edited; those on other strips are passed over). A pair
    // written "05" takes the place of 5.
    long firstFreePair(char kind, std::string_view name, std::optional<size_t> except,
                       const std::vector<HopPair>& alsoTaken, const RecordStore& records) const;

    // For every record: the first of its hops whose pair some other hop of
    // the register (its own included) uses too; 0 for none.
    // With sharing, also how each record shares: bit 1 another record uses
    // one of its pairs, bit 2 its own path holds a pair more than once.
    std::vector<int> sharedHops(const RecordStore& records, std::vector<uint8_t>* sharing = nullptr) const;

    // Every strip and cable of the register with its load, in no set order.
    std::vector<StripLoad> stripLoads(const RecordStore& records) const;

    // Bytes held by the index.
    size_t memoryBytes() const;

    // The most records the index holds: a record number has 26 bits.
    static constexpr size_t MostRecords = size_t(1) << 26;

private:
    // Four bytes a hop: the record and the hop number (Saturated for hop 63
    // and later, found again from the line). Uses in order of their words are
    // in order of record and hop.
    using Use = uint32_t;
    static constexpr uint32_t HopBits = 6;
    static constexpr uint32_t Saturated = (1u << HopBits) - 1;
    static_assert((MostRecords - 1) << HopBits <= UINT32_MAX);
    static Use useOf(uint32_t record, int hop)
    {
        return record << HopBits | std::min<uint32_t>(static_cast<uint32_t>(hop), Saturated);
    }
    static uint32_t recordOf(Use u) { return u >> HopBits; }
    static uint32_t hopBitsOf(Use u) { return u & Saturated; }
    // A step deleting more lines than this takes them out of the index in one pass.
    static constexpr size_t ManyGoing = 64;
    // A build with fewer records (or uses) than this left does it on one thread.
    static constexpr size_t TwoThreadsFrom = 8192;
    // A strip's uses are kept in order of pair (as SamePairText tells them
    // apart), record and hop, one run for each pair: the check walks the
    // runs, a lookup finds its run by halving. The pair is written once a
    // run, not once a use.
    struct Run {
        uint32_t pair; // as SamePairText tells them apart
        uint32_t end;  // where its uses end in Strip::uses
    };
    struct Strip {
        std::string key; // kind letter and lower-cased name
        std::vector<Use> uses;
        std::vector<Run> runs; // in order of pair
        // Uses read by a build, not yet ordered: four bytes each, the
        // record's distance from the last one read (10 bits), the hop (6)
        // and the pair (16); a use that does not fit takes two words more
        // for the distance and the pair. A build holds this for every strip
        // at once.
        struct Read {
            std::unique_ptr<uint32_t[]> words;
            size_t size = 0, capacity = 0;
        } read;
        uint32_t lastRead = 0;
        // Uses read alongside by a second thread, later in the register: the
        // same way, with the pairs numbered as laterPairs_ tells.
        Read later;
        // Uses added by an edit, not yet in their runs.
        std::vector<std::pair<uint32_t, Use>> added; // pair, use
        uint32_t begin(size_t run) const { return run == 0 ? 0 : runs[run - 1].end; }
    };
    // Texts to ids: open addressing over a power-of-two table of (hash, id).
    // The texts themselves are kept once, in strips_ and pairTexts_; a
    // lookup hashes the bytes where they lie in the record line, so finding
    // a hop's strip and pair copies nothing.
    class IdTable {
    public:
        static constexpr uint32_t None = UINT32_MAX;
        // The id under hash for which same(id) holds; None if there is none.
        template <class Same> uint32_t find(uint32_t hash, Same&& same) const
        {
            if (slots_.empty())
                return None;
            for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
                const Slot& s = slots_[i];
                if (s.id == None)
                    return None;
                if (s.hash == hash && same(s.id))
                    return s.id;
            }
        }
        void insert(uint32_t hash, uint32_t id);
        void clear();
        size_t size() const { return used_; }
        size_t memoryBytes() const { return slots_.capacity() * sizeof(Slot); }

    private:
        struct Slot {
            uint32_t hash;
            uint32_t id;
        };
        std::vector<Slot> slots_;
        size_t mask_ = 0;
        size_t used_ = 0;
    };

    // The first of strip.runs whose pair is not below pair.
    static size_t runAt(const Strip& strip, uint32_t pair);
    // Keeps the uses for which keep (which may change a use's record, in
    // the same order) holds; runs left empty go.
    template <class Keep> static void keepUses(Strip& strip, Keep&& keep);
    void add(uint32_t record, std::string_view line);
    void remove(uint32_t record, std::string_view line);
    void shift(uint32_t from, int by);
    void dropBuild();
    // Puts the uses added since the last call in their places.
    void settle();
    // Orders the uses a build read for a strip, a pass of counting; starts
    // is as long as samePairTexts_ and all 0.
    void orderUses(Strip& strip, std::vector<uint32_t>& starts) const;
    // What is left to read, half of it on a second thread.
    void readInTwo(const RecordStore& records);
    // The strips from ordered_ on, half of their uses on a second thread.
    void orderInTwo();
    std::optional<uint32_t> findStrip(const HopPair& p) const;
    // The strip's id; None for a strip no record uses. Leaves the strip's key
    // in key_ when the name was not found as written, else key_ empty.
    uint32_t findStripId(char kind, std::string_view name) const;
    // The pair (as SamePairText tells them apart) of a pair text.
    std::optional<uint32_t> findSamePair(std::string_view pair) const;
    uint32_t stripId(const HopPair& p);
    uint32_t pairId(std::string_view pair);
    // The hops of line on (strip, pair as SamePairText tells them apart), in
    // order, with their pair texts as written.
    std::vector<std::pair<int, std::string_view>> hopsOn(std::string_view line, uint32_t strip, uint32_t same) const;
    // The hop a use stands for (a saturated one: the record's first such hop on that pair).
    int hopOf(Use u, uint32_t strip, uint32_t same, const RecordStore& records) const;
    // The users of one run by pair text as written, in byte order of the texts.
    std::vector<PairOnStrip> writtenPairs(uint32_t strip, size_t run, const RecordStore& records) const;

    size_t mostRecords_;
    bool built_ = false;
    // A build under way: the records read so far, then the strips ordered.
    bool building_ = false;
    size_t read_ = 0, ordered_ = 0;
    size_t count_ = 0; // records in the register
    std::vector<Strip> strips_;
    IdTable stripIds_; // by key
    // Each way a strip is written (kind letter and name as in the line):
    // most hops find their strip by their own bytes, without lower-casing.
    struct Spelling {
        std::string text;
        uint32_t strip;
    };
    std::vector<Spelling> spellings_;
    IdTable spellingIds_;
    std::vector<std::string> pairTexts_;
    IdTable pairIds_;
    // The pair text id of each plain number below MostPlainNumbers, by the
    // number; None where none is written so.
    static constexpr long MostPlainNumbers = 1 << 20;
    std::vector<uint32_t> plainNumberIds_;
    std::vector<uint32_t> samePairOf_;       // for each pair text, its pair
    std::vector<std::string> samePairTexts_; // each pair's SamePairText
    // For each pair, whether some record may write it otherwise ("05" for
    // "5"): only then are its texts as written looked up in the lines.
    std::vector<uint8_t> writtenOtherwise_;
    IdTable samePairIds_;
    // Each pair of a Strip::later as this index numbers them.
    std::vector<uint32_t> laterPairs_;
    std::vector<uint32_t> unsettled_; // strips with uses added out of order
    mutable std::string key_;         // scratch for a lower-cased strip key
};
