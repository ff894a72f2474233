// The search matcher against a slow, obvious reading of the search rules:
// fields by the copying reader, letter case folded by QString, every hop
// tested framed by "|" on both sides.
#include "FuzzCheck.h"

#include "register/record/Cp1251.h"
#include "register/search/Matching.h"
#include "register/record/Record.h"

#include <QString>

namespace {

// Lower case as the search folds it: a character's lower case when that is
// one Windows-1251 character, else the character itself.
std::string folded(std::string_view text)
{
    std::string out;
    for (char c : text) {
        const QString lower = FromCp1251(std::string_view(&c, 1)).toLower();
        const std::string back = ToCp1251(lower);
        out += back.size() == 1 && FromCp1251(back) == lower ? back[0] : c;
    }
    return out;
}

bool has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }

MatchResult reference(const SearchCriteria& c, std::string_view line)
{
    auto fold = [&](std::string_view s) { return c.matchCase ? std::string(s) : folded(s); };
    if (c.byType && (c.type.empty() || !has(fold(ExtractFields(line, 1, 1, '^')), fold(c.type))))
        return {};
    if (c.byLink && (c.link.empty() || !has(fold(ExtractFields(line, 2, 1, '^')), fold(c.link))))
        return {};
    if (!c.byHop)
        return {true, 0};
    const std::string path = ExtractFields(line, 3, 1, '^');
    // Hop k runs up to and with its closing "|".
    size_t start = 0;
    for (int k = 1;; ++k) {
        const size_t bar = path.find('|', start);
        if (bar == std::string::npos)
            return {};
        const std::string framed = "|" + path.substr(start, bar - start + 1);
        bool ok = true;
        if (c.kind == KindSought::Strip)
            ok = has(framed, "|r");
        if (c.kind == KindSought::Cable)
            ok = has(framed, "|c");
        if (ok && !c.name.empty())
            ok = has(fold(framed), fold(c.name + "~"));
        if (ok && !c.pair.empty())
            ok = has(framed, "~" + c.pair + "|");
        if (ok)
            return {true, k};
        start = bar + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    SearchCriteria c;
    const uint8_t flags = in.byte();
    c.byType = flags & 1;
    c.byLink = flags & 2;
    c.byHop = flags & 4;
    c.matchCase = flags & 8;
    c.kind = static_cast<KindSought>((flags >> 4) % 3);
    c.type = in.text(4);
    c.link = in.text(4);
    c.name = in.text(4);
    c.pair = in.text(3);
    const RecordMatcher matcher(c);
    FUZZ_CHECK(matcher.showsMatchingHop() == (c.byHop && !c.name.empty()));
    // The rest is any number of lines.
    std::string_view rest = in.rest();
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const MatchResult got = matcher.match(line);
        const MatchResult want = reference(c, line);
        FUZZ_CHECK(got.matches == want.matches);
        FUZZ_CHECK(got.hop == want.hop);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
