// The lines of a text file packed end to end in one buffer, with where each
// begins: a pick list's items as read, shared by the list shown and by what
// the program remembers of the file. Read from a file, the lines stay in the
// buffer the file was read into; only the line breaks are squeezed out.
// The lines may hold up to 4 GiB in all; more is reported as running out of
// memory.
#pragma once

#include "register/files/Files.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class PackedLines {
public:
    PackedLines();
    PackedLines(const PackedLines& other); // copies the bytes
    PackedLines(PackedLines&&) noexcept = default;
    PackedLines& operator=(const PackedLines&) = delete;

    // The lines of a file's bytes, split by the same rules as SplitLines,
    // kept in the bytes' own buffer.
    explicit PackedLines(FileBytes bytes);
    // The lines of a copy of text.
    static PackedLines copyOf(std::string_view text);

    size_t size() const { return starts_.size() - 1; }
    std::string_view at(size_t i) const
    {
        return {bytes_.get() + starts_[i], static_cast<size_t>(starts_[i + 1] - starts_[i])};
    }
    // All the lines' bytes, end to end.
    size_t byteCount() const { return static_cast<size_t>(starts_.back()); }

    void append(std::string_view line);
    void erase(size_t i);

    std::vector<std::string_view> views() const;

private:
    void reserveBytes(size_t total);

    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
    std::vector<uint32_t> starts_{0}; // line i is bytes_[starts_[i], starts_[i + 1])
};
