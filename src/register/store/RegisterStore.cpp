#include "register/store/RegisterStore.h"

#include <future>
#include <system_error>
#include <utility>

RegisterStore::~RegisterStore() = default;

OutsideChange::OutsideChange(RecordStore::Snapshot base, RecordStore::Snapshot ours, FileBytes theirs,
                             const FileFingerprint& version)
    : base_(std::move(base)), ours_(std::move(ours)), version_(version)
{
    // The two versions in memory are listed while the file's bytes are
    // split (a million lines: some 10 ms of the user's wait), each on its
    // own thread; they only read what neither thread changes.
    const auto listMine = [this] { return std::pair(LinesOf(base_), LinesOf(ours_)); };
    std::future<std::pair<LineViews, LineViews>> mine;
    try {
        mine = std::async(std::launch::async, listMine);
    } catch (const std::system_error&) {
        // No thread to spare: one after the other.
    }
    theirs_.loadRaw(std::move(theirs));
    LineViews theirsLines = LinesOf(theirs_);
    auto [baseLines, oursLines] = mine.valid() ? mine.get() : listMine();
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
