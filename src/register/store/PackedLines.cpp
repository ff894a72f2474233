/*
 * Keeps many lines as one run of bytes plus a table of offsets. The table begins with 0 and has
 * one entry more than there are lines, so the last entry is both the end of the last line and the
 * place where the next one goes. Appending and erasing must keep bytes and table in step.
 */
#include "register/store/PackedLines.h"

#include <cstring>
#include <limits>
#include <new>

namespace {
void checkFits(size_t total)
{
    // Offsets are 32-bit, so the total is checked before one is cast and could wrap.
    if (total > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
}
} // namespace

PackedLines::PackedLines() = default;

PackedLines::PackedLines(const PackedLines& other)
    : bytes_(std::make_unique_for_overwrite<char[]>(other.byteCount() + 1)), capacity_(other.byteCount() + 1),
      starts_(other.starts_)
{
    if (other.byteCount())
        std::memcpy(bytes_.get(), other.bytes_.get(), other.byteCount());
}

PackedLines::PackedLines(FileBytes file) : bytes_(std::move(file.data)), capacity_(file.size)
{
    checkFits(file.size);
    const std::string_view text(bytes_.get(), file.size);
    // One quick count first, so the starts are laid out once; lone CRs,
    // which are rare, may still add a few.
    starts_.reserve(CountLineFeeds(text) + 2);
    // Each line moves down over the breaks before it; nothing is copied
    // out of the buffer.
    char* const base = bytes_.get();
    char* out = base;
    // The write position never passes the line being read, so text still to be split stays intact.
    // With "ab\r\ncd", "cd" moves from 4 to 2 and the starts become 0, 2, 4.
    SplitLines(text, [&](std::string_view line) {
        if (out != line.data())
            std::memmove(out, line.data(), line.size());
        out += line.size();
        starts_.push_back(static_cast<uint32_t>(out - base));
    });
}

PackedLines PackedLines::copyOf(std::string_view text)
{
    FileBytes copy;
    copy.data = std::make_unique_for_overwrite<char[]>(text.size() + 1);
    copy.size = text.size();
    if (!text.empty())
        std::memcpy(copy.data.get(), text.data(), text.size());
    return PackedLines(std::move(copy));
}

void PackedLines::reserveBytes(size_t total)
{
    if (total <= capacity_ && bytes_)
        return;
    // Growing by half spares a copy on every append: a capacity of 100 asked for 101 becomes 214.
    const size_t larger = std::max(total, capacity_ + capacity_ / 2 + 64);
    auto more = std::make_unique_for_overwrite<char[]>(larger);
    if (byteCount())
        std::memcpy(more.get(), bytes_.get(), byteCount());
    bytes_ = std::move(more);
    capacity_ = larger;
}

void PackedLines::append(std::string_view line)
{
    checkFits(byteCount() + line.size());
    // This may free the old buffer, so the line must not point into it.
    reserveBytes(byteCount() + line.size());
    if (!line.empty())
        std::memcpy(bytes_.get() + byteCount(), line.data(), line.size());
    starts_.push_back(static_cast<uint32_t>(byteCount() + line.size()));
}

void PackedLines::erase(size_t i)
{
    const uint32_t from = starts_[i], length = starts_[i + 1] - from;
    std::memmove(bytes_.get() + from, bytes_.get() + from + length, static_cast<size_t>(byteCount() - from - length));
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    for (size_t j = i + 1; j < starts_.size(); ++j)
        starts_[j] -= length;
}

std::vector<std::string_view> PackedLines::views() const
{
    // The views point into the buffer and hold only until the lines next change.
    std::vector<std::string_view> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        out.push_back(at(i));
    return out;
}
