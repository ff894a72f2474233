#include "register/search/AcrossRegisters.h"

#include "register/record/Cp1251.h"

#include <array>

namespace {
// Bytes that lower-casing neither changes nor gives from another byte:
// digits, signs, "~", "|"; the same in every spelling of a text.
const std::array<bool, 256>& CaselessBytes()
{
    static const std::array<bool, 256> caseless = [] {
        const auto& lower = LowerCaseTable();
        std::array<bool, 256> c{};
        for (int b = 0; b < 256; ++b)
            c[b] = lower[b] == b;
        for (int b = 0; b < 256; ++b)
            if (lower[b] != b)
                c[lower[b]] = false;
        return c;
    }();
    return caseless;
}

std::string longestCaseless(const std::string& text)
{
    const auto& caseless = CaselessBytes();
    size_t best = 0, bestLength = 0;
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        while (j < text.size() && caseless[static_cast<unsigned char>(text[j])])
            ++j;
        if (j - i > bestLength) {
            best = i;
            bestLength = j - i;
        }
        i = j + 1;
    }
    return text.substr(best, bestLength);
}
} // namespace

std::optional<std::vector<std::string>> NarrowingPatterns(const SearchCriteria& c)
{
    if (c.unmatchable || (c.byType && c.type.empty()) || (c.byLink && c.link.empty()))
        return std::nullopt;
    std::vector<std::string> patterns;
    const auto add = [&patterns](const std::string& text, bool exact) {
        std::string p = exact ? text : longestCaseless(text);
        if (!p.empty())
            patterns.push_back(std::move(p));
    };
    if (c.byType)
        add(c.type, c.matchCase);
    if (c.byLink)
        add(c.link, c.matchCase);
    if (c.byHop) {
        if (!c.name.empty()) {
            // A name may begin with the "|" that closes the hop before; the
            // first hop has none before it.
            std::string name = c.name + '~';
            if (name[0] == '|')
                name.erase(0, 1);
            add(name, c.matchCase);
        }
        if (!c.pair.empty())
            add('~' + c.pair + '|', true); // the pair always counts letter case
    }
    return patterns;
}
