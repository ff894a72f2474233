// Which record lines the search panel lists. Everything works on the
// Windows-1251 bytes of the lines as they are held in the register, so a
// search over a large register converts and allocates nothing per record.
#pragma once

#include <array>
#include <string>
#include <string_view>

// The kind chosen in the search panel's kind box; Any when no item is chosen.
enum class KindSought { Any, Strip, Cable };

// What the search panel holds: each criterion with its tick and its texts
// (Windows-1251 bytes, as typed).
struct SearchCriteria {
    bool byType = false;
    std::string type;
    bool byLink = false;
    std::string link;
    bool byHop = false;
    KindSought kind = KindSought::Any;
    std::string name;
    std::string pair;
    bool matchCase = true;
    // A ticked criterion's text holds a character that no record line can
    // hold (one outside Windows-1251): no line matches.
    bool unmatchable = false;
};

struct MatchResult {
    bool matches = false;
    // The first hop (from 1) that passed the strip/cable test; 0 when that
    // test is off or the line does not match.
    int hop = 0;
};

// The criteria prepared once (search texts lower-cased when letter case
// does not count), then applied to any number of lines.
class RecordMatcher {
public:
    explicit RecordMatcher(const SearchCriteria& criteria);

    MatchResult match(std::string_view line) const;

    // With a name searched for, the list shows the hop that matched in place
    // of the first three hops.
    bool showsMatchingHop() const { return showsMatchingHop_; }

private:
    bool contains(std::string_view text, std::string_view needle, bool folded) const;
    bool hopPasses(std::string_view hop) const;

    SearchCriteria c_;
    std::string nameNeedle_; // name followed by "~", lower-cased when letter case does not count
    std::string pairNeedle_; // "~", pair, "|"
    bool never_ = false;     // a ticked type or link with nothing typed matches no line
    bool showsMatchingHop_ = false;
    const unsigned char* lower_;
};
