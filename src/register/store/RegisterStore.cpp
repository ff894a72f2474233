#include "register/store/RegisterStore.h"

#include "register/Alongside.h"

#include <utility>

RegisterStore::~RegisterStore() = default;

OutsideChange::OutsideChange(RecordStore::Snapshot base, RecordStore::Snapshot ours, FileBytes theirs,
                             const FileFingerprint& version)
    : base_(std::move(base)), ours_(std::move(ours)), version_(version)
{
    // The two versions in memory are listed on a second thread while the
    // file's bytes are split (a million lines: some 10 ms of the user's
    // wait); neither side changes what the other reads.
    LineViews baseLines, oursLines, theirsLines;
    Alongside(
        [&] {
            baseLines = LinesOf(base_);
            oursLines = LinesOf(ours_);
        },
        [&] {
            theirs_.loadRaw(std::move(theirs));
            theirsLines = LinesOf(theirs_);
        });
    merge_.emplace(std::move(baseLines), std::move(oursLines), std::move(theirsLines));
}

RecordEdit OutsideChange::edit(const std::vector<MergeChoice>& choices) const
{
    // With one side taken whole the merge already knows the runs: ours
    // hold base's lines when theirs are taken.
    if (merge_->takesOurs() && choices.empty())
        return {};
    if (merge_->takesTheirs() && choices.empty())
        return EditBetween(merge_->ours(), merge_->theirs(), merge_->theirsChanges());
    return EditBetween(merge_->ours(), merge_->lines(choices));
}
