#include "register/store/RegisterStore.h"

RegisterStore::~RegisterStore() = default;

OutsideChange::OutsideChange(RecordStore::Snapshot base, RecordStore::Snapshot ours, FileBytes theirs,
                             const FileFingerprint& version)
    : base_(std::move(base)), ours_(std::move(ours)), version_(version)
{
    theirs_.loadRaw(std::move(theirs));
    oursLines_ = LinesOf(ours_);
    merge_.emplace(LinesOf(base_), oursLines_, LinesOf(theirs_));
}

RecordEdit OutsideChange::edit(const std::vector<MergeChoice>& choices) const
{
    return EditBetween(oursLines_, merge_->lines(choices));
}
