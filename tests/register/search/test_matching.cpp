// Which record lines a search lists, and which hops the list then shows.
#include "register/record/Cp1251.h"
#include "register/record/ListTexts.h"
#include "register/search/Matching.h"
#include "register/record/Record.h"

#include <QString>

#include <gtest/gtest.h>

namespace {
// Runs RecordMatcher over a table of criteria and record lines, and compares its verdict and the
// three hop columns the list builds from the hop it returns. Texts are written as UTF-8, turned
// into CP1251 before they reach the matcher, and column texts are turned back for comparison.
// Further tests check the number of the reported hop, the lower-case table, and that FieldView
// cuts a line just as ExtractFields does.
std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
std::string utf8(std::string_view bytes) { return FromCp1251(bytes).toStdString(); }

// Criteria written as the operator fills the panel in.
struct Crit : SearchCriteria {
    // Ticks the box together with its text and returns the object, so calls chain. The table
    // copies the result into its Case before the temporary is gone.
    Crit& T(const char* t)
    {
        byType = true;
        type = cp(t);
        return *this;
    }
    Crit& L(const char* l)
    {
        byLink = true;
        link = cp(l);
        return *this;
    }
    Crit& H(KindSought k = KindSought::Any, const char* n = "", const char* p = "")
    {
        byHop = true;
        kind = k;
        name = cp(n);
        pair = cp(p);
        return *this;
    }
    Crit& nocase()
    {
        matchCase = false;
        return *this;
    }
};
constexpr KindSought Any = KindSought::Any, Strip = KindSought::Strip, Cable = KindSought::Cable;

// The path is a run of hops, each a kind letter, a name, "~" and a pair, closed by "|". Shown in
// the list, r12~5 becomes "рег. 12-05" with the pair padded to two digits, c3~105 keeps its three,
// and u~ with neither name nor pair becomes "неп. -0".
const char* Line = "Наета линия^XAB-1^r12~5|c3~105|u~|^Сл|Под^^^";
const char* Hops123 = "рег. 12-05 / каб. 3-105 / неп. -0";

struct Case {
    const char* what;
    Crit criteria;
    const char* line;
    bool matches;
    const char* hops; // list columns 3 to 5 of a match, " / " between them
};

// The name cases turn on where the text must end: 12 ends the name in r12 and rA12, but in r120 a
// 0 follows, so that hop fails. The search reaches back over the kind letter and the opening bar,
// which is why c3 and even |c3 find the second hop of Line. A typed name shows the matching hop
// alone; kind or pair without a name keeps hops 1 to 3.
const Case Cases[] = {
    // Nothing ticked: every line, with hops 1 to 3.
    {"no box ticked", Crit(), Line, true, Hops123},
    {"no box ticked, empty line", Crit(), "", true, " /  / "},
    {"texts of unticked boxes count for nothing",
     [] {
         // T() and L() would tick the boxes too, so the texts are set directly.
         Crit c;
         c.type = "zz";
         c.link = "zz";
         c.name = "zz";
         c.pair = "zz";
         return c;
     }(),
     Line, true, Hops123},

    // A ticked type or link with nothing typed matches nothing.
    {"ticked type, empty text", Crit().T(""), Line, false, ""},
    {"ticked link, empty text", Crit().L(""), Line, false, ""},
    {"ticked type, empty text, empty line", Crit().T(""), "^^^|^^^", false, ""},

    // Type and link: substrings anywhere, letter case by mode.
    {"type substring", Crit().T("линия"), Line, true, Hops123},
    {"type, other case", Crit().T("ЛИНИЯ"), Line, false, ""},
    {"type, other case, case off", Crit().T("ЛИНИЯ").nocase(), Line, true, Hops123},
    {"type not there", Crit().T("ISDN").nocase(), Line, false, ""},
    {"type is not looked for in the link", Crit().T("XAB"), Line, false, ""},
    {"link ab vs XAB-1", Crit().L("ab"), Line, false, ""},
    {"link ab vs XAB-1, case off", Crit().L("ab").nocase(), Line, true, Hops123},
    {"link AB", Crit().L("AB"), Line, true, Hops123},
    {"link longer than the field", Crit().L("XAB-1-2"), Line, false, ""},
    {"unclosed link loses its last byte", Crit().L("link"), "t^link", false, ""},
    {"unclosed link, shorter text", Crit().L("lin"), "t^link", true, " /  / "},
    {"type and link both hold", Crit().T("Наета").L("-1"), Line, true, Hops123},
    {"type holds, link does not", Crit().T("Наета").L("-2"), Line, false, ""},

    // Strip/cable ticked: some hop must pass; lines without a "|" have no hop.
    {"any hop", Crit().H(), Line, true, Hops123},
    {"empty path", Crit().H(), "t^l^^|^^^", false, ""},
    {"path without |", Crit().H(), "t^l^r12~5^|^^^", false, ""},
    {"bytes after the last | are no hop", Crit().H(Any, "9"), "t^l^r12~5|r9~1^|^^^", false, ""},
    {"empty hop is a hop", Crit().H(), "t^l^|^|^^^", true, " /  / "},
    {"strip found in hop 2: hops 1 to 3 shown", Crit().H(Strip), "t^l^c3~105|r12~5|^|^^^", true,
     "каб. 3-105 / рег. 12-05 / "},
    {"cable", Crit().H(Cable), Line, true, Hops123},
    {"kind u passes only with no kind chosen", Crit().H(Cable), "t^l^u1~2|^|^^^", false, ""},
    {"kind u, no kind chosen", Crit().H(Any), "t^l^u1~2|^|^^^", true, "неп. 1-02 /  / "},
    {"an r inside a cable's name is no strip", Crit().H(Strip), "t^l^cr1~r|^|^^^", false, ""},
    {"kind letter counts letter case", Crit().H(Strip).nocase(), "t^l^R12~5|^|^^^", false, ""},
    {"pair only: hops 1 to 3 whatever hop matched", Crit().H(Any, "", "0"), "t^l^r1~1|r2~2|r3~0|r4~4|^|^^^", true,
     "рег. 1-01 / рег. 2-02 / рег. 3-00"},

    // Name: the kind letter and name end with the text; letter case by mode.
    {"name 12 vs 12", Crit().H(Any, "12"), "t^l^r12~5|^|^^^", true, "рег. 12-05 /  / "},
    {"name 12 vs A12", Crit().H(Any, "12"), "t^l^rA12~5|^|^^^", true, "рег. A12-05 /  / "},
    {"name 12 vs 120", Crit().H(Any, "12"), "t^l^r120~5|^|^^^", false, ""},
    {"name with its kind letter", Crit().H(Any, "c3"), Line, true, "каб. 3-105 /  / "},
    {"name starting at the hop's frame", Crit().H(Any, "|c3"), Line, true, "каб. 3-105 /  / "},
    {"name of another kind", Crit().H(Strip, "3"), Line, false, ""},
    {"name, other case", Crit().H(Any, "р1"), "t^l^rР1~2|^|^^^", false, ""},
    {"name, other case, case off", Crit().H(Any, "р1").nocase(), "t^l^rР1~2|^|^^^", true, "рег. Р1-02 /  / "},
    {"third hop matches: shown alone", Crit().H(Any, "9"), "t^l^r1~1|c2~2|r9~3|r9~4|^|^^^", true, "рег. 9-03 /  / "},
    {"name and pair must hold in one hop", Crit().H(Any, "12", "7"), "t^l^r12~5|r3~7|^|^^^", false, ""},
    {"name and pair in the second hop", Crit().H(Any, "3", "7"), "t^l^r12~5|r3~7|^|^^^", true, "рег. 3-07 /  / "},

    // Pair: equal to the hop's pair, always with letter case.
    {"pair 5 vs 5", Crit().H(Any, "", "5"), "t^l^r12~5|^|^^^", true, "рег. 12-05 /  / "},
    {"pair 5 vs 05", Crit().H(Any, "", "5"), "t^l^r12~05|^|^^^", false, ""},
    {"pair 5 vs 15", Crit().H(Any, "", "5"), "t^l^r12~15|^|^^^", false, ""},
    {"pair a vs A", Crit().H(Any, "", "a"), "t^l^r12~A|^|^^^", false, ""},
    {"pair a vs A, case off", Crit().H(Any, "", "a").nocase(), "t^l^r12~A|^|^^^", false, ""},
    {"pair A vs A, case off", Crit().H(Any, "", "A").nocase(), "t^l^r12~A|^|^^^", true, "рег. 12-0A /  / "},
};

TEST(Matching, TableOfCases)
{
    for (const Case& c : Cases) {
        const RecordMatcher m(c.criteria);
        const std::string line = cp(c.line);
        const MatchResult r = m.match(line);
        EXPECT_EQ(r.matches, c.matches) << c.what;
        // A wrong verdict is already reported above, and a line that is not listed has no columns
        // to compare.
        if (!r.matches || !c.matches)
            continue;
        // Columns 3 to 5 of the result row, as the list makes them.
        const int hop = m.showsMatchingHop() ? r.hop : 0;
        // Hop 0 asks for hops 1 to 3 in their columns, another number for that hop alone in column
        // 3. For name 9 in r1~1|c2~2|r9~3|r9~4 the matcher returns hop 3, giving "рег. 9-03" and
        // two empty columns.
        EXPECT_EQ(utf8(HopColumnText(line, 3, hop)) + " / " + utf8(HopColumnText(line, 4, hop)) + " / " +
                      utf8(HopColumnText(line, 5, hop)),
                  c.hops)
            << c.what;
    }
}

TEST(Matching, FirstMatchingHopIsReported)
{
    // Hops count from 1: u~ is 1, c1~1 is 2, r1~2 is 3 and r1~3 is 4. Strip 1 passes over the
    // cable of the same name and stops at 3; pair 3 moves the match on to 4.
    const std::string line = cp("t^l^u~|c1~1|r1~2|r1~3|^|^^^");
    EXPECT_EQ(RecordMatcher(Crit().H(Strip, "1")).match(line).hop, 3);
    EXPECT_EQ(RecordMatcher(Crit().H(Any, "1", "3")).match(line).hop, 4);
    EXPECT_EQ(RecordMatcher(Crit().H()).match(line).hop, 1);
    EXPECT_EQ(RecordMatcher(Crit().L("l")).match(line).hop, 0); // no hop test
    // No hop passes here, so 0 alone does not tell a failed hop test from one that was not asked
    // for; the matches flag does.
    EXPECT_EQ(RecordMatcher(Crit().H(Any, "9")).match(line).hop, 0);
}

TEST(Matching, LowerCaseTableCoversCyrillic)
{
    const std::array<unsigned char, 256>& t = LowerCaseTable();
    // One fixed distance would not do: 0xC0 and 0xE0 lie 0x20 apart, 0xA1 and 0xA2 just one. The
    // separators |, ~ and ^ must map to themselves, or a lowered line would lose its fields and
    // hops.
    const std::pair<int, int> pairs[] = {
        {'A', 'a'},   {'Z', 'z'},   {'a', 'a'},   {'1', '1'},   {'|', '|'},   {'~', '~'},   {'^', '^'},
        {0xC0, 0xE0}, {0xDF, 0xFF}, {0xCD, 0xED}, {0xE0, 0xE0}, {0xA8, 0xB8}, {0xB8, 0xB8}, {0x80, 0x90},
        {0x81, 0x83}, {0x8A, 0x9A}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xAA, 0xBA},
        {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}, {0xB5, 0xB5}, {0x98, 0x98}, {0xD7, 0xF7}, {0x00, 0x00},
    };
    for (auto [from, to] : pairs)
        EXPECT_EQ(t[static_cast<size_t>(from)], to) << std::hex << from;
}

TEST(Matching, FieldViewReadsAsExtractFields)
{
    // Unclosed lines are the delicate ones: the link of t^link reads as "lin", and both functions
    // must agree on that. Field numbers run up to 7, past the end of short lines such as "a^", and
    // start at 0.
    const char* lines[] = {"", "a", "ab", "a^", "a^^c^", "a^bc", "t^link", "^^^|^^^", "x^y^z|^o|u^n^^", "^", "^^"};
    for (const char* line : lines)
        for (int n = 0; n <= 7; ++n)
            EXPECT_EQ(FieldView(line, n), ExtractFields(line, n, 1, '^')) << '"' << line << "\" field " << n;
}
} // namespace
