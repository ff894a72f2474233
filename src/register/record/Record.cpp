/*
 * Splits record lines into fields and paths into hops, and puts both together again.
 * ReadRecordLine cuts a line with ExtractFields and decodes the notes; BuildRecordLine writes the
 * same layout back. For paths, DecodePath fills the editor's rows and the two EncodePath overloads
 * turn rows into bytes, while HopText makes a display text straight from the path. Kind letters
 * and kind texts are matched through the one HopKinds table.
 */
#include "register/record/Record.h"

#include <algorithm>

std::string ExtractFields(std::string_view text, int first, int count, char separator)
{
    // Wanted fields are taken with the separator that closes each of them;
    // the last byte taken is dropped at the end.
    const int from = std::max(first, 1);
    // Counted from first as given, not from the raised from: first 0 with count 2 yields field 1
    // only.
    const int last = first + count - 1;
    if (last < from)
        return {};
    size_t start = 0;
    for (int f = 1; f < from; ++f) {
        const size_t sep = text.find(separator, start);
        if (sep == std::string_view::npos)
            return {};
        start = sep + 1;
    }
    size_t end = start;
    // For "a^b^cd", field 2 runs from 2 to 4, just past its separator, and gives "b"; field 3 runs
    // from 4 to 6 and gives "c", as the dropped byte is then a byte of the field.
    for (int f = from; f <= last && end < text.size(); ++f) {
        const size_t sep = text.find(separator, end);
        end = sep == std::string_view::npos ? text.size() : sep + 1;
    }
    return end > start ? std::string(text.substr(start, end - start - 1)) : std::string();
}

// The pointer refers to the constant HopKinds table, so it stays valid for the whole run and is
// not to be freed.
const KindOfHop* HopKindOfLetter(char letter)
{
    for (const KindOfHop& k : HopKinds)
        if (k.letter == letter)
            return &k;
    return nullptr;
}

char HopKindLetter(std::string_view text)
{
    for (const KindOfHop& k : HopKinds)
        if (k.text == text)
            return k.letter;
    return UnknownKindLetter;
}

// The result points into text, so it may be used only as long as the bytes behind text live.
std::string_view FieldView(std::string_view text, int n, char separator)
{
    if (n < 1)
        return {};
    size_t start = 0;
    for (int f = 1; f < n; ++f) {
        const size_t sep = text.find(separator, start);
        if (sep == std::string_view::npos)
            return {}; // beyond the last field
        start = sep + 1;
    }
    const size_t end = text.find(separator, start);
    if (end != std::string_view::npos)
        return text.substr(start, end - start);
    // The last field, not closed by the separator, loses its last byte.
    const std::string_view rest = text.substr(start);
    return rest.empty() ? rest : rest.substr(0, rest.size() - 1);
}

std::string HopText(std::string_view path, int n)
{
    if (n < 1)
        return {};
    // Find hop n: it starts after the (n-1)th "|" and runs through the nth.
    size_t start = 0;
    for (int h = 1; h < n; ++h) {
        const size_t bar = path.find('|', start);
        if (bar == std::string_view::npos)
            return {};
        start = bar + 1;
    }
    if (start >= path.size())
        return {};
    const size_t bar = path.find('|', start);
    const std::string_view hop =
        path.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start + 1);
    // A lone "|" or a lone letter has nothing to show.
    if (hop.size() < 2)
        return {};

    const KindOfHop* kind = HopKindOfLetter(hop[0]);
    if (!kind)
        return {};
    std::string result(kind->prefix);
    // Positions 2 .. length-1 (1-based); the last byte, the closing "|", is
    // not shown. A "~" with at most two bytes after it pads a one-digit pair.
    const size_t len = hop.size();
    // In "r12~5|" the length is 6 and "~" is met at k = 4, so 6 - 4 = 2 gives "-0" and the text
    // ends in "12-05". In "r12~15|" the difference is 3, so a plain "-" gives "12-15".
    for (size_t k = 2; k < len; ++k) {
        const char c = hop[k - 1];
        if (c == '~')
            result += (len - k <= 2) ? "-0" : "-";
        else
            result.push_back(c);
    }
    return result;
}

namespace {
// Both replacements happen in one pass, so a byte just written is not mapped a second time.
std::string mapBytes(std::string_view text, char from1, char to1, char from2, char to2)
{
    std::string out(text);
    for (char& c : out) {
        if (c == from1)
            c = to1;
        else if (c == from2)
            c = to2;
    }
    return out;
}
} // namespace

std::string EncodeNotes(std::string_view text) { return mapBytes(text, '\r', '\x0C', '\n', '\x09'); }

std::string DecodeNotes(std::string_view text) { return mapBytes(text, '\x09', '\n', '\x0C', '\r'); }

std::string EncodePath(const HopRows& rows)
{
    std::string path;
    for (const HopRow& row : rows) {
        if (row.kind.empty())
            break;
        path.push_back(HopKindLetter(row.kind));
        path += row.name;
        path.push_back('~');
        path += row.pair;
        path.push_back('|');
    }
    return path;
}

std::string EncodePath(const HopRows& rows, std::string_view opened)
{
    HopRows read;
    // n counts only closed hops that were read into rows, so for i < n the search for "|" below
    // succeeds.
    const int n = DecodePath(opened, read);
    std::string path;
    size_t hopStart = 0;
    for (int i = 0; i < HopRowCount; ++i) {
        const HopRow& row = rows[static_cast<size_t>(i)];
        if (row.kind.empty())
            break;
        const size_t hopEnd = i < n ? opened.find('|', hopStart) + 1 : hopStart;
        // The comparison covers all four strings, the row number included, so a row counts as
        // untouched only at its own position. The hop "r5|" is read as an empty name with pair
        // "r5"; copying its bytes keeps "r5|", where encoding the row would give "r~r5|".
        if (i < n && row == read[static_cast<size_t>(i)]) {
            path += opened.substr(hopStart, hopEnd - hopStart);
        } else {
            // The second row of this array has an empty kind, so the plain EncodePath stops after
            // the one hop.
            HopRows one;
            one[0] = row;
            path += EncodePath(one);
        }
        // Advances for changed rows too, so that the next row is matched with its own hop in
        // opened.
        hopStart = hopEnd;
    }
    return path;
}

int DecodePath(std::string_view path, HopRows& rows, std::string* tail)
{
    // Cleared before any hop is read, so a path of at most six hops leaves no old text in it.
    if (tail)
        tail->clear();
    int h = 0;
    size_t start = 0;
    while (start < path.size()) {
        const size_t bar = path.find('|', start);
        if (bar == std::string_view::npos)
            break; // an unclosed last hop is ignored
        const std::string_view hop = path.substr(start, bar - start);
        if (hop.empty())
            break;
        const KindOfHop* kind = HopKindOfLetter(hop[0]);
        if (!kind)
            return h;
        if (h == HopRowCount) {
            if (tail)
                tail->assign(path.substr(start));
            break;
        }
        HopRow& row = rows[static_cast<size_t>(h)];
        ++h;
        row.kind = kind->text;
        row.number = std::to_string(h);
        const size_t tilde = hop.find('~');
        if (tilde == std::string_view::npos) {
            row.name.clear();
            // Without a "~" the whole hop goes into pair, kind letter included, because nothing
            // marks where a name would end.
            row.pair = hop;
        } else {
            row.name = hop.substr(1, tilde - 1);
            row.pair = hop.substr(tilde + 1);
        }
        start = bar + 1;
    }
    return h;
}

std::string BuildRecordLine(const RecordValues& v)
{
    std::string line;
    // The 7 counts the separators: three "^" after type, link and path, the "|", the "^" after
    // unit and the final two. Encoding the notes swaps byte for byte, so their size stays the
    // same.
    line.reserve(v.type.size() + v.link.size() + v.path.size() + v.office.size() + v.unit.size() + v.notes.size() + 7);
    line += v.type;
    line += '^';
    line += v.link;
    line += '^';
    line += v.path;
    line += '^';
    line += v.office;
    line += '|';
    line += v.unit;
    line += '^';
    line += EncodeNotes(v.notes);
    // The first of these closes the notes field; without it ExtractFields would drop the last byte
    // of the notes.
    line += "^^";
    return line;
}

RecordValues ReadRecordLine(std::string_view line)
{
    RecordValues v;
    v.type = ExtractFields(line, 1, 1, '^');
    v.link = ExtractFields(line, 2, 1, '^');
    v.path = ExtractFields(line, 3, 1, '^');
    const std::string field4 = ExtractFields(line, 4, 1, '^');
    // Only the first "|" splits, so "A|B|C" gives office "A" and unit "B|C".
    const size_t bar = field4.find('|');
    if (bar == std::string::npos) {
        v.unit = field4;
    } else {
        v.office = field4.substr(0, bar);
        v.unit = field4.substr(bar + 1);
    }
    v.notes = DecodeNotes(ExtractFields(line, 5, 1, '^'));
    return v;
}
