#include "register/store/RecordStore.h"

#include "register/files/Files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
constexpr size_t BlockSize = 64 * 1024;
}

RecordStore::RecordStore() : spans_(std::make_shared<std::vector<Span>>()) {}
RecordStore::~RecordStore() = default;

std::vector<RecordStore::Span>& RecordStore::spans()
{
    if (spans_.use_count() > 1)
        spans_ = std::make_shared<std::vector<Span>>(*spans_);
    return *spans_;
}

const char* RecordStore::store(std::string_view line)
{
    if (line.empty())
        return "";
    if (line.size() > BlockSize / 4) {
        // A long line gets a block of its own, so small blocks stay dense.
        blocks_.push_back(std::shared_ptr<char[]>(new char[line.size()]));
        std::memcpy(blocks_.back().get(), line.data(), line.size());
        live_ += line.size();
        return blocks_.back().get();
    }
    if (room_ < line.size()) {
        blocks_.push_back(std::shared_ptr<char[]>(new char[BlockSize]));
        free_ = blocks_.back().get();
        room_ = BlockSize;
    }
    char* at = free_;
    std::memcpy(at, line.data(), line.size());
    free_ += line.size();
    room_ -= line.size();
    live_ += line.size();
    return at;
}

void RecordStore::forget(const Span& s)
{
    live_ -= s.size;
    dead_ += s.size;
}

void RecordStore::compactIfWasteful()
{
    // Replaced and deleted lines leave their bytes behind; once they outweigh
    // the live ones, copy the live lines into one fresh block.
    if (dead_ < (1u << 20) || dead_ < live_)
        return;
    std::shared_ptr<char[]> block(new char[live_ ? live_ : 1]);
    char* p = block.get();
    for (Span& s : spans()) {
        if (s.size) {
            std::memcpy(p, s.data, s.size);
            s.data = p;
            p += s.size;
        }
    }
    blocks_.clear();
    blocks_.push_back(std::move(block));
    file_.reset();
    free_ = nullptr;
    room_ = 0;
    dead_ = 0;
}

void RecordStore::replace(size_t i, std::string_view line)
{
    const char* data = store(line); // before forgetting: line may view the old bytes
    std::vector<Span>& lines = spans();
    forget(lines[i]);
    lines[i] = {data, line.size()};
    compactIfWasteful();
}

void RecordStore::insert(size_t i, std::string_view line)
{
    const char* data = store(line);
    std::vector<Span>& lines = spans();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), Span{data, line.size()});
}

void RecordStore::append(std::string_view line)
{
    const char* data = store(line);
    spans().push_back({data, line.size()});
}

void RecordStore::erase(size_t i)
{
    std::vector<Span>& lines = spans();
    forget(lines[i]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    compactIfWasteful();
}

void RecordStore::rearrange(const std::vector<KeptRun>& kept,
                            const std::vector<std::pair<size_t, std::string_view>>& added, size_t newSize)
{
    const std::vector<Span>& old = *spans_;
    auto spans = std::make_shared<std::vector<Span>>(newSize);
    size_t next = 0; // the first present line no run has passed yet
    for (const KeptRun& run : kept) {
        for (; next < run.oldStart; ++next)
            forget(old[next]);
        std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(run.oldStart), run.length,
                    spans->begin() + static_cast<std::ptrdiff_t>(run.newStart));
        next = run.oldStart + run.length;
    }
    for (; next < old.size(); ++next)
        forget(old[next]);
    for (const auto& [at, line] : added)
        (*spans)[at] = {store(line), line.size()};
    spans_ = std::move(spans);
    compactIfWasteful();
}

void RecordStore::clear()
{
    spans_ = std::make_shared<std::vector<Span>>();
    blocks_.clear();
    file_.reset();
    free_ = nullptr;
    room_ = 0;
    live_ = 0;
    dead_ = 0;
}

void RecordStore::adopt(std::unique_ptr<char[]> data, size_t size)
{
    // The file's bytes stay as they are and the lines are views into them.
    const std::string_view text(data.get(), size);
    auto spans = std::make_shared<std::vector<Span>>();
    // One quick count first, so the list of lines is laid out once.
    spans->reserve(CountLineFeeds(text) + 1);
    size_t live = 0;
    SplitLines(text, [&](std::string_view l) {
        spans->push_back({l.empty() ? "" : l.data(), l.size()});
        live += l.size();
    });
    spans_ = std::move(spans);
    blocks_.clear();
    file_ = std::move(data);
    free_ = nullptr;
    room_ = 0;
    live_ = live;
    dead_ = 0;
}

void RecordStore::loadBytes(std::string_view bytes)
{
    auto data = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    adopt(std::move(data), bytes.size());
}

void RecordStore::loadRaw(FileBytes raw) { adopt(std::move(raw.data), raw.size); }

void RecordStore::loadFile(const QString& path) { loadRaw(ReadFileRaw(path)); }

RecordStore::Snapshot RecordStore::snapshot() const
{
    Snapshot s;
    s.spans_ = spans_;
    s.keep_.reserve(blocks_.size() + 1);
    s.keep_.assign(blocks_.begin(), blocks_.end());
    if (file_)
        s.keep_.push_back(file_);
    return s;
}

std::vector<std::string> RecordStore::Snapshot::lines() const
{
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        out.emplace_back(at(i));
    return out;
}

namespace {
// Whether line b lies right after line a and its CR LF in the same bytes:
// as the file read put them, or two lines an edit stored with a CR LF
// between. Different blocks never lie two bytes apart (each allocation
// keeps a header of its own before it), so the two bytes read are a's.
bool followsWithLineEnd(std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty() ||
        reinterpret_cast<uintptr_t>(b.data()) - reinterpret_cast<uintptr_t>(a.data()) != a.size() + LineEnd.size())
        return false;
    return std::string_view(a.data() + a.size(), LineEnd.size()) == LineEnd;
}
} // namespace

FileFingerprint RecordStore::saveFile(const QString& path, Backup backup, const JustBeforeReplace& justBefore) const
{
    return WriteFileSafely(
        path,
        [&](const auto& sink) {
            std::string buffer;
            constexpr size_t Flush = 1 << 20;
            // Lines still lying as the file read put them, each with its
            // CR LF, go to the file from there, a piece of about the
            // buffer's size at a time: the look at their ends, the hash and
            // the write then find the piece in the cache. Runs shorter than
            // this are not worth a write of their own.
            constexpr size_t Direct = 1 << 16;
            buffer.reserve(Flush + 4096);
            const size_t n = size();
            for (size_t i = 0; i < n;) {
                const char* const from = at(i).data();
                size_t last = i;
                bool withLineEnd = false; // the piece takes the last line's CR LF too
                while (last + 1 < n && followsWithLineEnd(at(last), at(last + 1))) {
                    if (static_cast<size_t>(at(last + 1).data() - from) >= Flush) {
                        withLineEnd = true;
                        break;
                    }
                    ++last;
                }
                const std::string_view end = at(last);
                const size_t bytes =
                    static_cast<size_t>(end.data() + end.size() - from) + (withLineEnd ? LineEnd.size() : 0);
                if (bytes >= Direct) {
                    if (!buffer.empty()) {
                        sink(buffer);
                        buffer.clear();
                    }
                    sink(std::string_view(from, bytes));
                    if (!withLineEnd)
                        buffer += LineEnd;
                    i = last + 1;
                    continue;
                }
                for (; i <= last; ++i) {
                    const std::string_view line = at(i);
                    if (buffer.size() + line.size() + 2 > Flush && !buffer.empty()) {
                        sink(buffer);
                        buffer.clear();
                    }
                    AppendFileLine(buffer, line);
                }
            }
            sink(buffer);
        },
        backup, justBefore);
}
