#include "platform/RowHeight.h"

#include "register/record/Cp1251.h"

#include <QFontMetrics>
#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

int WrappedTextHeight(const QFontMetrics& fm, const QString& text, int width)
{
    // A column narrower than a character still holds one word per line.
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    return r.height();
}

TextMeasure MeasureWith(const QFontMetrics& fm)
{
    // A whole register is measured at once, so the common cases skip text
    // layout: a text whose characters, generously summed, stay well inside
    // the column is one line; texts that do wrap often repeat.
    struct State {
        QFontMetrics fm;
        int oneLine;
        int empty;
        std::vector<int16_t> advance; // per UTF-16 unit, -1 until measured
        QHash<QPair<QString, int>, int> seen;
    };
    auto s = std::make_shared<State>(State{fm,
                                           WrappedTextHeight(fm, QStringLiteral("X"), 1 << 20),
                                           WrappedTextHeight(fm, QString(), 1 << 20),
                                           std::vector<int16_t>(65536, -1),
                                           {}});
    return [s](const QString& text, int width) {
        if (text.isEmpty())
            return s->empty;
        int64_t sum = 0;
        bool simple = true;
        for (QChar ch : text) {
            if (ch.unicode() < 32 || ch.isSurrogate() || ch.isMark()) {
                simple = false;
                break;
            }
            int16_t& a = s->advance[ch.unicode()];
            if (a < 0)
                a = int16_t(std::clamp(s->fm.horizontalAdvance(ch), 0, 32767));
            sum += a;
        }
        if (simple && sum + sum / 8 + 2 < width)
            return s->oneLine;
        const QPair<QString, int> key(text, width);
        if (const auto it = s->seen.constFind(key); it != s->seen.cend())
            return it.value();
        if (s->seen.size() > 100000)
            s->seen.clear();
        const int h = WrappedTextHeight(s->fm, text, width);
        s->seen.insert(key, h);
        return h;
    };
}

int FittedRowHeight(int defaultHeight, std::span<const int> colWidths, const std::function<QString(int col)>& cellText,
                    const TextMeasure& measure, int inset)
{
    int height = defaultHeight;
    for (int c = 1; c < static_cast<int>(colWidths.size()); ++c) {
        if (colWidths[size_t(c)] <= 0)
            continue;
        const int h = measure(cellText(c), colWidths[size_t(c)] - inset);
        height = std::max(height, h + 4);
    }
    return height;
}

namespace {
// Where a line may break first after offset `from` of a piece of text: the
// offset of that break, or 0 when there is none within the piece. The text
// layout breaks where the line breaking rules allow and after every blank.
// Breaks at the piece's last few characters are not trusted, as what follows
// may change them; `from` leaves room for what precedes.
size_t firstBreak(std::string_view piece, size_t from)
{
    size_t at = piece.find(' ', from);
    if (at != std::string_view::npos)
        at = piece.find_first_not_of(' ', at);
    const size_t scan = at == std::string_view::npos ? piece.size() : at + 3;
    const QString text = FromCp1251(piece.substr(0, std::min(scan, piece.size())));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    breaks.setPosition(static_cast<qsizetype>(from));
    const qsizetype rule = breaks.toNextBoundary();
    if (rule > 0 && static_cast<size_t>(rule) < at)
        at = static_cast<size_t>(rule);
    return at != std::string_view::npos && at + 2 < piece.size() ? at : 0;
}
} // namespace

std::string ShownPart(std::string_view text, int width, int lines, int minAdvance)
{
    // No line holds more than perLine characters but for blanks after its
    // last word, and a piece between breaks that holds more is wider than
    // the cell: it stands alone on its line, and a line's worth of it with
    // its last few characters shows the same.
    constexpr size_t Window = 1 << 16, Back = 8;
    const size_t perLine = static_cast<size_t>(std::max(width, 1) / std::max(minAdvance, 1)) + 2;
    const size_t budget = (2 * perLine + Back) * (static_cast<size_t>(std::max(lines, 1)) + 1);
    if (text.size() <= budget)
        return std::string(text);
    std::string out;
    out.reserve(budget + perLine);
    size_t i = 0;
    while (i < text.size() && out.size() < budget) {
        const std::string_view rest = text.substr(i);
        const size_t at = rest.size() <= perLine + 2 ? rest.size() : firstBreak(rest.substr(0, perLine + 3), 0);
        if (at > 0) {
            out.append(rest.substr(0, at));
            i += at;
            continue;
        }
        // A piece longer than a line: a line's worth of its start and its
        // last few characters (what decides the break after it).
        size_t from = perLine, end = 0;
        for (;;) {
            const size_t start = from > Back ? from - Back : 0;
            if (start + Window + 2 >= rest.size()) {
                const size_t b = firstBreak(rest.substr(start), from - start);
                end = b ? start + b : rest.size();
                break;
            }
            if (const size_t b = firstBreak(rest.substr(start, Window), from - start)) {
                end = start + b;
                break;
            }
            from = start + Window - 2;
        }
        out.append(rest.substr(0, perLine));
        out.append(rest.substr(std::max(perLine, end - std::min(end, Back)),
                               end - std::max(perLine, end - std::min(end, Back))));
        i += end;
    }
    return out;
}
