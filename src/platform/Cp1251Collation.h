// How the list's text sort weighs each Windows-1251 byte: the Bulgarian
// alphabetical order of the byte's upper case, as plain numbers made once by
// scripts/make-collation-table.cpp, so that the order is the same on every
// system whatever collation its libraries bring.
//
// Every byte has up to three weights at each of three levels: the letter
// (first), the accent (second), the case and variant (third). A byte with no
// weight at a level is passed over there; a byte with several weighs as that
// many characters ("№" as "NO"). Texts compare by all their first-level
// weights in order, a text that runs out first coming first, then likewise by
// the second and then the third; the empty text comes before every other.
#pragma once

#include <array>
#include <cstdint>

namespace Cp1251Collation {

constexpr int MaxWeights = 3;

struct Weights {
    // 1 and up, in order; unused places 0.
    uint8_t primary[MaxWeights];
    uint8_t secondary[MaxWeights];
    uint8_t tertiary[MaxWeights];
};

// What a byte weighs right after another one, where the two together differ
// from each alone (a middle dot after L is an accent on the L).
struct AfterRule {
    uint8_t previous;
    uint8_t byte;
    Weights weights;
};

extern const std::array<Weights, 256> Table;
extern const std::array<AfterRule, 2> AfterRules;

} // namespace Cp1251Collation
