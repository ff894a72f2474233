#include "register/history/RegisterHistory.h"

#include "register/record/Cp1251.h"
#include "register/files/Files.h"
#include "register/files/Fingerprint.h"
#include "register/files/RegisterLock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef KALVENOR_VERSION
#define KALVENOR_VERSION ""
#endif

FileSum SumOf(std::string_view bytes) { return {true, static_cast<qint64>(bytes.size()), HashBytes(bytes)}; }

// Next to the file a save really replaces, as the backup is: a register
// reached through a symbolic link keeps one history wherever it is opened from.
QString HistoryPath(const QString& registerPath) { return ReplacedFile(registerPath) + QStringLiteral(".history"); }

HistoryCounts HistoryEntry::counts() const
{
    HistoryCounts c;
    for (const HistoryRun& r : runs) {
        const size_t both = std::min(r.removed.size(), r.added.size());
        c.changed += both;
        c.deleted += r.removed.size() - both;
        c.added += r.added.size() - both;
    }
    return c;
}

QString HistoryEntry::kindText() const
{
    switch (kind) {
    case HistoryKind::Save:
        return QStringLiteral("запазване");
    case HistoryKind::Outside:
        return QStringLiteral("променено извън програмата");
    case HistoryKind::Pending:
        return QStringLiteral("запазване, което не е завършило");
    case HistoryKind::Gap:
        return linesKnown ? QStringLiteral("променено извън програмата, докато не е била отворена")
                          : QStringLiteral("променено извън програмата, докато не е била отворена; промените "
                                           "не са известни");
    }
    return {};
}

std::vector<HistoryRun> HistoryDetail::runsOfWindow(const LineViews& before, const LineViews& after, size_t offset)
{
    return runsOf(before, after, LineChanges(before, after), offset);
}

std::vector<HistoryRun> HistoryDetail::runsOf(const LineViews& before, const LineViews& after,
                                              const std::vector<LineChange>& changes, size_t offset)
{
    std::vector<HistoryRun> runs;
    for (const LineChange& c : changes) {
        HistoryRun r;
        r.from = c.from0 + offset;
        r.to = c.to0 + offset;
        r.removed.assign(before.begin() + static_cast<long>(c.from0), before.begin() + static_cast<long>(c.from1));
        r.added.assign(after.begin() + static_cast<long>(c.to0), after.begin() + static_cast<long>(c.to1));
        runs.push_back(std::move(r));
    }
    return runs;
}

HistoryEntry MakeHistoryEntry(HistoryKind kind, std::vector<HistoryRun> runs, const FileSum& before,
                              const FileSum& after)
{
    HistoryEntry e;
    e.kind = kind;
    e.time = QDateTime::currentDateTimeUtc();
    e.user = RegisterLock::currentUser();
    e.computer = RegisterLock::currentComputer();
    e.program = QStringLiteral(KALVENOR_VERSION);
    e.before = before;
    e.after = after;
    e.runs = std::move(runs);
    return e;
}

// ---------------------------------------------------------------- one line of the journal

namespace {
const char* const KindNames[] = {"save", "outside", "gap", "pending"};

QJsonValue sumJson(const FileSum& s)
{
    if (!s.exists)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("size"), static_cast<double>(s.size)},
                       {QStringLiteral("xxh3"), QString::number(s.hash, 16).rightJustified(16, QLatin1Char('0'))}};
}

std::optional<FileSum> sumFrom(const QJsonValue& v)
{
    if (v.isNull())
        return FileSum{};
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    bool ok = false;
    FileSum s;
    s.exists = true;
    s.size = static_cast<qint64>(o.value(QStringLiteral("size")).toDouble(-1));
    s.hash = o.value(QStringLiteral("xxh3")).toString().toULongLong(&ok, 16);
    if (!ok || s.size < 0)
        return std::nullopt;
    return s;
}

QJsonArray linesJson(const std::vector<std::string>& lines)
{
    QJsonArray a;
    for (const std::string& l : lines)
        a.append(FromCp1251(l));
    return a;
}

std::optional<std::vector<std::string>> linesFrom(const QJsonValue& v)
{
    if (!v.isArray())
        return std::nullopt;
    std::vector<std::string> out;
    const QJsonArray a = v.toArray();
    out.reserve(static_cast<size_t>(a.size()));
    for (const QJsonValue& l : a) {
        if (!l.isString())
            return std::nullopt;
        const QString text = l.toString();
        // A character the code page cannot hold was not written by this program.
        if (!FirstNonCp1251(text).isEmpty())
            return std::nullopt;
        out.push_back(ToCp1251(text));
    }
    return out;
}
} // namespace

std::string HistoryLine(const HistoryEntry& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), QString::fromLatin1(KindNames[static_cast<int>(e.kind)]));
    o.insert(QStringLiteral("time"), e.time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("user"), e.user);
    o.insert(QStringLiteral("computer"), e.computer);
    o.insert(QStringLiteral("program"), e.program);
    o.insert(QStringLiteral("before"), sumJson(e.before));
    o.insert(QStringLiteral("after"), sumJson(e.after));
    if (e.linesKnown) {
        QJsonArray runs;
        for (const HistoryRun& r : e.runs)
            runs.append(QJsonObject{{QStringLiteral("from"), static_cast<double>(r.from)},
                                    {QStringLiteral("to"), static_cast<double>(r.to)},
                                    {QStringLiteral("removed"), linesJson(r.removed)},
                                    {QStringLiteral("added"), linesJson(r.added)}});
        o.insert(QStringLiteral("runs"), runs);
    }
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::string line(json.constData(), static_cast<size_t>(json.size()));
    line += '\n';
    return line;
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line)
{
    QJsonParseError err;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    HistoryEntry e;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    const auto k = std::find_if(std::begin(KindNames), std::end(KindNames),
                                [&](const char* name) { return kind == QLatin1String(name); });
    if (k == std::end(KindNames))
        return std::nullopt;
    e.kind = HistoryKind(k - std::begin(KindNames));
    e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (!e.time.isValid())
        return std::nullopt;
    e.user = o.value(QStringLiteral("user")).toString();
    e.computer = o.value(QStringLiteral("computer")).toString();
    e.program = o.value(QStringLiteral("program")).toString();
    const auto before = sumFrom(o.value(QStringLiteral("before")));
    const auto after = sumFrom(o.value(QStringLiteral("after")));
    if (!before || !after)
        return std::nullopt;
    e.before = *before;
    e.after = *after;
    const QJsonValue runs = o.value(QStringLiteral("runs"));
    e.linesKnown = !runs.isUndefined();
    if (e.linesKnown) {
        if (!runs.isArray())
            return std::nullopt;
        for (const QJsonValue& rv : runs.toArray()) {
            const QJsonObject ro = rv.toObject();
            const double from = ro.value(QStringLiteral("from")).toDouble(-1);
            const double to = ro.value(QStringLiteral("to")).toDouble(-1);
            auto removed = linesFrom(ro.value(QStringLiteral("removed")));
            auto added = linesFrom(ro.value(QStringLiteral("added")));
            if (from < 0 || to < 0 || !removed || !added)
                return std::nullopt;
            e.runs.push_back(
                {static_cast<size_t>(from), static_cast<size_t>(to), std::move(*removed), std::move(*added)});
        }
    }
    return e;
}

// ---------------------------------------------------------------- the journal file

namespace {
QString notWritten(const QString& journalPath, const QString& why)
{
    return QStringLiteral("Историята на промените не е записана във файла „%1“: %2.").arg(journalPath, why);
}
} // namespace

// An entry cut short by a power cut ends without a line break: the new one
// starts on a line of its own, so only the torn one is lost. Each entry goes
// to the system in one write to a file opened for appending, which puts it
// at the file's end as a whole: two copies appending at once never mix
// their entries.
#ifndef Q_OS_WIN
QString AppendHistory(const QString& journalPath, const HistoryEntry& entry, HistoryFlush flush)
{
    std::string line = HistoryLine(entry);
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return notWritten(journalPath, file.errorString());
    char last = '\n';
    if (file.size() > 0 && (!file.seek(file.size() - 1) || file.read(&last, 1) != 1))
        last = '\n';
    if (last != '\n')
        line.insert(line.begin(), '\n');
    if (file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
        return notWritten(journalPath, file.errorString());
    if (flush == HistoryFlush::WithNextEntry)
        return {};
    if (const int code = SaveFlushes().file(file))
        return QStringLiteral("Историята на промените не е записана докрай във файла „%1“: %2.")
            .arg(journalPath, QString::fromLocal8Bit(std::strerror(code)));
    return {};
}
#else
// On Windows the copies take turns: each holds a lock on one byte far past
// the journal's end (so that reading the journal is never held up) while it
// looks at the last byte and appends. The entry is written through a handle
// opened for appending alone (FILE_APPEND_DATA and SYNCHRONIZE), so it lands
// at the end whatever another program does; the C library's append mode and
// Qt's only seek to the end before each write.
QString AppendHistory(const QString& journalPath, const HistoryEntry& entry, HistoryFlush flush)
{
    std::string line = HistoryLine(entry);
    const std::wstring name = QDir::toNativeSeparators(journalPath).toStdWString();
    struct Handle {
        HANDLE h;
        ~Handle()
        {
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    };
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Handle file{CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, shareAll, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE)
        return notWritten(journalPath, FileErrorReason(static_cast<int>(GetLastError())));
    const Handle reader{
        CreateFileW(name.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (reader.h == INVALID_HANDLE_VALUE)
        return notWritten(journalPath, FileErrorReason(static_cast<int>(GetLastError())));
    OVERLAPPED turn{};
    turn.Offset = 0xFFFFFFFFu;
    turn.OffsetHigh = 0x7FFFFFFFu;
    if (!LockFileEx(reader.h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn))
        return notWritten(journalPath, FileErrorReason(static_cast<int>(GetLastError())));
    struct Unlock {
        HANDLE h;
        OVERLAPPED* at;
        ~Unlock() { UnlockFileEx(h, 0, 1, 0, at); }
    } unlock{reader.h, &turn};

    LARGE_INTEGER size{};
    if (GetFileSizeEx(reader.h, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        const ULONGLONG lastByte = static_cast<ULONGLONG>(size.QuadPart - 1);
        at.Offset = static_cast<DWORD>(lastByte & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
        char last = '\n';
        DWORD got = 0;
        if (ReadFile(reader.h, &last, 1, &got, &at) && got == 1 && last != '\n')
            line.insert(line.begin(), '\n');
    }
    DWORD written = 0;
    if (!WriteFile(file.h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size())
        return notWritten(journalPath, FileErrorReason(static_cast<int>(GetLastError())));
    if (flush == HistoryFlush::Now && !FlushFileBuffers(file.h))
        return QStringLiteral("Историята на промените не е записана докрай във файла „%1“ (грешка %2).")
            .arg(journalPath)
            .arg(GetLastError());
    return {};
}
#endif

namespace {
// Splits bytes into the journal's lines; what follows the last "\n" is a
// torn entry (or nothing).
template <class F> size_t forEachJournalLine(std::string_view bytes, F&& f)
{
    size_t start = 0;
    for (;;) {
        const size_t nl = bytes.find('\n', start);
        if (nl == std::string_view::npos)
            return start;
        f(bytes.substr(start, nl - start));
        start = nl + 1;
    }
}
} // namespace

HistoryRead ReadHistory(const QString& journalPath, qint64 from)
{
    HistoryRead r;
    r.end = from;
    if (!FileExists(journalPath))
        return r;
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly) || (from > 0 && !file.seek(from))) {
        r.error = QStringLiteral("Историята на промените не може да бъде прочетена от файла „%1“: %2")
                      .arg(journalPath, file.errorString());
        return r;
    }
    FileBytes bytes;
    try {
        bytes = ReadToEnd(file, file.size() - from, journalPath);
    } catch (const FileError& e) {
        r.error = e.message();
        return r;
    }
    const size_t used = forEachJournalLine(bytes.view(), [&](std::string_view line) {
        if (line.empty())
            return;
        if (auto e = ParseHistoryLine(line)) {
            if (e->kind != HistoryKind::Pending)
                r.entries.push_back(std::move(*e));
        } else {
            ++r.unreadable;
        }
    });
    r.tornTail = used < bytes.size;
    r.end = from + static_cast<qint64>(used);
    return r;
}

std::optional<HistoryEntry> LastHistoryEntry(const QString& journalPath)
{
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // Read back from the end in growing pieces until a whole entry is in view.
    for (qint64 want = 64 * 1024;; want *= 4) {
        const qint64 start = std::max<qint64>(0, size - want);
        if (!file.seek(start))
            return std::nullopt;
        const QByteArray tail = file.read(size - start);
        std::string_view bytes(tail.constData(), static_cast<size_t>(tail.size()));
        const size_t lastNl = bytes.rfind('\n');
        if (lastNl != std::string_view::npos) {
            // Entries that do not parse (a torn write, then more entries) are passed over.
            std::string_view complete = bytes.substr(0, lastNl);
            for (;;) {
                const size_t prevNl = complete.rfind('\n');
                if (prevNl == std::string_view::npos && start > 0)
                    break; // the entry may begin before what was read
                const std::string_view line = prevNl == std::string_view::npos ? complete : complete.substr(prevNl + 1);
                if (auto e = ParseHistoryLine(line))
                    return e;
                if (prevNl == std::string_view::npos)
                    return std::nullopt;
                complete = complete.substr(0, prevNl);
            }
        }
        if (start == 0)
            return std::nullopt;
    }
}

// ---------------------------------------------------------------- replaying

DamagedHistory::DamagedHistory(size_t at)
    : std::runtime_error("the history's entry " + std::to_string(at) + " does not give the version it names"), entry(at)
{
}

namespace {
// The lines an entry says stood somewhere are not there.
struct Misfit : std::runtime_error {
    Misfit() : std::runtime_error("the history does not fit the register") {}
};

// Lines in blocks, so that a line added or removed in the middle of a
// million moves a few thousand views, not all of them.
class BlockLines {
public:
    explicit BlockLines(const LineViews& lines)
    {
        for (size_t i = 0; i < lines.size(); i += Block)
            blocks_.emplace_back(lines.begin() + static_cast<long>(i),
                                 lines.begin() + static_cast<long>(std::min(lines.size(), i + Block)));
        if (blocks_.empty())
            blocks_.emplace_back();
        size_ = lines.size();
    }

    // Replaces the lines [at, at + oldLines.size()) by newLines, checking
    // that the old ones stand there.
    void replace(size_t at, const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines)
    {
        if (at + oldLines.size() > size_)
            throw Misfit();
        auto [b, k] = locate(at);
        for (const std::string& old : oldLines) {
            while (k >= blocks_[b].size()) {
                ++b;
                k = 0;
            }
            if (blocks_[b][k] != old)
                throw Misfit();
            blocks_[b].erase(blocks_[b].begin() + static_cast<long>(k));
        }
        LineViews& block = blocks_[b];
        block.insert(block.begin() + static_cast<long>(k), newLines.begin(), newLines.end());
        size_ = size_ - oldLines.size() + newLines.size();
        if (block.size() > 2 * Block) {
            LineViews rest(block.begin() + static_cast<long>(Block), block.end());
            block.resize(Block);
            blocks_.insert(blocks_.begin() + static_cast<long>(b) + 1, std::move(rest));
        }
    }

    LineViews flat() const
    {
        LineViews out;
        out.reserve(size_);
        for (const LineViews& b : blocks_)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

private:
    static constexpr size_t Block = 4096;
    std::pair<size_t, size_t> locate(size_t at) const
    {
        size_t b = 0;
        while (b + 1 < blocks_.size() && at >= blocks_[b].size()) {
            at -= blocks_[b].size();
            ++b;
        }
        return {b, at};
    }
    std::vector<LineViews> blocks_;
    size_t size_ = 0;
};

void needLines(const HistoryEntry& e)
{
    if (!e.linesKnown)
        throw std::runtime_error("the history does not know the lines of a change made outside the program");
}

void replayBack(BlockLines& lines, const HistoryEntry& e)
{
    needLines(e);
    // Last run first: the runs before it still stand where they stood after the entry.
    for (auto r = e.runs.rbegin(); r != e.runs.rend(); ++r)
        lines.replace(r->to, r->added, r->removed);
}

// Whether the lines are the version before entries[i], as its size and hash
// name it. A version this program wrote ends every line in CR LF; one that
// another program wrote may end them in LF alone, or the last one in none.
bool isVersionBefore(const LineViews& lines, HistoryEntries entries, size_t i)
{
    const FileSum& want = entries[i].before;
    if (!want.exists)
        return lines.empty();
    const bool writtenHere = i > 0 && entries[i - 1].kind == HistoryKind::Save && entries[i - 1].after == want;
    qint64 text = 0;
    for (std::string_view l : lines)
        text += static_cast<qint64>(l.size());
    const qint64 n = static_cast<qint64>(lines.size());
    struct Ending {
        std::string_view lineBreak;
        bool afterLast;
    };
    static constexpr Ending endings[] = {{"\r\n", true}, {"\r\n", false}, {"\n", true}, {"\n", false}};
    for (size_t k = 0; k < (writtenHere ? 1 : std::size(endings)); ++k) {
        const Ending& e = endings[k];
        const qint64 breaks = e.afterLast || n == 0 ? n : n - 1;
        if (text + breaks * static_cast<qint64>(e.lineBreak.size()) != want.size)
            continue;
        if (k == 0) {
            if (SumOfLines(lines) == want)
                return true;
            continue;
        }
        ContentHash hash;
        for (qint64 j = 0; j < n; ++j) {
            hash.add(lines[static_cast<size_t>(j)]);
            if (j < breaks)
                hash.add(e.lineBreak);
        }
        if (hash.value() == want.hash)
            return true;
    }
    return false;
}
} // namespace

LineViews ReplayBack(const LineViews& current, HistoryEntries entries, size_t keep)
{
    // Replayed at once and the version reached checked; only when that fails
    // is each version on the way checked, to find the entry that is wrong.
    try {
        BlockLines lines(current);
        for (size_t i = entries.size(); i-- > keep;)
            replayBack(lines, entries[i]);
        LineViews version = lines.flat();
        if (keep == entries.size() || isVersionBefore(version, entries, keep))
            return version;
    } catch (const Misfit&) {
    }
    BlockLines lines(current);
    for (size_t i = entries.size(); i-- > keep;) {
        try {
            replayBack(lines, entries[i]);
        } catch (const Misfit&) {
            throw DamagedHistory(i);
        }
        if (!isVersionBefore(lines.flat(), entries, i))
            throw DamagedHistory(i);
    }
    return lines.flat();
}

LineViews ReplayForward(const LineViews& start, HistoryEntries entries, size_t first, size_t last)
{
    BlockLines lines(start);
    for (size_t i = first; i < last; ++i) {
        needLines(entries[i]);
        // First run first: the runs before it already stand where they do after the entry.
        for (const HistoryRun& r : entries[i].runs)
            lines.replace(r.to, r.removed, r.added);
    }
    return lines.flat();
}

std::string FileBytesOf(const LineViews& lines)
{
    size_t size = 0;
    for (std::string_view l : lines)
        size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (std::string_view l : lines)
        AppendFileLine(out, l);
    return out;
}

// ---------------------------------------------------------------- following one connection

namespace {
// Where the line at `position` after the entry stood before it: the run that
// made it and its offset there, or its position before.
struct Traced {
    const HistoryRun* run = nullptr;
    size_t offset = 0;
    size_t before = 0;
};
Traced traceBack(const HistoryEntry& e, size_t position)
{
    long shift = 0;
    for (const HistoryRun& r : e.runs) {
        if (position < r.to)
            break;
        if (position < r.to + r.added.size())
            return {&r, position - r.to, 0};
        shift += static_cast<long>(r.added.size()) - static_cast<long>(r.removed.size());
    }
    return {nullptr, 0, static_cast<size_t>(static_cast<long>(position) - shift)};
}
} // namespace

std::vector<ConnectionVersion> ConnectionVersions(HistoryEntries entries, size_t upTo, size_t position,
                                                  std::string_view line)
{
    std::vector<ConnectionVersion> out;
    ConnectionVersion now;
    now.line = std::string(line);
    now.position = position;
    size_t p = position;
    for (size_t i = std::min(upTo, entries.size()); i-- > 0;) {
        const HistoryEntry& e = entries[i];
        if (!e.linesKnown)
            break; // nothing is known of what stood there before
        const Traced t = traceBack(e, p);
        if (!t.run) {
            p = t.before;
            continue;
        }
        now.entry = i;
        out.push_back(std::move(now));
        if (t.offset >= t.run->removed.size())
            return out; // this entry added it
        now = {};
        now.line = t.run->removed[t.offset];
        p = t.run->from + t.offset;
        now.position = p;
    }
    out.push_back(std::move(now));
    return out;
}

std::vector<DeletedConnection> DeletedConnections(HistoryEntries entries)
{
    std::vector<DeletedConnection> out;
    std::unordered_set<std::string_view> addedLater;
    for (size_t i = entries.size(); i-- > 0;) {
        for (const HistoryRun& r : entries[i].runs) {
            for (size_t k = r.added.size(); k < r.removed.size(); ++k)
                if (!addedLater.count(r.removed[k]))
                    out.push_back({i, r.from + k, r.removed[k]});
        }
        for (const HistoryRun& r : entries[i].runs)
            for (const std::string& l : r.added)
                addedLater.insert(l);
    }
    return out;
}

std::optional<size_t> PositionAfter(HistoryEntries entries, size_t position)
{
    size_t p = position;
    for (size_t i = 0; i < entries.size(); ++i) {
        long shift = 0;
        for (const HistoryRun& r : entries[i].runs) {
            if (p < r.from)
                break;
            if (p < r.from + r.removed.size())
                return std::nullopt;
            shift += static_cast<long>(r.added.size()) - static_cast<long>(r.removed.size());
        }
        p = static_cast<size_t>(static_cast<long>(p) + shift);
    }
    return p;
}

// ---------------------------------------------------------------- the index and gaps

JournalReader::JournalReader(QString journalPath) : path_(std::move(journalPath)) {}

void JournalReader::setPath(const QString& journalPath)
{
    if (journalPath == path_)
        return;
    path_ = journalPath;
    end_ = 0;
    entries_.clear();
}

QString JournalReader::refresh()
{
    if (path_.isEmpty())
        return {};
    // A journal shorter than what was read was replaced: read it anew.
    if (QFile(path_).size() < end_) {
        end_ = 0;
        entries_.clear();
    }
    HistoryRead r = ReadHistory(path_, end_);
    if (!r.error.isEmpty())
        return r.error;
    end_ = r.end;
    entries_.insert(entries_.end(), std::make_move_iterator(r.entries.begin()),
                    std::make_move_iterator(r.entries.end()));
    return {};
}

std::optional<HistoryEntry> UnseenChange(HistoryKind kind, HistoryEntries entries, const LineViews& now,
                                         const FileSum& nowSum, const std::vector<KnownVersion>& atHand)
{
    // From a version at hand straight to now, with the runs a merge found where it has them.
    const auto runsFrom = [&](const KnownVersion& v) {
        return v.runsToNow ? HistoryDetail::runsOf(v.lines, now, v.runsToNow(), 0) : ChangedRuns(v.lines, now);
    };
    if (entries.empty()) {
        if (atHand.empty() || atHand.front().sum == nowSum)
            return std::nullopt;
        return MakeHistoryEntry(kind, runsFrom(atHand.front()), atHand.front().sum, nowSum);
    }
    const FileSum& known = entries.back().after;
    if (known == nowSum)
        return std::nullopt;
    // The last known version, rebuilt forward from a version whose lines are at hand.
    std::optional<LineViews> last;
    const KnownVersion* atHandIsLast = nullptr; // no entry replayed: the last known version is this one
    for (size_t i = entries.size(); i-- > 0 && !last;) {
        if (!entries[i].linesKnown)
            break;
        try {
            for (const KnownVersion& v : atHand) {
                if (entries[i].after == v.sum) {
                    last = ReplayForward(v.lines, entries, i + 1, entries.size());
                    if (i + 1 == entries.size())
                        atHandIsLast = &v;
                } else if (entries[i].before == v.sum) {
                    last = ReplayForward(v.lines, entries, i, entries.size());
                }
                if (last)
                    break;
            }
            if (!last && i == 0 && (!entries[0].before.exists || entries[0].before.size == 0))
                last = ReplayForward({}, entries, 0, entries.size());
        } catch (const std::runtime_error&) {
            last.reset();
            atHandIsLast = nullptr;
        }
        if (last && SumOfLines(*last) != known) {
            last.reset(); // not the version it should be
            atHandIsLast = nullptr;
        }
    }
    if (!last) {
        HistoryEntry e = MakeHistoryEntry(kind, {}, known, nowSum);
        e.linesKnown = false;
        return e;
    }
    return MakeHistoryEntry(kind, atHandIsLast ? runsFrom(*atHandIsLast) : ChangedRuns(*last, now), known, nowSum);
}
