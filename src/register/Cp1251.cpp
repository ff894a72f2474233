/*
 * Converts between Windows-1251 bytes and QString, one byte to one UTF-16 unit. A single pair of
 * lookup tables, built from Qt's decoder on first use, serves both directions and the test for
 * characters that do not fit.
 */
#include "register/Cp1251.h"

#include <QHash>
#include <QStringDecoder>

#include <array>

namespace {
struct Tables {
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, char> fromUnicode;
    Tables()
    {
        QStringDecoder dec("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const QString s = dec.decode(QByteArrayView(&c, 1));
            // A byte the codec leaves undefined keeps a private code point so
            // that it still comes back as the same byte.
            char16_t u = s.size() == 1 ? s.at(0).unicode() : char16_t(0xF700 + b);
            // With the codec giving no character for byte 0x98, the byte becomes U+F798, which the
            // reverse table turns back into 0x98.
            if (u == 0xFFFD)
                u = char16_t(0xF700 + b);
            toUnicode[static_cast<size_t>(b)] = u;
            if (b >= 0x80)
                fromUnicode.insert(u, c);
        }
    }
};
const Tables& tables()
{
    // Built once, even if several threads make the first call together; afterwards it is only
    // read.
    static const Tables t;
    return t;
}
} // namespace

QString FromCp1251(std::string_view bytes)
{
    const Tables& t = tables();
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
            // Works per UTF-16 unit, so a surrogate pair comes out as two question marks.
            out.push_back(it == t.fromUnicode.cend() ? '?' : it.value());
        }
    }
    return out;
}

QString FirstNonCp1251(const QString& text)
{
    const Tables& t = tables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch.unicode() >= 0x80 && !t.fromUnicode.contains(ch.unicode())) {
            // An unpaired surrogate is returned alone.
            const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            return text.mid(i, pair ? 2 : 1);
        }
    }
    return {};
}
