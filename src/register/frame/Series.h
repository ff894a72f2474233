// A series: many connections wired in one job, such as a whole cable onto a
// strip. They share the type, the office, the unit and the notes; the link is
// made from a pattern with a counter; the hops of the path may carry a range
// of pairs, and all ranges advance together, one pair of each per connection.
#pragma once

#include "register/frame/PairIndex.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class RecordStore;

// The most connections one series may add.
inline constexpr size_t MostInSeries = 10000;

// The place of the counter in a link pattern.
inline constexpr QStringView SeriesCounter = u"{n}";

// One row of the path: the kind text as the path editor writes it
// ("Реглета", "Кабел", anything else is an unknown kind), the name, and the
// pair, or the first and the last pair of a range.
struct SeriesHop {
    QString kind;
    QString name;
    QString pairFrom;
    QString pairTo; // empty: the same pair on every connection
};

struct SeriesInput {
    QString type;
    QString linkPattern; // "ТФ-{n}"
    QString linkStart;   // the counter's first value, "001": as many digits are kept
    std::vector<SeriesHop> hops; // up to the first row without a kind
    QString office;
    QString unit;
    QString notes; // line breaks as "\n"
};

struct Series {
    std::vector<std::string> lines; // the record lines, in order
    QString error;                  // why no series can be made; then lines is empty
};

// The record lines of a series, or the reason there are none: a value the
// register cannot hold, no range, ranges of different lengths, a range that
// is not two numbers in order, a pattern without its counter, more than
// MostInSeries connections.
Series MakeSeries(const SeriesInput& in);

// A pair that a connection of the series would take although it is taken.
struct SeriesPairInUse {
    size_t item = 0;                       // the connection in the series, from 0
    int hop = 0;                           // its hop on the pair, from 1
    std::vector<PairUser> others;          // records of the register on the pair
    std::vector<int> samePath;             // later hops of the same path on the pair
    std::optional<size_t> earlierInSeries; // the first connection of the series on it
};

// Every pair of the series in use already: by the register, twice in one
// path, or by an earlier connection of the same series. In series order.
std::vector<SeriesPairInUse> SeriesPairsInUse(const std::vector<std::string>& lines, const PairIndex& index,
                                              const RecordStore& records);

// A connection as the warnings name it: type, link and its hop on the pair.
QString PairUserText(const RecordStore& records, const PairUser& user);

// What the preview says of one pair in use: the hop, then whatever takes it.
// At most `most` connections of the register are named.
QString SeriesPairInUseText(const SeriesPairInUse& use, const std::vector<std::string>& lines,
                            const RecordStore& records, size_t most = 3);
