// Which records share a pair of the frame, a strip's pairs, and the check of
// the whole register.
#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"
#include "register/store/RecordEdit.h"
#include "register/store/RecordStore.h"
#include "register/frame/RegisterCheck.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
std::string line(const std::string& path, const char* link = "L") { return "t^" + cp(link) + "^" + path + "^|^^^"; }

void fill(RecordStore& s, std::initializer_list<const char*> paths)
{
    for (const char* p : paths)
        s.append(line(cp(p)));
}

// "hop by record@hop,...; hop same hop,..." as the warning would list them.
std::string describe(const std::vector<PairClash>& clashes)
{
    std::string out;
    for (const PairClash& c : clashes) {
        if (!out.empty())
            out += "; ";
        out += std::to_string(c.hop);
        if (!c.samePath.empty()) {
            out += " same";
            for (int h : c.samePath)
                out += " " + std::to_string(h);
        }
        if (!c.others.empty()) {
            out += " by";
            for (const PairUser& u : c.others)
                out += " " + std::to_string(u.record) + "@" + std::to_string(u.hop);
        }
    }
    return out;
}

struct ClashCase {
    const char* what;
    std::initializer_list<const char*> registerPaths;
    const char* path; // about to be stored
    int except;       // the record being changed, -1 when adding
    const char* expected;
};

const ClashCase ClashCases[] = {
    {"free pair", {"r12~5|"}, "r12~6|", -1, ""},
    {"same pair in another record", {"c3~105|", "r12~5|"}, "r12~5|", -1, "1 by 1@1"},
    {"found at the other record's own hop", {"c3~1|c9~2|r12~5|"}, "c7~7|r12~5|", -1, "2 by 0@3"},
    {"several records, each once", {"r12~5|", "r12~5|r12~5|", "r1~1|"}, "r12~5|", -1, "1 by 0@1 1@1"},
    {"same pair twice in one path", {}, "r12~5|c3~1|r12~5|", -1, "1 same 3"},
    {"twice in the path and in another record", {"r12~5|"}, "r12~5|r12~5|", -1, "1 same 2 by 0@1"},
    {"the record being changed does not count", {"r12~5|", "r1~1|"}, "r12~5|", 0, ""},
    {"but another one does", {"r12~5|", "r12~5|"}, "r12~5|", 0, "1 by 1@1"},
    {"name without letter case", {"rАб12~5|"}, "rаБ12~5|", -1, "1 by 0@1"},
    {"name spaces count", {"r12 ~5|"}, "r12~5|", -1, ""},
    {"pair with letter case", {"r12~a|"}, "r12~A|", -1, ""},
    {"05 and 5 are one pair", {"r12~05|"}, "r12~5|", -1, "1 by 0@1"},
    {"and 005 and 05 too, in the path itself", {}, "r12~005|r12~05|", -1, "1 same 2"},
    {"0 and 00 are one pair", {"r12~00|"}, "r12~0|", -1, "1 by 0@1"},
    {"a text keeps its zeros", {"r12~05a|"}, "r12~5a|", -1, ""},
    {"10 is not 1", {"r12~10|"}, "r12~1|", -1, ""},
    {"strip and cable of one name differ", {"c12~5|"}, "r12~5|", -1, ""},
    {"unknown kind meets unknown", {"u12~5|"}, "u12~5|", -1, "1 by 0@1"},
    {"unknown kind does not meet a strip", {"u12~5|"}, "r12~5|", -1, ""},
    {"empty pair is no pair", {"r12~|"}, "r12~|", -1, ""},
    {"hop without ~ is no pair", {"r12|"}, "r12|", -1, ""},
    {"hop of unknown letter is no pair", {"x12~5|"}, "x12~5|", -1, ""},
    {"hop after an unknown letter still counts", {"x9~1|r12~5|"}, "r12~5|", -1, "1 by 0@2"},
    {"unclosed last hop is no hop", {"r12~5"}, "r12~5|", -1, ""},
    {"empty name is a strip too", {"r~5|"}, "r~5|", -1, "1 by 0@1"},
    {"~ in the pair belongs to the pair", {"r1~2~3|"}, "r1~2~3|c1~2|", -1, "1 by 0@1"},
};

class Clashes : public ::testing::TestWithParam<ClashCase> {};

TEST_P(Clashes, AsTheWarningListsThem)
{
    const ClashCase& c = GetParam();
    RecordStore records;
    fill(records, c.registerPaths);
    PairIndex index;
    index.rebuild(records);
    const std::optional<size_t> except = c.except < 0 ? std::nullopt : std::optional<size_t>(c.except);
    EXPECT_EQ(describe(index.clashes(cp(c.path), except, records)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Clashes, ::testing::ValuesIn(ClashCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PairIndex, StripListsNumbersInOrderThenTexts)
{
    RecordStore records;
    fill(records, {"r12~10|", "r12~a|c12~1|", "R12~3|", "r12~5|r12~5|", "r12~05|", "r12~2|", "rX~1|", "u12~7|"});
    PairIndex index;
    index.rebuild(records);
    std::string got;
    for (const PairOnStrip& p : index.pairsOf('r', "12", records)) {
        got += p.pair + ":";
        for (const PairUser& u : p.users)
            got += " " + std::to_string(u.record) + "@" + std::to_string(u.hop);
        got += "; ";
    }
    EXPECT_EQ(got, "2: 5@1; 05: 4@1; 5: 3@1 3@2; 10: 0@1; a: 1@1; ");
    EXPECT_TRUE(index.pairsOf('r', "nothing", records).empty());
    EXPECT_EQ(index.pairsOf('r', "x", records).size(), 1u); // name without letter case
}

// The load of each strip: "5" and "05" are one place, taken twice; a text
// pair has no place; the name as the first record on the strip writes it.
TEST(PairIndex, StripLoadsCountPlaces)
{
    RecordStore records;
    fill(records, {"r12~10|", "r12~a|c12~1|", "R12~3|", "r12~5|r12~5|", "r12~05|", "r12~2|", "rX~1|", "u12~7|",
                   "rx~b|", "rx~b|", "c12~|", "c12~0|"});
    PairIndex index;
    index.rebuild(records);
    std::vector<std::string> got;
    for (const StripLoad& l : index.stripLoads(records))
        got.push_back(std::string(1, l.kind) + l.name + ": highest " + std::to_string(l.highest) + ", once " +
                      std::to_string(l.usedOnce) + ", twice " + std::to_string(l.usedTwice) + ", free " +
                      std::to_string(l.free()) + ", texts " + std::to_string(l.unnumbered) + " (" +
                      std::to_string(l.unnumberedTwice) + " twice)");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "c12: highest 1, once 1, twice 0, free 0, texts 1 (0 twice)",
                       "r12: highest 10, once 2, twice 1, free 7, texts 1 (0 twice)",
                       "rX: highest 1, once 1, twice 0, free 0, texts 1 (1 twice)",
                       "u12: highest 7, once 1, twice 0, free 6, texts 0 (0 twice)",
                   }));

    // Kept up to date: the last hop on a strip gone, the strip goes.
    index.onErase(7, records[7]);
    records.erase(7);
    for (const StripLoad& l : index.stripLoads(records))
        EXPECT_NE(l.kind, 'u');
}

// The lowest pair number free on a strip: other records' pairs and the
// editor's other rows take theirs, the record being changed does not.
struct FreeCase {
    const char* what;
    char kind;
    const char* name;
    std::optional<size_t> except;
    std::vector<HopPair> rows;
    long expected;
};

TEST(PairIndex, FirstFreePair)
{
    RecordStore records;
    fill(records, {"rAb~1|rAb~2|", "rAB~04|cAb~3|", "rab~x|uAb~3|", "rZ~3|", "rAb~3|"});
    PairIndex index;
    index.rebuild(records);
    const FreeCase cases[] = {
        {"1, 2, 04 and 3 taken, name in any letter case", 'r', "ab", std::nullopt, {}, 5},
        {"record 4 is the one edited", 'r', "ab", 4, {}, 3},
        {"record 1 is the one edited: 04 is free", 'r', "AB", 1, {}, 4},
        {"an editor row takes its pair", 'r', "ab", 4, {{'r', "AB", "3"}}, 5},
        {"rows of other strips and kinds do not",
         'r',
         "ab",
         4,
         {{'c', "ab", "3"}, {'r', "Z", "3"}, {'u', "ab", "3"}},
         3},
        {"a cable", 'c', "aB", std::nullopt, {}, 1},
        {"a cable with a row written 01", 'c', "aB", std::nullopt, {{'c', "AB", "01"}}, 2},
        {"unknown kind meets only unknown", 'u', "ab", std::nullopt, {{'u', "AB", "1"}, {'u', "ab", "2"}}, 4},
        {"a strip nobody uses", 'c', "77", std::nullopt, {}, 1},
    };
    for (const FreeCase& c : cases)
        EXPECT_EQ(index.firstFreePair(c.kind, c.name, c.except, c.rows, records), c.expected) << c.what;
}

// Every answer of the index kept up to date by the edits equals the answer of
// an index built afresh over the edited register.
TEST(PairIndex, KeptUpToDateByEditsAsIfRebuilt)
{
    RecordStore records;
    fill(records, {"r1~1|r1~2|", "r1~2|", "c3~4|", "", "x~|r1~1|"});
    PairIndex index;
    index.rebuild(records);

    auto replace = [&](size_t i, const char* path) {
        const std::string old(records[i]);
        records.replace(i, line(cp(path)));
        index.onReplace(i, old, records[i]);
    };
    auto insert = [&](size_t i, const char* path) {
        records.insert(i, line(cp(path)));
        index.onInsert(i, records[i]);
    };
    auto erase = [&](size_t i) {
        const std::string old(records[i]);
        records.erase(i);
        index.onErase(i, old);
    };
    auto same = [&](const char* step) {
        PairIndex fresh;
        fresh.rebuild(records);
        EXPECT_EQ(index.sharedHops(records), fresh.sharedHops(records)) << step;
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string path(FieldView(records[i], 3));
            EXPECT_EQ(describe(index.clashes(path, i, records)), describe(fresh.clashes(path, i, records)))
                << step << ", record " << i;
            EXPECT_EQ(describe(index.clashes(path, std::nullopt, records)),
                      describe(fresh.clashes(path, std::nullopt, records)))
                << step << ", record " << i;
        }
        for (const char* probe : {"r1~1|", "r1~2|", "c3~4|", "c3~9|", "r2~2|"})
            EXPECT_EQ(describe(index.clashes(probe, std::nullopt, records)),
                      describe(fresh.clashes(probe, std::nullopt, records)))
                << step << ", " << probe;
    };

    same("built");
    insert(0, "c3~4|r2~2|");
    same("inserted at the front");
    insert(records.size(), "r1~2|");
    same("appended");
    replace(2, "r2~2|");
    same("replaced");
    erase(1);
    same("erased in the middle");
    erase(0);
    same("erased at the front");
    replace(0, "r1~1|r1~1|");
    same("replaced with a pair twice");
    insert(2, "");
    same("inserted an empty path");
    while (!records.empty())
        erase(records.size() - 1);
    same("erased all");
    EXPECT_TRUE(index.clashes("r1~1|", std::nullopt, records).empty());
}

// Everything the index answers about a register, as text.
static std::string answers(const PairIndex& index, const RecordStore& records)
{
    std::string out;
    for (int h : index.sharedHops(records))
        out += std::to_string(h) + " ";
    for (size_t i = 0; i < records.size(); ++i)
        out += "| " + describe(index.clashes(FieldView(records[i], 3), std::nullopt, records));
    for (const char* strip : {"1", "2", "3"})
        for (const PairOnStrip& p : index.pairsOf('r', strip, records)) {
            out += " r" + std::string(strip) + "~" + p.pair + ":";
            for (const PairUser& u : p.users)
                out += std::to_string(u.record) + "@" + std::to_string(u.hop) + ",";
        }
    std::vector<std::string> loads;
    for (const StripLoad& l : index.stripLoads(records))
        loads.push_back(std::string(1, l.kind) + l.name + " " + std::to_string(l.highest) + "/" +
                        std::to_string(l.usedOnce) + "/" + std::to_string(l.usedTwice) + "/" +
                        std::to_string(l.unnumbered) + "/" + std::to_string(l.unnumberedTwice));
    std::sort(loads.begin(), loads.end());
    for (const std::string& l : loads)
        out += " " + l;
    return out;
}

static std::string findingsText(const CheckResult& r)
{
    std::string out = std::to_string(r.sharedPairs) + "/" + std::to_string(r.pairsTwiceInPath) + "/" +
                      std::to_string(r.irregularPaths) + "/" + std::to_string(r.emptyPaths) + "/" +
                      std::to_string(r.sharedLinks) + ":";
    for (const CheckRow& row : r.rows)
        out += " " + std::to_string(row.record) + "=" + std::to_string(static_cast<int>(row.finding)) + "@" +
               std::to_string(row.hop);
    return out;
}

// Steps of many lines (as a merge or its undo makes them), done and undone:
// the index answers as one built afresh over the register, and the check's
// findings, updated from the changed records only, as a check run afresh.
// Steps of more lines than the index takes out one by one take another way;
// pairs written with leading zeros are one pair under several texts.
struct StepsCase {
    const char* what;
    int records;        // in the register at first
    unsigned mostLines; // a step's lines, from 1
    bool zeros;         // pairs written "05" as well as "5"
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.what; }

class FollowsSteps : public ::testing::TestWithParam<StepsCase> {};

TEST_P(FollowsSteps, AsIfRebuilt)
{
    const StepsCase& c = GetParam();
    RecordStore records;
    for (int i = 0; i < c.records; ++i)
        records.append(line("r" + std::to_string(i % 3 + 1) + "~" + std::to_string(i % 7) + "|c1~1|"));
    PairIndex index;
    index.rebuild(records);
    CheckFindings findings;
    findings.run(records, index);
    unsigned seed = 7;
    auto next = [&seed](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int round = 0; round < 30; ++round) {
        // Inserts, deletions and replacements at scattered places, each
        // index counted on the register as the lines before it left it.
        RecordEdit edit;
        std::vector<std::string> sim(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            sim[i] = std::string(records[i]);
        const unsigned lines = 1 + next(c.mostLines);
        for (unsigned k = 0; k < lines; ++k) {
            const char* links[] = {"A", "B", "C", "", "D"};
            const char* tails[] = {"", "", "r1~1|", "x|", "c1~1|"};
            const std::string zeros = c.zeros && next(2) == 0 ? "0" : "";
            const std::string hop = "r" + std::to_string(next(3) + 1) + "~" + zeros + std::to_string(next(9)) + "|";
            const unsigned shape = next(6);
            const std::string path = shape == 0 ? "" : shape == 1 ? hop + hop : hop + tails[next(5)];
            const std::string made = line(path, links[next(5)]);
            const unsigned what = sim.empty() ? 0 : next(3);
            if (what == 0) {
                const size_t at = next(static_cast<unsigned>(sim.size()) + 1);
                edit.insert(at, made);
                sim.insert(sim.begin() + static_cast<std::ptrdiff_t>(at), made);
            } else if (what == 1) {
                const size_t at = next(static_cast<unsigned>(sim.size()));
                edit.erase(at, sim[at]);
                sim.erase(sim.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                const size_t at = next(static_cast<unsigned>(sim.size()));
                edit.replace(at, sim[at], made);
                sim[at] = made;
            }
        }
        const std::string before = answers(index, records);
        const std::string checkBefore = findingsText(findings.result());
        edit.apply(records);
        index.follow(edit, true);
        findings.follow(edit, true, records, index);
        PairIndex fresh;
        fresh.rebuild(records);
        ASSERT_EQ(answers(index, records), answers(fresh, records)) << "round " << round << ", done";
        ASSERT_EQ(findingsText(findings.result()), findingsText(CheckRegister(records, fresh)))
            << "round " << round << ", done";
        if (round % 3 == 0) { // and taken back
            edit.revert(records);
            index.follow(edit, false);
            findings.follow(edit, false, records, index);
            ASSERT_EQ(answers(index, records), before) << "round " << round << ", undone";
            ASSERT_EQ(findingsText(findings.result()), checkBefore) << "round " << round << ", undone";
            edit.apply(records);
            index.follow(edit, true);
            findings.follow(edit, true, records, index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PairIndex, FollowsSteps,
                         ::testing::Values(StepsCase{"a few lines a step", 40, 12, false},
                                           StepsCase{"up to 300 lines a step, pairs with zeros", 400, 300, true}),
                         [](const ::testing::TestParamInfo<StepsCase>& i) {
                             return i.param.zeros ? "ManyLinesAndZeros" : "AFewLines";
                         });

// A hand-edited path may hold hundreds of hops; their numbers stay right.
// The index keeps small hop numbers itself and finds larger ones in the
// line: on either side of where it stops, and far beyond.
TEST(PairIndex, HopNumbersOfLongPaths)
{
    for (int before : {61, 62, 63, 259}) {
        SCOPED_TRACE(before);
        std::string longPath;
        for (int k = 1; k <= before; ++k)
            longPath += "r1~" + std::to_string(k) + "|";
        longPath += "r9~9|r9~9|";
        RecordStore records;
        records.append(line(longPath));
        records.append(line("r9~9|"));
        PairIndex index;
        index.rebuild(records);
        const int a = before + 1, b = before + 2;
        EXPECT_EQ(describe(index.clashes("r9~9|", std::nullopt, records)), "1 by 0@" + std::to_string(a) + " 1@1");
        const std::vector<PairOnStrip> strip = index.pairsOf('r', "9", records);
        ASSERT_EQ(strip.size(), 1u);
        EXPECT_EQ(strip[0].users, (std::vector<PairUser>{{0, a}, {0, b}, {1, 1}}));
        EXPECT_EQ(index.sharedHops(records), (std::vector<int>{a, 1}));
    }
}

// Uses far apart in the register, and pairs beyond the first 65,535 of a
// register, are read by a build as others are.
TEST(PairIndex, BuildsUsesFarApartAndManyPairs)
{
    constexpr int Last = 70000;
    RecordStore records;
    records.append(line("r2~5|r1~0|"));
    for (int k = 1; k < Last; ++k)
        records.append(line("r1~" + std::to_string(k) + "|"));
    records.append(line("r2~5|r1~" + std::to_string(Last - 1) + "|"));
    PairIndex index;
    index.rebuild(records);
    EXPECT_EQ(describe(index.clashes("r2~5|", std::nullopt, records)), "1 by 0@1 70000@1");
    EXPECT_EQ(describe(index.clashes("r1~69999|", std::nullopt, records)), "1 by 69999@1 70000@2");
    EXPECT_EQ(describe(index.clashes("r1~65534|r1~65535|", std::nullopt, records)), "1 by 65534@1; 2 by 65535@1");
    EXPECT_EQ(index.pairsOf('r', "1", records).size(), size_t(Last));
    const std::vector<int> shared = index.sharedHops(records);
    EXPECT_EQ(std::count_if(shared.begin(), shared.end(), [](int h) { return h != 0; }), 3);
    EXPECT_EQ(shared[Last], 1);
}

// A register longer than the index can number is refused with the reason
// rather than held under record numbers that wrap; a change that makes it
// too long leaves the index unbuilt, for its next build to say so.
TEST(PairIndex, RefusesMoreRecordsThanItNumbers)
{
    RecordStore records;
    fill(records, {"r1~1|", "r1~1|", "r1~2|"});
    PairIndex index(3);
    index.rebuild(records);
    EXPECT_EQ(describe(index.clashes("r1~1|", std::nullopt, records)), "1 by 0@1 1@1");

    const auto refused = [&](const char* how) {
        EXPECT_FALSE(index.built()) << how;
        try {
            index.rebuild(records);
            ADD_FAILURE() << how << ": built";
        } catch (const std::length_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Регистърът е твърде голям за чифтовете на кроса: 4 записа, а най-много 3.")
                << how;
        }
        EXPECT_FALSE(index.built()) << how;
        EXPECT_THROW(PairIndex(3).buildSome(records, 1), std::length_error) << how;
    };
    records.append(line("r1~2|"));
    index.onInsert(3, records[3]);
    refused("one line added");

    records.erase(3);
    index.rebuild(records);
    RecordEdit added;
    added.insert(0, line("r1~2|"));
    added.apply(records);
    index.follow(added, true);
    refused("a step adding a line");
}

// Built a slice at a time (as the window does while it waits), the index
// answers as one built at once; a change of the register between two slices
// makes the build start over, so no record is left under an old number.
TEST(PairIndex, BuiltInSlicesAsAtOnce)
{
    RecordStore records;
    for (int i = 0; i < 60; ++i)
        records.append(line("r" + std::to_string(i % 4) + "~" + std::to_string(i % 9) + "|c1~0" +
                            std::to_string(i % 5) + "|"));
    PairIndex whole;
    whole.rebuild(records);

    PairIndex sliced;
    int slices = 1;
    while (!sliced.buildSome(records, 7))
        ++slices;
    EXPECT_GT(slices, 8);
    EXPECT_EQ(answers(sliced, records), answers(whole, records));

    for (bool stepWise : {false, true}) {
        SCOPED_TRACE(stepWise ? "a whole step" : "one line");
        PairIndex partly;
        EXPECT_FALSE(partly.buildSome(records, 20));
        // The first record goes while the build is half way.
        const std::string first(records[0]);
        RecordEdit gone;
        gone.erase(0, first);
        gone.apply(records);
        if (stepWise)
            partly.follow(gone, true);
        else
            partly.onErase(0, first);
        EXPECT_FALSE(partly.built());
        while (!partly.buildSome(records, 20)) {
        }
        PairIndex fresh;
        fresh.rebuild(records);
        EXPECT_EQ(answers(partly, records), answers(fresh, records));
        gone.revert(records);
    }
}

// A register long enough for a build at once to read and order on two
// threads answers as one built in slices (on one): strips spelled another way
// and pairs written with zeros first seen in the second half, text pairs,
// hops past the 63rd, uses far apart; and it follows an edit as that one does.
TEST(PairIndex, BuiltAtOnceOnTwoThreadsAsInSlices)
{
    constexpr int Count = 20000;
    RecordStore records;
    for (int i = 0; i < Count; ++i) {
        const bool later = i >= Count / 2;
        std::string path = "r" + std::to_string(1 + i % 3) + "~" + std::to_string(i % 4001) + "|";
        if (i % 7 == 0)
            path += "c1~" + std::string(later ? "0" : "") + std::to_string(i % 50) + "|";
        if (i % 9 == 0)
            path += cp(later ? "rк5~x" : "rК5~x") + std::to_string(i % 13) + "|";
        if (i == 3 || i == Count - 1)
            path += "r9~1|";
        if (i == Count - 10)
            for (int k = 1; k <= 70; ++k)
                path += "r3~" + std::to_string(k % 60) + "|";
        records.append(line(path));
    }
    PairIndex whole;
    whole.rebuild(records);
    PairIndex sliced;
    while (!sliced.buildSome(records, 1000)) {
    }
    PairIndex partly; // a slice, then the rest at once
    EXPECT_FALSE(partly.buildSome(records, 5000));
    EXPECT_TRUE(partly.buildSome(records, SIZE_MAX));
    const std::string expected = answers(sliced, records);
    EXPECT_EQ(answers(whole, records), expected);
    EXPECT_EQ(answers(partly, records), expected);
    EXPECT_EQ(describe(whole.clashes("r9~1|c1~07|", std::nullopt, records)),
              "1 by 3@2 19999@3; 2 by 7@2 357@2 707@2 1057@2 1407@2 1757@2 2107@2 2457@2 2807@2 3157@2 3507@2 "
              "3857@2 4207@2 4557@2 4907@2 5257@2 5607@2 5957@2 6307@2 6657@2 7007@2 7357@2 7707@2 8057@2 8407@2 "
              "8757@2 9107@2 9457@2 9807@2 10157@2 10507@2 10857@2 11207@2 11557@2 11907@2 12257@2 12607@2 12957@2 "
              "13307@2 13657@2 14007@2 14357@2 14707@2 15057@2 15407@2 15757@2 16107@2 16457@2 16807@2 17157@2 "
              "17507@2 17857@2 18207@2 18557@2 18907@2 19257@2 19607@2 19957@2");

    records.insert(Count / 2, line(cp("rк5~x1|c1~7|")));
    whole.onInsert(Count / 2, records[Count / 2]);
    sliced.onInsert(Count / 2, records[Count / 2]);
    EXPECT_EQ(answers(whole, records), answers(sliced, records));
}

TEST(PairIndex, NotBuiltIgnoresEdits)
{
    RecordStore records;
    fill(records, {"r1~1|"});
    PairIndex index;
    index.onInsert(0, line("r1~1|"));
    index.onErase(0, line("r1~1|"));
    EXPECT_FALSE(index.built());
    EXPECT_TRUE(index.clashes("r1~1|", std::nullopt, records).empty());
    index.rebuild(records);
    EXPECT_EQ(describe(index.clashes("r1~1|", std::nullopt, records)), "1 by 0@1");
    index.invalidate();
    EXPECT_FALSE(index.built());
}

// The editor shows a path whole exactly when opening and storing it unchanged
// gives the same bytes back.
TEST(RegisterCheck, PathFitsEditorWhenItComesBackFromTheEditor)
{
    for (const char* path :
         {"", "r12~5|", "r12~5|c3~105|u~|", "r~|", "r1~2~3|", "r1~1|r1~1|r1~1|r1~1|r1~1|r1~1|",
          "r1~1|r1~1|r1~1|r1~1|r1~1|r1~1|r1~1|", "r12|", "x1~2|", "r1~2|x1~2|", "|", "r1~2|r", "r1~2", "c1~2||"}) {
        HopRows rows;
        DecodePath(path, rows);
        EXPECT_EQ(PathFitsEditor(path), EncodePath(rows) == path) << path;
    }
}

TEST(RegisterCheck, ListsEachRecordOnceUnderItsFirstFinding)
{
    RecordStore records;
    records.append(line("r1~1|", "A"));      // 0: free
    records.append(line("c2~2|r1~5|", "B")); // 1: shares r1~5 with 3 (hop 2)
    records.append(line("", "C"));           // 2: empty path
    records.append(line("r1~5|", "D"));      // 3: shares r1~5 with 1
    records.append(line("x1~1|", "E"));      // 4: irregular
    records.append(line("r7~7|", "D"));      // 5: link D as record 3
    records.append(line("r8~1|r8~1|", "F")); // 6: a pair twice in its own path
    records.append(line("r9~9|r9|", "G"));   // 7: irregular
    records.append(line("", ""));            // 8: empty path; empty links are not shared
    records.append(line("", ""));            // 9: as 8
    PairIndex index;
    index.rebuild(records);
    const CheckResult r = CheckRegister(records, index);

    std::string rows;
    for (const CheckRow& row : r.rows)
        rows += std::to_string(row.record) + ":" + std::to_string(static_cast<int>(row.finding)) + "@" +
                std::to_string(row.hop) + " ";
    EXPECT_EQ(rows, "1:0@2 2:2@0 3:0@1 4:1@0 5:3@0 6:0@1 7:1@0 8:2@0 9:2@0 ");
    EXPECT_EQ(r.sharedPairs, 2u);      // 1 and 3
    EXPECT_EQ(r.pairsTwiceInPath, 1u); // 6
    EXPECT_EQ(r.irregularPaths, 2u);
    EXPECT_EQ(r.emptyPaths, 3u);
    EXPECT_EQ(r.sharedLinks, 2u);
}

// A register long enough for the check to read its lines on two threads:
// blocks of ten records, each with pairs and links of its own and one of
// every finding, are listed block by block as one such block alone.
TEST(RegisterCheck, LongRegisterListedAsItsBlocks)
{
    constexpr int Blocks = 2000;
    RecordStore records;
    for (int b = 0; b < Blocks; ++b) {
        const std::string s = std::to_string(b * 10), l = std::to_string(b);
        const auto hop = [&](int strip, int pair) {
            return "r" + s + std::to_string(strip) + "~" + std::to_string(pair) + "|";
        };
        records.append(line(hop(1, 1), ("A" + l).c_str()));
        records.append(line(hop(2, 2) + hop(1, 5), ("B" + l).c_str()));
        records.append(line("", ("C" + l).c_str()));
        records.append(line(hop(1, 5), ("D" + l).c_str()));
        records.append(line("x1~1|", ("E" + l).c_str()));
        records.append(line(hop(7, 7), ("D" + l).c_str()));
        records.append(line(hop(8, 1) + hop(8, 1), ("F" + l).c_str()));
        records.append(line(hop(9, 9) + "r9|", ("G" + l).c_str()));
        records.append(line("", ""));
        records.append(line("", ""));
    }
    PairIndex index;
    index.rebuild(records);
    const CheckResult r = CheckRegister(records, index);

    std::string rows, expected;
    for (const CheckRow& row : r.rows)
        rows += std::to_string(row.record) + ":" + std::to_string(static_cast<int>(row.finding)) + "@" +
                std::to_string(row.hop) + " ";
    for (int b = 0; b < Blocks; ++b)
        for (const auto& [at, finding] : std::vector<std::pair<int, const char*>>{{1, "0@2"},
                                                                                  {2, "2@0"},
                                                                                  {3, "0@1"},
                                                                                  {4, "1@0"},
                                                                                  {5, "3@0"},
                                                                                  {6, "0@1"},
                                                                                  {7, "1@0"},
                                                                                  {8, "2@0"},
                                                                                  {9, "2@0"}})
            expected += std::to_string(b * 10 + at) + ":" + finding + " ";
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(r.sharedPairs, 2u * Blocks);
    EXPECT_EQ(r.pairsTwiceInPath, 1u * Blocks);
    EXPECT_EQ(r.irregularPaths, 2u * Blocks);
    EXPECT_EQ(r.emptyPaths, 3u * Blocks);
    EXPECT_EQ(r.sharedLinks, 2u * Blocks);
}

TEST(RegisterCheck, EmptyRegister)
{
    RecordStore records;
    PairIndex index;
    index.rebuild(records);
    const CheckResult r = CheckRegister(records, index);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.sharedPairs + r.pairsTwiceInPath + r.irregularPaths + r.emptyPaths + r.sharedLinks, 0u);
}
} // namespace
