// What typed text the register and pick-list files can give back exactly as
// it was typed, how a message names a character they cannot, and how the
// notes' line breaks go between the memo and the record.
#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// The separators each value of a record line may not hold: they would shift
// or split the fields.
namespace reserved {
inline constexpr QStringView Type = u"^";
inline constexpr QStringView Link = u"^";
inline constexpr QStringView HopName = u"^|~";
inline constexpr QStringView HopPair = u"^|";
inline constexpr QStringView Office = u"^|";
inline constexpr QStringView Unit = u"^";
inline constexpr QStringView Notes = u"^";
} // namespace reserved

// The first character of text that would not come back from the file as
// typed: one of `reserved`, a line break when the value is one line, or a
// character outside Windows-1251 (written as "?"). A surrogate pair is one
// character. Empty when the whole text can be stored.
QString FirstUnstorableChar(const QString& text, QStringView reserved, bool singleLine = true);

// A character as a message shows it: „ж“ (U+0436). A character that shows
// nothing (a zero-width or other format character, a space, a control
// character) is named by its code alone, U+200B; the code is always given, so
// a character the screen's font has no glyph for can still be told.
QString CharacterForMessage(const QString& ch);

// A value about to be stored in a record, with what the line format cannot
// take in it.
struct StoredValue {
    QString field; // its caption, for the message
    QString value;
    QStringView reserved;   // separators of the line format
    bool singleLine = true; // a line break would end the record line
};

// Why the first of values would not come back as typed: a separator would
// shift or split the fields, a line break would split the record, and a
// character outside Windows-1251 would be written as "?". Empty when all of
// them can be stored.
QString StoreRefusal(const std::vector<StoredValue>& values);

// The notes as the memo shows them: every line break, CR LF or a single CR
// or LF, is one break ("\n").
QString NotesForMemo(std::string_view notes);
// The memo's text as a record's notes hold it: Windows-1251, line breaks
// CR LF.
std::string NotesFromMemo(QString text);
