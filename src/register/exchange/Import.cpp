#include "register/exchange/Import.h"

#include "register/record/Cp1251.h"
#include "register/exchange/Export.h"
#include "register/files/Files.h"
#include "register/search/Matching.h"
#include "register/frame/PairIndex.h"
#include "register/record/Record.h"
#include "register/record/RecordPath.h"
#include "register/record/TextRules.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {
constexpr std::string_view Bom = "\xEF\xBB\xBF";

char findSeparator(std::string_view bytes)
{
    std::array<size_t, 3> counts{};
    constexpr std::array<char, 3> candidates = {';', ',', '\t'};
    bool quoted = false;
    for (char c : bytes) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\r' || c == '\n'))
            break;
        else if (!quoted)
            for (size_t i = 0; i < candidates.size(); ++i)
                counts[i] += c == candidates[i];
    }
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

// Splits the text into rows of cells, as RFC 4180 reads them, with any line
// end and a lenient reading of a stray quote inside an unquoted cell.
std::vector<QStringList> splitRows(const QString& text, QChar separator)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;     // inside quotes
    bool cellQuoted = false; // the cell began with a quote
    bool any = false;        // the row has begun
    const auto endCell = [&] {
        row << cell;
        cell.clear();
        cellQuoted = false;
    };
    const auto endRow = [&] {
        if (any) {
            endCell();
            rows.push_back(std::move(row));
            row = QStringList();
        }
        any = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == separator) {
            any = true;
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else if (c == u'"' && cell.isEmpty() && !cellQuoted) {
            any = true;
            quoted = cellQuoted = true;
        } else {
            any = true;
            cell += c;
        }
    }
    endRow();
    return rows;
}

// The bytes as UTF-8; nothing when they are not valid UTF-8.
std::optional<QString> fromUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The list's prefix of each hop kind ("рег. "), as text.
struct Prefix {
    QString text;
    char kind;
};
const std::array<Prefix, std::size(HopKinds)>& prefixes()
{
    static const std::array<Prefix, std::size(HopKinds)> p = [] {
        std::array<Prefix, std::size(HopKinds)> made;
        for (size_t k = 0; k < made.size(); ++k)
            made[k] = {FromCp1251(HopKinds[k].prefix), HopKinds[k].letter};
        return made;
    }();
    return p;
}

// A value of a cell for a field of the line: nothing (and *why) when the
// register file could not give it back.
std::optional<std::string> value(const QString& text, QStringView reserved, bool singleLine, ImportField field,
                                 QString* why)
{
    // Most cells are clean: one conversion each way tells, without looking
    // at the characters one by one.
    std::string bytes = ToCp1251(text);
    std::string refused = reserved.toLatin1().toStdString();
    if (singleLine)
        refused += "\r\n";
    if (bytes.find_first_of(refused) == std::string::npos && FromCp1251(bytes) == text)
        return bytes;
    const QString bad = FirstUnstorableChar(text, reserved, singleLine);
    if (bad.isEmpty())
        return bytes;
    *why = QStringLiteral("„%1“: %2 не може да се запише").arg(FieldCaption(field), CharacterForMessage(bad));
    return std::nullopt;
}

QString userText(std::string_view line, uint32_t record)
{
    return QStringLiteral("%1 %2 (ред %3)")
        .arg(FromCp1251(FieldView(line, 1)), FromCp1251(FieldView(line, 2)))
        .arg(record + 1);
}

constexpr size_t MostNamed = 3;

// Names, for each row taken, the pairs of its path that a record of the
// register or an earlier row uses too, or that the path holds twice. One
// pass over the register and one over the rows, whatever their number: a
// lookup per row in the register's pair index would cost the strip's whole
// list of uses each time.
void namePairsInUse(ImportPlan& plan, const RecordStore& records)
{
    struct User {
        bool row;       // a row of the file (its number), else a record of the register
        uint32_t index; // the record, or the row
    };
    std::unordered_map<std::string, std::vector<User>> users;
    const auto keysOf = [](std::string_view line) {
        std::vector<std::pair<int, std::string>> keys; // hop and pair
        ForEachHop(FieldView(line, 3), [&](int k, std::string_view hop) {
            if (const std::optional<HopPair> p = PairOfHop(hop))
                keys.emplace_back(k, PairKey(*p));
        });
        return keys;
    };
    for (const ImportRow& row : plan.rows)
        if (row.refused.isEmpty())
            for (auto& [k, key] : keysOf(row.line))
                users.try_emplace(std::move(key));
    if (users.empty())
        return;
    for (size_t i = 0; i < records.size(); ++i) {
        ForEachHop(FieldView(records[i], 3), [&](int, std::string_view hop) {
            const std::optional<HopPair> p = PairOfHop(hop);
            if (!p)
                return;
            const auto it = users.find(PairKey(*p));
            if (it != users.end() && (it->second.empty() || it->second.back().index != i))
                it->second.push_back({false, static_cast<uint32_t>(i)});
        });
    }
    for (ImportRow& row : plan.rows) {
        if (!row.refused.isEmpty())
            continue;
        const std::vector<std::pair<int, std::string>> keys = keysOf(row.line);
        QStringList inUse;
        for (size_t j = 0; j < keys.size(); ++j) {
            const auto same = [&](const auto& other) { return other.second == keys[j].second; };
            if (std::any_of(keys.begin(), keys.begin() + qsizetype(j), same))
                continue; // named at its first hop
            const std::vector<User>& list = users[keys[j].second];
            QStringList who;
            for (size_t u = 0; u < list.size() && u < MostNamed; ++u)
                who << (list[u].row ? QStringLiteral("ред %1 на файла").arg(list[u].index)
                                    : userText(records[list[u].index], list[u].index));
            if (list.size() > MostNamed)
                who << QStringLiteral("… и още %1").arg(list.size() - MostNamed);
            if (std::any_of(keys.begin() + qsizetype(j) + 1, keys.end(), same))
                who << QStringLiteral("този ред още веднъж");
            if (!who.isEmpty())
                inUse << QStringLiteral("%1 – %2")
                             .arg(FromCp1251(HopText(FieldView(row.line, 3), keys[j].first)), who.join(u", "));
        }
        for (size_t j = 0; j < keys.size(); ++j) {
            std::vector<User>& list = users[keys[j].second];
            if (list.empty() || !list.back().row || list.back().index != row.sourceRow)
                list.push_back({true, static_cast<uint32_t>(row.sourceRow)});
        }
        row.pairsInUse = inUse.join(QStringLiteral("; "));
        plan.withPairsInUse += !row.pairsInUse.isEmpty();
    }
}
} // namespace

ImportSheet ReadCsv(std::string_view bytes)
{
    ImportSheet sheet;
    QString text;
    if (bytes.starts_with(Bom)) {
        sheet.encoding = TextEncoding::Utf8WithBom;
        bytes.remove_prefix(Bom.size());
        text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    } else if (std::optional<QString> utf8 = fromUtf8(bytes)) {
        sheet.encoding = TextEncoding::Utf8;
        text = std::move(*utf8);
    } else {
        sheet.encoding = TextEncoding::Windows1251;
        text = FromCp1251(bytes);
    }
    sheet.separator = findSeparator(bytes);
    sheet.rows = splitRows(text, QLatin1Char(sheet.separator));
    return sheet;
}

ImportSheet ReadCsvFile(const QString& path)
{
    const FileBytes bytes = ReadFileRaw(path);
    return ReadCsv(bytes.view());
}

QString EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8WithBom:
        return QStringLiteral("UTF-8 с BOM");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Windows1251:
        return QStringLiteral("Windows-1251");
    }
    return {};
}

QString SeparatorName(char separator)
{
    switch (separator) {
    case ',':
        return QStringLiteral("запетая ( , )");
    case '\t':
        return QStringLiteral("табулация");
    default:
        return QStringLiteral("точка и запетая ( ; )");
    }
}

QString FieldCaption(ImportField field)
{
    const int f = static_cast<int>(field);
    const int hop1 = static_cast<int>(ImportField::Hop1);
    if (f >= hop1 && f < hop1 + HopRowCount)
        return QStringLiteral("Реглета/Кабел-Чифт %1").arg(f - hop1 + 1);
    switch (field) {
    case ImportField::None:
        return QStringLiteral("(не се внася)");
    case ImportField::Type:
        return QStringLiteral("Вид на връзката");
    case ImportField::Link:
        return QStringLiteral("Връзка");
    case ImportField::Path:
        return QStringLiteral("Път");
    case ImportField::RecordedPath:
        return QStringLiteral("Път (както е записан)");
    case ImportField::Office:
        return QStringLiteral("Служба");
    case ImportField::Unit:
        return QStringLiteral("Поделение");
    case ImportField::Notes:
        return QStringLiteral("Бележки");
    default:
        return {};
    }
}

ColumnMapping MappingFromHeader(const QStringList& header)
{
    ColumnMapping mapping(size_t(header.size()), ImportField::None);
    std::vector<bool> used(ImportFieldCount, false);
    for (qsizetype c = 0; c < header.size(); ++c) {
        const QString caption = header[c].trimmed();
        for (int f = 1; f < ImportFieldCount; ++f) {
            if (!used[size_t(f)] &&
                caption.compare(FieldCaption(static_cast<ImportField>(f)), Qt::CaseInsensitive) == 0) {
                mapping[size_t(c)] = static_cast<ImportField>(f);
                used[size_t(f)] = true;
                break;
            }
        }
    }
    return mapping;
}

namespace {
bool isSpace(QChar c) { return c.isSpace(); }

// Why a name or pair would not be the one meant: a space at either end is
// kept by the register (as the path editor keeps it) and makes another name
// or pair, which nothing connects with the one without it.
QString spaceAtEnd(const QString& hop, const QString& value, bool pair)
{
    if (value.isEmpty() || (!isSpace(value.front()) && !isSpace(value.back())))
        return {};
    const QString where = isSpace(value.front()) ? QStringLiteral("започва") : QStringLiteral("завършва");
    return pair ? QStringLiteral("„%1“: чифтът „%2“ %3 с интервал, а с него това е друг чифт").arg(hop, value, where)
                : QStringLiteral("„%1“: името „%2“ %3 с интервал, а с него това е друго име").arg(hop, value, where);
}

// Why a name or pair cannot be stored: a character the register reserves
// or cannot write.
QString unstorable(const QString& hop, const QString& value, QStringView reserved)
{
    const QString ch = FirstUnstorableChar(value, reserved);
    return ch.isEmpty() ? QString() : QStringLiteral("„%1“: %2 не може да се запише").arg(hop, CharacterForMessage(ch));
}

// Where in a hop as the list shows it a further hop begins ("рег. 5-01,каб. 3-1"):
// the place of its prefix, or -1.
qsizetype furtherHop(const QString& text, qsizetype from)
{
    qsizetype first = -1;
    for (const Prefix& p : prefixes()) {
        const qsizetype at = text.indexOf(p.text.trimmed(), from);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    return first;
}
} // namespace

std::optional<std::string> ReadHop(const QString& text, QString* why)
{
    QString reason;
    const auto refuse = [&](const QString& r) -> std::optional<std::string> {
        if (why)
            *why = r.isEmpty() ? QStringLiteral("„%1“ не е хоп, който може да се прочете").arg(text) : r;
        return std::nullopt;
    };
    if (!text.isEmpty() && text.trimmed().isEmpty())
        return refuse(QStringLiteral("вместо хоп има само интервали"));
    if (!text.isEmpty() && isSpace(text.front()))
        return refuse(QStringLiteral("„%1“ започва с интервал").arg(text));
    for (const Prefix& p : prefixes()) {
        if (!text.startsWith(p.text))
            continue;
        if (const qsizetype next = furtherHop(text, p.text.size()); next >= 0) {
            QString first = text.left(next);
            while (!first.isEmpty() && (isSpace(first.back()) || first.back() == u',' || first.back() == u';'))
                first.chop(1);
            return refuse(QStringLiteral("„%1“ и „%2“ не са отделени със „, “ (запетая и интервал)")
                              .arg(first, text.mid(next)));
        }
        const QString rest = text.mid(p.text.size());
        const qsizetype dash = rest.lastIndexOf(u'-');
        if (dash < 0)
            return refuse({});
        const QString name = rest.left(dash);
        QString pair = rest.mid(dash + 1);
        if (!(reason = spaceAtEnd(text, name, false)).isEmpty() || !(reason = spaceAtEnd(text, pair, true)).isEmpty() ||
            !(reason = unstorable(text, name, reserved::HopName)).isEmpty() ||
            !(reason = unstorable(text, pair, reserved::HopPair)).isEmpty())
            return refuse(reason);
        // The list shows a pair of one character with a leading zero, and no pair as "0".
        if (pair.size() <= 2 && pair.startsWith(u'0'))
            pair.remove(0, 1);
        return std::string(1, p.kind) + ToCp1251(name) + "~" + ToCp1251(pair) + "|";
    }
    // As the register file holds it: a kind letter, a name, "~", a pair;
    // taken exactly, spaces too, as the store takes it.
    if (text.size() < 2 || text[0].unicode() > 0x7F || !HopKindOfLetter(char(text[0].unicode())) ||
        !text.contains(u'~'))
        return refuse({});
    QString raw = text;
    if (raw.endsWith(u'|'))
        raw.chop(1);
    else if (isSpace(raw.back())) // without its "|", a space at the end may be no part of the pair
        return refuse(raw.contains(u'|') ? QStringLiteral("„%1“ завършва с интервал").arg(text)
                                         : QStringLiteral("„%1“ завършва с интервал; ако той е част от чифта, "
                                                          "запишете и „|“ след него")
                                               .arg(text));
    const qsizetype tilde = raw.indexOf(u'~');
    if (!(reason = unstorable(text, raw.mid(1, tilde - 1), reserved::HopName)).isEmpty() ||
        !(reason = unstorable(text, raw.mid(tilde + 1), reserved::HopPair)).isEmpty())
        return refuse(reason);
    return ToCp1251(raw) + "|";
}

std::optional<std::string> ReadPath(const QString& text, QString* why)
{
    std::string path;
    if (text.isEmpty())
        return path;
    const QStringList parts = text.split(QStringLiteral(", "));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty()) {
            if (why)
                *why = i > 0 ? QStringLiteral("след „%1“ идва „, “ без хоп").arg(parts[i - 1])
                             : QStringLiteral("пътят започва с „, “ без хоп");
            return std::nullopt;
        }
        if (part.contains(u'|')) {
            if (FirstUnstorableChar(part, u"^").isEmpty()) {
                path += ToCp1251(part);
                continue;
            }
            // Hops as the register file holds them: the one that cannot be stored is named.
            qsizetype start = 0;
            while (start < part.size()) {
                qsizetype bar = part.indexOf(u'|', start);
                bar = bar < 0 ? part.size() : bar + 1;
                const QString hop = part.mid(start, bar - start);
                if (const QString ch = FirstUnstorableChar(hop, u"^"); !ch.isEmpty()) {
                    if (why)
                        *why = QStringLiteral("„%1“: %2 не може да се запише").arg(hop, CharacterForMessage(ch));
                    return std::nullopt;
                }
                start = bar;
            }
        }
        const std::optional<std::string> hop = ReadHop(part, why);
        if (!hop)
            return std::nullopt;
        path += *hop;
    }
    return path;
}

namespace {
// Where a column's cell goes when it is a value of the record taken as it
// stands (not a hop or path to read), and what it may not hold.
struct Target {
    QStringView reserved;
    bool singleLine;
    std::string* value;
};

std::optional<Target> targetOf(ImportField field, RecordValues& v, std::string& recordedPath)
{
    switch (field) {
    case ImportField::Type:
        return Target{reserved::Type, true, &v.type};
    case ImportField::Link:
        return Target{reserved::Link, true, &v.link};
    case ImportField::Office:
        return Target{reserved::Office, true, &v.office};
    case ImportField::Unit:
        return Target{reserved::Unit, true, &v.unit};
    case ImportField::Notes:
        return Target{reserved::Notes, false, &v.notes};
    case ImportField::RecordedPath:
        return Target{u"^", true, &recordedPath};
    default:
        return std::nullopt;
    }
}
} // namespace

ImportPlan PlanImport(const ImportSheet& sheet, const ColumnMapping& mapping, const RecordStore& records,
                      const std::function<bool(size_t, size_t)>& progress)
{
    constexpr size_t ProgressEvery = 16384;
    ImportPlan plan;

    const bool recorded = std::find(mapping.begin(), mapping.end(), ImportField::RecordedPath) != mapping.end();
    // A file of which no column was recognised (written in UTF-16, or
    // beginning with a line "sep=;") would give nothing but empty records.
    plan.noColumnMapped = std::all_of(mapping.begin(), mapping.end(), [](ImportField f) { return f == ImportField::None; });
    const size_t total = sheet.rows.empty() ? 0 : sheet.rows.size() - 1;
    for (size_t r = 1; r < sheet.rows.size(); ++r) {
        if (progress && (r - 1) % ProgressEvery == 0 && !progress(r - 1, total))
            throw ImportCancelled{};
        const QStringList& cells = sheet.rows[r];
        ImportRow row;
        row.sourceRow = sheet.sheetRowNumbers.size() == sheet.rows.size() ? sheet.sheetRowNumbers[r] : r + 1;
        row.sheetIndex = r;
        RecordValues v;
        std::string pathColumn, hops, recordedPath;
        QString why = plan.noColumnMapped ? QStringLiteral("нито една колона не е дадена на поле на записа") : QString();
        for (size_t c = 0; c < mapping.size() && why.isEmpty(); ++c) {
            const ImportField field = mapping[c];
            if (field == ImportField::None)
                continue;
            QString cell = c < size_t(cells.size()) ? cells[qsizetype(c)] : QString();
            if (!sheet.workbook && cell.startsWith(u'\'') && TakenForFormula(ToCp1251(cell.mid(1))))
                cell.remove(0, 1); // the apostrophe a formula guard put
            if (const std::optional<Target> target = targetOf(field, v, recordedPath)) {
                if (std::optional<std::string> got = value(cell, target->reserved, target->singleLine, field, &why))
                    *target->value = std::move(*got);
                continue;
            }
            if (recorded)
                continue; // the path as written is the path; the others are not read
            QString unreadable;
            if (field == ImportField::Path) {
                if (const std::optional<std::string> p = ReadPath(cell, &unreadable))
                    pathColumn = *p;
            } else if (!cell.isEmpty()) { // a hop column
                if (const std::optional<std::string> hop = ReadHop(cell, &unreadable))
                    hops += *hop;
            }
            if (!unreadable.isEmpty())
                why = QStringLiteral("„%1“: %2").arg(FieldCaption(field), unreadable);
        }
        if (!why.isEmpty()) {
            row.refused = why;
            plan.rows.push_back(std::move(row));
            continue;
        }
        v.path = recorded ? recordedPath : pathColumn + hops;
        row.line = BuildRecordLine(v);

        ++plan.taken;
        plan.rows.push_back(std::move(row));
    }
    namePairsInUse(plan, records);
    return plan;
}

QStringList NewPickItems(const QStringList& list, const std::vector<std::string>& candidates)
{
    QSet<QString> known;
    for (const QString& item : list)
        known.insert(item.toLower());
    QStringList added;
    for (const std::string& c : candidates) {
        if (c.empty())
            continue;
        const QString item = FromCp1251(c);
        if (!known.contains(item.toLower())) {
            known.insert(item.toLower());
            added << item;
        }
    }
    return added;
}

void PickCandidates(const std::vector<std::string>& lines, std::vector<std::string>& types,
                    std::vector<std::string>& names)
{
    for (const std::string& line : lines) {
        types.emplace_back(FieldView(line, 1));
        ForEachHop(FieldView(line, 3), [&](int, std::string_view hop) {
            if (const auto p = PairOfHop(hop); p && p->kind != UnknownKindLetter)
                names.emplace_back(p->name);
        });
    }
}
