// Writes src/platform/Cp1251Collation.cpp: how the list's text sort weighs
// each Windows-1251 byte. The list compares texts upper-cased, in Bulgarian
// alphabetical order; this reads both from the host's ICU (the Bulgarian
// upper case and the "bg" collation at its default, tertiary, strength) and
// stores them as plain numbers, so that the program sorts the same way on a
// system whose Qt has no ICU.
//
// Each byte's upper case expands to collation elements; each element has a
// first-level (letter), second-level (accent) and third-level (case and
// variant) weight. Texts compare by all their first-level weights in order,
// then the second, then the third; a zero weight does not count. The table
// keeps, for each byte, its non-zero weights at each level, renumbered from 1
// in the same order. Where two of these characters contract (a middle dot
// after L weighs as an accent on the L, not as a mark of its own), the table
// keeps the second character's weights after the first apart. Before writing,
// the program checks that the table orders many random texts exactly as ICU
// does.
//
//   make collation-table      (needs libicu-dev; scripts/install-deps.sh installs it)
// builds this program (target make_collation_table, cmake/CollationTable.cmake)
// and writes its output over src/platform/Cp1251Collation.cpp; the test
// collation_table_is_generated checks that the file is its output.
#include "register/record/Cp1251Table.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Weights = std::vector<uint32_t>;

struct Elements {
    Weights level[3];
};

// The weights of a byte right after another one.
struct AfterRule {
    int previous, byte;
    Elements second;
};

void check(UErrorCode status, const char* what)
{
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "%s: %s\n", what, u_errorName(status));
        std::exit(1);
    }
}

char16_t charOf(int byte) { return byte < 0x80 ? char16_t(byte) : Cp1251HighHalf[size_t(byte - 0x80)]; }

std::u16string upper(const std::u16string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar out[64];
    const int32_t n = u_strToUpper(out, 64, text.data(), int32_t(text.size()), "bg", &status);
    check(status, "u_strToUpper");
    return std::u16string(out, out + n);
}

// The collation elements of a text, level by level. The iterator hands out a
// long element as two halves, the second marked as a continuation; they are
// put together again before the weights are read. Its first-level weights
// are those of the common order of scripts; the collation moves whole
// scripts (Cyrillic before Latin) by the first byte of the weight, which
// leadBytes maps to the byte it takes in this collation.
Elements elementsOf(const UCollator* collator, const std::u16string& text, const std::map<int, int>* leadBytes)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(collator, text.data(), int32_t(text.size()), &status);
    check(status, "ucol_openElements");
    std::vector<uint32_t> halves;
    for (int32_t ce; (ce = ucol_next(it, &status)) != UCOL_NULLORDER;)
        halves.push_back(uint32_t(ce));
    check(status, "ucol_next");
    ucol_closeElements(it);
    Elements e;
    for (size_t k = 0; k < halves.size(); ++k) {
        const uint32_t first = halves[k];
        uint32_t second = 0;
        if (k + 1 < halves.size() && (halves[k + 1] & 0xC0) == 0xC0)
            second = halves[++k];
        uint32_t primary = (first & 0xFFFF0000u) | (second >> 16);
        if (primary != 0 && leadBytes) {
            const auto lead = leadBytes->find(int(primary >> 24));
            if (lead == leadBytes->end()) {
                std::fprintf(stderr, "no script order known for the weight %08X\n", primary);
                std::exit(1);
            }
            primary = uint32_t(lead->second) << 24 | (primary & 0xFFFFFFu);
        }
        const uint32_t secondary = (first & 0xFF00u) | ((second >> 8) & 0xFFu);
        // The case bits (the top two of the third-level byte) do not count at
        // this strength: upper and lower case differ by the weight itself.
        const uint32_t tertiary = (first & 0x3Fu) << 8 | (second & 0x3Fu);
        const uint32_t w[3] = {primary, secondary, tertiary};
        for (int l = 0; l < 3; ++l)
            if (w[l] != 0)
                e.level[l].push_back(w[l]);
    }
    return e;
}

// -1, 0 or 1 as a ranks the texts a and b (byte strings) by the table.
int compareByTable(const std::vector<Elements>& table, const std::vector<AfterRule>& after, const std::string& a,
                   const std::string& b)
{
    if (a.empty() || b.empty())
        return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
    auto weights = [&](const std::string& t, int l) {
        Weights w;
        for (size_t i = 0; i < t.size(); ++i) {
            const Elements* e = &table[(unsigned char)t[i]];
            for (const AfterRule& r : after)
                if (i > 0 && r.previous == (unsigned char)t[i - 1] && r.byte == (unsigned char)t[i])
                    e = &r.second;
            w.insert(w.end(), e->level[l].begin(), e->level[l].end());
        }
        return w;
    };
    for (int l = 0; l < 3; ++l) {
        const Weights wa = weights(a, l), wb = weights(b, l);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return 0;
}

} // namespace

int main()
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("bg", &status);
    check(status, "ucol_open");

    std::vector<std::u16string> upperOf(256);
    std::set<char16_t> chars;
    for (int b = 0; b < 256; ++b) {
        upperOf[size_t(b)] = upper(std::u16string(1, charOf(b)));
        chars.insert(upperOf[size_t(b)].begin(), upperOf[size_t(b)].end());
    }

    // A contraction made only of these characters weighs two neighbours
    // together. Those of two characters, where the first keeps its own
    // elements, become weights of the second byte after the first; anything
    // else the table has no room for.
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
    check(status, "ucol_getContractionsAndExpansions");
    std::set<std::u16string> pairs;
    for (int32_t i = 0; i < uset_getItemCount(contractions); ++i) {
        UChar32 start, end;
        UChar str[64];
        const int32_t len = uset_getItem(contractions, i, &start, &end, str, 64, &status);
        check(status, "uset_getItem");
        if (len == 0 || !std::all_of(str, str + len, [&](UChar c) { return chars.count(c) != 0; }))
            continue;
        if (len != 2) {
            std::fprintf(stderr, "contraction of %d characters starting U+%04X\n", len, unsigned(str[0]));
            return 1;
        }
        pairs.insert(std::u16string(str, str + 2));
    }
    uset_close(contractions);

    // Where each script goes: the first byte of a character's sort key is
    // the moved first byte of its first first-level weight.
    std::map<int, int> leadBytes;
    for (int b = 0; b < 256; ++b) {
        const std::u16string& u = upperOf[size_t(b)];
        const Elements e = elementsOf(collator, u, nullptr);
        if (e.level[0].empty())
            continue;
        uint8_t key[256];
        ucol_getSortKey(collator, u.data(), int32_t(u.size()), key, sizeof key);
        const auto [at, added] = leadBytes.emplace(int(e.level[0][0] >> 24), key[0]);
        if (!added && at->second != key[0]) {
            std::fprintf(stderr, "the script order splits the weights starting %02X\n", at->first);
            return 1;
        }
    }

    std::vector<Elements> table(256);
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = elementsOf(collator, upperOf[size_t(b)], &leadBytes);
    std::vector<AfterRule> after;
    for (int p = 0; p < 256; ++p)
        for (int b = 0; b < 256; ++b) {
            if (!pairs.count(upperOf[size_t(p)] + upperOf[size_t(b)]))
                continue;
            const Elements both = elementsOf(collator, upperOf[size_t(p)] + upperOf[size_t(b)], &leadBytes);
            AfterRule rule{p, b, {}};
            for (int l = 0; l < 3; ++l) {
                const Weights& first = table[size_t(p)].level[l];
                if (both.level[l].size() < first.size() ||
                    !std::equal(first.begin(), first.end(), both.level[l].begin())) {
                    std::fprintf(stderr, "contraction of %02X %02X changes the first character\n", p, b);
                    return 1;
                }
                rule.second.level[l].assign(both.level[l].begin() + long(first.size()), both.level[l].end());
            }
            after.push_back(rule);
        }

    // Check against ICU itself: random texts of up to 8 bytes, half of them
    // from a few letters, blanks and marks so that near-equal texts meet.
    const std::string common =
        "\x20\x2d\x2e\x2f\x30\x31\x41\x61\x45\x65\xc5\xe5\xa8\xb8\xc8\xc9\xe8\xe9\xb9\xad\x4e\x4f\x4c\x6c\xb7";
    std::mt19937 rng(1251);
    auto text = [&] {
        std::string t;
        const bool narrow = rng() % 2;
        for (int n = int(rng() % 9); n > 0; --n)
            t += narrow ? common[rng() % common.size()] : char(rng() % 256);
        return t;
    };
    auto unicode = [&](const std::string& t) {
        std::u16string u;
        for (unsigned char c : t)
            u += charOf(c);
        return upper(u);
    };
    for (int k = 0; k < 2000000; ++k) {
        const std::string a = text(), b = text();
        const std::u16string ua = unicode(a), ub = unicode(b);
        int want = ucol_strcoll(collator, ua.data(), int32_t(ua.size()), ub.data(), int32_t(ub.size()));
        if (a.empty() || b.empty())
            want = a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
        if (compareByTable(table, after, a, b) != want) {
            std::fprintf(stderr, "the table misorders these texts:");
            for (const std::string* t : {&a, &b}) {
                std::fprintf(stderr, "\n ");
                for (unsigned char c : *t)
                    std::fprintf(stderr, " %02X", c);
            }
            std::fprintf(stderr, "\n");
            return 1;
        }
    }

    // Renumber each level's weights from 1, keeping their order.
    std::vector<const Elements*> all;
    for (const Elements& e : table)
        all.push_back(&e);
    for (const AfterRule& r : after)
        all.push_back(&r.second);
    std::map<uint32_t, int> rank[3];
    size_t longest = 0;
    for (const Elements* e : all)
        for (int l = 0; l < 3; ++l) {
            longest = std::max(longest, e->level[l].size());
            for (uint32_t w : e->level[l])
                rank[l][w] = 0;
        }
    for (int l = 0; l < 3; ++l) {
        int r = 0;
        for (auto& [w, n] : rank[l])
            n = ++r;
        if (r > 255) {
            std::fprintf(stderr, "level %d has %d weights, more than a byte holds\n", l + 1, r);
            return 1;
        }
    }
    if (longest > 3) {
        std::fprintf(stderr, "a character has %zu elements\n", longest);
        return 1;
    }

    UVersionInfo version;
    char versionText[U_MAX_VERSION_STRING_LENGTH];
    u_getVersion(version);
    u_versionToString(version, versionText);
    UVersionInfo uca;
    char ucaText[U_MAX_VERSION_STRING_LENGTH];
    ucol_getUCAVersion(collator, uca);
    u_versionToString(uca, ucaText);

    auto print = [&](const Elements& e) {
        std::printf("{");
        for (int l = 0; l < 3; ++l) {
            std::printf("%s{", l ? ", " : "");
            for (size_t k = 0; k < e.level[l].size(); ++k)
                std::printf("%s%d", k ? ", " : "", rank[l][e.level[l][k]]);
            std::printf("}");
        }
        std::printf("}");
    };
    std::printf("// Made by scripts/make-collation-table.cpp from ICU %s (collation \"bg\",\n"
                "// UCA %s, tertiary strength; Bulgarian upper case). Do not edit by hand.\n"
                "#include \"platform/Cp1251Collation.h\"\n\n"
                "namespace Cp1251Collation {\n\n"
                "// Byte: the first-, second- and third-level weights of its upper case.\n"
                "const std::array<Weights, 256> Table = {{\n",
                versionText, ucaText);
    for (int b = 0; b < 256; ++b) {
        std::printf("    ");
        print(table[size_t(b)]);
        std::printf(", // %02X U+%04X\n", b, unsigned(charOf(b)));
    }
    std::printf("}};\n\n"
                "const std::array<AfterRule, %zu> AfterRules = {{\n",
                after.size());
    for (const AfterRule& r : after) {
        std::printf("    {0x%02X, 0x%02X, ", r.previous, r.byte);
        print(r.second);
        std::printf("},\n");
    }
    std::printf("}};\n\n} // namespace Cp1251Collation\n");
    ucol_close(collator);
    return 0;
}
