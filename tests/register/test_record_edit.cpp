// Changes of the register as the lines they touch: done and undone against
// a real store, undoing always gives back the very lines there were.
#include "register/RecordEdit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Each line is copied into a string of its own, so a list taken before an apply or revert can
// still be compared after the store has changed.
std::vector<std::string> linesOf(const RecordStore& s)
{
    std::vector<std::string> l;
    for (size_t i = 0; i < s.size(); ++i)
        l.emplace_back(s[i]);
    return l;
}

// The store is cleared first, so afterwards it holds exactly the given lines, in order, with
// indices from 0.
void fill(RecordStore& s, const std::vector<std::string>& lines)
{
    s.clear();
    for (const std::string& l : lines)
        s.append(l);
}
} // namespace

// Each case gets a fresh store and goes through apply, revert and apply again on it, so a slip in
// one direction shows up in the next.
TEST(RecordEdit, AppliesAndRevertsToTheSameLines)
{
    const std::vector<std::string> start = {"a^1^^|^^^", "b^2^r1~2|^|^^^", "c^3^^|^x\x0C\x09y^^"};
    struct Case {
        const char* name;
        RecordEdit edit;
        std::vector<std::string> after;
    };
    std::vector<Case> cases;
    {
        RecordEdit e;
        e.insert(0, "n^0^^|^^^");
        cases.push_back({"add at the front", e, {"n^0^^|^^^", start[0], start[1], start[2]}});
    }
    {
        RecordEdit e;
        e.insert(3, "n^4^^|^^^");
        cases.push_back({"add at the end", e, {start[0], start[1], start[2], "n^4^^|^^^"}});
    }
    {
        RecordEdit e;
        e.replace(1, start[1], "b^22^^|^^^");
        cases.push_back({"change", e, {start[0], "b^22^^|^^^", start[2]}});
    }
    {
        RecordEdit e;
        e.erase(2, start[2]);
        cases.push_back({"delete the last", e, {start[0], start[1]}});
    }
    {
        // Several lines, each index counted after the lines before it are done.
        RecordEdit e;
        e.erase(0, start[0]);
        e.replace(0, start[1], "b^x^^|^^^");
        e.insert(1, "");
        // With start lines a, b, c the steps give b, c; then b^x, c; then b^x, empty, c. So c is
        // at index 2 only because of the insert before it. Undoing has to run from the last step
        // to the first for the indices to fit.
        e.erase(2, start[2]);
        cases.push_back({"a merge-like run", e, {"b^x^^|^^^", ""}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore s;
        fill(s, start);
        c.edit.apply(s);
        EXPECT_EQ(linesOf(s), c.after);
        c.edit.revert(s);
        EXPECT_EQ(linesOf(s), start);
        c.edit.apply(s); // and once more: redo after undo
        EXPECT_EQ(linesOf(s), c.after);
    }
}

TEST(RecordEdit, ALineThatIsNotWhereExpectedLeavesTheStoreUntouched)
{
    const std::vector<std::string> start = {"a^1^^|^^^", "b^2^^|^^^"};
    struct Case {
        const char* name;
        RecordEdit edit;
        bool applying;
    };
    std::vector<Case> cases;
    {
        RecordEdit e;
        e.erase(0, start[0]);
        // Once the first line is erased, index 0 holds b^2^^|^^^, not the expected text. The erase
        // before it fits, yet must leave no trace.
        e.replace(0, "somebody else's line", "x");
        cases.push_back({"second line differs", e, true});
    }
    {
        RecordEdit e;
        e.insert(0, "n");
        e.erase(5, "b^2^^|^^^");
        cases.push_back({"index beyond the end", e, true});
    }
    {
        RecordEdit e;
        // Two lines allow an insert at 0, 1 or 2, the last meaning the end; 3 would leave a gap.
        e.insert(3, "n");
        cases.push_back({"add beyond the end", e, true});
    }
    {
        // Undoing a change the store does not hold.
        RecordEdit e;
        e.replace(1, "b^2^^|^^^", "b^3^^|^^^");
        e.insert(0, "n");
        cases.push_back({"revert of a change not done", e, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStore s;
        fill(s, start);
        EXPECT_THROW(c.applying ? c.edit.apply(s) : c.edit.revert(s), std::logic_error);
        EXPECT_EQ(linesOf(s), start);
    }
}
