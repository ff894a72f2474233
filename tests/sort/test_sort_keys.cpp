// Sort keys of the connection list: what counts as a number or a date, how
// texts compare, and the order a column gives.
#include "platform/SortKeys.h"
#include "register/record/Cp1251.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace SortKeys;

namespace {

const QLocale Bg(QLocale::Bulgarian, QLocale::Bulgaria);
const QLocale Us(QLocale::English, QLocale::UnitedStates);

std::string cp(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

std::vector<std::string> cps(std::initializer_list<const char*> utf8)
{
    std::vector<std::string> v;
    for (const char* s : utf8)
        v.push_back(cp(s));
    return v;
}

std::vector<std::string_view> views(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Milliseconds from 1899-12-30 00:00 of a day number of that scale and a time.
double at(int day, int h = 0, int m = 0, int s = 0, int ms = 0)
{
    return ((double(day) * 24 + h) * 60 + m) * 60000.0 + s * 1000.0 + ms;
}

} // namespace

TEST(SortKeys, Numbers)
{
    struct Case {
        const QLocale& locale;
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {Bg, "9", 9},
        {Bg, "  12  ", 12},
        {Bg, "-3,5", -3.5},
        {Bg, "+1,5e3", 1500},
        {Bg, "1E+2", 100},
        {Bg, "25e-2", 0.25},
        {Bg, "1,", 1},
        {Bg, ",5", 0.5},
        {Bg, "007", 7},
        {Bg, "1e-999", 0},
        {Us, "1.5", 1.5},
        // Not numbers:
        {Bg, "1.5", {}}, // the other locale's separator
        {Us, "1,5", {}},
        {Bg, "", {}},
        {Bg, "   ", {}},
        {Bg, ",", {}},
        {Bg, "-", {}},
        {Bg, "1 000", {}},
        {Bg, "1,2,3", {}},
        {Bg, "9а", {}},
        {Bg, "1e", {}},
        {Bg, "1e+", {}},
        {Bg, "e5", {}},
        {Bg, "--1", {}},
        {Bg, "0x10", {}},
        {Bg, "1e999", {}}, // beyond double
        {Bg, "\t1", {}},
    };
    for (const Case& c : cases) {
        const auto v = ReadNumber(cp(c.text), c.locale);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
}

TEST(SortKeys, DatesAndTimes)
{
    const QDate today(2024, 6, 15);
    const DateTimeReader bg(Bg, today);
    const DateTimeReader us(Us, today);
    // 1900-01-01 is day 2 of the scale, 2024-03-05 day 45356.
    struct Case {
        const DateTimeReader& reader;
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {bg, "30.12.1899", at(0)},
        {bg, "1.01.1900", at(2)},
        {bg, "5.03.2024", at(45356)},
        {bg, " 05.3.2024 ", at(45356)},
        {bg, "5.03.2024.", at(45356)},
        {bg, "5.03.2024 г.", at(45356)},
        {bg, "5.3", at(45356)},            // this year
        {bg, "5.3.24", at(45356)},         // two digits: within 1974..2073
        {bg, "5.3.74", at(45356 - 18263)}, // 1974-03-05
        {bg, "5.03.2024 14:30", at(45356, 14, 30)},
        {bg, "5.03.2024 г. 14:30:15 ч.", at(45356, 14, 30, 15)},
        {bg, "14:30", at(0, 14, 30)}, // a time alone is on day zero
        {bg, "0:00:01,5", at(0, 0, 0, 1, 500)},
        {bg, "14:30 ч.", at(0, 14, 30)},
        {bg, "вторник, 5 март 2024 г.", at(45356)}, // the locale's long format
        {us, "3/5/2024", at(45356)},
        {us, "3/5/2024 2:30 PM", at(45356, 14, 30)},
        {us, "12:15 am", at(0, 0, 15)},
        // Not dates or times:
        {bg, "", {}},
        {bg, "5", {}},
        {bg, "31.02.2024", {}},
        {bg, "5.13.2024", {}},
        {bg, "5/03/2024", {}}, // not this locale's separator
        {bg, "24:00", {}},
        {bg, "14:60", {}},
        {bg, "13:00 PM", {}},
        {bg, "5.03.2024 x", {}},
        {bg, "5.03.2024 14", {}},
        {bg, "9а", {}},
    };
    for (const Case& c : cases) {
        const auto v = c.reader.read(cp(c.text));
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(*v, *c.value) << c.text;
        }
    }
}

TEST(SortKeys, TextsCompareUpperCasedInBulgarianOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"абв", "АБВ", 0}, {"a", "B", -1}, // not by code (B before a)
        {"Е", "Ё", -1},                    // not by Windows-1251 byte (Ё before Е)
        {"Ё", "Ж", -1},    {"я", "Ю", 1},  {"10", "9", -1},
        {"9", "9а", -1},   {"", "0", -1},  {"Z", "а", 1}, // Cyrillic before Latin, also in an English locale
        {"a-c", "ab", -1},                                // the hyphen is a character, before the letters
    };
    for (const Case& c : cases) {
        // A third text that is no number keeps the column one of texts; the
        // two keep their order when equal, in both directions.
        const std::vector<std::string> texts = cps({c.a, c.b, "я"});
        const auto v = views(texts);
        for (const QLocale& locale : {Bg, Us}) {
            const std::vector<uint32_t> up = Order(v, false, locale), down = Order(v, true, locale);
            auto before = [](const std::vector<uint32_t>& o) {
                return std::find(o.begin(), o.end(), 0u) < std::find(o.begin(), o.end(), 1u);
            };
            const int sign = before(up) && before(down) ? 0 : before(up) ? -1 : 1;
            EXPECT_EQ(sign, c.sign) << c.a << " / " << c.b << " in " << locale.name().toStdString();
        }
    }
}

TEST(SortKeys, ColumnKindAndOrder)
{
    struct Case {
        const QLocale& locale;
        std::vector<std::string> texts;
        Kind kind;
        std::vector<uint32_t> ascending, descending;
    };
    const Case cases[] = {
        {Bg, cps({"100", "9", "10"}), Kind::Number, {1, 2, 0}, {0, 2, 1}},
        // One text that is no number makes the whole column text.
        {Bg, cps({"100", "9а", "10", "9"}), Kind::Text, {2, 0, 3, 1}, {1, 3, 0, 2}},
        {Bg, cps({"100", "", "10", "9"}), Kind::Text, {1, 2, 0, 3}, {3, 0, 2, 1}},
        // Equal keys keep their order, also descending.
        {Bg, cps({"абв", "АБВ"}), Kind::Text, {0, 1}, {0, 1}},
        {Bg, cps({"b", "A", "a", "B"}), Kind::Text, {1, 2, 0, 3}, {0, 3, 1, 2}},
        {Bg, cps({"2", "1", "2,0", "1"}), Kind::Number, {1, 3, 0, 2}, {0, 2, 1, 3}},
        // Blank rows stay as they are.
        {Bg, cps({"", "", ""}), Kind::Text, {0, 1, 2}, {0, 1, 2}},
        // The locale decides what is a number.
        {Bg, cps({"10,5", "9,5"}), Kind::Number, {1, 0}, {0, 1}},
        {Us, cps({"10,5", "9,5"}), Kind::Text, {0, 1}, {1, 0}},
        // A time alone comes before any date from 1900 on.
        {Bg, cps({"5.03.2024", "23:59", "1.01.1900", "5.03.2024 8:00"}), Kind::DateTime, {1, 2, 0, 3}, {3, 0, 2, 1}},
        // Numbers come before dates: "5.3" is a number here, a date in Bulgarian.
        {Us, cps({"5.3", "10"}), Kind::Number, {0, 1}, {1, 0}},
        {Bg, cps({"5.3", "10.1"}), Kind::DateTime, {1, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        const auto v = views(c.texts);
        Kind kind = Kind::Text;
        EXPECT_EQ(Order(v, false, c.locale, &kind), c.ascending) << c.texts.front();
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(Order(v, true, c.locale), c.descending) << c.texts.front();
    }
}

// Texts of every Windows-1251 character, many repeated, some distinct ones
// that collate equal, characters that expand ("№" collates as "NO"), that the
// collation ignores (the soft hyphen, control characters) or that weigh
// otherwise after a neighbour (a middle dot after L): the order must be what a
// stable sort with ICU's Bulgarian collation of the upper-cased texts gives,
// ties included, and the same whatever the locale.
TEST(SortKeys, TextOrderIsBulgarianCollationOnEverySystem)
{
    std::vector<std::string> every;
    for (int b = 0; b < 256; ++b)
        every.push_back(std::string(1, char(b)));
    // Most picks from what registers hold: letters of both cases, digits,
    // blanks and the marks of designations.
    std::vector<std::string> weighted = every;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (const char* s : {"а", "А", "б", "Б", "е", "Е", "ё", "Ё", "и", "И", "й", "Й", "о", "я", "Я", "a", "A", "e",
                              "E", "o", "O", "n", "N", "l", "L", "·", "0", "1", "9", " ", " ", "-", "/", ".", "№"})
            weighted.push_back(cp(s));
    // Pairs that tell apart the levels of the comparison, placed into the
    // pools as they are.
    const std::vector<std::string> tricky = cps(
        {"",   "\xc2\xad", "\x01", "\xc2\xad\x01", "Е",  "Ё",   "е",  "ё",   "ЕЁ",  "ЁЕ", "И",  "Й",  "и",  "й",  "ИЙ",
         "ЙИ", "А",        "A",    "Е1",           "E1", "О",   "O",  "С",   "C",   "№",  "NO", "No", "N0", "№1", "NO1",
         "L·", "L.",       "l·l",  "LL",           "L",  "a-b", "ab", "a b", "a/b", "-",  "--"});
    struct Case {
        std::vector<std::string> alphabet;
        size_t distinct, rows;
    };
    const Case cases[] = {
        {cps({"а", "А", "б", "Б", "ё", "Ё", "е", "и", "Й", "z", "Z", " ", "1", "-", "."}), 150, 400},
        {cps({"а", "б", "\xc2\xad", "-"}), 150, 400},
        {cps({"а", "Я", "N", "n", "O", "Z", "№", " "}), 20000, 25000},
        {every, 2000, 3000},
        {weighted, 30000, 40000},
        // Most texts distinct: the table that finds them grows on the way.
        {weighted, 3000, 1000},
    };
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the reference is ICU's collator, which Qt has not on Windows; make test-windows compares the "
                    "sorts of the Linux and the Windows program instead";
#endif
    const QCollator collator(Bg);
    for (const Case& c : cases) {
        // Picks from a pool of texts of up to 12 characters.
        std::mt19937 rng(7);
        std::vector<std::string> pool = tricky;
        while (pool.size() < c.distinct + tricky.size()) {
            std::string t;
            for (int n = static_cast<int>(rng() % 13); n > 0; --n)
                t += c.alphabet[rng() % c.alphabet.size()];
            pool.push_back(t);
        }
        std::vector<std::string> texts(c.rows);
        for (std::string& t : texts)
            t = pool[rng() % pool.size()];
        const auto v = views(texts);

        std::vector<QString> upper;
        for (const std::string& t : texts)
            upper.push_back(Bg.toUpper(FromCp1251(t)));
        for (bool descending : {false, true}) {
            std::vector<uint32_t> want(texts.size());
            for (uint32_t i = 0; i < want.size(); ++i)
                want[i] = i;
            std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
                const int r = collator.compare(upper[a], upper[b]);
                return descending ? r > 0 : r < 0;
            });
            for (const QLocale& locale : {Bg, Us}) {
                Kind kind = Kind::Number;
                EXPECT_EQ(Order(v, descending, locale, &kind), want)
                    << "case " << &c - cases << (descending ? " descending in " : " ascending in ")
                    << locale.name().toStdString();
                EXPECT_EQ(kind, Kind::Text);
            }
        }
    }
}

TEST(SortKeys, TheSortLocaleIsTheApplicationDefault)
{
    const QLocale before;
    QLocale::setDefault(Us);
    EXPECT_EQ(Locale(), Us);
    QLocale::setDefault(Bg);
    EXPECT_EQ(Locale(), Bg);
    QLocale::setDefault(before);
}
