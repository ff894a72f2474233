// A look over the whole register for what is wrong on the frame or in the
// register itself: pairs in use more than once, paths the path editor cannot
// show as they are, empty paths, and one link written on several records.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class PairIndex;
class RecordStore;

// Whether the path editor shows a path whole, so that opening and storing it
// gives the same bytes back: at most six hops, each with a kind letter r, c
// or u and a "~", and nothing after the last "|".
bool PathFitsEditor(std::string_view path);

// The length of the beginning of a path that the path editor shows as it is:
// its hops up to the sixth, up to the first hop without a kind letter r, c or
// u or without a "~". What follows (more hops, or bytes after the last "|")
// the editor cannot show.
size_t EditorPathPrefix(std::string_view path);

enum class Finding { SharedPair, IrregularPath, EmptyPath, SharedLink };

struct CheckRow {
    uint32_t record = 0;
    int hop = 0; // for a shared pair: the record's first hop on it
    Finding finding = Finding::SharedPair;
};

struct CheckResult {
    // Each record once, in register order, under the first finding that
    // concerns it (in the order of Finding).
    std::vector<CheckRow> rows;
    // Records concerned by each finding; a record may count under several.
    size_t sharedPairs = 0, irregularPaths = 0, emptyPaths = 0, sharedLinks = 0;
};

// The index must be built over the same records.
CheckResult CheckRegister(const RecordStore& records, const PairIndex& pairs);

// The counts of a check in one sentence, for the user.
QString CheckSummary(const CheckResult& result);

// One finding in words: "чифтът рег. 12-05 се използва и от друга връзка".
QString FindingText(const CheckRow& row, const RecordStore& records);
