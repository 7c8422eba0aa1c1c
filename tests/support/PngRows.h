// Sizes of image rows as a PNG file holds them, worked out here rather than
// taken from the codec: the samples per pixel of each colour type and the
// bytes of a packed row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivane::test {

// Samples per pixel: RGB 3, gray + alpha 2, RGBA 4, gray and palette 1 (as
// does a colour type PNG does not have, so that a file with a refused header
// still gets rows of some size).
constexpr int ChannelCount(int colourType) {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Bytes per packed PNG row of the image (filter byte excluded).
constexpr std::size_t PackedRowBytes(std::uint32_t width, int colourType, int bitDepth) {
    return (std::size_t{width} * static_cast<std::size_t>(ChannelCount(colourType) * bitDepth) + 7) / 8;
}

}  // namespace lumivane::test
