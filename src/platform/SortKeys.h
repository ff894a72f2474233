// Sort keys of the connection list: which kind of key a column holds (number,
// date and time, or text), reading the keys, and the order of rows they give.
// Plain functions over Windows-1251 cell texts; no widgets.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace SortKeys {

enum class Kind { Number, DateTime, Text };

// The locale sorting follows (decimal separator, date and time formats):
// the application's default locale. The program
// never sets one, so this is the user's locale, QLocale::system(); a test
// chooses another with QLocale::setDefault.
QLocale Locale();

// A number as the sort reads it: blanks before and after, an optional sign,
// digits with at most one decimal separator of the locale, an optional
// exponent (E or e, optional sign, digits). Anything else, an empty text
// included, is no number. A value beyond the range of double is no number;
// one too small for it reads as zero.
std::optional<double> ReadNumber(std::string_view text, const QLocale& locale);

// Reads dates and times written in a locale's formats: a date, a date
// followed by a time, or a time alone. Besides the locale's own formats it
// takes the short numeric forms people type: day, month and year in the
// order of the locale's short date format, with its separator (the year may
// be left out, then it is this year; two digits of year fall within the 100
// years from 50 years ago), and a time as hours and minutes, optionally
// seconds and their fraction, optionally with the locale's AM/PM text.
class DateTimeReader {
public:
    explicit DateTimeReader(const QLocale& locale, QDate today = QDate::currentDate());
    // Milliseconds from 1899-12-30 00:00, the day zero of the scale; a time
    // alone is that time of day zero.
    std::optional<double> read(std::string_view text) const;
    std::optional<double> read(const QString& text) const;

private:
    struct Cursor;
    std::optional<QDate> date(Cursor& c) const;
    std::optional<int> time(Cursor& c) const;
    bool trailer(Cursor& c, const QString& word) const;

    QLocale locale_;
    QDate today_;
    enum class Order { DMY, MDY, YMD } order_ = Order::DMY;
    QChar dateSep_;
    QChar timeSep_;
    QString dateTrailer_; // literal text the short date format ends with ("г.")
    QString timeTrailer_; // the same for the short time format ("ч.")
    QString am_, pm_;
};

// The order in which a column's texts sort: element i is the index of the
// text that goes to place i. Texts whose keys compare equal keep their order,
// in both directions. The column's kind of key is number when every text is
// one, else date and time when every text is one, else text (compared
// upper-cased, in Bulgarian alphabetical order whatever the locale or the
// system); it is stored in *kind when given.
std::vector<uint32_t> Order(std::span<const std::string_view> texts, bool descending, const QLocale& locale,
                            Kind* kind = nullptr);

// Runs part(begin, end) over 0 .. count - 1 in two halves at once, the second
// on a thread of its own, when count is at least TwoThreadsFrom; else
// part(0, count) here. A list sorts on two cores where the machine has them.
constexpr size_t TwoThreadsFrom = 20000;
void InTwo(size_t count, const std::function<void(size_t begin, size_t end)>& part);

} // namespace SortKeys
