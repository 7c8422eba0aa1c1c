// What the row routines know of the image whose rows they move between PNG
// lines and the pixel store, and the walk over the pixels of a row that the
// unpackers and the packers share: a whole row is the run of columns from 0
// by 1, a row of Adam7 pass p the run from Adam7ColumnStart[p] by
// Adam7ColumnStep[p].
#pragma once

#include <cstdint>

#include "png/kernels/KernelLevel.h"

namespace lumivane {

// Set once per image, before the first row.
struct TRowFormat {
    std::int32_t Width = 0;      // pixels of an image row
    std::int32_t LineBytes = 0;  // data bytes of a whole line (filter byte excluded)
    std::uint8_t ColourType = 0;
    std::uint8_t BitDepth = 0;
    // The 256-entry map colour samples pass through: the document's GammaMap
    // when decoding, its InverseGammaMap when encoding.
    const std::uint8_t* ColourMap = nullptr;
    // The vector kernels the row routines may use (KernelLevel() when the
    // image's work starts).
    TKernelLevel Kernels = TKernelLevel::Portable;
};

// Calls move(x, n) for the pixels x = first, first + step, ... below width,
// n counting them from 0.
template <class TMove>
inline void ForEachPixel(std::int32_t first, std::int32_t step, std::int32_t width, TMove move) {
    std::int32_t n = 0;
    for (std::int32_t x = first; x < width; x += step, ++n) move(x, n);
}

}  // namespace lumivane
