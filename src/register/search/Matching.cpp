#include "register/search/Matching.h"

#include "register/record/Cp1251.h"
#include "register/record/Record.h"

#include <QString>

#include <cstring>

namespace {
// True when text starts with needle; with a table, text is lower-cased on the
// fly (needle already is).
bool startsWith(std::string_view text, std::string_view needle, const unsigned char* lower)
{
    if (needle.size() > text.size())
        return false;
    if (!lower)
        return std::memcmp(text.data(), needle.data(), needle.size()) == 0;
    for (size_t i = 0; i < needle.size(); ++i)
        if (lower[static_cast<unsigned char>(text[i])] != static_cast<unsigned char>(needle[i]))
            return false;
    return true;
}

bool containsLowered(std::string_view text, std::string_view needle, const unsigned char* lower)
{
    if (needle.empty())
        return true;
    if (needle.size() > text.size())
        return false;
    const auto first = static_cast<unsigned char>(needle[0]);
    const std::string_view rest = needle.substr(1);
    const size_t last = text.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (lower[static_cast<unsigned char>(text[i])] == first && startsWith(text.substr(i + 1), rest, lower))
            return true;
    }
    return false;
}
} // namespace

RecordMatcher::RecordMatcher(const SearchCriteria& criteria) : c_(criteria), lower_(LowerCaseTable().data())
{
    if (!c_.matchCase) {
        c_.type = LowerCase(c_.type);
        c_.link = LowerCase(c_.link);
    }
    never_ = c_.unmatchable || (c_.byType && c_.type.empty()) || (c_.byLink && c_.link.empty());
    if (c_.byHop) {
        if (!c_.name.empty()) {
            nameNeedle_ = c_.name + '~';
            if (!c_.matchCase)
                nameNeedle_ = LowerCase(nameNeedle_);
        }
        // The pair always counts letter case.
        if (!c_.pair.empty())
            pairNeedle_ = '~' + c_.pair + '|';
    }
    showsMatchingHop_ = c_.byHop && !c_.name.empty();
}

bool RecordMatcher::contains(std::string_view text, std::string_view needle, bool folded) const
{
    if (folded)
        return containsLowered(text, needle, lower_);
    return text.find(needle) != std::string_view::npos;
}

// hop is the hop's own bytes with its closing "|". The tests see it framed by
// "|" on both sides, so a search text may also match across the leading "|".
bool RecordMatcher::hopPasses(std::string_view hop) const
{
    // The only "|" before the last byte of the framed hop is the leading one,
    // so "|r" / "|c" can only be found at its start: the kind letter.
    if (c_.kind == KindSought::Strip && hop[0] != 'r')
        return false;
    if (c_.kind == KindSought::Cable && hop[0] != 'c')
        return false;
    if (!nameNeedle_.empty()) {
        const bool folded = !c_.matchCase;
        const bool atFrame = nameNeedle_[0] == '|' &&
                             startsWith(hop, std::string_view(nameNeedle_).substr(1), folded ? lower_ : nullptr);
        if (!atFrame && !contains(hop, nameNeedle_, folded))
            return false;
    }
    // Begins with "~", so it never takes the leading "|".
    if (!pairNeedle_.empty() && hop.find(pairNeedle_) == std::string_view::npos)
        return false;
    return true;
}

MatchResult RecordMatcher::match(std::string_view line) const
{
    if (never_)
        return {};
    const bool folded = !c_.matchCase;
    if (c_.byType && !contains(FieldView(line, 1), c_.type, folded))
        return {};
    if (c_.byLink && !contains(FieldView(line, 2), c_.link, folded))
        return {};
    if (!c_.byHop)
        return {true, 0};

    // Each "|" closes a hop; bytes after the last one form none.
    const std::string_view path = FieldView(line, 3);
    // A pair or a name found in a hop is also found in the path, so most
    // records are passed over without walking their hops.
    if (!pairNeedle_.empty() && path.find(pairNeedle_) == std::string_view::npos)
        return {};
    if (!nameNeedle_.empty() && nameNeedle_[0] != '|' && !contains(path, nameNeedle_, folded))
        return {};
    size_t start = 0;
    for (int k = 1;; ++k) {
        if (start >= path.size())
            return {};
        const void* bar = std::memchr(path.data() + start, '|', path.size() - start);
        if (!bar)
            return {};
        const size_t end = static_cast<size_t>(static_cast<const char*>(bar) - path.data());
        if (hopPasses(path.substr(start, end - start + 1)))
            return {true, k};
        start = end + 1;
    }
}
