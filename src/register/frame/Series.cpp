/*
 * Turns one description of many similar connections into finished record lines, then finds which
 * pairs of those lines are already taken and words the result for the user. Input is checked
 * first, each check returning its reason as text, so a refusal comes before a single line is
 * built. The pair ranges decide how many lines there are, and one step number drives the link
 * counter and all ranges together. The lines built here are then passed, with the pair index and
 * the records, to the search for pairs in use, whose results point back into those same lines by
 * position.
 */
#include "register/frame/Series.h"

#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"
#include "register/store/RecordStore.h"
#include "register/record/TextRules.h"

#include <QLocale>

#include <unordered_map>

namespace {
// A counter as typed: digits only, at most nine of them (so that a step past
// the end still fits), and its width, which the following values keep.
struct Counter {
    qint64 value = 0;
    int width = 0;
};

// Leading zeros count towards the nine characters and set the width: "007" gives value 7 and width
// 3. An empty text, a sign or a space gives no counter.
std::optional<Counter> counterOf(const QString& text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : text) {
        // Compared with '0' and '9' directly, so digits of other scripts are refused; the
        // subtraction below holds only for this range.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return Counter{v, int(text.size())};
}

// "001" counted on 99 steps is "100"; "7" on 5 is "12".
std::string counted(const Counter& c, size_t step)
{
    std::string digits = std::to_string(c.value + qint64(step));
    // The width is a minimum: shorter numbers get zeros in front, longer ones are never cut, so
    // "99" on 1 step is "100".
    if (digits.size() < size_t(c.width))
        digits.insert(0, size_t(c.width) - digits.size(), '0');
    return digits;
}

// The cast names one overload of toString whatever type size_t is on the platform.
QString thousands(size_t n) { return QLocale(QLocale::Bulgarian).toString(qulonglong(n)); }

// A hop's range checked: its first pair and how many it spans.
struct Range {
    Counter from;
    size_t count = 0;
};

// Returns an empty text both for a good range and for a row without an end; only the first sets
// range. Without an end, the first pair may be any text, since it is not read as a number.
QString rangeError(const SeriesHop& h, int row, std::optional<Range>& range)
{
    if (h.pairTo.isEmpty())
        return {};
    const auto from = counterOf(h.pairFrom);
    const auto to = counterOf(h.pairTo);
    if (!from || !to)
        return QStringLiteral("Обхватът на чифтовете в ред %1 на пътя (%2 – %3) трябва да е от две числа.")
            .arg(row)
            .arg(h.pairFrom, h.pairTo);
    if (to->value < from->value)
        return QStringLiteral("Обхватът на чифтовете в ред %1 на пътя (%2 – %3) свършва преди началото си.")
            .arg(row)
            .arg(h.pairFrom, h.pairTo);
    // Both ends count: 12 to 15 is 4 pairs, and 5 to 5 is a range of one. Only the first end's
    // width is kept for the values made later.
    range = Range{*from, size_t(to->value - from->value + 1)};
    return {};
}

// Why a value typed for the series (in its first rows of the path) would
// not come back from the file as typed; empty when all can be stored.
QString unstorableValue(const SeriesInput& in, size_t rows)
{
    std::vector<StoredValue> values = {
        {QStringLiteral("Вид на връзката"), in.type, reserved::Type},
        {QStringLiteral("Връзка"), in.linkPattern, reserved::Link},
    };
    // Only the rows that go into the path are checked; text left in later rows cannot refuse the
    // series.
    for (size_t r = 0; r < rows; ++r) {
        const SeriesHop& h = in.hops[r];
        values.push_back({QStringLiteral("Кабел/Реглета, ред %1").arg(r + 1), h.name, reserved::HopName});
        values.push_back({QStringLiteral("Чифт, ред %1").arg(r + 1), h.pairFrom, reserved::HopPair});
        values.push_back({QStringLiteral("Чифт до, ред %1").arg(r + 1), h.pairTo, reserved::HopPair});
    }
    values.push_back({QStringLiteral("Служба"), in.office, reserved::Office});
    values.push_back({QStringLiteral("Поделение"), in.unit, reserved::Unit});
    values.push_back({QStringLiteral("Бележки"), in.notes, reserved::Notes, false});
    return StoreRefusal(values);
}

// Reads the pair ranges of the first rows of the path into ranges and the
// number of connections they give into count; the reason when they give
// none, or ranges of different lengths, or too many.
QString readRanges(const SeriesInput& in, size_t rows, std::vector<std::optional<Range>>& ranges,
                   std::optional<size_t>& count)
{
    // The ranges must be of one length: that is the number of connections.
    ranges.assign(rows, std::nullopt);
    // The row that set the count, from 1, kept so that the message about unequal lengths can name
    // both rows.
    int countRow = 0;
    for (size_t r = 0; r < rows; ++r) {
        if (QString why = rangeError(in.hops[r], int(r + 1), ranges[r]); !why.isEmpty())
            return why;
        if (!ranges[r])
            continue;
        // The first range found sets the count and later ones must match it, so count has to come
        // in empty.
        if (!count) {
            count = ranges[r]->count;
            countRow = int(r + 1);
        } else if (ranges[r]->count != *count) {
            return QStringLiteral("Обхватите на чифтовете са с различна дължина: в ред %1 на пътя – %2 "
                                  "чифта (%3 – %4), в ред %5 – %6 чифта (%7 – %8). Всеки обхват трябва да "
                                  "има толкова чифтове, колкото връзки ще има серията.")
                .arg(countRow)
                .arg(thousands(*count))
                .arg(in.hops[size_t(countRow - 1)].pairFrom, in.hops[size_t(countRow - 1)].pairTo)
                .arg(r + 1)
                .arg(thousands(ranges[r]->count))
                .arg(in.hops[r].pairFrom, in.hops[r].pairTo);
        }
    }
    if (!count)
        return QStringLiteral("Поне един ред на пътя трябва да има обхват на чифтовете (от – до): "
                              "по един чифт от него за всяка връзка на серията.");
    // Checked before the caller reserves room for the lines: two nine-digit ends could ask for up
    // to a billion.
    if (*count > MostInSeries)
        return QStringLiteral("Серията би имала %1 връзки; в една серия може да има най-много %2.")
            .arg(thousands(*count), thousands(MostInSeries));
    return {};
}
} // namespace

Series MakeSeries(const SeriesInput& in)
{
    Series out;
    // Hands back a copy of out with the reason set; every refusal comes before the first line is
    // added, so lines is still empty.
    auto refuse = [&out](const QString& why) {
        out.error = why;
        return out;
    };

    // The rows of the path, up to the first without a kind, as the path editor reads them.
    size_t rows = 0;
    while (rows < in.hops.size() && rows < size_t(HopRowCount) && !in.hops[rows].kind.isEmpty())
        ++rows;

    if (QString why = unstorableValue(in, rows); !why.isEmpty())
        return refuse(why);

    if (!in.linkPattern.contains(SeriesCounter))
        return refuse(QStringLiteral("Шаблонът на връзката трябва да съдържа %1 – мястото на номера, "
                                     "например „ТФ-%1“.")
                          .arg(SeriesCounter));
    const auto link = counterOf(in.linkStart);
    if (!link)
        return refuse(QStringLiteral("Началният номер на връзката („%1“) трябва да е число до 9 цифри.")
                          .arg(in.linkStart));

    std::vector<std::optional<Range>> ranges;
    std::optional<size_t> count;
    if (QString why = readRanges(in, rows, ranges, count); !why.isEmpty())
        return refuse(why);

    // What every connection shares, converted once.
    RecordValues v;
    v.type = ToCp1251(in.type);
    v.office = ToCp1251(in.office);
    v.unit = ToCp1251(in.unit);
    v.notes = NotesFromMemo(in.notes);
    // The pattern is split at the first counter mark; a second mark would stay in the tail as
    // plain text.
    const qsizetype at = in.linkPattern.indexOf(SeriesCounter);
    const std::string linkHead = ToCp1251(in.linkPattern.left(at));
    const std::string linkTail = ToCp1251(in.linkPattern.mid(at + SeriesCounter.size()));
    HopRows path{};
    for (size_t r = 0; r < rows; ++r) {
        path[r].kind = ToCp1251(in.hops[r].kind);
        path[r].name = ToCp1251(in.hops[r].name);
        path[r].pair = ToCp1251(in.hops[r].pairFrom);
    }

    out.lines.reserve(*count);
    // Step k gives connection k: with link start "001" and a range 12 to 15, k = 3 gives link
    // number "004" and pair "15". The path is reused between steps, so rows without a range keep
    // the pair set above. Counted values are plain digits and need no conversion.
    for (size_t k = 0; k < *count; ++k) {
        v.link = linkHead + counted(*link, k) + linkTail;
        for (size_t r = 0; r < rows; ++r)
            if (ranges[r])
                path[r].pair = counted(ranges[r]->from, k);
        v.path = EncodePath(path);
        out.lines.push_back(BuildRecordLine(v));
    }
    return out;
}

std::vector<SeriesPairInUse> SeriesPairsInUse(const std::vector<std::string>& lines, const PairIndex& index,
                                              const RecordStore& records)
{
    std::vector<SeriesPairInUse> out;
    std::unordered_map<std::string, size_t> firstInSeries;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view path = FieldView(lines[i], 3);
        // No record number is passed, because these lines are not records of the register yet and
        // there is none to leave out.
        std::vector<PairClash> clashes = index.clashes(path, std::nullopt, records);
        size_t next = 0; // clashes come in hop order
        ForEachHop(path, [&](int k, std::string_view hop) {
            const auto p = PairOfHop(hop);
            if (!p)
                return;
            SeriesPairInUse use;
            use.item = i;
            use.hop = k;
            // Clashes exist only for some hops, so the cursor moves on only when its hop is the
            // one being visited.
            if (next < clashes.size() && clashes[next].hop == k) {
                use.others = std::move(clashes[next].others);
                use.samePath = std::move(clashes[next].samePath);
                ++next;
            }
            // emplace leaves an existing entry alone, so the map keeps the first connection on
            // each pair: if 0, 1 and 2 share one, both 1 and 2 point to 0. A repeat within the
            // same connection is left to samePath.
            const auto [it, first] = firstInSeries.emplace(PairKey(*p), i);
            if (!first && it->second != i)
                use.earlierInSeries = it->second;
            // earlierInSeries is tested for having a value, so connection 0 counts as well.
            if (!use.others.empty() || !use.samePath.empty() || use.earlierInSeries)
                out.push_back(std::move(use));
        });
    }
    return out;
}

QString PairUserText(const RecordStore& records, const PairUser& u)
{
    // The record number comes from the index, so records must be the register that index was built
    // over.
    const std::string_view line = records[u.record];
    return FromCp1251(FieldView(line, 1)) + QStringLiteral(", ") + FromCp1251(FieldView(line, 2)) +
           QStringLiteral(", ") + FromCp1251(HopText(FieldView(line, 3), u.hop));
}

// lines must be the vector the search was given, since use holds positions in it.
QString SeriesPairInUseText(const SeriesPairInUse& use, const std::vector<std::string>& lines,
                            const RecordStore& records, size_t most)
{
    const std::string_view path = FieldView(lines[use.item], 3);
    QStringList by;
    for (size_t i = 0; i < use.others.size() && i < most; ++i)
        by << PairUserText(records, use.others[i]);
    // With 5 records on the pair and most at 3, three are named and the rest become "и още 2".
    if (use.others.size() > most)
        by << QStringLiteral("и още %1").arg(use.others.size() - most);
    if (!use.samePath.empty())
        by << QStringLiteral("втори път в същия път");
    if (use.earlierInSeries)
        by << QStringLiteral("връзка %1 от серията").arg(FromCp1251(FieldView(lines[*use.earlierInSeries], 2)));
    // Both texts are filled in by one call, so a "%2" inside a hop's name stays as written.
    return QStringLiteral("%1 вече се използва от: %2")
        .arg(FromCp1251(HopText(path, use.hop)), by.join(QStringLiteral("; ")));
}
