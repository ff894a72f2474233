/*
 * Finds the journal entry matching the saved lines, the point from which registerAfter replays
 * backwards.
 */
#include "register/history/HistoryView.h"

#include "register/document/Merge.h"

HistoryView::HistoryView(const std::vector<HistoryEntry>& all, RecordStore::Snapshot saved, const FileSum& savedSum,
                         const RecordStore& now)
    : all_(all.data()), end_(all.size()), saved_(std::move(saved))
{
    // The newest match wins; without one, saved() is empty.
    while (end_ > 0 && !(all[end_ - 1].after == savedSum))
        --end_;
    unsaved_ = MakeHistoryEntry(HistoryKind::Save, ChangedRuns(saved_, now), savedSum, {});
}

std::vector<std::string> HistoryView::registerAfter(size_t i) const
{
    const LineViews then = ReplayBack(LinesOf(saved_), saved(), i + 1);
    // Copied because the views point into saved_ and the entries.
    return std::vector<std::string>(then.begin(), then.end());
}
