/*
 * Links the option names shown for editing to the fields of a TPrintOptions, and turns typed text
 * into a number for them. The name lists and the two lookups are kept apart, so a name added to a
 * list needs its branch in the matching lookup, or that returns null. The lookups give pointers
 * into the caller's object, so writing through one changes the options directly, and it is valid
 * only while that object lives.
 */
#include "platform/PrintOptions.h"

#include <limits>

const QStringList& PrintTextOptionNames()
{
    static const QStringList names{QStringLiteral("HeaderText"), QStringLiteral("FooterText"),
                                   QStringLiteral("DateFormat"), QStringLiteral("TimeFormat"), QStringLiteral("Logo")};
    return names;
}

const QStringList& PrintNumberOptionNames()
{
    static const QStringList names{QStringLiteral("MarginTop"),    QStringLiteral("MarginHeader"),
                                   QStringLiteral("MarginLeft"),   QStringLiteral("MarginRight"),
                                   QStringLiteral("MarginBottom"), QStringLiteral("PaddingLeft"),
                                   QStringLiteral("HeaderSize"),   QStringLiteral("FooterSize")};
    return names;
}

std::string* PrintTextOption(TPrintOptions& o, const QString& name)
{
    // The shown names differ from the field names in places: HeaderText edits PageTitle, just as
    // MarginHeader edits PageTitleMargin below.
    if (name == QLatin1String("HeaderText"))
        return &o.PageTitle;
    if (name == QLatin1String("FooterText"))
        return &o.PageFooter;
    if (name == QLatin1String("DateFormat"))
        return &o.DateFormat;
    if (name == QLatin1String("TimeFormat"))
        return &o.TimeFormat;
    if (name == QLatin1String("Logo"))
        return &o.Logo;
    return nullptr;
}

uint32_t* PrintNumberOption(TPrintOptions& o, const QString& name)
{
    if (name == QLatin1String("MarginTop"))
        return &o.MarginTop;
    if (name == QLatin1String("MarginHeader"))
        return &o.PageTitleMargin;
    if (name == QLatin1String("MarginLeft"))
        return &o.MarginLeft;
    if (name == QLatin1String("MarginRight"))
        return &o.MarginRight;
    if (name == QLatin1String("MarginBottom"))
        return &o.MarginBottom;
    if (name == QLatin1String("PaddingLeft"))
        return &o.Leftpadding;
    if (name == QLatin1String("HeaderSize"))
        return &o.HeaderSize;
    if (name == QLatin1String("FooterSize"))
        return &o.FooterSize;
    return nullptr;
}

std::optional<uint32_t> ParseOptionNumber(const QString& text)
{
    bool anyDigit = false;
    // Decides between ignoring and rejecting: "abc" or "-" gives nothing, while "12a" goes on and
    // throws.
    for (QChar ch : text)
        if (ch >= u'0' && ch <= u'9') {
            anyDigit = true;
            break;
        }
    if (!anyDigit)
        return std::nullopt;

    // Leading blanks and one sign are allowed, then digits only.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    const auto bad = [&] { return ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text)); };
    if (i == text.size())
        throw bad();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // Blanks are skipped only in front, so "12 " throws too.
        if (ch < u'0' || ch > u'9')
            throw bad();
        value = value * 10 + (ch.unicode() - u'0');
        // Checked after each digit, so value cannot overflow however long the text is. The limit
        // is one above the largest int32 because -2147483648 is still in range.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            throw bad();
    }
    if (negative)
        return 0u;
    // Without a minus sign 2147483648 passes the loop's check and is refused here.
    if (value > std::numeric_limits<int32_t>::max())
        throw bad();
    return static_cast<uint32_t>(value);
}
