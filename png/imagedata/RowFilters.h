// The standard row filters' shared arithmetic: the filter type bytes and the
// Paeth predictor.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace lumivane {

// Filter type bytes.
enum : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };

// The Paeth predictor of left a, above b and upper left c: the one nearest
// to a + b - c, ties going to a, then b, then c.
inline std::uint8_t PaethPredictor(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int pa = std::abs(int{b} - int{c});
    const int pb = std::abs(int{a} - int{c});
    const int pc = std::abs(int{a} + int{b} - 2 * int{c});
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

}  // namespace lumivane
