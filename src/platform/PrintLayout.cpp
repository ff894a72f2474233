/*
 * Works out, without drawing, which columns and rows go on each printed page, and the texts and
 * positions of title and footer. A PageFrame carries the page size, margins and scales;
 * ColumnBlocks cuts the columns into page-wide groups, and PageBreaker walks the rows once per
 * group, handing out one PagePlan per call of Next. Lengths come in as screen pixels and pass
 * through UnitScale, so fitting and placing share one rounding rule. The date-time part scans a
 * pattern from left to right and fills its fields from the given moment and locale.
 */
#include "platform/PrintLayout.h"

#include "platform/PrintOptions.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <memory>

int64_t DivRoundHalfEven(int64_t num, int64_t den)
{
    // C++ division truncates towards zero, so -5 / 2 gives q = -2, r = -1, which the next step
    // turns into -3 and 1.
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) { // floor division, so the remainder is never negative
        --q;
        r += den;
    }
    // On an exact half only an odd q moves up: 5 / 2 stays 2, 7 / 2 becomes 4, and -5 / 2 goes
    // from -3 to -2.
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

int64_t UnitScale::operator()(int64_t screenPixels) const
{
    if (identity())
        return screenPixels;
    // Multiplying first keeps the fraction for the rounding: 10 pixels from 96 to 300 dpi is 3000
    // / 96 = 31.25, so 31.
    return DivRoundHalfEven(screenPixels * targetDpi, screenDpi);
}

PageFrame PageFrame::From(const TPrintOptions& o, int64_t width, int64_t height, UnitScale x, UnitScale y)
{
    // titleHeight and footerHeight stay 0 here, since they depend on measured text; set them
    // before asking for rowLimit or headerTop, or no room is kept for either.
    PageFrame f;
    f.width = width;
    f.height = height;
    f.x = x;
    f.y = y;
    f.marginTop = o.MarginTop;
    f.marginLeft = o.MarginLeft;
    f.marginRight = o.MarginRight;
    f.marginBottom = o.MarginBottom;
    f.titleMargin = o.PageTitleMargin;
    return f;
}

// The sum is scaled once, with 20 screen pixels of clearance between the rows and the footer.
int64_t PageFrame::rowLimit() const { return height - y(marginBottom + footerHeight + 20); }

// Each length is rounded on its own, which can differ from scaling the sum: at 144 over 96 dpi
// three lengths of 1 give 2 + 2 + 2 = 6, while a length of 3 gives 4.
int64_t PageFrame::headerTop() const { return y(marginTop) + y(titleHeight) + y(titleMargin); }

std::vector<ColumnBlock> ColumnBlocks(std::span<const int> colWidths, const PageFrame& f)
{
    std::vector<ColumnBlock> blocks;
    const int cols = static_cast<int>(colWidths.size());
    const int64_t limit = f.width - f.x(f.marginRight);
    int s = 0;
    while (s < cols) {
        int64_t total = f.x(f.marginLeft);
        // Starting at s makes a too wide column a block of its own and guarantees that s moves on
        // below.
        int last = s;
        for (int c = s; c < cols; ++c) {
            // A column takes one screen pixel more than its width, even when hidden. With no
            // scaling or margins, widths 100, 100, 100 on a page 250 wide add up to 101, 202, 303,
            // giving blocks 0..1 and 2..2.
            total += f.x(int64_t(colWidths[size_t(c)]) + 1);
            if (total > limit)
                break;
            last = c;
        }
        const bool visible =
            std::any_of(colWidths.begin() + s, colWidths.begin() + last + 1, [](int w) { return w != 0; });
        if (visible)
            blocks.push_back({s, last});
        s = last + 1;
    }
    return blocks;
}

std::vector<ColumnSpan> BlockColumns(std::span<const int> colWidths, ColumnBlock block, const PageFrame& f)
{
    std::vector<ColumnSpan> spans;
    int64_t left = f.x(f.marginLeft);
    for (int c = block.first; c <= block.last; ++c) {
        const int64_t w = colWidths[size_t(c)];
        if (w != 0)
            spans.push_back({c, left, left + f.x(w)});
        // Must advance exactly as ColumnBlocks adds up its total, hidden columns included, or the
        // edges would no longer match what was found to fit.
        left += f.x(w + 1);
    }
    return spans;
}

// The lambda copies the span, not the heights, so the array behind rowHeights must outlive this
// object. colWidths is read only during construction.
PageBreaker::PageBreaker(std::span<const int> colWidths, std::span<const int> rowHeights, int firstRow, int lastRow,
                         const PageFrame& frame)
    : PageBreaker(
          colWidths, [rowHeights](int r) { return rowHeights[size_t(r)]; }, static_cast<int>(rowHeights.size()),
          firstRow, lastRow, frame)
{
}

PageBreaker::PageBreaker(std::span<const int> colWidths, RowHeightOf rowHeight, int rowCount, int firstRow, int lastRow,
                         const PageFrame& frame)
    : rowHeight_(std::move(rowHeight)), firstRow_(firstRow), lastRow_(lastRow), frame_(frame),
      blocks_(ColumnBlocks(colWidths, frame)), row_(firstRow)
{
    // Rows the list does not have are not laid out.
    lastRow_ = std::min(lastRow_, rowCount - 1);
    firstRow_ = std::max(firstRow_, 0);
    row_ = firstRow_;
    // Row 0 is the header, whose height is taken off each page. With no rows lastRow_ is now -1,
    // and Next still gives one empty page per block.
    headerHeight_ = rowCount > 0 ? rowHeight_(0) : 0;
}

double PageBreaker::Progress() const
{
    if (blocks_.empty())
        return 1.0;
    // At least 1, so an empty range does not divide by zero. With two blocks and rows 1..10,
    // standing at row 6 of the first block gives (0 + 0.5) / 2 = 0.25.
    const double rows = std::max(1, lastRow_ - firstRow_ + 1);
    const double inBlock = std::clamp((row_ - firstRow_) / rows, 0.0, 1.0);
    return std::min(1.0, (double(block_) + inBlock) / double(blocks_.size()));
}

std::optional<PagePlan> PageBreaker::Next()
{
    if (block_ >= blocks_.size())
        return std::nullopt;
    PagePlan p;
    p.number = ++number_;
    p.pageInBlock = ++pageInBlock_;
    p.block = static_cast<int>(block_) + 1;
    p.blockCount = static_cast<int>(blocks_.size());
    p.columns = blocks_[block_];
    // row_ is where the page before stopped, or firstRow_ at the start of a block.
    p.firstRow = row_;

    const int64_t limit = frame_.rowLimit();
    int64_t y = frame_.headerTop() + frame_.y(headerHeight_);
    bool anyRow = false;
    // Leaving by break keeps row_ on the row that did not fit, which then opens the next page.
    // With y at 20, limit 100 and rows of 30, the bottoms are 50, 80 and 110, so the third row
    // moves on.
    for (; row_ <= lastRow_; ++row_) {
        const int h = rowHeight_(row_);
        if (h == 0)
            continue; // hidden rows take no room and never break a page
        const int64_t bottom = y + frame_.y(h);
        // A row too high for an empty page still gets that page, clipped,
        // so that the layout always moves on.
        if (bottom > limit && anyRow)
            break;
        // Reached only by the first visible row of a page; y then lies past the limit, so the next
        // visible row breaks.
        if (bottom > limit)
            p.oversized = true;
        y = bottom;
        anyRow = true;
    }
    p.endRow = row_;
    // The next block starts over from the first row. number_ runs on across blocks, while the
    // count within the block restarts.
    if (row_ > lastRow_) {
        ++block_;
        row_ = firstRow_;
        pageInBlock_ = 0;
    }
    return p;
}

int CountPages(std::span<const int> colWidths, std::span<const int> rowHeights, int firstRow, int lastRow,
               const PageFrame& frame)
{
    PageBreaker pages(colWidths, rowHeights, firstRow, lastRow, frame);
    int n = 0;
    // Page numbers run from 1 without gaps, so the last one is the count; without a visible column
    // it stays 0.
    while (const auto p = pages.Next())
        n = p->number;
    return n;
}

QString PageText(const PagePlan& page)
{
    QString s = QStringLiteral("Page %1").arg(page.pageInBlock);
    if (page.blockCount > 1)
        s += QStringLiteral("-%1").arg(page.block);
    return s;
}

std::array<QString, 3> FooterParts(const QString& footer, const QString& date, const QString& time,
                                   const QString& pageText)
{
    std::array<QString, 3> parts;
    if (footer.isEmpty())
        return parts;
    const QStringList split = footer.split(u'|');
    // Bounded both ways: "a|b" leaves the third part empty, and a fourth piece is never read.
    for (size_t i = 0; i < parts.size() && qsizetype(i) < split.size(); ++i) {
        QString part = split.at(qsizetype(i));
        const auto replaceFirst = [&part](QLatin1String key, const QString& by) {
            const qsizetype at = part.indexOf(key, 0, Qt::CaseSensitive);
            if (at >= 0)
                part.replace(at, key.size(), by);
        };
        replaceFirst(QLatin1String("date"), date);
        replaceFirst(QLatin1String("time"), time);
        replaceFirst(QLatin1String("page"), pageText);
        parts[i] = part;
    }
    return parts;
}

namespace {
// The separator the locale puts after the first field of one of its formats.
QChar SeparatorIn(const QString& format, QChar fallback)
{
    bool inField = false;
    bool quoted = false;
    for (QChar ch : format) {
        if (ch == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        // Punctuation counts only once a field has begun: "dd.MM.yyyy" gives the dot, and a format
        // with nothing after its field gives the fallback.
        if (ch.isLetter())
            inField = true;
        else if (inField)
            return ch;
    }
    return fallback;
}

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
QString OneOrTwoDigits(int n, qsizetype run) { return run == 1 ? QString::number(n) : TwoDigits(n); }

// What a pattern's fields are filled from.
struct PatternValues {
    QDate date;
    QTime time;
    // A reference, so the locale must live as long as these values.
    const QLocale& locale;
    bool twelveHour; // the pattern holds an am/pm marker
};

// An am/pm marker starting at i ("am/pm", "a/p" or "ampm", letter case
// ignored) appended to out; returns how many characters it took, 0 where
// no marker starts there.
qsizetype AppendAmPm(const QString& pattern, const QString& lower, qsizetype i, const PatternValues& v, QString& out)
{
    const auto starts = [&](QLatin1String s) { return lower.mid(i, s.size()) == s; };
    const bool pm = v.time.hour() >= 12;
    if (starts(QLatin1String("am/pm"))) {
        // Taken from the pattern rather than its lowered copy to keep the typed case: "AM/PM" at
        // 15:00 gives "PM".
        out += pattern.mid(i + (pm ? 3 : 0), 2);
        return 5;
    }
    if (starts(QLatin1String("a/p"))) {
        out += pattern.at(i + (pm ? 2 : 0));
        return 3;
    }
    if (starts(QLatin1String("ampm"))) {
        out += pm ? v.locale.pmText() : v.locale.amText();
        return 4;
    }
    return 0;
}

QString DayField(const PatternValues& v, qsizetype run)
{
    const QDate& d = v.date;
    if (run <= 2)
        return OneOrTwoDigits(d.day(), run);
    if (run == 3)
        return v.locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
    if (run == 4)
        return v.locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
    // Five letters give the locale's whole short date, six or more the long one.
    return v.locale.toString(d, run == 5 ? QLocale::ShortFormat : QLocale::LongFormat);
}

// "m" right after an hour stands for minutes.
QString MonthOrMinuteField(const PatternValues& v, qsizetype run, bool afterHour)
{
    // Three or more letters name the month even after an hour.
    if (afterHour && run <= 2)
        return OneOrTwoDigits(v.time.minute(), run);
    if (run <= 2)
        return OneOrTwoDigits(v.date.month(), run);
    return v.locale.monthName(v.date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
}

QString HourField(const PatternValues& v, qsizetype run)
{
    int h = v.time.hour();
    if (v.twelveHour) {
        // Midnight and noon both leave 0 and show as 12; 13 shows as 1.
        h %= 12;
        if (h == 0)
            h = 12;
    }
    return OneOrTwoDigits(h, run);
}

// A run of one field letter (d m y h n s z t c, either case), run letters long.
QString FieldText(const PatternValues& v, QChar letter, qsizetype run, bool afterHour)
{
    const QDate& d = v.date;
    const QTime& t = v.time;
    switch (letter.unicode()) {
    case u'd':
        return DayField(v, run);
    case u'm':
        return MonthOrMinuteField(v, run, afterHour);
    case u'y':
        return run <= 2 ? TwoDigits(d.year() % 100) : QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
    case u'h':
        return HourField(v, run);
    case u'n':
        return OneOrTwoDigits(t.minute(), run);
    case u's':
        return OneOrTwoDigits(t.second(), run);
    case u'z':
        return run < 3 ? QString::number(t.msec()) : QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
    case u't':
        return v.locale.toString(t, run == 1 ? QLocale::ShortFormat : QLocale::LongFormat);
    case u'c': {
        // The time is left out at exactly midnight.
        QString text = v.locale.toString(d, QLocale::ShortFormat);
        if (t != QTime(0, 0))
            text += u' ' + v.locale.toString(t, QLocale::LongFormat);
        return text;
    }
    }
    return {};
}
} // namespace

QString FormatDateTimePattern(const QString& pattern, const QDateTime& when, const QLocale& locale)
{
    const QString lower = pattern.toLower();
    // The marker is looked for before the scan, because an hour is usually written ahead of it and
    // must already know its form.
    const PatternValues values{when.date(), when.time(), locale,
                               lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                                   lower.contains(QLatin1String("ampm"))};
    const QChar timeSep = SeparatorIn(locale.timeFormat(QLocale::ShortFormat), u':');
    const QChar dateSep = SeparatorIn(locale.dateFormat(QLocale::ShortFormat), u'/');

    QString out;
    bool afterHour = false; // the last field was an hour; text between fields does not change it
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar ch = pattern.at(i);
        const QChar lc = ch.toLower();
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = pattern.indexOf(ch, i + 1);
            // An unclosed quote runs to the end of the pattern; i then passes n and the loop ends.
            const qsizetype stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // An "a" that starts no marker falls through and is copied as plain text.
        if (lc == u'a') {
            if (const qsizetype taken = AppendAmPm(pattern, lower, i, values, out)) {
                i += taken;
                continue;
            }
        }
        if (!QStringLiteral("dmyhnsztc").contains(lc)) {
            out += ch == u'/' ? dateSep : ch == u':' ? timeSep : ch;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && pattern.at(i + run).toLower() == lc)
            ++run;
        i += run;
        out += FieldText(values, lc, run, afterHour);
        // Only fields update this, so in "h:mm" the colon leaves it set and mm gives minutes,
        // while in "h:nn mm" the n clears it and mm gives the month.
        afterHour = lc == u'h';
    }
    return out;
}

// Widths come in screen pixels and only f.width is already in the target's: 1000 wide with a title
// of 101, unscaled, gives 500 - 50 = 450.
int64_t TitleLeft(const PageFrame& f, int64_t titleWidth) { return f.width / 2 - f.x(titleWidth / 2); }

int64_t FooterPartLeft(const PageFrame& f, int part, int64_t partWidth)
{
    switch (part) {
    case 0:
        return f.x(f.marginLeft);
    case 1:
        return f.width / 2 - f.x(partWidth) / 2;
    default:
        // The right part ends 10 screen pixels inside the right margin.
        return f.width - f.x(partWidth + f.marginRight + 10);
    }
}

// The text's bottom rests on the bottom margin, below the room rowLimit leaves when footerHeight
// is its height.
int64_t FooterPartTop(const PageFrame& f, int64_t partHeight) { return f.height - f.y(partHeight + f.marginBottom); }

