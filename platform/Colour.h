// The platform's colour value.
#pragma once

#include <cstdint>

namespace lumivane {

// A 32-bit colour value: red in bits 0-7, green in 8-15, blue in 16-23.
// Negative values name system colours, which callers resolve first.
using TColor = std::int32_t;

}  // namespace lumivane
