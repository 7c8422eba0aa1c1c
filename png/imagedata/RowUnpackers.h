// Row unpacking: moves the samples of one reconstructed PNG line into the
// pixel store (blue, green, red for colour, indices for gray and palette,
// most significant byte of 16-bit samples, 2-bit samples widened to 4-bit
// pixels) and its alpha samples into the alpha plane.
//
// Each format has one routine for whole rows and one for the rows of an
// Adam7 pass, both built on the same pixel mover; the decoder picks the pair
// once per image. Colour samples go through the format's ColourMap (the
// document's GammaMap); alpha never does.
#pragma once

#include <cstdint>

#include "png/imagedata/RowFormat.h"

namespace lumivane {

// line: the data bytes after the filter byte; pixelRow: the store row, from
// column 0; alphaRow: the alpha plane row, from column 0 (not used by formats
// without alpha).
using TRowUnpacker = void (*)(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow,
                              std::uint8_t* alphaRow);
// The same for the line of pass p, whose pixels go to the pass's columns;
// the padding bits after the last of them are dropped.
using TPassUnpacker = void (*)(const TRowFormat& format, int pass, const std::uint8_t* line, std::uint8_t* pixelRow,
                               std::uint8_t* alphaRow);

struct TRowUnpackers {
    TRowUnpacker Row = nullptr;
    TPassUnpacker Pass = nullptr;
};

// The unpackers of a colour type and bit depth; both null for formats
// without. With direct, the whole-row unpackers of the truecolour formats
// move the colour bytes without the map (the bytes of an identity map,
// without the table lookups).
TRowUnpackers RowUnpackersOf(std::uint8_t colourType, std::uint8_t bitDepth, bool direct);

// The unpackers for the format, direct when its map is the identity.
TRowUnpackers ChooseRowUnpackers(const TRowFormat& format);

}  // namespace lumivane
