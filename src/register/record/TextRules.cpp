#include "register/record/TextRules.h"

#include "register/record/Cp1251.h"

QString FirstUnstorableChar(const QString& text, QStringView reserved, bool singleLine)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString ch = text.mid(i, len);
        i += len;
        if (singleLine && (ch == QLatin1String("\r") || ch == QLatin1String("\n")))
            return ch;
        if ((len == 1 && reserved.contains(ch[0])) || !FirstNonCp1251(ch).isEmpty())
            return ch;
    }
    return {};
}

QString CharacterForMessage(const QString& ch)
{
    if (ch.isEmpty())
        return {};
    const char32_t code = ch.size() > 1 ? QChar::surrogateToUcs4(ch[0], ch[1]) : ch[0].unicode();
    const QString hex = QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0')).toUpper();
    if (!QChar::isPrint(code) || QChar::isSpace(code))
        return hex;
    return QStringLiteral("„%1“ (%2)").arg(ch, hex);
}

QString StoreRefusal(const std::vector<StoredValue>& values)
{
    for (const StoredValue& v : values) {
        const QString ch = FirstUnstorableChar(v.value, v.reserved, v.singleLine);
        if (ch.isEmpty())
            continue;
        if (v.singleLine && (ch == QLatin1String("\r") || ch == QLatin1String("\n")))
            return QStringLiteral("Полето „%1“ съдържа нов ред, който не може да бъде записан в регистъра.")
                .arg(v.field);
        return QStringLiteral("Полето „%1“ съдържа знака %2, който не може да бъде записан в регистъра.")
            .arg(v.field, CharacterForMessage(ch));
    }
    return {};
}

QString NotesForMemo(std::string_view notes)
{
    QString text = FromCp1251(notes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string NotesFromMemo(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return ToCp1251(text);
}
