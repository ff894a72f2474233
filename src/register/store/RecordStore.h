// The register in memory: an ordered list of record lines (bytes exactly as on
// disk). Lines live in large shared blocks, so a register of a million lines
// costs little more than its file; a line is handed out as a view that stays
// valid until that line is replaced or deleted, or the store is reloaded.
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
    struct Span {
        const char* data;
        size_t size;
    };

public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    size_t size() const { return spans_->size(); }
    bool empty() const { return spans_->empty(); }
    std::string_view at(size_t i) const { return {(*spans_)[i].data, (*spans_)[i].size}; }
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
    // Replaces the content by the lines of the given bytes.
    void loadBytes(std::string_view bytes);
    // The same, keeping the bytes read from a file as they are.
    void loadRaw(FileBytes raw);
    // Writes every line followed by CR LF through the safe replace. Throws FileError.
    FileFingerprint saveFile(const QString& path, Backup backup = Backup::None,
                             const JustBeforeReplace& justBefore = {}) const;

    // The lines as they are at one moment, unchanged by later edits of the
    // store. It shares the bytes and the list of lines with the store, so
    // taking one costs nothing a line; the store's first edit after it
    // copies the list (16 bytes a line), never the texts.
    class Snapshot {
    public:
        size_t size() const { return spans_ ? spans_->size() : 0; }
        std::string_view at(size_t i) const { return {(*spans_)[i].data, (*spans_)[i].size}; }
        std::vector<std::string> lines() const;

    private:
        friend class RecordStore;
        std::shared_ptr<const std::vector<Span>> spans_;
        std::vector<std::shared_ptr<const char[]>> keep_;
    };
    Snapshot snapshot() const;

    // Bytes held for lines that are no longer in the store (kept until compaction).
    size_t deadBytes() const { return dead_; }

private:
    const char* store(std::string_view line);
    void forget(const Span& s);
    void compactIfWasteful();
    void adopt(std::unique_ptr<char[]> data, size_t size);
    // The list of lines to change: a copy of its own once a snapshot shares it.
    std::vector<Span>& spans();

    std::shared_ptr<std::vector<Span>> spans_;
    // Snapshots keep blocks the store has let go of.
    std::vector<std::shared_ptr<char[]>> blocks_;
    std::shared_ptr<char[]> file_; // the bytes of the last file loaded
    char* free_ = nullptr;         // free room in the last small block
    size_t room_ = 0;
    size_t live_ = 0; // bytes of lines in the store
    size_t dead_ = 0;
};
