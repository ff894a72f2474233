// The register in memory: an ordered list of record lines (bytes exactly as on
// disk). Lines live in large shared blocks, so a register of a million lines
// costs little more than its file; a line is handed out as a view that stays
// valid until that line is replaced or deleted, or the store is reloaded.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view at(size_t i) const { return {spans_[i].data, spans_[i].size}; }
    std::string_view operator[](size_t i) const { return at(i); }

    void replace(size_t i, std::string_view line);
    void insert(size_t i, std::string_view line);
    void append(std::string_view line);
    void erase(size_t i);
    void clear();

    // Replaces the whole content by the lines of a file. On failure (FileError)
    // the content is left as it was.
    void loadFile(const QString& path);
    // Replaces the content by the lines of the given bytes.
    void loadBytes(std::string_view bytes);
    // Writes every line followed by CR LF through the safe replace. Throws FileError.
    void saveFile(const QString& path) const;

    // Bytes held for lines that are no longer in the store (kept until compaction).
    size_t deadBytes() const { return dead_; }

private:
    struct Span {
        const char* data;
        size_t size;
    };
    const char* store(std::string_view line);
    void forget(const Span& s);
    void compactIfWasteful();
    void adopt(std::unique_ptr<char[]> data, size_t size);

    std::vector<Span> spans_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::unique_ptr<char[]> file_; // the bytes of the last file loaded
    char* free_ = nullptr;         // free room in the last small block
    size_t room_ = 0;
    size_t live_ = 0; // bytes of lines in the store
    size_t dead_ = 0;
};
