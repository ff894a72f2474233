#include "platform/SortKeys.h"

#include "platform/Cp1251Collation.h"
#include "register/Alongside.h"
#include "register/record/Cp1251.h"

#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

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

// Reads every text as the key of one kind; false at the first that is not
// (most text columns fail at their first text, before the keys take room).
template <typename Read> bool readAll(std::span<const std::string_view> texts, std::vector<double>& keys, Read read)
{
    keys.clear();
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::optional<double> v = read(texts[i]);
        if (!v)
            return false;
        if (i == 0)
            keys.reserve(texts.size());
        keys.push_back(*v);
    }
    return true;
}

// The first eight bytes of a text, zero-padded, as one word.
uint64_t headBytes(std::string_view t)
{
    uint64_t head = 0;
    if (!t.empty())
        std::memcpy(&head, t.data(), std::min<size_t>(t.size(), 8));
    return head;
}

uint64_t textHash(std::string_view t, uint64_t head)
{
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h = (head ^ t.size()) * K;
    for (size_t at = 8; at < t.size(); at += 8)
        h = (h ^ (h >> 29) ^ headBytes(t.substr(at))) * K;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

// Each distinct text once, in order of first appearance; textOf[i] is the
// distinct text of texts[i].
void distinctTexts(std::span<const std::string_view> texts, std::vector<std::string_view>& distinct,
                   std::vector<uint32_t>& textOf)
{
    // A bucket holds the text's number, a part of its hash with its length,
    // and its first eight bytes: a text of up to eight bytes is told from
    // the others in the bucket alone (most texts of a register are that
    // short), and the table is read a few texts ahead so that its buckets
    // come from memory while earlier texts are looked up.
    struct Bucket {
        uint32_t id;
        uint32_t check;
        uint64_t head;
    };
    constexpr uint32_t Empty = UINT32_MAX;
    std::vector<Bucket> buckets;
    size_t mask = 0;
    auto checkOf = [](uint64_t hash, std::string_view t) {
        return static_cast<uint32_t>(hash >> 40 << 8 | std::min<size_t>(t.size(), 255));
    };
    auto emptySlot = [&](uint64_t hash) {
        size_t h = hash & mask;
        while (buckets[h].id != Empty)
            h = (h + 1) & mask;
        return h;
    };
    // Most columns repeat their texts: the table grows in the rare column
    // where more than three quarters of its texts are distinct.
    auto grow = [&](size_t size) {
        mask = size - 1;
        buckets.assign(size, Bucket{Empty, 0, 0});
        for (size_t k = 0; k < distinct.size(); ++k) {
            const uint64_t head = headBytes(distinct[k]);
            const uint64_t hash = textHash(distinct[k], head);
            buckets[emptySlot(hash)] = {static_cast<uint32_t>(k), checkOf(hash, distinct[k]), head};
        }
    };
    grow(std::bit_ceil(std::max<size_t>(16, texts.size())));

    struct Ahead {
        uint64_t hash, head;
    };
    constexpr size_t Depth = 16;
    Ahead ahead[Depth];
    auto look = [&](size_t i) {
        const uint64_t head = headBytes(texts[i]);
        const uint64_t hash = textHash(texts[i], head);
        __builtin_prefetch(&buckets[hash & mask]);
        ahead[i % Depth] = {hash, head};
    };
    for (size_t i = 0; i < std::min(Depth, texts.size()); ++i)
        look(i);
    textOf.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const Ahead a = ahead[i % Depth];
        if (i + Depth < texts.size())
            look(i + Depth);
        const std::string_view t = texts[i];
        const uint32_t check = checkOf(a.hash, t);
        size_t h = a.hash & mask;
        for (;; h = (h + 1) & mask) {
            const Bucket& b = buckets[h];
            if (b.id == Empty || (b.check == check && b.head == a.head && (t.size() <= 8 || distinct[b.id] == t)))
                break;
        }
        if (buckets[h].id == Empty) {
            if (distinct.size() * 4 >= buckets.size() * 3) {
                grow(buckets.size() * 2);
                h = emptySlot(a.hash);
            }
            buckets[h] = {static_cast<uint32_t>(distinct.size()), check, a.head};
            distinct.push_back(t);
        }
        textOf[i] = buckets[h].id;
    }
}

// Collation keys of Windows-1251 texts: byte strings that compare, byte by
// byte, as the texts do in Bulgarian alphabetical order (Cp1251Collation.h).
// Each level's weights come in order, closed by 0, below every weight. Most
// distinct texts already differ in their letters, so a text's key is built in
// two parts: the letters first, the accents and case only for texts whose
// letters tie.
class CollationKeys {
public:
    CollationKeys()
    {
        for (const Cp1251Collation::AfterRule& r : Cp1251Collation::AfterRules)
            hasAfterRule_[r.byte] = true;
    }

    // The first-level weights. The empty text comes before every other,
    // even one whose bytes weigh nothing at any level: the caller ranks it.
    void letters(std::string_view text, std::vector<uint8_t>& out) const
    {
        level(text, &Cp1251Collation::Weights::primary, out);
    }
    // The second-level weights, then the third.
    void accentsAndCase(std::string_view text, std::vector<uint8_t>& out) const
    {
        level(text, &Cp1251Collation::Weights::secondary, out);
        level(text, &Cp1251Collation::Weights::tertiary, out);
    }

private:
    using Level = uint8_t (Cp1251Collation::Weights::*)[Cp1251Collation::MaxWeights];

    void level(std::string_view text, Level which, std::vector<uint8_t>& out) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t* w = (weightsAt(bytes, i).*which);
            for (int k = 0; k < Cp1251Collation::MaxWeights && w[k]; ++k)
                out.push_back(w[k]);
        }
        out.push_back(0);
    }

    const Cp1251Collation::Weights& weightsAt(const unsigned char* text, size_t i) const
    {
        const unsigned char b = text[i];
        if (hasAfterRule_[b] && i > 0)
            for (const Cp1251Collation::AfterRule& r : Cp1251Collation::AfterRules)
                if (r.byte == b && r.previous == text[i - 1])
                    return r.weights;
        return Cp1251Collation::Table[b];
    }

    std::array<bool, 256> hasAfterRule_{};
};

// Byte keys one after another: key k is bytes[start[k]] up to bytes[start[k + 1]].
struct KeyList {
    std::vector<uint8_t> bytes;
    std::vector<size_t> start{0};

    size_t size() const { return start.size() - 1; }
    template <typename Build> void add(Build build)
    {
        build(bytes);
        start.push_back(bytes.size());
    }
};

// Places 0 to keys.size() - 1 in the order of their keys, equal keys next to
// each other. Sorted eight bytes at a time: by the first eight, then each run
// that shares them by the next eight, and so on; the sorts stay within one
// contiguous array and read each key a few bytes at a time.
struct HeadItem {
    uint64_t head;
    uint32_t id;
};

// Sorts items by head, a byte at a time from the most significant: each
// byte spreads the items over 256 buckets in one pass; a bucket of few items
// is sorted by comparing. scratch has room for as many items.
void sortByHead(HeadItem* begin, HeadItem* end, HeadItem* scratch, int byte = 7)
{
    const auto n = static_cast<size_t>(end - begin);
    if (n < 64 || byte < 0) {
        std::sort(begin, end, [](const HeadItem& a, const HeadItem& b) { return a.head < b.head; });
        return;
    }
    const int shift = 8 * byte;
    size_t starts[257] = {};
    for (const HeadItem* p = begin; p != end; ++p)
        ++starts[((p->head >> shift) & 0xFF) + 1];
    if (starts[((begin->head >> shift) & 0xFF) + 1] == n) // all share this byte
        return sortByHead(begin, end, scratch, byte - 1);
    for (int b = 1; b <= 256; ++b)
        starts[b] += starts[b - 1];
    size_t at[256];
    std::copy(starts, starts + 256, at);
    for (const HeadItem* p = begin; p != end; ++p)
        scratch[at[(p->head >> shift) & 0xFF]++] = *p;
    std::copy(scratch, scratch + n, begin);
    for (int b = 0; b < 256; ++b)
        if (starts[b + 1] - starts[b] > 1)
            sortByHead(begin + starts[b], begin + starts[b + 1], scratch + starts[b], byte - 1);
}

// Spreads items by the most significant byte of their heads where they
// differ, keeping their order within each byte, and returns the place
// nearest the middle where one byte's items end (0 when all heads are
// equal). The items on either side can then be sorted apart.
size_t splitByTopByte(std::span<HeadItem> items, HeadItem* scratch)
{
    uint64_t differ = 0;
    for (const HeadItem& item : items)
        differ |= item.head ^ items[0].head;
    if (differ == 0)
        return 0;
    const int shift = 8 * ((63 - std::countl_zero(differ)) / 8);
    size_t starts[257] = {};
    for (const HeadItem& item : items)
        ++starts[((item.head >> shift) & 0xFF) + 1];
    for (int b = 1; b <= 256; ++b)
        starts[b] += starts[b - 1];
    size_t at[256];
    std::copy(starts, starts + 256, at);
    for (const HeadItem& item : items)
        scratch[at[(item.head >> shift) & 0xFF]++] = item;
    std::copy(scratch, scratch + items.size(), items.begin());
    size_t best = 0;
    for (size_t start : starts)
        if (start > 0 && start < items.size() &&
            (best == 0 || std::abs(long(start) - long(items.size() / 2)) < std::abs(long(best) - long(items.size() / 2))))
            best = start;
    return best;
}

// sameAsBefore[k] tells whether the key at place k equals the one before it.
// A long list is first split in two by a byte of its heads, and the two
// parts are sorted at once (see InTwo).
std::vector<uint32_t> sortByKeys(const KeyList& keys, std::vector<uint8_t>& sameAsBefore)
{
    using Item = HeadItem;
    auto headAt = [&](uint32_t id, size_t depth) {
        uint64_t head = 0;
        for (size_t j = 0; j < 8; ++j) {
            const size_t at = keys.start[id] + depth + j;
            head = head << 8 | (at < keys.start[id + 1] ? keys.bytes[at] : 0);
        }
        return head;
    };
    auto length = [&](uint32_t id) { return keys.start[id + 1] - keys.start[id]; };
    std::vector<Item> items(keys.size());
    sameAsBefore.resize(items.size());
    InTwo(items.size(), [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            items[k] = {headAt(static_cast<uint32_t>(k), 0), static_cast<uint32_t>(k)};
            sameAsBefore[k] = 0;
        }
    });
    // Room only: its pages are touched when a pass writes them.
    const std::unique_ptr<Item[]> scratch(new Item[items.size()]);
    struct Range {
        size_t begin, end, depth;
    };
    auto sortRange = [&](size_t begin, size_t end) {
        // Steps below walk the items in order but read keys all over memory:
        // ask for those a little ahead.
        constexpr size_t Ahead = 16;
        std::vector<Range> todo{{begin, end, 0}};
        while (!todo.empty()) {
            const Range r = todo.back();
            todo.pop_back();
            sortByHead(items.data() + r.begin, items.data() + r.end, scratch.get() + r.begin);
            for (size_t i = r.begin; i < r.end;) {
                size_t j = i + 1;
                bool longer = length(items[i].id) > r.depth + 8;
                while (j < r.end && items[j].head == items[i].head) {
                    longer = longer || length(items[j].id) > r.depth + 8;
                    ++j;
                }
                // Keys that end within these bytes are equal; others go on.
                if (j - i > 1 && longer) {
                    for (size_t k = i; k < j; ++k) {
                        if (k + Ahead < j)
                            __builtin_prefetch(&keys.bytes[keys.start[items[k + Ahead].id] + r.depth + 8]);
                        items[k].head = headAt(items[k].id, r.depth + 8);
                    }
                    todo.push_back({i, j, r.depth + 8});
                } else {
                    std::fill(sameAsBefore.begin() + long(i) + 1, sameAsBefore.begin() + long(j), 1);
                }
                i = j;
            }
        }
    };
    const size_t split = items.size() >= TwoThreadsFrom ? splitByTopByte(items, scratch.get()) : 0;
    if (split == 0) {
        sortRange(0, items.size());
    } else {
        Alongside([&] { sortRange(split, items.size()); }, [&] { sortRange(0, split); });
    }
    std::vector<uint32_t> order(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        order[k] = items[k].id;
    return order;
}

// Ranks the distinct texts in collation order, 0 first; texts that collate
// equal share a rank. top is the highest rank given.
void rankTexts(const std::vector<std::string_view>& distinct, std::vector<uint32_t>& rank, uint32_t& top)
{
    const CollationKeys collation;
    KeyList letters;
    size_t bytes = 0;
    for (std::string_view t : distinct)
        bytes += t.size() + 1;
    letters.bytes.reserve(bytes);
    letters.start.reserve(distinct.size() + 1);
    for (std::string_view t : distinct)
        letters.add([&](std::vector<uint8_t>& out) { collation.letters(t, out); });
    std::vector<uint8_t> sameLetters;
    const std::vector<uint32_t> byLetters = sortByKeys(letters, sameLetters);

    rank.assign(distinct.size(), 0);
    uint32_t r = 0;
    for (size_t i = 0; i < byLetters.size();) {
        size_t j = i + 1;
        while (j < byLetters.size() && sameLetters[j])
            ++j;
        if (i > 0)
            ++r;
        if (j - i == 1) {
            rank[byLetters[i]] = r;
        } else {
            // Texts with the same letters: their accents and case decide.
            KeyList rest;
            for (size_t k = i; k < j; ++k)
                rest.add([&](std::vector<uint8_t>& out) { collation.accentsAndCase(distinct[byLetters[k]], out); });
            std::vector<uint8_t> sameRest;
            const std::vector<uint32_t> byRest = sortByKeys(rest, sameRest);
            for (size_t k = 0; k < byRest.size(); ++k) {
                if (k > 0 && !sameRest[k])
                    ++r;
                rank[byLetters[i + byRest[k]]] = r;
            }
        }
        i = j;
    }
    top = r;
    // The empty text, ranked with the texts that weigh nothing, goes before
    // them.
    if (const auto empty = std::find(distinct.begin(), distinct.end(), std::string_view()); empty != distinct.end()) {
        for (uint32_t& k : rank)
            ++k;
        rank[static_cast<size_t>(empty - distinct.begin())] = 0;
        ++top;
    }
}

std::vector<uint32_t> orderTexts(std::span<const std::string_view> texts, bool descending)
{
    // Registers repeat their texts (types, strip names), so each distinct
    // text is weighed once; texts that collate equal share a rank.
    std::vector<std::string_view> distinct;
    distinct.reserve(texts.size()); // room only, for a column of distinct texts
    std::vector<uint32_t> textOf;
    distinctTexts(texts, distinct, textOf);
    std::vector<uint32_t> rank;
    uint32_t top = 0;
    rankTexts(distinct, rank, top);

    // Rows by rank, then by their present place: counted out by rank, each
    // rank's rows in the order they stand.
    const auto key = [&](size_t i) { return descending ? top - rank[textOf[i]] : rank[textOf[i]]; };
    std::vector<uint32_t> starts(size_t(top) + 2, 0);
    for (size_t i = 0; i < texts.size(); ++i)
        ++starts[key(i) + 1];
    for (size_t r = 1; r < starts.size(); ++r)
        starts[r] += starts[r - 1];
    std::vector<uint32_t> order(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        order[starts[key(i)]++] = static_cast<uint32_t>(i);
    return order;
}

} // namespace

void InTwo(size_t count, const std::function<void(size_t begin, size_t end)>& part)
{
    if (count < TwoThreadsFrom) {
        part(0, count);
        return;
    }
    Alongside([&] { part(count / 2, count); }, [&] { part(0, count / 2); });
}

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
    return orderTexts(texts, descending);
}

} // namespace SortKeys
