/*
 * Converts between Windows-1251 bytes and Qt or UTF-8 text one byte at a time, through lookup
 * tables that the first caller builds and later callers only read. Bytes below 0x80 stand for
 * themselves; the upper half comes from Cp1251HighHalf, and the reverse hash and the UTF-8 entries
 * are derived from that same array. The lower-case table is built separately, by sending each byte
 * through both conversions and Qt's lower-casing.
 */
#include "register/record/Cp1251.h"

#include "register/record/Cp1251Table.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace {
struct Tables {
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
    // One UTF-16 unit takes at most three UTF-8 bytes, so four bytes hold the length and the
    // longest sequence.
    std::array<std::array<char, 4>, 256> utf8{}; // [0] length, then the bytes
    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const char16_t u = b < 0x80 ? char16_t(b) : Cp1251HighHalf[static_cast<size_t>(b - 0x80)];
            toUnicode[static_cast<size_t>(b)] = u;
            // ASCII is left out because ToCp1251 and FirstNonCp1251 test for it before they look
            // here.
            if (b >= 0x80)
                fromUnicode.insert(u, c);
            const QByteArray bytes = QString(QChar(u)).toUtf8();
            auto& e = utf8[static_cast<size_t>(b)];
            e[0] = static_cast<char>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), e.begin() + 1);
        }
    }
};
const Tables& tables()
{
    static const Tables t;
    return t;
}
} // namespace

QString FromCp1251(std::string_view bytes)
{
    const Tables& t = tables();
    // Each byte gives exactly one UTF-16 unit, so the loop fills the uninitialized string to its
    // end.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (unsigned char b : bytes)
        *d++ = QChar(t.toUnicode[b]);
    return out;
}

std::string ToCp1251(const QString& text)
{
    const Tables& t = tables();
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            const auto it = t.fromUnicode.constFind(u);
            // A unit without a byte becomes one '?', so the result has as many bytes as text has
            // UTF-16 units.
            out.push_back(it == t.fromUnicode.cend() ? '?' : it.value());
        }
    }
    return out;
}

void AppendUtf8(std::string& out, std::string_view bytes)
{
    const Tables& t = tables();
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            const auto& e = t.utf8[b];
            out.append(e.data() + 1, static_cast<size_t>(e[0]));
        }
    }
}

QString FirstNonCp1251(const QString& text)
{
    const Tables& t = tables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.unicode() >= 0x80 && !t.fromUnicode.contains(ch.unicode())) {
            const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            return text.mid(i, pair ? 2 : 1);
        }
    }
    return {};
}

const std::array<unsigned char, 256>& LowerCaseTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            t[static_cast<size_t>(b)] = static_cast<unsigned char>(b);
            const char byte = static_cast<char>(b);
            const QString lower = FromCp1251(std::string_view(&byte, 1)).toLower();
            // Keep only a lower-case form that is itself one Windows-1251 byte.
            const std::string back = ToCp1251(lower);
            // A form with no byte comes back as '?', also one byte long, so the size test alone
            // would accept it; the comparison rejects it and the byte keeps itself.
            if (back.size() == 1 && FromCp1251(back) == lower)
                t[static_cast<size_t>(b)] = static_cast<unsigned char>(back[0]);
        }
        return t;
    }();
    return table;
}

void AppendLowerCase(std::string& out, std::string_view bytes)
{
    const unsigned char* lower = LowerCaseTable().data();
    const size_t at = out.size();
    // bytes must not view out itself, since the resize may move its buffer.
    out.resize(at + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        out[at + i] = static_cast<char>(lower[static_cast<unsigned char>(bytes[i])]);
}
