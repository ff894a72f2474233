#include "platform/SortKeys.h"

#include "register/Cp1251.h"

#include <QCollator>
#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace SortKeys {

QLocale Locale() { return QLocale(); }

// ---------------------------------------------------------------- numbers

namespace {

// The locale's decimal separator as a Windows-1251 byte; 0 when it has no
// single byte there, and then no text holds one.
char decimalByte(const QLocale& locale)
{
    const QString dp = locale.decimalPoint();
    if (dp.size() != 1 || !FirstNonCp1251(dp).isEmpty())
        return 0;
    return ToCp1251(dp).front();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> readNumber(std::string_view s, char dp)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';

    // The number goes to a buffer in the form from_chars reads, with the
    // decimal separator as a point. Where its first significant digit stands
    // tells a value too big for double from one too small.
    char small[64];
    std::string large;
    char* buf = small;
    if (n + 8 > sizeof small) {
        large.resize(n + 8);
        buf = large.data();
    }
    size_t len = 0;
    int digits = 0;
    int intDigits = 0; // significant digits before the separator
    int fracZeros = 0; // zeros right after the separator before any other digit
    bool seenNonZero = false;
    while (i < n && isDigit(s[i])) {
        if (s[i] != '0' || seenNonZero) {
            seenNonZero = true;
            ++intDigits;
        }
        buf[len++] = s[i++];
        ++digits;
    }
    if (dp && i < n && s[i] == dp) {
        buf[len++] = '.';
        ++i;
        while (i < n && isDigit(s[i])) {
            if (s[i] != '0')
                seenNonZero = true;
            else if (!seenNonZero)
                ++fracZeros;
            buf[len++] = s[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    long exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            expNegative = s[i++] == '-';
        if (i >= n || !isDigit(s[i]))
            return std::nullopt;
        while (i < n && isDigit(s[i])) {
            exponent = std::min(exponent * 10 + (s[i] - '0'), 100000L);
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    while (i < n && s[i] == ' ')
        ++i;
    if (i != n)
        return std::nullopt;
    if (!seenNonZero)
        return negative ? -0.0 : 0.0;

    if (exponent != 0) {
        buf[len++] = 'e';
        len = static_cast<size_t>(std::to_chars(buf + len, buf + len + 7, exponent).ptr - buf);
    }
    double value = 0;
    const auto r = std::from_chars(buf, buf + len, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Where the first significant digit stands decides: far right of
        // the point the value is too small and reads as zero, far left too big.
        const long magnitude = (intDigits > 0 ? intDigits : -fracZeros) + exponent;
        if (magnitude > 0)
            return std::nullopt;
        value = 0;
    } else if (r.ec != std::errc() || r.ptr != buf + len) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

std::optional<double> ReadNumber(std::string_view text, const QLocale& locale)
{
    return readNumber(text, decimalByte(locale));
}

// ---------------------------------------------------------------- dates and times

namespace {

constexpr qint64 MsPerDay = 86400000;

qint64 dayZero() { return QDate(1899, 12, 30).toJulianDay(); }

// One piece of a Qt date or time format: a run of one format letter, or
// literal text (quoted or not).
struct FormatPart {
    bool field;
    QChar letter;
    QString text;
};

std::vector<FormatPart> splitFormat(const QString& format)
{
    static const QString fieldLetters = QStringLiteral("dMyhHmszaApPt");
    std::vector<FormatPart> parts;
    auto literal = [&](QChar ch) {
        if (parts.empty() || parts.back().field)
            parts.push_back({false, QChar(), QString()});
        parts.back().text += ch;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        if (ch == u'\'') {
            ++i;
            while (i < format.size()) {
                if (format[i] == u'\'') {
                    if (i + 1 < format.size() && format[i + 1] == u'\'') {
                        literal(u'\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(format[i++]);
            }
        } else if (fieldLetters.contains(ch)) {
            qsizetype j = i;
            while (j < format.size() && format[j] == ch)
                ++j;
            parts.push_back({true, ch, format.mid(i, j - i)});
            i = j;
        } else {
            literal(ch);
            ++i;
        }
    }
    return parts;
}

// The first character of literal text right after the first field.
QChar separatorOf(const std::vector<FormatPart>& parts, QChar fallback)
{
    for (size_t k = 0; k + 1 < parts.size(); ++k)
        if (parts[k].field)
            return !parts[k + 1].field && !parts[k + 1].text.isEmpty() ? parts[k + 1].text[0] : fallback;
    return fallback;
}

// The literal text after the last field, without blanks around it.
QString trailerOf(const std::vector<FormatPart>& parts)
{
    QString t;
    for (auto it = parts.rbegin(); it != parts.rend() && !it->field; ++it)
        t.prepend(it->text);
    return t.trimmed();
}

} // namespace

struct DateTimeReader::Cursor {
    QStringView s;
    qsizetype i = 0;
    bool end() const { return i >= s.size(); }
    void blanks()
    {
        while (!end() && s[i] == u' ')
            ++i;
    }
    bool take(QChar ch)
    {
        if (end() || s[i] != ch)
            return false;
        ++i;
        return true;
    }
    bool takeWord(const QString& w)
    {
        if (w.isEmpty() || !s.mid(i).startsWith(w, Qt::CaseInsensitive))
            return false;
        i += w.size();
        return true;
    }
    // 1 to maxDigits ASCII digits; the count read goes to *count.
    std::optional<int> number(int maxDigits, int* count = nullptr)
    {
        int v = 0, k = 0;
        while (!end() && s[i] >= u'0' && s[i] <= u'9') {
            if (++k > maxDigits)
                return std::nullopt;
            v = v * 10 + (s[i].unicode() - u'0');
            ++i;
        }
        if (k == 0)
            return std::nullopt;
        if (count)
            *count = k;
        return v;
    }
};

DateTimeReader::DateTimeReader(const QLocale& locale, QDate today)
    : locale_(locale), today_(today.isValid() ? today : QDate::currentDate())
{
    const auto date = splitFormat(locale.dateFormat(QLocale::ShortFormat));
    QString letters;
    for (const FormatPart& p : date)
        if (p.field && QStringLiteral("dMy").contains(p.letter) && !letters.contains(p.letter))
            letters += p.letter;
    if (letters.startsWith(u'M'))
        order_ = Order::MDY;
    else if (letters.startsWith(u'y'))
        order_ = Order::YMD;
    dateSep_ = separatorOf(date, u'/');
    dateTrailer_ = trailerOf(date);

    const auto time = splitFormat(locale.timeFormat(QLocale::ShortFormat));
    timeSep_ = separatorOf(time, u':');
    timeTrailer_ = trailerOf(time);
    am_ = locale.amText();
    pm_ = locale.pmText();
}

bool DateTimeReader::trailer(Cursor& c, const QString& word) const
{
    const qsizetype at = c.i;
    c.blanks();
    if (c.takeWord(word))
        return true;
    c.i = at;
    return false;
}

std::optional<QDate> DateTimeReader::date(Cursor& c) const
{
    int values[3] = {0, 0, 0};
    int yearDigits = 0;
    int count = 0;
    int digits[3] = {0, 0, 0};
    for (; count < 3; ++count) {
        if (count > 0) {
            const qsizetype at = c.i;
            c.blanks();
            if (!c.take(dateSep_)) {
                c.i = at;
                break;
            }
            c.blanks();
        }
        const auto v = c.number(4, &digits[count]);
        if (!v) {
            if (count == 2)
                break; // "5.3." : the separator closes a date without year
            return std::nullopt;
        }
        values[count] = *v;
    }
    if (count < 2)
        return std::nullopt;
    if (count == 3) {
        // A separator may close the date.
        const qsizetype at = c.i;
        c.blanks();
        if (!c.take(dateSep_))
            c.i = at;
    }
    int y, m, d;
    if (count == 2) {
        y = today_.year();
        yearDigits = 4;
        if (order_ == Order::DMY) {
            d = values[0];
            m = values[1];
        } else {
            m = values[0];
            d = values[1];
        }
    } else {
        switch (order_) {
        case Order::DMY:
            d = values[0], m = values[1], y = values[2], yearDigits = digits[2];
            break;
        case Order::MDY:
            m = values[0], d = values[1], y = values[2], yearDigits = digits[2];
            break;
        default:
            y = values[0], m = values[1], d = values[2], yearDigits = digits[0];
            break;
        }
    }
    if (yearDigits <= 2) {
        const int base = today_.year() - 50;
        y += base / 100 * 100;
        if (y < base)
            y += 100;
    }
    if (y < 1 || y > 9999)
        return std::nullopt;
    const QDate result(y, m, d);
    if (!result.isValid())
        return std::nullopt;
    trailer(c, dateTrailer_);
    return result;
}

std::optional<int> DateTimeReader::time(Cursor& c) const
{
    const auto h = c.number(2);
    if (!h || !c.take(timeSep_))
        return std::nullopt;
    const auto m = c.number(2);
    if (!m || *m > 59)
        return std::nullopt;
    int s = 0, ms = 0;
    if (c.take(timeSep_)) {
        const auto sec = c.number(2);
        if (!sec || *sec > 59)
            return std::nullopt;
        s = *sec;
        const QString dp = locale_.decimalPoint();
        if (c.take(u'.') || (dp.size() == 1 && c.take(dp[0]))) {
            int k = 0;
            const auto frac = c.number(3, &k);
            if (!frac)
                return std::nullopt;
            ms = *frac * (k == 1 ? 100 : k == 2 ? 10 : 1);
        }
    }
    int hour = *h;
    const qsizetype at = c.i;
    c.blanks();
    bool am = c.takeWord(am_) || c.takeWord(QStringLiteral("AM"));
    bool pm = !am && (c.takeWord(pm_) || c.takeWord(QStringLiteral("PM")));
    if (am || pm) {
        if (hour > 12)
            return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    } else {
        c.i = at;
        if (hour > 23)
            return std::nullopt;
    }
    trailer(c, timeTrailer_);
    return ((hour * 60 + *m) * 60 + s) * 1000 + ms;
}

std::optional<double> DateTimeReader::read(const QString& text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    auto value = [](qint64 day, qint64 ms) { return static_cast<double>(day * MsPerDay + ms); };
    Cursor c{QStringView(trimmed)};
    if (const auto d = date(c)) {
        c.blanks();
        if (c.end())
            return value(d->toJulianDay() - dayZero(), 0);
        if (const auto t = time(c)) {
            c.blanks();
            if (c.end())
                return value(d->toJulianDay() - dayZero(), *t);
        }
    }
    c.i = 0;
    if (const auto t = time(c)) {
        c.blanks();
        if (c.end())
            return value(0, *t);
    }
    // The locale's own formats, month names and all.
    for (QLocale::FormatType f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = locale_.toDateTime(trimmed, f);
        if (dt.isValid())
            return value(dt.date().toJulianDay() - dayZero(), dt.time().msecsSinceStartOfDay());
        const QDate d = locale_.toDate(trimmed, f);
        if (d.isValid())
            return value(d.toJulianDay() - dayZero(), 0);
        const QTime t = locale_.toTime(trimmed, f);
        if (t.isValid())
            return value(0, t.msecsSinceStartOfDay());
    }
    return std::nullopt;
}

std::optional<double> DateTimeReader::read(std::string_view text) const { return read(FromCp1251(text)); }

// ---------------------------------------------------------------- texts

namespace {

// Upper-casing of every Windows-1251 character by the locale, built once per
// sort: a text is then upper-cased a character at a time.
class UpperTable {
public:
    explicit UpperTable(const QLocale& locale)
    {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const QString self = FromCp1251(std::string_view(&c, 1));
            const QString up = locale.toUpper(self);
            if (up.size() > 1)
                more_[static_cast<size_t>(b)] = up;
            else
                one_[static_cast<size_t>(b)] = (up.isEmpty() ? self : up)[0].unicode();
        }
    }
    // Upper-cases into a string kept between calls, to spare allocations.
    void into(std::string_view text, QString& out) const
    {
        out.resize(static_cast<qsizetype>(text.size()));
        QChar* d = out.data();
        qsizetype i = 0;
        for (unsigned char b : text) {
            if (more_[b].isNull()) {
                d[i++] = QChar(one_[b]);
            } else {
                out.resize(out.size() + more_[b].size() - 1);
                d = out.data();
                for (QChar ch : more_[b])
                    d[i++] = ch;
            }
        }
    }
    // The upper case of one character, when it is one character.
    std::optional<QChar> single(unsigned char b) const
    {
        if (!more_[b].isNull())
            return std::nullopt;
        return QChar(one_[b]);
    }

private:
    std::array<char16_t, 256> one_{};
    std::array<QString, 256> more_{};
};

} // namespace

// ---------------------------------------------------------------- order

namespace {

// Equal keys fall back on the index, so the order is that of a stable sort.
std::vector<uint32_t> orderByValue(const std::vector<double>& keys, bool descending)
{
    struct Item {
        double key;
        uint32_t index;
    };
    std::vector<Item> items(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        items[i] = {keys[i], static_cast<uint32_t>(i)};
    if (descending)
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.key > b.key || (a.key == b.key && a.index < b.index); });
    else
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.key < b.key || (a.key == b.key && a.index < b.index); });
    std::vector<uint32_t> order(keys.size());
    for (size_t i = 0; i < items.size(); ++i)
        order[i] = items[i].index;
    return order;
}

// Reads every text as the key of one kind; false at the first that is not.
template <typename Read> bool readAll(std::span<const std::string_view> texts, std::vector<double>& keys, Read read)
{
    keys.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::optional<double> v = read(texts[i]);
        if (!v)
            return false;
        keys[i] = *v;
    }
    return true;
}

// Each distinct text once, in order of first appearance; textOf[i] is the
// distinct text of texts[i].
void distinctTexts(std::span<const std::string_view> texts, std::vector<std::string_view>& distinct,
                   std::vector<uint32_t>& textOf)
{
    constexpr uint32_t Empty = UINT32_MAX;
    const size_t mask = std::bit_ceil(std::max<size_t>(16, texts.size() * 2)) - 1;
    std::vector<uint32_t> buckets(mask + 1, Empty);
    const std::hash<std::string_view> hash;
    textOf.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        size_t h = hash(texts[i]) & mask;
        while (buckets[h] != Empty && distinct[buckets[h]] != texts[i])
            h = (h + 1) & mask;
        if (buckets[h] == Empty) {
            buckets[h] = static_cast<uint32_t>(distinct.size());
            distinct.push_back(texts[i]);
        }
        textOf[i] = buckets[h];
    }
}

// A quick stand-in for the collation of Windows-1251 texts. Every character
// gets two weights from the collator: the class of its upper case at the
// first level (letters that differ only by an accent share one) and its rank
// among all characters. Texts then order by their classes, and where those
// agree by their ranks. For letters, digits, blanks and common punctuation
// this is how the collation orders; the sort checks the result against the
// collator itself and falls back on its sort keys where they differ
// (characters that expand, such as "№", or that the collation ignores).
class CharWeights {
public:
    CharWeights(const UpperTable& up, const QCollator& collator)
    {
        std::vector<unsigned char> chars;
        std::array<QString, 256> text;
        rank_.fill(NoRank);
        for (int b = 0; b < 256; ++b) {
            const auto u = up.single(static_cast<unsigned char>(b));
            if (!u)
                continue;
            rank_[size_t(b)] = 0;
            text[size_t(b)] = QString(*u);
            // (Beside an empty text every text compares greater, so beside "0".)
            const QString zero(QLatin1Char('0'));
            if (collator.compare(zero + text[size_t(b)], zero) != 0)
                chars.push_back(static_cast<unsigned char>(b));
        }
        std::stable_sort(chars.begin(), chars.end(),
                         [&](unsigned char a, unsigned char b) { return collator.compare(text[a], text[b]) < 0; });
        // Same first-level weight: what follows the character decides.
        const QString high(QChar(0x042F)), low(QLatin1Char('0'));
        int cls = 0, rank = 0;
        for (size_t k = 0; k < chars.size(); ++k) {
            const QString& t = text[chars[k]];
            if (k == 0) {
                cls = rank = 1;
            } else if (collator.compare(text[chars[k - 1]], t) != 0) {
                ++rank;
                if (collator.compare(text[chars[k - 1]] + high, t + low) < 0)
                    ++cls;
            }
            if (rank >= NoRank)
                return;
            class_[chars[k]] = static_cast<uint8_t>(cls);
            rank_[chars[k]] = static_cast<uint8_t>(rank);
        }
        usable_ = true;
    }

    // The text's weights: 0 for the empty text, which comes first, else 1,
    // then the classes and the ranks, each run closed by 0. Characters the
    // collation ignores have none. False when a character's upper case is
    // more than one character.
    bool key(std::string_view text, std::vector<uint8_t>& out) const
    {
        if (!usable_)
            return false;
        out.push_back(text.empty() ? 0 : 1);
        for (unsigned char b : text) {
            if (rank_[b] == NoRank)
                return false;
            if (class_[b])
                out.push_back(class_[b]);
        }
        out.push_back(0);
        for (unsigned char b : text)
            if (class_[b])
                out.push_back(rank_[b]);
        out.push_back(0);
        return true;
    }

private:
    static constexpr uint8_t NoRank = 255;
    bool usable_ = false;
    std::array<uint8_t, 256> class_{}; // 0: ignored by the collation
    std::array<uint8_t, 256> rank_{};
};

// Ranks the distinct texts with the character weights; false when they do not
// give the collation's order for these texts.
bool rankByWeights(const std::vector<std::string_view>& distinct, const UpperTable& up, const QCollator& collator,
                   std::vector<uint32_t>& rank, uint32_t& top)
{
    const CharWeights weights(up, collator);
    std::vector<uint8_t> keys;
    size_t bytes = 0;
    for (std::string_view t : distinct)
        bytes += 2 * t.size() + 3;
    keys.reserve(bytes);
    std::vector<size_t> start(distinct.size() + 1);
    for (size_t k = 0; k < distinct.size(); ++k) {
        start[k] = keys.size();
        if (!weights.key(distinct[k], keys))
            return false;
    }
    start[distinct.size()] = keys.size();

    // Sorted eight bytes at a time: by the first eight, then each run that
    // shares them by the next eight, and so on; the sorts stay within one
    // contiguous array and read each key a few bytes at a time.
    struct Item {
        uint64_t head;
        uint32_t id;
    };
    auto headAt = [&](uint32_t id, size_t depth) {
        uint64_t head = 0;
        for (size_t j = 0; j < 8; ++j) {
            const size_t at = start[id] + depth + j;
            head = head << 8 | (at < start[id + 1] ? keys[at] : 0);
        }
        return head;
    };
    std::vector<Item> items(distinct.size());
    for (size_t k = 0; k < distinct.size(); ++k)
        items[k] = {headAt(static_cast<uint32_t>(k), 0), static_cast<uint32_t>(k)};
    // Steps below walk the items in order but read keys and texts all over
    // memory: ask for those a little ahead.
    constexpr size_t Ahead = 16;
    struct Range {
        size_t begin, end, depth;
    };
    std::vector<Range> todo{{0, items.size(), 0}};
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        std::sort(items.begin() + long(r.begin), items.begin() + long(r.end),
                  [](const Item& a, const Item& b) { return a.head < b.head; });
        for (size_t i = r.begin; i < r.end;) {
            size_t j = i + 1;
            bool longer = start[items[i].id + 1] - start[items[i].id] > r.depth + 8;
            while (j < r.end && items[j].head == items[i].head) {
                longer = longer || start[items[j].id + 1] - start[items[j].id] > r.depth + 8;
                ++j;
            }
            // Keys that end within these bytes are equal; others go on.
            if (j - i > 1 && longer) {
                for (size_t k = i; k < j; ++k) {
                    if (k + Ahead < j)
                        __builtin_prefetch(&keys[start[items[k + Ahead].id] + r.depth + 8]);
                    items[k].head = headAt(items[k].id, r.depth + 8);
                }
                todo.push_back({i, j, r.depth + 8});
            }
            i = j;
        }
    }

    // Right for the collator too when every neighbour is; equal neighbours
    // share a rank. One neighbour out of order (a "№" among Latin letters)
    // leaves the whole column to the collator's sort keys.
    rank.assign(distinct.size(), 0);
    QString prev, cur;
    uint32_t r = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        const uint32_t id = items[k].id;
        if (k + 2 * Ahead < items.size())
            __builtin_prefetch(&distinct[items[k + 2 * Ahead].id]);
        if (k + Ahead < items.size())
            __builtin_prefetch(distinct[items[k + Ahead].id].data());
        up.into(distinct[id], cur);
        if (k > 0) {
            const int c = collator.compare(prev, cur);
            if (c > 0)
                return false;
            if (c != 0)
                ++r;
        }
        rank[id] = r;
        std::swap(prev, cur);
    }
    top = r;
    return true;
}

// Ranks the distinct texts by the collator's sort keys. As QCollator::compare
// does, the empty text comes before all others, even those the collation
// finds equal to it.
void rankBySortKeys(const std::vector<std::string_view>& distinct, const UpperTable& up, const QCollator& collator,
                    std::vector<uint32_t>& rank, uint32_t& top)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(distinct.size());
    std::vector<uint32_t> byKey;
    byKey.reserve(distinct.size());
    QString upper;
    for (size_t k = 0; k < distinct.size(); ++k) {
        up.into(distinct[k], upper);
        keys.push_back(collator.sortKey(upper));
        if (!distinct[k].empty())
            byKey.push_back(static_cast<uint32_t>(k));
    }
    std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
    rank.assign(distinct.size(), 0); // the empty text's
    uint32_t r = 0;
    for (size_t k = 0; k < byKey.size(); ++k) {
        if (k == 0 || keys[byKey[k - 1]].compare(keys[byKey[k]]) != 0)
            ++r;
        rank[byKey[k]] = r;
    }
    top = r;
}

std::vector<uint32_t> orderTexts(std::span<const std::string_view> texts, bool descending, const QLocale& locale)
{
    // Registers repeat their texts (types, strip names), so each distinct
    // text is weighed once; texts that collate equal share a rank.
    std::vector<std::string_view> distinct;
    std::vector<uint32_t> textOf;
    distinctTexts(texts, distinct, textOf);
    const UpperTable up(locale);
    const QCollator collator(locale);
    std::vector<uint32_t> rank;
    uint32_t top = 0;
    if (!rankByWeights(distinct, up, collator, rank, top))
        rankBySortKeys(distinct, up, collator, rank, top);

    // Rows by rank, then by their present place.
    std::vector<uint64_t> items(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const uint64_t k = descending ? top - rank[textOf[i]] : rank[textOf[i]];
        items[i] = k << 32 | i;
    }
    std::sort(items.begin(), items.end());
    std::vector<uint32_t> order(texts.size());
    for (size_t i = 0; i < items.size(); ++i)
        order[i] = static_cast<uint32_t>(items[i]);
    return order;
}

} // namespace

std::vector<uint32_t> Order(std::span<const std::string_view> texts, bool descending, const QLocale& locale, Kind* kind)
{
    std::vector<double> keys;
    const char dp = decimalByte(locale);
    if (readAll(texts, keys, [dp](std::string_view t) { return readNumber(t, dp); })) {
        if (kind)
            *kind = Kind::Number;
        return orderByValue(keys, descending);
    }
    const DateTimeReader reader(locale);
    if (readAll(texts, keys, [&](std::string_view t) { return reader.read(t); })) {
        if (kind)
            *kind = Kind::DateTime;
        return orderByValue(keys, descending);
    }
    if (kind)
        *kind = Kind::Text;
    return orderTexts(texts, descending, locale);
}

} // namespace SortKeys
