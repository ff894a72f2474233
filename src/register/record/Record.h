// One connection record is one line of Windows-1251 bytes:
//   type ^ link ^ path ^ office | unit ^ notes ^ ^
// A path is a run of hops, each "<kind letter><name>~<pair>|".
// Every routine here works on bytes; positions count bytes.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Kind texts and display prefixes, as Windows-1251 bytes.
namespace cp1251 {
inline constexpr std::string_view Strip = "\xD0\xE5\xE3\xEB\xE5\xF2\xE0";       // Реглета
inline constexpr std::string_view Cable = "\xCA\xE0\xE1\xE5\xEB";               // Кабел
inline constexpr std::string_view Unknown = "\xCD\xE5\xEF\xEE\xE7\xED\xE0\xF2"; // Непознат
inline constexpr std::string_view StripPrefix = "\xF0\xE5\xE3. ";               // "рег. "
inline constexpr std::string_view CablePrefix = "\xEA\xE0\xE1. ";               // "каб. "
inline constexpr std::string_view UnknownPrefix = "\xED\xE5\xEF. ";             // "неп. "
} // namespace cp1251

// The three hop kinds: the letter in a path, the kind text of the path
// editor, the prefix of a hop shown in the list.
struct KindOfHop {
    char letter;
    std::string_view text;
    std::string_view prefix;
};
// The letter of a hop whose kind is neither strip nor cable.
inline constexpr char UnknownKindLetter = 'u';
inline constexpr KindOfHop HopKinds[] = {{'r', cp1251::Strip, cp1251::StripPrefix},
                                         {'c', cp1251::Cable, cp1251::CablePrefix},
                                         {UnknownKindLetter, cp1251::Unknown, cp1251::UnknownPrefix}};
// The kind of a letter; null for a letter other than r, c and u.
const KindOfHop* HopKindOfLetter(char letter);
// The letter a kind text is stored as: r and c for theirs, u for any other text.
char HopKindLetter(std::string_view text);

// Fields first .. first+count-1 of text (fields counted from 1). A last field
// that is not closed by the separator loses its last byte, as older copies of
// the program have always read it.
std::string ExtractFields(std::string_view text, int first, int count, char separator);

// Field n (from 1) of text as a view, by the same rule as
// ExtractFields(text, n, 1, separator), without copying; by default a field
// of a record line.
std::string_view FieldView(std::string_view text, int n, char separator = '^');

// Display text of hop n (from 1) of a path, e.g. r12~5| -> "рег. 12-05".
std::string HopText(std::string_view path, int n);

// Notes keep their line breaks as byte 12 (CR) and byte 9 (LF) so that a
// record stays on one line.
std::string EncodeNotes(std::string_view text);
std::string DecodeNotes(std::string_view text);

// The path editor's hop rows: number, kind text, name, pair.
struct HopRow {
    std::string number, kind, name, pair;
    bool operator==(const HopRow&) const = default;
};
inline constexpr int HopRowCount = 6;
using HopRows = std::array<HopRow, HopRowCount>;

// Encodes rows from the first down to the first row with an empty kind.
std::string EncodePath(const HopRows& rows);

// Encodes rows as EncodePath does, except that a row standing as DecodePath
// read it from `opened` gives back that hop's bytes as read, so a hop the
// rows cannot hold exactly (one without "~") outlives changes of the others.
std::string EncodePath(const HopRows& rows, std::string_view opened);

// Writes the hops of path into rows[0..]; stops at the first hop whose kind
// letter is not r, c or u and leaves that row and the later ones untouched.
// Hops beyond the sixth row are not written; the number of hops decoded is
// returned, and *tail (when given) receives the text of the path after the
// sixth hop, so that a hand-edited longer path can be kept whole.
int DecodePath(std::string_view path, HopRows& rows, std::string* tail = nullptr);

// The six values of a record, notes decoded (CR LF line breaks).
struct RecordValues {
    std::string type, link, path, office, unit, notes;
    bool operator==(const RecordValues&) const = default;
};

// Builds the record line from its values (notes are encoded here).
std::string BuildRecordLine(const RecordValues& v);

// Reads the values back: office/unit split at the first "|" of field 4 (no
// "|": office empty, the whole field is the unit), notes decoded.
RecordValues ReadRecordLine(std::string_view line);
