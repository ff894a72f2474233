#include "register/server/ServerRows.h"

#include "register/server/ServerConnection.h"
#include "register/server/ServerRegisterStore.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace {
// Below this a register is read over the one connection: a connection of
// its own costs more than the part it would read.
constexpr size_t PartsFrom = 2u << 20;
constexpr int Parts = 4;
// Rows go in batches of this many: one statement each.
constexpr size_t RowsBatch = 20000;

uint32_t int32At(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

int64_t int64At(const char* p) { return int64_t((uint64_t(int32At(p)) << 32) | int32At(p + 4)); }

// The rows of places [from, to) (the whole register when from == to == 0),
// from COPY's binary form: a header, then per row a field count, each
// field's length and bytes; a count of -1 ends it.
struct PartReader {
    FileBuilder file;
    std::vector<int64_t> places;
    std::vector<uint32_t> lengths; // of each line, for finding a damaged one
    bool header = true;
    // The first line the file could not hold, counted in this part; the
    // rest is read on, so that the connection is left ready.
    std::optional<size_t> damaged;

    explicit PartReader(size_t expected) : file(expected) {}

    // Each line must stand as one line of the file: a part whose bytes hold
    // exactly one CR, one LF per line and no byte 0 does; otherwise the
    // first line that does not is found.
    void check()
    {
        const std::string_view all(file.data(), file.size());
        const auto count = [&](char c) { return size_t(std::count(all.begin(), all.end(), c)); };
        if (all.find('\0') == all.npos && count('\n') == places.size() && count('\r') == places.size())
            return;
        size_t at = 0;
        for (size_t i = 0; i < lengths.size(); at += lengths[i] + 2, ++i)
            if (!FitsOneLine(all.substr(at, lengths[i]))) {
                damaged = i;
                return;
            }
    }
    void read(ServerConnection& db)
    {
        db.copyOut("COPY (SELECT place, line FROM kalvenor.records "
                   "WHERE register_id = current_setting('kalvenor.register')::bigint "
                   "AND place >= current_setting('kalvenor.from')::bigint "
                   "AND place < current_setting('kalvenor.to')::bigint ORDER BY place) "
                   "TO STDOUT (FORMAT binary)",
                   [this](std::string_view data) { row(data); });
        check();
    }
    void row(std::string_view data)
    {
        const char* p = data.data();
        const char* end = p + data.size();
        if (header) {
            p += 15; // signature (11), flags (4)
            p += 4 + int32At(p);
            header = false;
        }
        if (end - p < 2 + 4 + 8 + 4)
            return; // the trailer
        p += 2 + 4;
        places.push_back(int64At(p));
        p += 8;
        const std::string_view line(p + 4, int32At(p));
        lengths.push_back(uint32_t(line.size()));
        file.add(line);
    }
};

void setRange(ServerConnection& db, int64_t registerId, int64_t from, int64_t to)
{
    db.exec("SELECT set_config('kalvenor.register', $1, true), set_config('kalvenor.from', $2, true), "
            "set_config('kalvenor.to', $3, true)",
            {SqlValue::number(registerId), SqlValue::number(from), SqlValue::number(to)});
}
} // namespace

FileBuilder::FileBuilder(size_t expected) : capacity_(std::max<size_t>(expected, 16))
{
    bytes_.data.reset(new char[capacity_]); // not cleared: every byte used is written
}

void FileBuilder::add(std::string_view line)
{
    if (bytes_.size + line.size() + 2 > capacity_) {
        capacity_ = std::max(capacity_ * 2, bytes_.size + line.size() + 2);
        std::unique_ptr<char[]> bigger(new char[capacity_]);
        std::memcpy(bigger.get(), bytes_.data.get(), bytes_.size);
        bytes_.data = std::move(bigger);
    }
    std::memcpy(bytes_.data.get() + bytes_.size, line.data(), line.size());
    bytes_.size += line.size();
    bytes_.data[bytes_.size++] = '\r';
    bytes_.data[bytes_.size++] = '\n';
}

bool FitsOneLine(std::string_view line)
{
    bool fits = true;
    for (const char c : line) // one pass the compiler can widen; find_first_of would search per byte
        fits &= c != '\r' && c != '\n' && c != '\0';
    return fits;
}

QString DamagedLineText(const QString& where, size_t record)
{
    return QStringLiteral("Запис %1 на регистъра „%2“ на сървъра съдържа нов ред или байт 0 и не може да бъде "
                          "показан като един ред. Регистърът не е отворен.")
        .arg(record)
        .arg(where);
}

void AddRegisterRows(ServerConnection& db, int64_t registerId, int64_t revision, const std::vector<int64_t>& places,
                     const std::vector<std::string_view>& lines)
{
    for (size_t from = 0; from < places.size(); from += RowsBatch) {
        const auto first = std::ptrdiff_t(from), last = std::ptrdiff_t(std::min(places.size(), from + RowsBatch));
        db.exec("INSERT INTO kalvenor.records (register_id, place, revision, line) "
                "SELECT $1, u.place, $2, u.line FROM unnest($3::bigint[], $4::bytea[]) AS u(place, line)",
                {SqlValue::number(registerId), SqlValue::number(revision),
                 SqlValue::int8Array(std::vector<int64_t>(places.begin() + first, places.begin() + last)),
                 SqlValue::byteaArray(std::vector<std::string_view>(lines.begin() + first, lines.begin() + last))});
    }
}

int64_t AddWholeRegister(ServerConnection& db, int64_t registerId, int64_t revision,
                         const std::vector<std::string_view>& lines)
{
    std::vector<int64_t> places(lines.size());
    int64_t size = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        places[i] = int64_t(i + 1) * ServerPlaceGap;
        size += int64_t(lines[i].size()) + 2;
    }
    AddRegisterRows(db, registerId, revision, places, lines);
    return size;
}

RegisterRows ReadRegisterRows(ServerConnection& db, int64_t registerId, size_t expectedBytes, const QString& where)
{
    const auto whole = [&] {
        setRange(db, registerId, INT64_MIN, INT64_MAX);
        PartReader r(expectedBytes);
        r.read(db);
        if (r.damaged)
            throw ServerError(DamagedLineText(where, *r.damaged + 1), where, {}, false);
        return RegisterRows{r.file.take(), std::move(r.places)};
    };
    if (expectedBytes < PartsFrom)
        return whole();

    // The parts split the places evenly; the other connections see the
    // database as this transaction does.
    const SqlResult span =
        db.exec("SELECT min(place), max(place), pg_export_snapshot() FROM kalvenor.records WHERE register_id = $1",
                {SqlValue::number(registerId)});
    if (span.isNull(0, 0))
        return whole();
    const int64_t low = span.number(0, 0), high = span.number(0, 1);
    const std::string snapshot = span.text(0, 2).toStdString();
    std::vector<std::unique_ptr<ServerConnection>> others;
    try {
        for (int i = 1; i < Parts; ++i)
            others.push_back(db.another());
    } catch (const ServerError&) {
        return whole(); // no room for more connections: one does it all
    }
    std::vector<int64_t> bounds(Parts + 1);
    for (int i = 0; i <= Parts; ++i)
        bounds[size_t(i)] = i == Parts ? INT64_MAX : low + (high - low) / Parts * i;
    bounds[0] = INT64_MIN;

    std::vector<std::unique_ptr<PartReader>> readers;
    for (int i = 0; i < Parts; ++i)
        readers.push_back(std::make_unique<PartReader>(expectedBytes / Parts + expectedBytes / 16));
    std::vector<std::exception_ptr> failed(Parts);
    std::vector<std::thread> threads;
    for (int i = 1; i < Parts; ++i)
        threads.emplace_back([&, i] {
            try {
                ServerConnection& c = *others[size_t(i - 1)];
                ServerTransaction t(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
                c.exec(("SET TRANSACTION SNAPSHOT " + c.literal(snapshot)).c_str());
                setRange(c, registerId, bounds[size_t(i)], bounds[size_t(i) + 1]);
                readers[size_t(i)]->read(c);
                t.commit();
            } catch (...) {
                failed[size_t(i)] = std::current_exception();
            }
        });
    try {
        setRange(db, registerId, bounds[0], bounds[1]);
        readers[0]->read(db);
    } catch (...) {
        failed[0] = std::current_exception();
    }
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);

    RegisterRows all;
    size_t bytes = 0, count = 0;
    for (const auto& r : readers) {
        if (r->damaged)
            throw ServerError(DamagedLineText(where, count + *r->damaged + 1), where, {}, false);
        bytes += r->file.size();
        count += r->places.size();
    }
    all.bytes.data.reset(new char[std::max<size_t>(bytes, 1)]);
    all.places.reserve(count);
    for (auto& r : readers) {
        const FileBytes part = r->file.take();
        std::memcpy(all.bytes.data.get() + all.bytes.size, part.data.get(), part.size);
        all.bytes.size += part.size;
        all.places.insert(all.places.end(), r->places.begin(), r->places.end());
    }
    return all;
}
