// The decoder's oracle: libpng's decode of a file reduced to the form of the
// pixel store, and libpng as an encoder of test images.
#pragma once

#include <cstdint>
#include <vector>

#include "GammaOracle.h"
#include "PngRows.h"
#include "TestSupport.h"

namespace lumivane::test {

// The map the decoder must use for a file: the identity, recomputed by every
// well-formed, non-zero gAMA chunk that precedes both PLTE and IDAT.
void ExpectedGammaMap(const Bytes& file, std::uint8_t (&map)[256]);

// Checks the loaded document against libpng's decode of the same file: the
// bitmap description, the gray ramp, every pixel, the row padding and the
// alpha plane. Reports mismatches as test failures.
void ExpectDecodedLikeLibpng(const Bytes& file, const TPNGObject& document);

// An image for libpng to write: raw rows of PNG samples as in the file.
struct LibpngWriteSpec {
    std::uint32_t Width = 0, Height = 0;
    int BitDepth = 8, ColourType = 0, Interlace = 0;
    int Filters = 0;  // PNG_FILTER_* mask; 0 lets libpng choose
    std::vector<Bytes> Rows;
    Bytes Palette;                 // RGB triples, for colour type 3
    std::uint32_t GammaValue = 0;  // written as gAMA when not 0
};
Bytes EncodeWithLibpng(const LibpngWriteSpec& spec);

}  // namespace lumivane::test
