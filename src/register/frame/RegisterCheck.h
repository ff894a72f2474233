// A look over the whole register for what is wrong on the frame or in the
// register itself: pairs in use more than once, paths the path editor cannot
// show as they are, empty paths, and one link written on several records.
#pragma once

#include "register/store/RecordEdit.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class PairIndex;
class RecordEdit;
class RecordStore;

enum class Finding { SharedPair, IrregularPath, EmptyPath, SharedLink };

struct CheckRow {
    uint32_t record = 0;
    int hop = 0; // for a shared pair: the record's first hop on it
    Finding finding = Finding::SharedPair;
    uint8_t all = 0; // every finding of the record: bits of CheckBits
};

// The bits of CheckRow::all.
enum CheckBits : uint8_t {
    PairWithOthers = 1,  // a pair another record uses too
    PairTwiceInPath = 2, // a pair written twice in the record's own path
    PathIrregular = 4,
    PathEmpty = 8,
    LinkShared = 16,
};

struct CheckResult {
    // Each record once, in register order, under the first finding that
    // concerns it (in the order of Finding).
    std::vector<CheckRow> rows;
    // Records concerned by each finding; a record may count under several.
    // A pair used twice is counted in two kinds: used by another record too
    // (sharedPairs), written more than once in the record's own path
    // (pairsTwiceInPath).
    size_t sharedPairs = 0, pairsTwiceInPath = 0, irregularPaths = 0, emptyPaths = 0, sharedLinks = 0;
};

// The index must be built over the same records.
CheckResult CheckRegister(const RecordStore& records, const PairIndex& pairs);

// The counts of a check in one sentence, for the user.
QString CheckSummary(const CheckResult& result);

// One finding in words: "чифтът рег. 12-05 се използва и от друга връзка".
QString FindingText(const CheckRow& row, const RecordStore& records);

// The check kept up to date: run once over the whole register, then told of
// every change, after which it looks again only at the records the change
// concerns: the lines changed, the records on their pairs and those with
// their links. (Records are renumbered in one pass when lines come or go.)
class CheckFindings {
public:
    CheckFindings();
    ~CheckFindings();
    void run(const RecordStore& records, const PairIndex& pairs);
    // records and pairs as the change left them; nothing happens before run.
    void follow(const RecordEdit& edit, bool forward, const RecordStore& records, const PairIndex& pairs);
    const CheckResult& result() const { return result_; }

private:
    // One record looked at again after a change, its pairs looked up in the index.
    CheckRow evaluate(size_t i, const RecordStore& records, const PairIndex& pairs) const;
    // After a step: the records to look at again (by their new numbers, in
    // order, each once), the links whose count crossed two (their hashes,
    // in order; the counts follow the step), and the rows kept with those
    // looked at again.
    std::vector<size_t> lookAgainAfter(const RecordEdit::Renumbering& step, const RecordStore& records,
                                       const PairIndex& pairs);
    std::vector<size_t> linksCrossingTwo(const RecordEdit::Renumbering& step);
    void keepAndLookAgain(const RecordEdit::Renumbering& step, const std::vector<size_t>& again,
                          const RecordStore& records, const PairIndex& pairs);
    void count();
    bool ran_ = false;
    size_t size_ = 0;
    CheckResult result_;
    // Records with each non-empty link, by the link's hash: the hashes as
    // the last whole run found them, in order, and the changes since.
    uint32_t linkCount(size_t hash) const;
    std::vector<size_t> linkHashes_;
    std::unordered_map<size_t, int> linkChanges_;
};
