// Row packing: each packer turns one row of the pixel store into one line of
// PNG samples for the filters, the mirror of the unpackers. Line packers take
// every pixel of the row, pass packers the pixels of one Adam7 pass (columns
// Adam7ColumnStart[p], + Adam7ColumnStep[p], ...), written densely one after
// another.
//
// The store keeps one byte per sample: truecolour pixels as blue, green, red,
// gray as one byte, alpha in its own plane. 16-bit samples are written as the
// stored byte followed by 0. Colour samples of truecolour images go through
// the format's ColourMap (the document's InverseGammaMap); gray, alpha and
// palette samples do not.
#pragma once

#include <cstdint>

#include "png/imagedata/RowFormat.h"

namespace lumivane {

// source: the store row, from column 0; destination: the line; alphaRow: the
// alpha plane row, from column 0 (ignored by formats without alpha).
using TRowPacker = void (*)(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination,
                            const std::uint8_t* alphaRow);
// The same for the pixels of pass p in the row.
using TPassPacker = void (*)(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                             const std::uint8_t* alphaRow);

struct TRowPackers {
    TRowPacker Row = nullptr;
    TPassPacker Pass = nullptr;
};

// Both packers of a colour type and bit depth; null for formats without them.
// Bit depth 2 packs the 4-bit store pixels of such images back into 2-bit
// samples: palette indices by their low two bits, gray levels 5p as p (the
// header writes depth 2 only while every pixel fits).
TRowPackers ChooseRowPackers(std::uint8_t colourType, std::uint8_t bitDepth);

}  // namespace lumivane
