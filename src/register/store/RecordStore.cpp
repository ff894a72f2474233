#include "register/store/RecordStore.h"

#include "register/files/Files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
constexpr size_t BlockSize = RecordStore::PageSize;
const char* const NoBytes = ""; // page 0: where the empty lines point

size_t pagesFor(size_t size) { return (size + RecordStore::PageSize - 1) / RecordStore::PageSize; }

} // namespace

RecordStore::RecordStore(size_t mostPages)
    : mostPages_(std::clamp<size_t>(mostPages, 2, MostPages)), spans_(std::make_shared<std::vector<Span>>()),
      pages_{NoBytes}
{
}
RecordStore::~RecordStore() = default;

std::vector<RecordStore::Span>& RecordStore::spans()
{
    if (spans_.use_count() > 1)
        spans_ = std::make_shared<std::vector<Span>>(*spans_);
    return *spans_;
}

uint32_t RecordStore::addPages(std::vector<const char*>& pages, const char* block, size_t size)
{
    const size_t first = pages.size();
    for (size_t k = 0, n = pagesFor(size); k < n; ++k)
        pages.push_back(block + k * PageSize);
    return static_cast<uint32_t>(first << PageBits);
}

void RecordStore::takeRoom(size_t size)
{
    blocks_.push_back(std::shared_ptr<char[]>(new char[size]));
    free_ = blocks_.back().get();
    freeAt_ = addPages(pages_, free_, size);
    room_ = size;
}

void RecordStore::checkFits(size_t bytes) const
{
    const size_t most = (mostPages_ - 1) * PageSize;
    if (bytes > most)
        throw std::length_error("Регистърът е твърде голям за паметта на програмата: " + std::to_string(bytes) +
                                " байта, а най-много " + std::to_string(most) + ".");
}

std::vector<std::shared_ptr<char[]>> RecordStore::makeRoom(size_t bytes, size_t room)
{
    if (pages_.size() + pagesFor(room) <= mostPages_)
        return {};
    // The pages ran out, mostly on bytes of lines gone: the live lines
    // packed together leave room, unless they are too many themselves.
    checkFits(live_ + bytes);
    return compact(std::min(room, (mostPages_ - 1) * PageSize - live_));
}

RecordStore::Span RecordStore::store(std::string_view line)
{
    if (line.empty())
        return {0, 0};
    // The line may lie in a block a compaction lets go of: kept until copied.
    std::vector<std::shared_ptr<char[]>> old;
    if (room_ < line.size()) {
        if (line.size() > BlockSize / 4) {
            old = makeRoom(line.size(), line.size());
            if (room_ < line.size()) {
                // A long line gets a block of its own, so small blocks stay dense.
                blocks_.push_back(std::shared_ptr<char[]>(new char[line.size()]));
                std::memcpy(blocks_.back().get(), line.data(), line.size());
                live_ += line.size();
                return {addPages(pages_, blocks_.back().get(), line.size()), static_cast<uint32_t>(line.size())};
            }
        } else {
            old = makeRoom(line.size(), BlockSize);
            if (room_ < line.size())
                takeRoom(BlockSize);
        }
    }
    const Span at{freeAt_, static_cast<uint32_t>(line.size())};
    std::memcpy(free_, line.data(), line.size());
    free_ += line.size();
    freeAt_ += static_cast<uint32_t>(line.size());
    room_ -= line.size();
    live_ += line.size();
    return at;
}

void RecordStore::forget(const Span& s)
{
    live_ -= s.size;
    dead_ += s.size;
}

std::vector<std::shared_ptr<char[]>> RecordStore::compact(size_t room)
{
    const size_t total = live_ + room;
    std::shared_ptr<char[]> block(new char[total ? total : 1]);
    std::vector<const char*> pages{NoBytes};
    const uint32_t first = addPages(pages, block.get(), total);
    char* p = block.get();
    for (Span& s : spans()) {
        if (s.size) {
            std::memcpy(p, view(pages_.data(), s).data(), s.size);
            s.at = first + static_cast<uint32_t>(p - block.get());
            p += s.size;
        }
    }
    std::vector<std::shared_ptr<char[]>> old = std::move(blocks_);
    if (file_)
        old.push_back(std::move(file_));
    blocks_.assign(1, std::move(block));
    pages_ = std::move(pages);
    free_ = p;
    freeAt_ = first + static_cast<uint32_t>(live_);
    room_ = room;
    dead_ = 0;
    return old;
}

void RecordStore::compactIfWasteful()
{
    // Replaced and deleted lines leave their bytes behind; once they outweigh
    // the live ones, copy the live lines into one fresh block.
    if (dead_ < (1u << 20) || dead_ < live_)
        return;
    compact(0);
}

void RecordStore::replace(size_t i, std::string_view line)
{
    const Span data = store(line); // before forgetting: line may view the old bytes
    std::vector<Span>& lines = spans();
    forget(lines[i]);
    lines[i] = data;
    compactIfWasteful();
}

void RecordStore::insert(size_t i, std::string_view line)
{
    const Span data = store(line);
    std::vector<Span>& lines = spans();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), data);
}

void RecordStore::append(std::string_view line)
{
    const Span data = store(line);
    spans().push_back(data);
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
    // Room for every new line first, so a step the pages cannot hold is
    // refused before anything changes.
    size_t addedBytes = 0;
    for (const auto& a : added)
        addedBytes += a.second.size();
    std::vector<std::shared_ptr<char[]>> keep;
    if (addedBytes > room_) {
        keep = makeRoom(addedBytes, std::max(addedBytes, BlockSize));
        if (addedBytes > room_)
            takeRoom(std::max(addedBytes, BlockSize));
    }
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
        (*spans)[at] = store(line);
    spans_ = std::move(spans);
    compactIfWasteful();
}

void RecordStore::clear()
{
    spans_ = std::make_shared<std::vector<Span>>();
    pages_.assign(1, NoBytes);
    blocks_.clear();
    file_.reset();
    free_ = nullptr;
    freeAt_ = 0;
    room_ = 0;
    live_ = 0;
    dead_ = 0;
}

void RecordStore::adopt(std::unique_ptr<char[]> data, size_t size)
{
    checkFits(size);
    // The file's bytes stay as they are and the lines are views into them.
    const std::string_view text(data.get(), size);
    std::vector<const char*> pages{NoBytes};
    const uint32_t first = addPages(pages, data.get(), size);
    auto spans = std::make_shared<std::vector<Span>>();
    // One quick count first, so the list of lines is laid out once.
    spans->reserve(CountLineFeeds(text) + 1);
    size_t live = 0;
    const char* const base = data.get();
    SplitLines(text, [&](std::string_view l) {
        spans->push_back(l.empty() ? Span{0, 0}
                                   : Span{first + static_cast<uint32_t>(l.data() - base), static_cast<uint32_t>(l.size())});
        live += l.size();
    });
    spans_ = std::move(spans);
    pages_ = std::move(pages);
    blocks_.clear();
    file_ = std::move(data);
    free_ = nullptr;
    freeAt_ = 0;
    room_ = 0;
    live_ = live;
    dead_ = 0;
}

void RecordStore::loadBytes(std::string_view bytes)
{
    checkFits(bytes.size()); // before the copy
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
    s.pages_ = pages_;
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
