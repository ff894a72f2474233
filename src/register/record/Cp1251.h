// Windows-1251 <-> QString, by the program's own table (Cp1251Table.h); text is
// converted only where it meets the screen.
#pragma once

#include <QString>

#include <array>
#include <string>
#include <string_view>

QString FromCp1251(std::string_view bytes);
std::string ToCp1251(const QString& text);
// The first character of text that Windows-1251 cannot hold (both halves of
// a surrogate pair), or an empty string.
QString FirstNonCp1251(const QString& text);
// Appends Windows-1251 bytes as UTF-8, by a table made once from the same codec.
void AppendUtf8(std::string& out, std::string_view bytes);

// Byte -> lower-case byte for Windows-1251 text, Cyrillic included, taken
// once from Qt's own lower-casing. Bytes without a lower-case form in
// Windows-1251 map to themselves.
const std::array<unsigned char, 256>& LowerCaseTable();
// Appends bytes lower-cased by LowerCaseTable, the one way text is folded
// where letter case does not count.
void AppendLowerCase(std::string& out, std::string_view bytes);
inline std::string LowerCase(std::string_view bytes)
{
    std::string out;
    AppendLowerCase(out, bytes);
    return out;
}
