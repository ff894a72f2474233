// Windows-1251 <-> QString, by the program's own table (Cp1251Table.h); text is
// converted only where it meets the screen.
#pragma once

#include <QString>

#include <string>
#include <string_view>

QString FromCp1251(std::string_view bytes);
std::string ToCp1251(const QString& text);
// The first character of text that Windows-1251 cannot hold (both halves of
// a surrogate pair), or an empty string.
QString FirstNonCp1251(const QString& text);
// Appends Windows-1251 bytes as UTF-8, by a table made once from the same codec.
void AppendUtf8(std::string& out, std::string_view bytes);
