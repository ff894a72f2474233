// One change of the register as the lines it touches: each line added,
// replaced or deleted, with what stood there before. That is all an undo step
// needs, so a step costs the lines it changed, never a copy of the register.
#pragma once

#include "register/document/Merge.h"
#include "register/store/RecordStore.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RecordEdit {
public:
    // One line: no `before` adds it at `index`, no `after` deletes it, both replace it.
    struct Line {
        size_t index = 0;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };

    void insert(size_t index, std::string line);
    void replace(size_t index, std::string before, std::string after);
    void erase(size_t index, std::string line);

    const std::vector<Line>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }

    // Does the lines in order, or undoes them in reverse order. Each line is
    // checked against the store first (the index in range, the old line where
    // it is expected); on a mismatch what was done is taken back and
    // std::logic_error is thrown, so the store is never left half changed.
    // So too when the store refuses a line it has no room for
    // (std::length_error, passed on).
    void apply(RecordStore& store) const;
    void revert(RecordStore& store) const;

    // What the lines do to the numbering of a register of oldSize records,
    // done (forward) or undone: which old records go (with their lines),
    // which lines come in at which new positions, and where the records
    // that stay move to. Works on the numbers alone, never on a store.
    struct Renumbering {
        struct Run {
            size_t oldStart, length, newStart;
        };
        std::vector<Run> runs;                                    // the records that stay, in order
        std::vector<std::pair<size_t, const std::string*>> gone;  // old record and its line
        std::vector<std::pair<size_t, const std::string*>> added; // new position and its line, in order
        size_t newSize = 0;
        // Whether any record that stays has a new number.
        bool moves() const;
        // The new number of an old record that stays.
        size_t newIndex(size_t oldIndex) const;
        // The new number of every old record that stays (of those that go: 0),
        // for renumbering many at once.
        std::vector<uint32_t> newNumbers(size_t oldSize) const;
    };
    Renumbering renumbering(size_t oldSize, bool forward) const;

private:
    void change(RecordStore& store, bool forward) const;
    std::vector<Line> lines_;
};

// The edit that turns the lines `from` into `to`: the runs the line diff
// finds, line by line, each done where the store stands once the runs
// before it are. Throws std::runtime_error when the comparison fails.
RecordEdit EditBetween(const LineViews& from, const LineViews& to);
// The same from runs already found between them.
RecordEdit EditBetween(const LineViews& from, const LineViews& to, const std::vector<LineChange>& runs);
