// The register in memory: an ordered list of record lines (bytes exactly as on
// disk). Lines live in large shared blocks, so a register of a million lines
// costs little more than its file; a line is handed out as a view that stays
// valid until that line is replaced or deleted, or the store is reloaded.
// Each line is eight bytes in the list: where it lies among the blocks and
// its length, both 32-bit, so the lines held may take up to MostBytes in
// all (what compaction has not yet won back included: it runs when they
// would not fit); a larger register or line is refused with
// std::length_error and the reason, for the user, changing nothing.
#pragma once

#include "register/files/Files.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RecordStore {
    // A line's place: its first byte's number among the pages of the blocks
    // (pages_), and its length.
    struct Span {
        uint32_t at;
        uint32_t size;
    };
    static constexpr unsigned PageBits = 16;
    static constexpr uint32_t PageMask = (uint32_t(1) << PageBits) - 1;
    static std::string_view view(const char* const* pages, Span s)
    {
        return {pages[s.at >> PageBits] + (s.at & PageMask), s.size};
    }

public:
    static constexpr size_t PageSize = size_t(1) << PageBits;
    // Page 0 stands for the empty lines; the others' bytes are numbered in 32 bits.
    static constexpr size_t MostPages = size_t(1) << (32 - PageBits);
    static constexpr size_t MostBytes = (MostPages - 1) * PageSize;
    static_assert(MostPages * PageSize - 1 == UINT32_MAX);
    // Throws std::length_error, with the reason for the user, where a
    // register of `bytes` bytes is more than the store can hold.
    void checkFits(size_t bytes) const;


    // mostPages lower than MostPages: a smaller register refused the same way.
    explicit RecordStore(size_t mostPages = MostPages);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    size_t size() const { return spans_->size(); }
    bool empty() const { return spans_->empty(); }
    std::string_view at(size_t i) const { return view(pages_.data(), (*spans_)[i]); }
    std::string_view operator[](size_t i) const { return at(i); }

    void replace(size_t i, std::string_view line);
    void insert(size_t i, std::string_view line);
    void append(std::string_view line);
    void erase(size_t i);
    void clear();
    // Many lines added and deleted in one pass over the lines, however many
    // they are: the runs of present lines that stay (each from its present
    // number to its new one, in order) and new lines at their new numbers
    // make up the newSize lines; present lines in no run are deleted.
    struct KeptRun {
        size_t oldStart, length, newStart;
    };
    void rearrange(const std::vector<KeptRun>& kept, const std::vector<std::pair<size_t, std::string_view>>& added,
                   size_t newSize);

    // Replaces the whole content by the lines of a file. On failure (FileError)
    // the content is left as it was.
    void loadFile(const QString& path);
    // Replaces the content by the lines of the given bytes. A register of
    // more than MostBytes throws std::length_error and leaves the content
    // as it was.
    void loadBytes(std::string_view bytes);
    // The same, keeping the bytes read from a file as they are.
    void loadRaw(FileBytes raw);
    // Writes every line followed by CR LF through the safe replace. Throws FileError.
    FileFingerprint saveFile(const QString& path, Backup backup = Backup::None,
                             const JustBeforeReplace& justBefore = {}) const;

    // The lines as they are at one moment, unchanged by later edits of the
    // store. It shares the bytes and the list of lines with the store, so
    // taking one costs nothing a line; the store's first edit after it
    // copies the list (8 bytes a line), never the texts.
    class Snapshot {
    public:
        size_t size() const { return spans_ ? spans_->size() : 0; }
        std::string_view at(size_t i) const { return view(pages_.data(), (*spans_)[i]); }
        std::vector<std::string> lines() const;

    private:
        friend class RecordStore;
        std::shared_ptr<const std::vector<Span>> spans_;
        std::vector<const char*> pages_; // one word for each 64 KiB of the blocks
        std::vector<std::shared_ptr<const char[]>> keep_;
    };
    Snapshot snapshot() const;

    // Bytes held for lines that are no longer in the store (kept until compaction).
    size_t deadBytes() const { return dead_; }

private:
    Span store(std::string_view line);
    // Numbers the pages of a block of `size` bytes after those in `pages`;
    // returns where its first byte is.
    static uint32_t addPages(std::vector<const char*>& pages, const char* block, size_t size);
    // A new block of `size` bytes whose room the next lines stored take.
    void takeRoom(size_t size);
    void forget(const Span& s);
    void compactIfWasteful();
    // Copies the live lines into one fresh block with `room` bytes to spare
    // after them, which the next lines stored take. Returns the blocks let
    // go of, for the caller to keep until it has copied what may lie in them.
    std::vector<std::shared_ptr<char[]>> compact(size_t room);
    // Before a block of `room` bytes is added for `bytes` more bytes of
    // lines: compacts when the pages would run out otherwise, leaving room
    // for at least `bytes`; throws std::length_error where even that cannot help.
    std::vector<std::shared_ptr<char[]>> makeRoom(size_t bytes, size_t room);
    void adopt(std::unique_ptr<char[]> data, size_t size);
    // The list of lines to change: a copy of its own once a snapshot shares it.
    std::vector<Span>& spans();

    size_t mostPages_;
    std::shared_ptr<std::vector<Span>> spans_;
    // Where each 64 KiB page of the blocks lies: a block takes as many
    // pages as its size needs, in order, from the first one free.
    std::vector<const char*> pages_;
    // Snapshots keep blocks the store has let go of.
    std::vector<std::shared_ptr<char[]>> blocks_;
    std::shared_ptr<char[]> file_; // the bytes of the last file loaded
    char* free_ = nullptr;         // free room in the last small block
    uint32_t freeAt_ = 0;          // where free_ lies among the pages
    size_t room_ = 0;
    size_t live_ = 0; // bytes of lines in the store
    size_t dead_ = 0;
};
