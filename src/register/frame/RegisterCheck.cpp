#include "register/frame/RegisterCheck.h"

#include "register/Alongside.h"
#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <functional>
#include <iterator>

namespace {
// Records looked at one by one after a change, at most; beyond, the whole register is checked again.
constexpr size_t MostLookedAtAgain = 2000;
// A whole check of fewer records runs on one thread; a second thread reads
// lines a block at a time.
constexpr size_t TwoThreadsFrom = 8192;
constexpr size_t LinesABlock = 4096;
// A record with a link, while the lines are read (apart from CheckBits).
constexpr uint8_t HasLink = 128;

size_t linkHash(std::string_view line) { return std::hash<std::string_view>()(FieldView(line, 2)); }

// The first finding of a record's bits, in the order of Finding.
Finding firstOf(uint8_t all)
{
    if (all & (PairWithOthers | PairTwiceInPath))
        return Finding::SharedPair;
    if (all & PathIrregular)
        return Finding::IrregularPath;
    if (all & PathEmpty)
        return Finding::EmptyPath;
    return Finding::SharedLink;
}

// A hop as a path of its own, to ask the index who else is on its pair.
std::string hopAlone(const HopPair& p)
{
    std::string hop(1, p.kind);
    hop.append(p.name).append(1, '~').append(p.pair).append(1, '|');
    return hop;
}
} // namespace

CheckFindings::CheckFindings() = default;
CheckFindings::~CheckFindings() = default;

CheckRow CheckFindings::evaluate(size_t i, const RecordStore& records, const PairIndex& pairs) const
{
    const std::string_view line = records[i];
    const std::string_view path = FieldView(line, 3);
    CheckRow row{static_cast<uint32_t>(i), 0, Finding::SharedPair, 0};
    for (const PairClash& c : pairs.clashes(path, i, records)) {
        row.all |= c.others.empty() ? 0 : PairWithOthers;
        row.all |= c.samePath.empty() ? 0 : PairTwiceInPath;
        if (row.hop == 0 || c.hop < row.hop)
            row.hop = c.hop;
    }
    if (!PathFitsEditor(path))
        row.all |= PathIrregular;
    if (path.empty())
        row.all |= PathEmpty;
    if (!FieldView(line, 2).empty() && linkCount(linkHash(line)) > 1)
        row.all |= LinkShared;
    row.finding = firstOf(row.all);
    if (row.finding != Finding::SharedPair)
        row.hop = 0;
    return row;
}

void CheckFindings::count()
{
    CheckResult& r = result_;
    r.sharedPairs = r.pairsTwiceInPath = r.irregularPaths = r.emptyPaths = r.sharedLinks = 0;
    for (const CheckRow& row : r.rows) {
        r.sharedPairs += (row.all & PairWithOthers) != 0;
        r.pairsTwiceInPath += (row.all & PairTwiceInPath) != 0;
        r.irregularPaths += (row.all & PathIrregular) != 0;
        r.emptyPaths += (row.all & PathEmpty) != 0;
        r.sharedLinks += (row.all & LinkShared) != 0;
    }
}

uint32_t CheckFindings::linkCount(size_t hash) const
{
    const auto [from, to] = std::equal_range(linkHashes_.begin(), linkHashes_.end(), hash);
    const auto changed = linkChanges_.find(hash);
    return static_cast<uint32_t>((to - from) + (changed == linkChanges_.end() ? 0 : changed->second));
}

namespace {
struct LinkOf {
    size_t hash;
    uint32_t record;
};

// The records with a link (hashes by record), ordered by the link's hash:
// spread over buckets by the hash's top bits, then each bucket (a handful of
// links) sorted on its own.
std::vector<LinkOf> byLinkHash(const std::vector<size_t>& hashes, const std::vector<uint8_t>& all)
{
    const size_t n = all.size();
    const int bits = std::clamp(static_cast<int>(std::bit_width(n)) - 3, 1, 20);
    const int shift = std::numeric_limits<size_t>::digits - bits;
    std::vector<uint32_t> starts((size_t(1) << bits) + 1, 0);
    for (size_t i = 0; i < n; ++i)
        if (all[i] & HasLink)
            ++starts[(hashes[i] >> shift) + 1];
    for (size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    std::vector<LinkOf> spread(starts.back());
    std::vector<uint32_t> at(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < n; ++i)
        if (all[i] & HasLink)
            spread[at[hashes[i] >> shift]++] = {hashes[i], static_cast<uint32_t>(i)};
    for (size_t b = 0; b + 1 < starts.size(); ++b)
        std::sort(spread.begin() + starts[b], spread.begin() + starts[b + 1],
                  [](const LinkOf& x, const LinkOf& y) { return x.hash < y.hash; });
    return spread;
}
} // namespace

void CheckFindings::run(const RecordStore& records, const PairIndex& pairs)
{
    const size_t n = records.size();
    // What each line says of itself, a block of lines at a time: on a large
    // register a second thread takes blocks from the start while this one
    // walks the index for the shared pairs, then takes blocks too.
    std::vector<uint8_t> all(n, 0);
    linkHashes_.resize(n); // for now by record
    std::atomic<size_t> next{0};
    const auto readLines = [&] {
        for (size_t from; (from = next.fetch_add(LinesABlock)) < n;)
            for (size_t i = from; i < std::min(n, from + LinesABlock); ++i) {
                const std::string_view line = records[i];
                const std::string_view path = FieldView(line, 3);
                uint8_t bits = 0;
                if (!PathFitsEditor(path))
                    bits |= PathIrregular;
                if (path.empty())
                    bits |= PathEmpty;
                const std::string_view link = FieldView(line, 2);
                if (!link.empty()) {
                    linkHashes_[i] = std::hash<std::string_view>()(link);
                    bits |= HasLink;
                }
                all[i] = bits;
            }
    };
    std::vector<uint8_t> sharing;
    std::vector<int> shared;
    const auto sharedPairs = [&] { shared = pairs.sharedHops(records, &sharing); };
    if (n >= TwoThreadsFrom) {
        Alongside(readLines, [&] {
            sharedPairs();
            readLines();
        });
    } else {
        readLines();
        sharedPairs();
    }

    // A link written twice is a run of two among the links sorted by hash.
    const std::vector<LinkOf> links = byLinkHash(linkHashes_, all);
    linkHashes_.resize(links.size());
    for (size_t k = 0; k < links.size();) {
        size_t end = k + 1;
        while (end < links.size() && links[end].hash == links[k].hash)
            ++end;
        for (size_t j = k; j < end; ++j) {
            linkHashes_[j] = links[j].hash;
            uint8_t& bits = all[links[j].record];
            bits = static_cast<uint8_t>((bits & ~HasLink) | (end - k > 1 ? LinkShared : 0));
        }
        k = end;
    }
    linkChanges_.clear();

    // The rows' room kept from the last run: most of a large register's
    // records may be listed, and fresh pages cost.
    result_.rows.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t bits = all[i] | ((sharing[i] & 1) ? PairWithOthers : 0) | ((sharing[i] & 2) ? PairTwiceInPath : 0);
        if (bits == 0)
            continue;
        const Finding finding = firstOf(bits);
        result_.rows.push_back({static_cast<uint32_t>(i), finding == Finding::SharedPair ? shared[i] : 0, finding, bits});
    }
    count();
    size_ = n;
    ran_ = true;
}

void CheckFindings::follow(const RecordEdit& edit, bool forward, const RecordStore& records, const PairIndex& pairs)
{
    if (!ran_)
        return;
    const RecordEdit::Renumbering step = edit.renumbering(size_, forward);
    size_ = step.newSize;
    // A step that concerns a large share of the register (a big merge, an
    // import) is checked whole: one pass costs less than asking about each
    // record. Every record added is looked at again, so that many settle it
    // before the others of each pair are asked for.
    const size_t mostLookedAt = std::max<size_t>(MostLookedAtAgain, records.size() / 50);
    if (step.added.size() > mostLookedAt) {
        run(records, pairs);
        return;
    }
    const std::vector<size_t> again = lookAgainAfter(step, records, pairs);
    if (again.size() > mostLookedAt) {
        run(records, pairs);
        return;
    }
    keepAndLookAgain(step, again, records, pairs);
}

std::vector<size_t> CheckFindings::lookAgainAfter(const RecordEdit::Renumbering& step, const RecordStore& records,
                                                  const PairIndex& pairs)
{
    // The records added, and those on a pair that a line added or gone is on.
    std::vector<size_t> again;
    for (const auto& [record, line] : step.added)
        again.push_back(record);
    auto onPairsOf = [&](const std::string& line) {
        ForEachHop(FieldView(line, 3), [&](int, std::string_view hop) {
            if (const auto p = PairOfHop(hop))
                for (const PairClash& c : pairs.clashes(hopAlone(*p), std::nullopt, records))
                    for (const PairUser& u : c.others)
                        again.push_back(u.record);
        });
    };
    for (const auto& [record, line] : step.gone)
        onPairsOf(*line);
    for (const auto& [record, line] : step.added)
        onPairsOf(*line);
    const std::vector<size_t> crossing = linksCrossingTwo(step);
    if (!crossing.empty()) {
        // Who else has such a link is not kept: one pass over the links.
        for (size_t i = 0; i < records.size(); ++i)
            if (!FieldView(records[i], 2).empty() &&
                std::binary_search(crossing.begin(), crossing.end(), linkHash(records[i])))
                again.push_back(i);
    }
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());
    return again;
}

std::vector<size_t> CheckFindings::linksCrossingTwo(const RecordEdit::Renumbering& step)
{
    // The links that come and go; a link whose count crosses two changes
    // the finding of the records that keep it.
    std::unordered_map<size_t, int> linkChange;
    auto countLink = [&](const std::string& line, int by) {
        if (FieldView(line, 2).empty())
            return;
        const size_t h = linkHash(line);
        linkChanges_[h] += by;
        linkChange[h] += by;
    };
    for (const auto& [record, line] : step.gone)
        countLink(*line, -1);
    for (const auto& [record, line] : step.added)
        countLink(*line, +1);
    std::vector<size_t> crossing;
    for (const auto& [h, by] : linkChange) {
        const uint32_t now = linkCount(h);
        const auto before = static_cast<uint32_t>(static_cast<int>(now) - by);
        if ((now > 1) != (before > 1))
            crossing.push_back(h);
    }
    std::sort(crossing.begin(), crossing.end());
    return crossing;
}

void CheckFindings::keepAndLookAgain(const RecordEdit::Renumbering& step, const std::vector<size_t>& again,
                                     const RecordStore& records, const PairIndex& pairs)
{
    // The rows kept, renumbered, merged with the records looked at again.
    std::vector<CheckRow> kept;
    kept.reserve(result_.rows.size());
    std::vector<size_t> goneOld;
    for (const auto& [record, line] : step.gone)
        goneOld.push_back(record);
    std::sort(goneOld.begin(), goneOld.end());
    const bool moves = step.moves();
    for (CheckRow row : result_.rows) {
        if (std::binary_search(goneOld.begin(), goneOld.end(), row.record))
            continue;
        if (moves)
            row.record = static_cast<uint32_t>(step.newIndex(row.record));
        if (!std::binary_search(again.begin(), again.end(), row.record))
            kept.push_back(row);
    }
    std::vector<CheckRow> fresh;
    for (size_t i : again) {
        const CheckRow row = evaluate(i, records, pairs);
        if (row.all != 0)
            fresh.push_back(row);
    }
    result_.rows.clear();
    std::merge(kept.begin(), kept.end(), fresh.begin(), fresh.end(), std::back_inserter(result_.rows),
               [](const CheckRow& a, const CheckRow& b) { return a.record < b.record; });
    count();
}

CheckResult CheckRegister(const RecordStore& records, const PairIndex& pairs)
{
    CheckFindings findings;
    findings.run(records, pairs);
    return findings.result();
}

QString CheckSummary(const CheckResult& r)
{
    return QStringLiteral("Проверка на регистъра: записи с чифт, зает и от друга връзка – %1; "
                          "с чифт, записан повече от веднъж в собствения им път – %2; "
                          "с път, който редакторът не може да покаже – %3; с празен път – %4; "
                          "с връзка, записана и в друг запис – %5.")
        .arg(r.sharedPairs)
        .arg(r.pairsTwiceInPath)
        .arg(r.irregularPaths)
        .arg(r.emptyPaths)
        .arg(r.sharedLinks);
}

QString FindingText(const CheckRow& row, const RecordStore& records)
{
    switch (row.finding) {
    case Finding::SharedPair:
        return ((row.all & PairWithOthers) ? QStringLiteral("чифтът %1 се използва и от друга връзка")
                                           : QStringLiteral("чифтът %1 е записан повече от веднъж в пътя"))
            .arg(FromCp1251(HopText(FieldView(records[row.record], 3), row.hop)));
    case Finding::IrregularPath:
        return QStringLiteral("път, който редакторът не може да покаже");
    case Finding::EmptyPath:
        return QStringLiteral("празен път");
    case Finding::SharedLink:
        return QStringLiteral("връзката е записана и в друг запис");
    }
    return {};
}
