// The packers: each turns one row of the pixel store into one line of PNG
// samples for the filters. Line packers take every pixel of the row, pass
// packers the pixels of one Adam7 pass (columns Adam7ColumnStart[p],
// + Adam7ColumnStep[p], ...), written densely one after another.
//
// The store keeps one byte per sample: truecolour pixels as blue, green, red,
// gray as one byte, alpha in its own plane. 16-bit samples are written as the
// stored byte followed by 0. Colour samples of truecolour images go through
// the document's InverseGammaMap; gray, alpha and palette samples do not.
#include <cstring>

#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/RowFilters.h"

namespace lumivane {

namespace {

// Calls write(x, n) for the pixels x = first, first + step, ... below width,
// n counting them from 0.
template <class TWrite>
inline void ForEachPixel(std::int32_t first, std::int32_t step, std::int32_t width, TWrite write) {
    std::int32_t n = 0;
    for (std::int32_t x = first; x < width; x += step, ++n) write(x, n);
}

// The pixel writers shared by both families. source is the store row,
// destination the line, alpha the alpha row; x is the stored pixel, n the
// position of the written pixel.

inline void WriteGray16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t x, std::int32_t n) {
    destination[2 * n] = source[x];
    destination[2 * n + 1] = 0;
}

inline void WriteRgb8(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination,
                      std::int32_t x, std::int32_t n) {
    const std::uint8_t* pixel = source + 3 * x;
    std::uint8_t* out = destination + 3 * n;
    out[0] = map[pixel[2]];
    out[1] = map[pixel[1]];
    out[2] = map[pixel[0]];
}

inline void WriteRgb16(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination,
                       std::int32_t x, std::int32_t n) {
    const std::uint8_t* pixel = source + 3 * x;
    std::uint8_t* out = destination + 6 * n;
    out[0] = map[pixel[2]];
    out[1] = 0;
    out[2] = map[pixel[1]];
    out[3] = 0;
    out[4] = map[pixel[0]];
    out[5] = 0;
}

inline void WriteGrayAlpha8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alpha,
                            std::int32_t x, std::int32_t n) {
    destination[2 * n] = source[x];
    destination[2 * n + 1] = alpha[x];
}

inline void WriteGrayAlpha16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alpha,
                             std::int32_t x, std::int32_t n) {
    std::uint8_t* out = destination + 4 * n;
    out[0] = source[x];
    out[1] = 0;
    out[2] = alpha[x];
    out[3] = 0;
}

inline void WriteRgba8(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination,
                       const std::uint8_t* alpha, std::int32_t x, std::int32_t n) {
    const std::uint8_t* pixel = source + 3 * x;
    std::uint8_t* out = destination + 4 * n;
    out[0] = map[pixel[2]];
    out[1] = map[pixel[1]];
    out[2] = map[pixel[0]];
    out[3] = alpha[x];
}

inline void WriteRgba16(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination,
                        const std::uint8_t* alpha, std::int32_t x, std::int32_t n) {
    const std::uint8_t* pixel = source + 3 * x;
    std::uint8_t* out = destination + 8 * n;
    out[0] = map[pixel[2]];
    out[1] = 0;
    out[2] = map[pixel[1]];
    out[3] = 0;
    out[4] = map[pixel[0]];
    out[5] = 0;
    out[6] = alpha[x];
    out[7] = 0;
}

struct TPackers {
    TChunkIDAT::TRowPacker Line;
    TChunkIDAT::TPassPacker Pass;
};

// Both packers of a format; null for formats without them.
TPackers PackersOf(std::uint8_t colourType, std::uint8_t bitDepth) {
    using C = TChunkIDAT;
    switch (colourType) {
        case kColourGray:
        case kColourPalette:
            if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8) return {&C::PackIndexed, &C::PackIndexedPass};
            if (bitDepth == 16) return {&C::PackGray16, &C::PackGray16Pass};
            break;
        case kColourRGB:
            if (bitDepth == 8) return {&C::PackRgb8, &C::PackRgb8Pass};
            if (bitDepth == 16) return {&C::PackRgb16, &C::PackRgb16Pass};
            break;
        case kColourGrayAlpha:
            if (bitDepth == 8) return {&C::PackGrayAlpha8, &C::PackGrayAlpha8Pass};
            if (bitDepth == 16) return {&C::PackGrayAlpha16, &C::PackGrayAlpha16Pass};
            break;
        case kColourRGBAlpha:
            if (bitDepth == 8) return {&C::PackRgba8, &C::PackRgba8Pass};
            if (bitDepth == 16) return {&C::PackRgba16, &C::PackRgba16Pass};
            break;
        default: break;
    }
    return {nullptr, nullptr};
}

}  // namespace

TChunkIDAT::TRowPacker TChunkIDAT::ChooseRowPacker() const {
    if (!LinkedHeader) return nullptr;
    return PackersOf(LinkedHeader->HeaderFields.ColourType, LinkedHeader->HeaderFields.BitDepth).Line;
}

TChunkIDAT::TPassPacker TChunkIDAT::ChoosePassPacker() const {
    if (!LinkedHeader) return nullptr;
    return PackersOf(LinkedHeader->HeaderFields.ColourType, LinkedHeader->HeaderFields.BitDepth).Pass;
}

// --- line packers -------------------------------------------------------------

// Palette and gray rows of 1, 4 and 8 bits are already packed as a PNG line.
void TChunkIDAT::PackIndexed(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    if (LineBytes > 0) std::memcpy(destination, source, static_cast<std::size_t>(LineBytes));
}

void TChunkIDAT::PackGray16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    ForEachPixel(0, 1, CodecWidth, [&](std::int32_t x, std::int32_t n) { WriteGray16(source, destination, x, n); });
}

void TChunkIDAT::PackRgb8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgb8(map, source, destination, x, n); });
}

void TChunkIDAT::PackRgb16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgb16(map, source, destination, x, n); });
}

void TChunkIDAT::PackGrayAlpha8(const std::uint8_t* source, std::uint8_t* destination,
                                const std::uint8_t* alphaRow) {
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha8(source, destination, alphaRow, x, n); });
}

void TChunkIDAT::PackGrayAlpha16(const std::uint8_t* source, std::uint8_t* destination,
                                 const std::uint8_t* alphaRow) {
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha16(source, destination, alphaRow, x, n); });
}

void TChunkIDAT::PackRgba8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgba8(map, source, destination, alphaRow, x, n); });
}

void TChunkIDAT::PackRgba16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(0, 1, CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgba16(map, source, destination, alphaRow, x, n); });
}

// --- pass packers -------------------------------------------------------------

// Takes the d-bit values of the pass's pixels, most significant bits first,
// and packs them densely; the unused low bits of the last byte stay 0.
void TChunkIDAT::PackIndexedPass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                 const std::uint8_t*) {
    // The line size of the pass, worked out here rather than read from the
    // chunk, so that workers packing different passes at once agree on it.
    const auto& fields = LinkedHeader->HeaderFields;
    const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, CodecWidth), fields.ColourType, fields.BitDepth);
    if (lineBytes > 0) std::memset(destination, 0, static_cast<std::size_t>(lineBytes));
    const std::int32_t depth = fields.BitDepth;
    if (depth == 8) {
        ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                     [&](std::int32_t x, std::int32_t n) { destination[n] = source[x]; });
        return;
    }
    const unsigned mask = (1u << depth) - 1;
    const std::int32_t firstShift = 8 - depth;
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth, [&](std::int32_t x, std::int32_t n) {
        const std::int32_t inBit = x * depth;
        const std::int32_t outBit = n * depth;
        const unsigned value = (unsigned{source[inBit / 8]} >> (firstShift - inBit % 8)) & mask;
        destination[outBit / 8] |= static_cast<std::uint8_t>(value << (firstShift - outBit % 8));
    });
}

void TChunkIDAT::PackGray16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                const std::uint8_t*) {
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteGray16(source, destination, x, n); });
}

void TChunkIDAT::PackRgb8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                              const std::uint8_t*) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgb8(map, source, destination, x, n); });
}

void TChunkIDAT::PackRgb16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                               const std::uint8_t*) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgb16(map, source, destination, x, n); });
}

void TChunkIDAT::PackGrayAlpha8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                    const std::uint8_t* alphaRow) {
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha8(source, destination, alphaRow, x, n); });
}

void TChunkIDAT::PackGrayAlpha16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                     const std::uint8_t* alphaRow) {
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha16(source, destination, alphaRow, x, n); });
}

void TChunkIDAT::PackRgba8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                               const std::uint8_t* alphaRow) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgba8(map, source, destination, alphaRow, x, n); });
}

// Colours go through InverseGammaMap here as well, like in every other
// truecolour packer; otherwise an interlaced 16-bit image with a gamma chunk
// would change colour on every load and save.
void TChunkIDAT::PackRgba16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                const std::uint8_t* alphaRow) {
    const std::uint8_t* map = Document->InverseGammaMap;
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], CodecWidth,
                 [&](std::int32_t x, std::int32_t n) { WriteRgba16(map, source, destination, alphaRow, x, n); });
}

}  // namespace lumivane
