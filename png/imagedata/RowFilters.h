// The standard row filters' type bytes (the Paeth predictor they share is in
// png/kernels/Paeth.h).
#pragma once

#include <cstdint>

namespace lumivane {

// Filter type bytes.
enum : std::uint8_t { kFilterNone = 0, kFilterSub = 1, kFilterUp = 2, kFilterAverage = 3, kFilterPaeth = 4 };

}  // namespace lumivane
