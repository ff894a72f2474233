// The register's history as the windows show it: the journal's entries up
// to the version of the register last read or written (a journal ahead of
// it, another copy's save not merged yet, is followed only up to there),
// and what memory holds unsaved as one entry more, at the end.
#pragma once

#include "register/store/RecordStore.h"
#include "register/history/RegisterHistory.h"

#include <string>
#include <vector>

class HistoryView {
public:
    HistoryView() = default;
    // all: the journal's entries, oldest first (they must outlive the view);
    // saved: the register's lines as last read or written, savedSum their
    // sum; now: the register in memory.
    HistoryView(const std::vector<HistoryEntry>& all, RecordStore::Snapshot saved, const FileSum& savedSum,
                const RecordStore& now);

    // The entries up to the saved version.
    HistoryEntries saved() const { return HistoryEntries(all_, end_); }
    // The index of the unsaved entry, after the saved ones.
    size_t end() const { return end_; }
    const HistoryEntry& unsaved() const { return unsaved_; }
    // Entry i of saved(), or the unsaved one for i == end().
    const HistoryEntry& entry(size_t i) const { return i == end_ ? unsaved_ : all_[i]; }
    // The register's lines as they were right after entry i (< end()).
    // Throws DamagedHistory when a version on the way does not fit its
    // entry, std::runtime_error when the journal cannot rebuild it.
    std::vector<std::string> registerAfter(size_t i) const;

private:
    const HistoryEntry* all_ = nullptr;
    size_t end_ = 0;
    RecordStore::Snapshot saved_;
    HistoryEntry unsaved_;
};
