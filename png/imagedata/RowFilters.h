// The standard row filters' type bytes and the Adam7 pass geometry.
#pragma once

#include <cstdint>

namespace lumivane {

// Filter type bytes.
enum : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };

// Passes 0 to 6 of Adam7 (passes 1 to 7 of the PNG standard).
inline constexpr int Adam7RowStart[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr int Adam7ColumnStart[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr int Adam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr int Adam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Pixels of an image row that belong to pass p (0 when none does).
inline std::int32_t Adam7PassWidth(int pass, std::int32_t width) {
    if (width <= Adam7ColumnStart[pass]) return 0;
    return (width - Adam7ColumnStart[pass] + Adam7ColumnStep[pass] - 1) / Adam7ColumnStep[pass];
}

// Builds the filtered candidates of raw for the filters in the mask
// (kRowFilter* bits) into candidates[type], copies raw into candidates[0]
// (the None candidate, and the previous line of the next line; it must hold
// the previous line on entry), and returns the chosen filter type: the only
// one of a single-filter mask, otherwise the candidate with the highest
// RepeatScore, the lowest type on a tie.
std::uint8_t ChooseRowFilter(std::uint8_t filters, const std::uint8_t* raw, std::uint8_t* const candidates[5],
                             std::int32_t lineBytes, std::int32_t stride);

}  // namespace lumivane
