// Changes of the register as the lines they touch: done and undone against
// a real store, undoing always gives back the very lines there were.
#include "register/store/RecordEdit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
std::vector<std::string> linesOf(const RecordStore& s)
{
    std::vector<std::string> l;
    for (size_t i = 0; i < s.size(); ++i)
        l.emplace_back(s[i]);
    return l;
}

void fill(RecordStore& s, const std::vector<std::string>& lines)
{
    s.clear();
    for (const std::string& l : lines)
        s.append(l);
}
} // namespace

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

// A step of hundreds of lines (a merge, an import) is done in one pass over
// the store: the lines come out as the same step done line by line leaves
// them, lines it adds and then changes or deletes again included; a line
// not where it is expected still leaves the store untouched.
TEST(RecordEdit, AStepOfManyLinesEndsAsLineByLine)
{
    std::vector<std::string> start;
    for (int i = 0; i < 500; ++i)
        start.push_back("t^" + std::to_string(i) + "^r1~" + std::to_string(i) + "|^^^");
    unsigned seed = 11;
    auto next = [&seed](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    RecordEdit edit;
    std::vector<std::string> lineByLine = start;
    for (int k = 0; k < 300; ++k) {
        const std::string made = "n^" + std::to_string(k) + "^^|^^^";
        const unsigned what = next(3);
        if (what == 0) {
            const size_t at = next(static_cast<unsigned>(lineByLine.size()) + 1);
            edit.insert(at, made);
            lineByLine.insert(lineByLine.begin() + static_cast<std::ptrdiff_t>(at), made);
        } else if (what == 1) {
            const size_t at = next(static_cast<unsigned>(lineByLine.size()));
            edit.erase(at, lineByLine[at]);
            lineByLine.erase(lineByLine.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const size_t at = next(static_cast<unsigned>(lineByLine.size()));
            edit.replace(at, lineByLine[at], made);
            lineByLine[at] = made;
        }
    }
    RecordStore s;
    fill(s, start);
    edit.apply(s);
    EXPECT_EQ(linesOf(s), lineByLine);
    edit.revert(s);
    EXPECT_EQ(linesOf(s), start);
    edit.apply(s);
    EXPECT_EQ(linesOf(s), lineByLine);

    // The same step on a store where one of the lines it deletes differs,
    // or that is too short for it.
    std::vector<std::string> other = start;
    other[edit.renumbering(start.size(), true).gone.back().first] = "somebody else's line";
    fill(s, other);
    EXPECT_THROW(edit.apply(s), std::logic_error);
    EXPECT_EQ(linesOf(s), other);
    const std::vector<std::string> shorter(start.begin(), start.begin() + 100);
    fill(s, shorter);
    EXPECT_THROW(edit.apply(s), std::logic_error);
    EXPECT_EQ(linesOf(s), shorter);
}
