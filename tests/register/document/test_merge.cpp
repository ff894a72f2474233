/*
 * Checks the three-way merge of a register: what becomes of one base and two edited versions of
 * it, and which records are left for the user to decide. Small tables spell out the expected lines
 * by hand, while the larger tests generate a base, apply known edits to both sides and work out
 * the wanted result alongside, without any diff. Inputs go through views() into a LineMerge,
 * conflicts() is read first, and lines() then needs one choice per conflict; texts() turns the
 * answer back into strings. Other tests call the single steps directly, and the last one covers
 * the merge of pick lists, which takes no choices.
 */
#include "register/document/Merge.h"
#include "register/store/RecordStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

namespace {
using Texts = std::vector<std::string>;

// The callers keep the Texts in a named variable or table row for as long as the merge built from
// it is in use.
LineViews views(const Texts& t) { return LineViews(t.begin(), t.end()); }

// Copies each line into a string of its own, so that results compare with the tables and gtest can
// print them.
Texts texts(const LineViews& v) { return Texts(v.begin(), v.end()); }

// What one conflict must hold. An empty ours or theirs means that side deleted the record, as in
// {{"b"}, {"B"}, {}, 1}: b was changed to B here and deleted on disk.
struct ConflictWant {
    Texts base, ours, theirs;
    // Zero-based index into base, not into either side.
    size_t basePos;
};

// One row of the table. The name also becomes part of the test's name, so two rows must still
// differ once punctuation and spaces are replaced.
struct Case {
    const char* name;
    Texts base, ours, theirs;
    std::vector<ConflictWant> conflicts;
    // The merged register when every conflict is answered "mine", "theirs", "keep both".
    Texts mine, theirsChosen = {}, both = {};
    // Expected answer of theirsEmpty(). Emptiness on disk is reported separately from conflicts:
    // unchanged records then count as deleted, records added here stay, and a record changed here
    // is a conflict.
    bool theirsEmpty = false;
};

// Rows are filled in member order, so a row without conflicts can stop after "mine", while a row
// with an empty disk file must write out both later lists to reach the flag. A conflict is
// expected just where the two sides leave different results for the same base record. Overlapping
// deletions are not one: with base a b c d e, ours drops b and c, theirs drops c and d, and a e
// remains.
const Case Cases[] = {
    {"additions at different places",
     {"a", "b", "c", "d"},
     {"a", "X", "b", "c", "d"},
     {"a", "b", "c", "d", "Y"},
     {},
     {"a", "X", "b", "c", "d", "Y"}},
    {"both append at the end", {"a", "b"}, {"a", "b", "X"}, {"a", "b", "Y", "Z"}, {}, {"a", "b", "X", "Y", "Z"}},
    {"both append the same record", {"a"}, {"a", "X", "Y"}, {"a", "X", "Z"}, {}, {"a", "X", "Y", "Z"}},
    {"both delete the same record", {"a", "b", "c"}, {"a", "c"}, {"a", "c"}, {}, {"a", "c"}},
    {"both delete the same record, one also adds", {"a", "b", "c"}, {"a", "c"}, {"a", "c", "Y"}, {}, {"a", "c", "Y"}},
    {"deletions that overlap", {"a", "b", "c", "d", "e"}, {"a", "d", "e"}, {"a", "b", "e"}, {}, {"a", "e"}},
    {"deletion inside a deletion", {"a", "b", "c", "d"}, {"a", "d"}, {"a", "b", "d"}, {}, {"a", "d"}},
    {"changed identically on both sides",
     {"a", "b", "c"},
     {"a", "B", "c"},
     {"a", "B", "c", "Y"},
     {},
     {"a", "B", "c", "Y"}},
    {"neighbours changed on each side", {"a", "b", "c"}, {"A", "b", "c"}, {"a", "B", "c"}, {}, {"A", "B", "c"}},
    {"added next to a record changed on the other side",
     {"a", "b", "c"},
     {"a", "B", "c"},
     {"a", "b", "Y", "c"},
     {},
     {"a", "B", "Y", "c"}},
    {"added next to a record deleted on the other side",
     {"a", "b", "c"},
     {"a", "c"},
     {"a", "Y", "b", "c"},
     {},
     {"a", "Y", "c"}},
    {"change against delete",
     {"a", "b", "c"},
     {"a", "B", "c"},
     {"a", "c"},
     {{{"b"}, {"B"}, {}, 1}},
     {"a", "B", "c"},
     {"a", "c"},
     {"a", "B", "c"}},
    {"delete against change",
     {"a", "b", "c"},
     {"a", "c", "X"},
     {"a", "B", "c"},
     {{{"b"}, {}, {"B"}, 1}},
     {"a", "c", "X"},
     {"a", "B", "c", "X"},
     {"a", "B", "c", "X"}},
    {"changed differently on both sides",
     {"a", "b", "c"},
     {"a", "B1", "c"},
     {"a", "B2", "c"},
     {{{"b"}, {"B1"}, {"B2"}, 1}},
     {"a", "B1", "c"},
     {"a", "B2", "c"},
     {"a", "B1", "B2", "c"}},
    {"a run changed on both sides, one record alike",
     {"a", "b", "c", "d"},
     {"a", "B", "C1", "d"},
     {"a", "B", "C2", "d"},
     {{{"c"}, {"C1"}, {"C2"}, 2}},
     {"a", "B", "C1", "d"},
     {"a", "B", "C2", "d"},
     {"a", "B", "C1", "C2", "d"}},
    {"a duplicate line on one side",
     {"a", "b", "c"},
     {"a", "b", "b", "c"},
     {"a", "b", "c", "Y"},
     {},
     {"a", "b", "b", "c", "Y"}},
    {"a duplicate of a record the other side deleted",
     {"a", "b", "c"},
     {"a", "c"},
     {"a", "b", "b", "c"},
     {},
     {"a", "b", "c"}},
    {"nothing changed on disk", {"a", "b"}, {"a", "X"}, {"a", "b"}, {}, {"a", "X"}},
    {"nothing changed here", {"a", "b"}, {"a", "b"}, {"b", "Y"}, {}, {"b", "Y"}},
    {"an empty file on disk", {"a", "b"}, {"a", "b"}, {}, {}, {}, {}, {}, true},
    {"an empty file on disk, records added here", {"a", "b"}, {"a", "b", "X"}, {}, {}, {"X"}, {}, {}, true},
    {"an empty file on disk, a record changed here",
     {"a", "b"},
     {"a", "B"},
     {},
     {{{"b"}, {"B"}, {}, 1}},
     {"B"},
     {},
     {"B"},
     true},
    {"an empty register before", {}, {"X"}, {"Y"}, {}, {"X", "Y"}},
    {"a record added between two changed on the other side",
     {"a", "b", "c", "d"},
     {"a", "B", "C", "d"},
     {"a", "b", "X", "c", "d"},
     {},
     {"a", "B", "X", "C", "d"}},
    {"two records changed between records added on the other side",
     {"a", "b", "c", "d"},
     {"a", "X", "b", "c", "Y", "d"},
     {"a", "B", "C", "d"},
     {},
     {"a", "X", "B", "C", "Y", "d"}},
    {"a record added in front of one deleted and one changed on the other side",
     {"t^1^r1~1|^^^^", "t^2^r1~2|^^^^", "t^3^r1~3|^^^^"},
     {"t^1^r1~1|^^^^", "t^33^r1~3|^^^^"},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^2^r1~2|^^^^", "t^3^r1~3|^^^^"},
     {},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^33^r1~3|^^^^"}},
    // Only the record changed on both sides is in question; the one added
    // in front of it stays whatever the answer.
    {"a record added in front of one changed on both sides",
     {"t^1^r1~1|^^^^", "t^2^r1~2|^^^^"},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^22^r1~2|^^^^"},
     {"t^1^r1~1|^^^^", "t^2^r1~7|^^^^"},
     {{{"t^2^r1~2|^^^^"}, {"t^22^r1~2|^^^^"}, {"t^2^r1~7|^^^^"}, 1}},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^22^r1~2|^^^^"},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^2^r1~7|^^^^"},
     {"t^1^r1~1|^^^^", "n^9^c5~5|^^^^", "t^22^r1~2|^^^^", "t^2^r1~7|^^^^"}},
    {"records changed next to one changed on both sides",
     {"a", "b", "c"},
     {"A", "B", "c"},
     {"a", "B2", "C"},
     {{{"b"}, {"B"}, {"B2"}, 1}},
     {"A", "B", "C"},
     {"A", "B2", "C"},
     {"A", "B", "B2", "C"}},
    {"records deleted next to each other on each side", {"a", "b", "c", "d"}, {"a", "d"}, {"a", "b"}, {}, {"a"}},
    // Two records added at one place touch no record of the other side: both stay.
    {"both sides add a record at one place", {"a", "c"}, {"a", "b1", "c"}, {"a", "b2", "c"}, {}, {"a", "b1", "b2", "c"}},
};

// A failing row is named, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Has no state of its own; it only carries the table row into the parameterised test.
class MergeCases : public ::testing::TestWithParam<Case> {};
} // namespace

// Runs one row: first the conflicts found, then the merged lines once for each way of answering
// them all alike.
TEST_P(MergeCases, MergesAsTheUserExpects)
{
    const Case& c = GetParam();
    const LineMerge m(views(c.base), views(c.ours), views(c.theirs));
    EXPECT_EQ(m.theirsEmpty(), c.theirsEmpty);
    // Must stop the test on a mismatch, because the loop below indexes m.conflicts() by the number
    // of wanted conflicts and would run past the end of a shorter list.
    ASSERT_EQ(m.conflicts().size(), c.conflicts.size());
    for (size_t k = 0; k < c.conflicts.size(); ++k) {
        const MergeConflict& got = m.conflicts()[k];
        EXPECT_EQ(texts(got.base), c.conflicts[k].base);
        EXPECT_EQ(texts(got.ours), c.conflicts[k].ours);
        EXPECT_EQ(texts(got.theirs), c.conflicts[k].theirs);
        // Lines added earlier do not shift this position. With a record added in front of the one
        // changed on both sides, the changed line is at index 2 in ours but basePos is still 1.
        EXPECT_EQ(got.basePos, c.conflicts[k].basePos);
    }
    const size_t n = c.conflicts.size();
    // With no conflicts this passes an empty list of choices, so the rows without conflicts are
    // checked here too.
    EXPECT_EQ(texts(m.lines(std::vector<MergeChoice>(n, MergeChoice::Mine))), c.mine);
    // Rows without conflicts leave the other two results empty in the table, so comparing them
    // would fail although the answer cannot matter there.
    if (n > 0) {
        EXPECT_EQ(texts(m.lines(std::vector<MergeChoice>(n, MergeChoice::Theirs))), c.theirsChosen);
        EXPECT_EQ(texts(m.lines(std::vector<MergeChoice>(n, MergeChoice::KeepBoth))), c.both);
    }
}

// gtest accepts only ASCII letters, digits and underscores in these names, hence the rewriting.
// "both delete the same record, one also adds" gets two underscores after "record", one for the
// comma and one for the space.
INSTANTIATE_TEST_SUITE_P(Table, MergeCases, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.name;
    // The cast is needed because isalnum is undefined for a negative char.
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
});

// A run of differing lines is split into one edit per base record, plus edits for added lines.
// This is what lets neighbouring changes from the two sides merge without a conflict.
TEST(MergeSteps, RecordEditsOfARun)
{
    struct RunCase {
        const char* name;
        Texts base, side;
        LineChange run;
        std::vector<SideEdit> want;
    };
    // The edited versions in the rows keep the first and third fields. So "t^22^r1~2|^^^^" has two
    // non-empty fields in common with r2 but one with r1, and none with the "n^9" line; the rows
    // expect it to pair with r2 even when it is not the first line of the run.
    const char* r1 = "t^1^r1~1|^^^^";
    const char* r2 = "t^2^r1~2|^^^^";
    // In the last row the run ends before r2, which is the same on both sides. The added line
    // therefore gets base index 1, the end of the run.
    const RunCase cases[] = {
        {"records changed in place", {"a", "b"}, {"A", "B"}, {0, 2, 0, 2}, {{0, false, 0, 1}, {1, false, 1, 2}}},
        {"records added", {"a"}, {"a", "X", "Y"}, {1, 1, 1, 3}, {{1, true, 1, 3}}},
        {"records deleted", {"a", "b", "c"}, {"c"}, {0, 2, 0, 0}, {{0, false, 0, 0}, {1, false, 0, 0}}},
        {"unlike lines pair in order, the rest added", {"b"}, {"B", "N"}, {0, 1, 0, 2}, {{0, false, 0, 1}, {1, true, 1, 2}}},
        {"unlike lines pair in order, the rest deleted", {"a", "b"}, {"A"}, {0, 2, 0, 1}, {{0, false, 0, 1}, {1, false, 1, 1}}},
        {"a record added in front of a changed one",
         {r2},
         {"n^9^c5~5|^^^^", "t^22^r1~2|^^^^"},
         {0, 1, 0, 2},
         {{0, true, 0, 1}, {0, false, 1, 2}}},
        {"a record deleted in front of a changed one", {r1, r2}, {"t^22^r1~2|^^^^"}, {0, 2, 0, 1}, {{0, false, 0, 0}, {1, false, 0, 1}}},
        {"a record changed, then one added",
         {r1, r2},
         {"t^11^r1~1|^^^^", "n^9^c5~5|^^^^", r2},
         {0, 1, 0, 2},
         {{0, false, 0, 1}, {1, true, 1, 2}}},
    };
    for (const RunCase& c : cases)
        EXPECT_EQ(RecordEditsOf(views(c.base), views(c.side), c.run), c.want) << c.name;
}

// The counts follow from splitting at "^" and comparing place by place. In the first row t,
// "r1~1|" and "o|u" agree while 1 and 2, n and m differ, which gives 3. "o|u" counts as one field,
// and a field holding just "|" counts as empty, so the third row gives 0.
TEST(MergeSteps, SharedFieldsOfTwoRecords)
{
    struct FieldsCase {
        const char* a;
        const char* b;
        int want;
    };
    const FieldsCase cases[] = {
        {"t^1^r1~1|^o|u^n^^", "t^2^r1~1|^o|u^m^^", 3},
        {"t^1^r1~1|^o|u^n^^", "t^1^r1~1|^o|u^n^^", 5},
        {"a^^^|^^^", "b^^^|^^^", 0}, // empty values are nothing in common
        {"t^1^^^^^", "t^2^^^^^", 1},
        {"b", "b", 1},
        {"b", "B", 0},
    };
    for (const FieldsCase& c : cases)
        EXPECT_EQ(SharedFields(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Lines added by both sides at the same place: ours come first in their order, then those of
// theirs that ours has no partner for. One line absorbs one equal line, so X X with X gives two,
// and so does X with X X. In the last row Z ends up after Y although the disk had it in front.
TEST(MergeSteps, AddedAtOnePlace)
{
    struct AddedCase {
        Texts ours, theirs, want;
    };
    const AddedCase cases[] = {
        {{"b1"}, {"b2"}, {"b1", "b2"}},
        {{"X", "Y"}, {"X", "Z"}, {"X", "Y", "Z"}},
        {{"X", "X"}, {"X"}, {"X", "X"}},
        {{"X"}, {"X", "X"}, {"X", "X"}},
        {{"Y"}, {"Z", "Y"}, {"Y", "Z"}},
    };
    for (const AddedCase& c : cases)
        EXPECT_EQ(texts(AddedAtOnePlace(views(c.ours), views(c.theirs))), c.want)
            << ::testing::PrintToString(c.ours) << " + " << ::testing::PrintToString(c.theirs);
}

// Small registers where both sides edit densely but never the same record:
// changed and deleted records next to each other's, records added on both
// sides, anywhere. No conflict, and the merged register holds exactly every
// edit of both sides, each side's records in that side's order.
TEST(Merge, DenseEditsOfDifferentRecordsNeverConflict)
{
    // The fixed seed and plain remainders, instead of the library's distributions, give the same
    // rounds on each platform, so a failing round can be repeated.
    std::mt19937 rng(23);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    // Counts on through all rounds, which keeps each added record distinct from the other added
    // ones.
    int added = 0;
    auto newRecord = [&](const char* side) {
        ++added;
        return std::string("n") + side + "^" + std::to_string(added) + "^c" + std::to_string(added) + "~1|^^^^";
    };
    // Taking the earliest match for each line is enough: if the part fits in at all, it also fits
    // this way. An empty part fits into anything.
    auto isSubsequence = [](const Texts& part, const Texts& whole) {
        size_t k = 0;
        for (const std::string& line : whole)
            if (k < part.size() && line == part[k])
                ++k;
        return k == part.size();
    };
    for (int round = 0; round < 1500; ++round) {
        // From 2 to 11 records, few enough that edits of both sides often touch each other.
        const size_t n = 2 + rng() % 10;
        Texts base;
        for (size_t i = 0; i < n; ++i)
            base.push_back("t^" + std::to_string(i) + "^r1~" + std::to_string(i) + "|^^^^");
        Texts ours, theirs, want;
        // Adds a random number of new records to one side, often none, and notes the same lines
        // for the wanted result.
        auto addSome = [&](Texts& side, const char* name, Texts& mergedAdds) {
            while (chance(30)) {
                side.push_back(newRecord(name));
                mergedAdds.push_back(side.back());
            }
        };
        // Runs once more than there are records: the last pass adds lines behind the final record
        // and leaves before base[n] would be read.
        for (size_t i = 0; i <= n; ++i) {
            Texts oursAdds, theirsAdds;
            addSome(ours, "o", oursAdds);
            addSome(theirs, "t", theirsAdds);
            want.insert(want.end(), oursAdds.begin(), oursAdds.end());
            want.insert(want.end(), theirsAdds.begin(), theirsAdds.end());
            if (i == n)
                break;
            // Each record is kept by both, or changed or deleted by exactly one side.
            const int fate = static_cast<int>(rng() % 5);
            // Fates 0 and 1 are a change and a deletion by ours, 2 and 3 the same by theirs, and 4
            // keeps the record on both sides. Giving each record a single editor is what rules
            // conflicts out.
            Texts& editor = fate < 2 ? ours : theirs;
            Texts& keeper = fate < 2 ? theirs : ours;
            // Only the second field changes: record 3 edited by ours becomes "t^3o^r1~3|^^^^",
            // which still has its first and third fields in common with the base record.
            const std::string changed = "t^" + std::to_string(i) + (fate < 2 ? "o" : "t") + "^r1~" + std::to_string(i) + "|^^^^";
            // Tested before the parity, since 4 is even and would otherwise be taken for a change.
            if (fate == 4) {
                ours.push_back(base[i]);
                theirs.push_back(base[i]);
                want.push_back(base[i]);
            } else if (fate % 2 == 0) {
                editor.push_back(changed);
                keeper.push_back(base[i]);
                want.push_back(changed);
            } else {
                // A deletion: the line stays with the side that did not edit it and goes neither
                // to the editor nor to the wanted result.
                keeper.push_back(base[i]);
            }
        }
        const LineMerge m(views(base), views(ours), views(theirs));
        // Has to end the test here, as lines() without choices throws when there is a conflict.
        // The message prints all three inputs, so the round can be turned into a table row.
        ASSERT_TRUE(m.conflicts().empty()) << "base " << ::testing::PrintToString(base) << "\nours "
                                           << ::testing::PrintToString(ours) << "\ntheirs "
                                           << ::testing::PrintToString(theirs);
        const Texts got = texts(m.lines());
        // Sorted copies compare the contents alone, duplicates included. The order is checked
        // separately below, because the relative place of the two sides' additions is not laid
        // down here.
        Texts gotSorted = got, wantSorted = want;
        std::sort(gotSorted.begin(), gotSorted.end());
        std::sort(wantSorted.begin(), wantSorted.end());
        ASSERT_EQ(gotSorted, wantSorted) << "round " << round;
        // What each side contributed to the result. Base records that the other side changed or
        // deleted are still in this side's text but not in want, so they are left out before the
        // order is checked.
        Texts oursKept, theirsKept;
        for (const std::string& line : ours)
            if (std::count(want.begin(), want.end(), line))
                oursKept.push_back(line);
        for (const std::string& line : theirs)
            if (std::count(want.begin(), want.end(), line))
                theirsKept.push_back(line);
        ASSERT_TRUE(isSubsequence(oursKept, got) && isSubsequence(theirsKept, got))
            << "round " << round << ": " << ::testing::PrintToString(got);
    }
}

TEST(Merge, ChoicesMustMatchTheConflicts)
{
    const Texts base{"a"}, ours{"A"}, theirs{"B"};
    const LineMerge m(views(base), views(ours), views(theirs));
    ASSERT_EQ(m.conflicts().size(), 1u);
    // One conflict and no choice: the call must refuse instead of picking a side by itself.
    EXPECT_THROW(m.lines(), std::invalid_argument);
    EXPECT_EQ(texts(m.lines({MergeChoice::KeepBoth})), (Texts{"A", "B"}));
}

TEST(Merge, OursFromTheStoreAndTheirsFromFileBytes)
{
    RecordStore store;
    store.loadBytes("a\r\nb\r\nc\r\n");
    // A separate copy of the loaded bytes, because the store is edited next while the base must
    // stay as it was.
    const std::string baseBytes = "a\r\nb\r\nc\r\n";
    store.replace(1, "B");
    const std::string disk = "a\nb\nc\nD"; // edited elsewhere: LF breaks, no final break
    // The same lines come from three sources: bytes with CRLF, the edited store, and bytes with LF
    // and no final break.
    const LineViews base = LinesOf(baseBytes), ours = LinesOf(store), theirs = LinesOf(disk);
    const LineMerge m(base, ours, theirs);
    // Line breaks must not count as part of a line; otherwise a, b and c would all look changed on
    // disk, and b would clash with the B from the store.
    EXPECT_TRUE(m.conflicts().empty());
    EXPECT_EQ(texts(m.lines()), (Texts{"a", "B", "c", "D"}));
}

// A register of 1,000 records edited on both sides: each record's fate is
// worked out by its identity, not by comparing lines, and the merge must agree.
TEST(Merge, ThousandRecordsFiftyEditsEachSide)
{
    const size_t n = 1000;
    Texts base;
    for (size_t i = 0; i < n; ++i)
        base.push_back("rec" + std::to_string(i) + "^link^r1~" + std::to_string(i) + "|^^^^");
    // Edited records are never neighbours, so that every edit is one record's own.
    std::vector<size_t> picks;
    // Even indices only, 500 of them.
    for (size_t i = 0; i < n; i += 2)
        picks.push_back(i);
    std::mt19937 rng(12);
    // The order std::shuffle gives may differ between standard libraries. That does no harm, since
    // the wanted result is worked out from the same picks.
    std::shuffle(picks.begin(), picks.end(), rng);
    // The order matters: Kind(k % 3) below turns 0, 1 and 2 into these values.
    enum Kind { Change, Delete, AddAfter };
    std::map<size_t, Kind> oursEdit, theirsEdit;
    // Moves on through the picks without going back, so no record falls into two groups. 85 of the
    // 500 are used: 5 deleted by both, 5 changed alike, 5 in conflict and 35 for each side alone,
    // which makes 50 edits a side.
    size_t p = 0;
    for (int k = 0; k < 5; ++k) { // deleted on both sides
        oursEdit[picks[p]] = theirsEdit[picks[p]] = Delete;
        ++p;
    }
    // Kept out of the two maps: for the first group both sides write the same line, for the second
    // each side writes its own.
    std::vector<size_t> sameChange, conflicting;
    for (int k = 0; k < 5; ++k)
        sameChange.push_back(picks[p++]);
    for (int k = 0; k < 5; ++k)
        conflicting.push_back(picks[p++]);
    // 35 edits give 12 changes, 12 deletions and 11 additions.
    for (int k = 0; k < 35; ++k)
        oursEdit[picks[p++]] = Kind(k % 3);
    for (int k = 0; k < 35; ++k)
        theirsEdit[picks[p++]] = Kind(k % 3);
    // Keeps just the first field of the base record, so a changed line resembles its original in
    // the record name alone.
    auto changed = [](size_t i, const char* side) { return "rec" + std::to_string(i) + "^" + side + "^^^^^"; };
    auto added = [](size_t i, const char* side) { return std::string("new^") + side + std::to_string(i) + "^^^^^"; };

    // Builds one side's whole text from its edits. A deleted record falls through the chain and
    // writes nothing.
    auto edit = [&](const std::map<size_t, Kind>& edits, const char* side) {
        Texts out;
        for (size_t i = 0; i < n; ++i) {
            const bool same = std::count(sameChange.begin(), sameChange.end(), i) > 0;
            const bool conflict = std::count(conflicting.begin(), conflicting.end(), i) > 0;
            auto e = edits.find(i);
            if (same)
                out.push_back(changed(i, "both"));
            else if (conflict)
                out.push_back(changed(i, side));
            else if (e == edits.end() || e->second == AddAfter)
                out.push_back(base[i]);
            else if (e->second == Change)
                out.push_back(changed(i, side));
            // Stands after the chain, so that the kept base record is written first and the new
            // one follows it.
            if (e != edits.end() && e->second == AddAfter)
                out.push_back(added(i, side));
        }
        return out;
    };
    const Texts ours = edit(oursEdit, "ours"), theirs = edit(theirsEdit, "theirs");

    Texts want; // conflicts answered "mine"
    // Walks the records as edit() does, but looks at both maps at once. The two groups outside the
    // maps are tested first, because the maps know nothing of them.
    for (size_t i = 0; i < n; ++i) {
        auto o = oursEdit.find(i), t = theirsEdit.find(i);
        const bool same = std::count(sameChange.begin(), sameChange.end(), i) > 0;
        const bool conflict = std::count(conflicting.begin(), conflicting.end(), i) > 0;
        const bool deleted =
            (o != oursEdit.end() && o->second == Delete) || (t != theirsEdit.end() && t->second == Delete);
        if (same)
            want.push_back(changed(i, "both"));
        else if (conflict || (o != oursEdit.end() && o->second == Change))
            want.push_back(changed(i, "ours"));
        else if (t != theirsEdit.end() && t->second == Change)
            want.push_back(changed(i, "theirs"));
        else if (!deleted)
            want.push_back(base[i]);
        // At most one of these two applies to a record, as the picks of the sides do not overlap.
        if (o != oursEdit.end() && o->second == AddAfter)
            want.push_back(added(i, "ours"));
        if (t != theirsEdit.end() && t->second == AddAfter)
            want.push_back(added(i, "theirs"));
    }

    const LineMerge m(views(base), views(ours), views(theirs));
    ASSERT_EQ(m.conflicts().size(), conflicting.size());
    // The picks were shuffled, whereas conflicts are expected in base order, so the k-th entries
    // match only after sorting.
    std::sort(conflicting.begin(), conflicting.end());
    for (size_t k = 0; k < conflicting.size(); ++k) {
        // Base has one line per record, so the record's number is also its position.
        EXPECT_EQ(m.conflicts()[k].basePos, conflicting[k]);
        EXPECT_EQ(texts(m.conflicts()[k].theirs), Texts{changed(conflicting[k], "theirs")});
    }
    EXPECT_EQ(texts(m.lines(std::vector<MergeChoice>(conflicting.size(), MergeChoice::Mine))), want);
}

// Another program wrote the register back in the opposite order while three
// records were changed here. However the diff lines the two up, keeping both
// sides of every conflict keeps each record of the file and each change made
// here.
TEST(Merge, ARegisterRewrittenInAnotherOrderLosesNothingWhenBothAreKept)
{
    const size_t n = 10000;
    Texts base;
    for (size_t i = 0; i < n; ++i)
        base.push_back("t^" + std::to_string(i) + "^r1~" + std::to_string(i) + "|^^^^");
    Texts ours = base;
    // One record near each end and one in the middle, so they lie at different distances from the
    // point where the two orders cross.
    const size_t changedHere[] = {10, 5000, 9990};
    for (size_t i : changedHere)
        ours[i] = "t^" + std::to_string(i) + "^ours^^^^";
    // Fully reversed, base and theirs have no two lines in the same relative order, so a diff can
    // line up one record at most.
    const Texts theirs(base.rbegin(), base.rend());

    const LineMerge m(views(base), views(ours), views(theirs));
    // How many conflicts arise depends on how the diff lines up the texts, so the list of choices
    // is sized from the merge and no number is expected.
    const Texts got = texts(m.lines(std::vector<MergeChoice>(m.conflicts().size(), MergeChoice::KeepBoth)));
    std::multiset<std::string> want(theirs.begin(), theirs.end());
    for (size_t i : changedHere) {
        // Erases through an iterator to take out one copy. find() must succeed here, since theirs
        // holds the same lines as base.
        want.erase(want.find(base[i]));
        want.insert(ours[i]);
    }
    std::multiset<std::string> kept(got.begin(), got.end());
    // Checks one direction only: each wanted line must be present, while extra lines, such as an
    // older version kept beside a changed one, are allowed.
    for (const std::string& line : want)
        EXPECT_TRUE(kept.count(line)) << line;
}

// Items keep our order, and an item added on disk goes behind the item it follows there. In the
// first row Y comes after a on disk and lands after a, while our X stays at the end. A deletion on
// either side counts, so a list emptied on disk comes out empty, with no flag or question as for a
// register.
TEST(Merge, PickListsMergeWithoutConflicts)
{
    struct ListCase {
        Texts base, ours, theirs, want;
    };
    const ListCase cases[] = {
        {{"a", "b", "c"}, {"a", "b", "c", "X"}, {"a", "Y", "b", "c"}, {"a", "Y", "b", "c", "X"}},
        {{"a", "b", "c"}, {"a", "c"}, {"a", "b"}, {"a"}},           // deleted on each side
        {{"a", "b"}, {"b", "a"}, {"a", "b", "Z"}, {"b", "Z", "a"}}, // our order, Z after b as on disk
        {{"a", "b"}, {"a", "b"}, {"Y", "a", "b"}, {"Y", "a", "b"}}, // added at the top
        {{"a", "b"}, {"a"}, {"a", "b", "Z"}, {"a", "Z"}},           // follows a deleted item: at the end
        {{"a"}, {"a", "X"}, {"a", "X"}, {"a", "X"}},                // added on both sides: once
        {{"a", "b"}, {"a", "b"}, {}, {}},                           // emptied on disk
    };
    // The result is compared without texts(), unlike the line results above.
    for (const ListCase& c : cases)
        EXPECT_EQ(MergeListItems(views(c.base), views(c.ours), views(c.theirs)), c.want)
            << "ours " << ::testing::PrintToString(c.ours) << " theirs " << ::testing::PrintToString(c.theirs);
}
