// The search panel's criteria over every register a user may read on a
// server. The server only narrows: it keeps the lines that hold each of a
// few byte patterns, which every line the criteria match must hold, so it
// needs to know nothing of the record format; the matcher of the search
// panel then decides on the lines that come back, by the same rules as in
// the window's own search.
#pragma once

#include "register/search/Matching.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// A connection found, and the register it is kept in.
struct RegisterFinding {
    QString registerName;
    std::string line; // its bytes, as the register holds them
    int hop = 0;      // as MatchResult::hop
};

struct RegisterFindings {
    std::vector<RegisterFinding> found; // by register name, then in each register's order
    int registers = 0;                  // how many registers were searched
    bool cut = false;                   // more were found than the most asked for
};

// Byte patterns that every line the criteria match holds (none: any line
// may match); nothing when no line can match. Where letter case does not
// count, a pattern is the longest stretch of a text whose bytes have no
// other case.
std::optional<std::vector<std::string>> NarrowingPatterns(const SearchCriteria& criteria);
