/*
 * Goes through the register for records with a shared pair, a path the editor cannot show, an
 * empty path or a link found in another record too. Shared pairs come from the PairIndex, which
 * must be built and in step with the records; links are compared here by sorting. CheckRegister
 * joins both into totals and rows, which CheckSummary and FindingText turn into Bulgarian text.
 */
#include "register/RegisterCheck.h"

#include "register/Cp1251.h"
#include "register/Matching.h"
#include "register/PairIndex.h"
#include "register/Record.h"
#include "register/RecordStore.h"

#include <algorithm>

// Length in bytes of the leading hops the editor can show.
size_t EditorPathPrefix(std::string_view path)
{
    size_t shown = 0;
    bool fits = true;
    ForEachHop(path, [&](int k, std::string_view hop) {
        const char kind = hop[0];
        // Once false, fits stays false: if the second of three hops has no '~', only the first
        // one's size counts, even if the third would fit.
        fits = fits && k <= HopRowCount && (kind == 'r' || kind == 'c' || kind == 'u') &&
               hop.find('~') != std::string_view::npos;
        if (fits)
            shown += hop.size();
    });
    return shown;
}

// An empty path has no byte left out and so fits; CheckRegister can therefore report it as empty
// and not as irregular.
bool PathFitsEditor(std::string_view path) { return EditorPathPrefix(path) == path.size(); }

namespace {
// Records whose link (not empty) another record has too, byte for byte.
std::vector<uint8_t> sharedLinks(const RecordStore& records)
{
    struct Entry {
        size_t hash;
        uint32_t record;
    };
    std::vector<Entry> entries;
    entries.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view link = RecordField(records[i], 2);
        if (!link.empty())
            entries.push_back({std::hash<std::string_view>()(link), static_cast<uint32_t>(i)});
    }
    // Hashes decide most comparisons; the links are read only when hashes are equal. That brings
    // equal links side by side.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        const std::string_view la = RecordField(records[a.record], 2), lb = RecordField(records[b.record], 2);
        return la != lb ? la < lb : a.record < b.record;
    });
    std::vector<uint8_t> marked(records.size(), 0);
    for (size_t i = 0; i < entries.size();) {
        const std::string_view link = RecordField(records[entries[i].record], 2);
        size_t j = i + 1;
        // Equal hashes alone do not prove equal links, so the text is compared as well.
        while (j < entries.size() && entries[j].hash == entries[i].hash &&
               RecordField(records[entries[j].record], 2) == link)
            ++j;
        if (j - i > 1)
            for (size_t k = i; k < j; ++k)
                marked[entries[k].record] = 1;
        i = j;
    }
    return marked;
}
} // namespace

CheckResult CheckRegister(const RecordStore& records, const PairIndex& pairs)
{
    CheckResult out;
    const std::vector<int> shared = pairs.sharedHops(records);
    const std::vector<uint8_t> links = sharedLinks(records);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view path = RecordField(records[i], 3);
        const bool pair = shared[i] > 0;
        const bool irregular = !PathFitsEditor(path);
        const bool empty = path.empty();
        const bool link = links[i] != 0;
        // Each total counts its finding alone, whatever row is shown: a record with a shared pair
        // and a shared link adds to both totals but gets one row.
        out.sharedPairs += pair;
        out.irregularPaths += irregular;
        out.emptyPaths += empty;
        out.sharedLinks += link;
        const auto record = static_cast<uint32_t>(i);
        // The order of these branches is the rank of the findings; only the first that applies
        // makes a row.
        if (pair)
            out.rows.push_back({record, shared[i], Finding::SharedPair});
        else if (irregular)
            out.rows.push_back({record, 0, Finding::IrregularPath});
        else if (empty)
            out.rows.push_back({record, 0, Finding::EmptyPath});
        else if (link)
            out.rows.push_back({record, 0, Finding::SharedLink});
    }
    return out;
}

QString CheckSummary(const CheckResult& r)
{
    // Each arg fills the lowest numbered marker left, so the calls must keep the order of %1 to
    // %4.
    return QStringLiteral("Проверка на регистъра: записи с чифт, зает и от друга връзка – %1; "
                          "с път, който редакторът не може да покаже – %2; с празен път – %3; "
                          "с връзка, записана и в друг запис – %4.")
        .arg(r.sharedPairs)
        .arg(r.irregularPaths)
        .arg(r.emptyPaths)
        .arg(r.sharedLinks);
}

// The pair's text is read from the record now, so a row must be used with the records it was made
// from.
QString FindingText(const CheckRow& row, const RecordStore& records)
{
    switch (row.finding) {
    case Finding::SharedPair:
        return QStringLiteral("чифтът %1 се използва и от друга връзка")
            .arg(FromCp1251(HopText(RecordField(records[row.record], 3), row.hop)));
    case Finding::IrregularPath:
        return QStringLiteral("път, който редакторът не може да покаже");
    case Finding::EmptyPath:
        return QStringLiteral("празен път");
    case Finding::SharedLink:
        return QStringLiteral("връзката е записана и в друг запис");
    }
    return {};
}
