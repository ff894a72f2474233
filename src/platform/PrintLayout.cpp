#include "platform/PrintLayout.h"

#include "platform/PrintOptions.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <memory>

int64_t DivRoundHalfEven(int64_t num, int64_t den)
{
    int64_t q = num / den;
    int64_t r = num % den;
    if (r < 0) { // floor division, so the remainder is never negative
        --q;
        r += den;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return q;
}

int64_t UnitScale::operator()(int64_t screenPixels) const
{
    if (identity())
        return screenPixels;
    return DivRoundHalfEven(screenPixels * targetDpi, screenDpi);
}

PageFrame PageFrame::From(const TPrintOptions& o, int64_t width, int64_t height, UnitScale x, UnitScale y)
{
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

int64_t PageFrame::rowLimit() const { return height - y(marginBottom + footerHeight + 20); }

int64_t PageFrame::headerTop() const { return y(marginTop) + y(titleHeight) + y(titleMargin); }

std::vector<ColumnBlock> ColumnBlocks(std::span<const int> colWidths, const PageFrame& f)
{
    std::vector<ColumnBlock> blocks;
    const int cols = static_cast<int>(colWidths.size());
    const int64_t limit = f.width - f.x(f.marginRight);
    int s = 0;
    while (s < cols) {
        int64_t total = f.x(f.marginLeft);
        int last = s;
        for (int c = s; c < cols; ++c) {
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
        left += f.x(w + 1);
    }
    return spans;
}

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
    headerHeight_ = rowCount > 0 ? rowHeight_(0) : 0;
}

double PageBreaker::Progress() const
{
    if (blocks_.empty())
        return 1.0;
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
    p.firstRow = row_;

    const int64_t limit = frame_.rowLimit();
    int64_t y = frame_.headerTop() + frame_.y(headerHeight_);
    bool anyRow = false;
    for (; row_ <= lastRow_; ++row_) {
        const int h = rowHeight_(row_);
        if (h == 0)
            continue; // hidden rows take no room and never break a page
        const int64_t bottom = y + frame_.y(h);
        // A row too high for an empty page still gets that page, clipped,
        // so that the layout always moves on.
        if (bottom > limit && anyRow)
            break;
        if (bottom > limit)
            p.oversized = true;
        y = bottom;
        anyRow = true;
    }
    p.endRow = row_;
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
        if (ch.isLetter())
            inField = true;
        else if (inField)
            return ch;
    }
    return fallback;
}

QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
} // namespace

QString FormatDateTimePattern(const QString& pattern, const QDateTime& when, const QLocale& locale)
{
    const QDate d = when.date();
    const QTime t = when.time();
    const QString lower = pattern.toLower();
    const bool twelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                            lower.contains(QLatin1String("ampm"));
    const QChar timeSep = SeparatorIn(locale.timeFormat(QLocale::ShortFormat), u':');
    const QChar dateSep = SeparatorIn(locale.dateFormat(QLocale::ShortFormat), u'/');

    QString out;
    bool afterHour = false; // "m" right after an hour stands for minutes
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar ch = pattern.at(i);
        const QChar lc = ch.toLower();
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = pattern.indexOf(ch, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == u'a') {
            const auto starts = [&](QLatin1String s) { return lower.mid(i, s.size()) == s; };
            const bool pm = t.hour() >= 12;
            if (starts(QLatin1String("am/pm"))) {
                const QString s = pattern.mid(i + (pm ? 3 : 0), 2);
                out += s;
                i += 5;
                continue;
            }
            if (starts(QLatin1String("a/p"))) {
                out += pattern.at(i + (pm ? 2 : 0));
                i += 3;
                continue;
            }
            if (starts(QLatin1String("ampm"))) {
                out += pm ? locale.pmText() : locale.amText();
                i += 4;
                continue;
            }
        }
        if (ch == u'/') {
            out += dateSep;
            ++i;
            continue;
        }
        if (ch == u':') {
            out += timeSep;
            ++i;
            continue;
        }
        if (!QStringLiteral("dmyhnsztc").contains(lc)) {
            out += ch;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && pattern.at(i + run).toLower() == lc)
            ++run;
        i += run;
        bool hour = false;
        switch (lc.unicode()) {
        case u'd':
            if (run == 1)
                out += QString::number(d.day());
            else if (run == 2)
                out += TwoDigits(d.day());
            else if (run == 3)
                out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += locale.toString(d, QLocale::ShortFormat);
            else
                out += locale.toString(d, QLocale::LongFormat);
            break;
        case u'm':
            if (afterHour && run <= 2)
                out += run == 1 ? QString::number(t.minute()) : TwoDigits(t.minute());
            else if (run == 1)
                out += QString::number(d.month());
            else if (run == 2)
                out += TwoDigits(d.month());
            else if (run == 3)
                out += locale.monthName(d.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(d.month(), QLocale::LongFormat);
            break;
        case u'y':
            out += run <= 2 ? TwoDigits(d.year() % 100) : QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            break;
        case u'h': {
            int h = t.hour();
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += run == 1 ? QString::number(h) : TwoDigits(h);
            hour = true;
            break;
        }
        case u'n':
            out += run == 1 ? QString::number(t.minute()) : TwoDigits(t.minute());
            break;
        case u's':
            out += run == 1 ? QString::number(t.second()) : TwoDigits(t.second());
            break;
        case u'z':
            out += run < 3 ? QString::number(t.msec()) : QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
            break;
        case u't':
            out += locale.toString(t, run == 1 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case u'c':
            out += locale.toString(d, QLocale::ShortFormat);
            if (t != QTime(0, 0))
                out += u' ' + locale.toString(t, QLocale::LongFormat);
            break;
        }
        afterHour = hour;
    }
    return out;
}

int64_t TitleLeft(const PageFrame& f, int64_t titleWidth) { return f.width / 2 - f.x(titleWidth / 2); }

int64_t FooterPartLeft(const PageFrame& f, int part, int64_t partWidth)
{
    switch (part) {
    case 0:
        return f.x(f.marginLeft);
    case 1:
        return f.width / 2 - f.x(partWidth) / 2;
    default:
        return f.width - f.x(partWidth + f.marginRight + 10);
    }
}

int64_t FooterPartTop(const PageFrame& f, int64_t partHeight) { return f.height - f.y(partHeight + f.marginBottom); }

