// The packers of every format: one pixel writer per format, walked over the
// columns of a whole row or of an Adam7 pass (see RowFormat.h).
#include "png/imagedata/RowPackers.h"

#include <cstring>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

namespace {

// The pixel writers shared by both families. source is the store row,
// destination the line, alpha the alpha row; x is the stored pixel, n the
// position of the written pixel.

inline void WriteGray16(const std::uint8_t* source, std::uint8_t* destination, std::int32_t x, std::int32_t n) {
    destination[2 * n] = source[x];
    destination[2 * n + 1] = 0;
}

inline void WriteRgb8(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination, std::int32_t x,
                      std::int32_t n) {
    const std::uint8_t* pixel = source + 3 * x;
    std::uint8_t* out = destination + 3 * n;
    out[0] = map[pixel[2]];
    out[1] = map[pixel[1]];
    out[2] = map[pixel[0]];
}

inline void WriteRgb16(const std::uint8_t* map, const std::uint8_t* source, std::uint8_t* destination, std::int32_t x,
                       std::int32_t n) {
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

// Runs a pixel writer over a whole row, or over the columns of pass p.
template <class TWrite>
inline void ForEachRowPixel(const TRowFormat& format, TWrite write) {
    ForEachPixel(0, 1, format.Width, write);
}

template <class TWrite>
inline void ForEachPassPixel(const TRowFormat& format, int pass, TWrite write) {
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], format.Width, write);
}

// The 2-bit samples of the two 4-bit store pixels of a byte, as the four
// bits they take in a line: palette indices keep their low two bits, gray
// levels 5p become p.
struct TTwoBitPairTable {
    std::uint8_t Bits[256];
    constexpr explicit TTwoBitPairTable(bool gray) : Bits{} {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned high = b >> 4, low = b & 15;
            const unsigned p0 = gray ? high / 5 : high & 3, p1 = gray ? low / 5 : low & 3;
            Bits[b] = static_cast<std::uint8_t>(p0 << 2 | p1);
        }
    }
};
constexpr TTwoBitPairTable kIndexBits(false);
constexpr TTwoBitPairTable kGrayBits(true);

const TTwoBitPairTable& TwoBitTableOf(const TRowFormat& format) {
    return format.ColourType == kColourPalette ? kIndexBits : kGrayBits;
}

// --- line packers -------------------------------------------------------------

// Palette and gray rows of 1, 4 and 8 bits are already packed as a PNG line.
void PackIndexed(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    if (format.LineBytes > 0) std::memcpy(destination, source, static_cast<std::size_t>(format.LineBytes));
}

// Two store bytes (four pixels) make one line byte; the padding bits after
// the last pixel are cleared.
void PackTwoBit(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    const TTwoBitPairTable& table = TwoBitTableOf(format);
    for (std::int32_t i = 0; i < format.LineBytes; ++i)
        destination[i] = static_cast<std::uint8_t>(table.Bits[source[2 * i]] << 4 | table.Bits[source[2 * i + 1]]);
    if (const std::int32_t used = format.Width % 4; used > 0 && format.LineBytes > 0)
        destination[format.LineBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (2 * used));
}

void PackGray16(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    ForEachRowPixel(format, [&](std::int32_t x, std::int32_t n) { WriteGray16(source, destination, x, n); });
}

void PackRgb8(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    const std::uint8_t* map = format.ColourMap;
    ForEachRowPixel(format, [&](std::int32_t x, std::int32_t n) { WriteRgb8(map, source, destination, x, n); });
}

void PackRgb16(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t*) {
    const std::uint8_t* map = format.ColourMap;
    ForEachRowPixel(format, [&](std::int32_t x, std::int32_t n) { WriteRgb16(map, source, destination, x, n); });
}

void PackGrayAlpha8(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination,
                    const std::uint8_t* alphaRow) {
    ForEachRowPixel(format,
                    [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha8(source, destination, alphaRow, x, n); });
}

void PackGrayAlpha16(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination,
                     const std::uint8_t* alphaRow) {
    ForEachRowPixel(format,
                    [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha16(source, destination, alphaRow, x, n); });
}

void PackRgba8(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination,
               const std::uint8_t* alphaRow) {
    const std::uint8_t* map = format.ColourMap;
    ForEachRowPixel(format,
                    [&](std::int32_t x, std::int32_t n) { WriteRgba8(map, source, destination, alphaRow, x, n); });
}

void PackRgba16(const TRowFormat& format, const std::uint8_t* source, std::uint8_t* destination,
                const std::uint8_t* alphaRow) {
    const std::uint8_t* map = format.ColourMap;
    ForEachRowPixel(format,
                    [&](std::int32_t x, std::int32_t n) { WriteRgba16(map, source, destination, alphaRow, x, n); });
}

// --- pass packers -------------------------------------------------------------

// Takes the d-bit values of the pass's pixels, most significant bits first,
// and packs them densely; the unused low bits of the last byte stay 0.
void PackIndexedPass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                     const std::uint8_t*) {
    // The line size of the pass, worked out here rather than kept in the
    // format, so that workers packing different passes at once agree on it.
    const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, format.Width), format.ColourType, format.BitDepth);
    if (lineBytes > 0) std::memset(destination, 0, static_cast<std::size_t>(lineBytes));
    const std::int32_t depth = format.BitDepth;
    if (depth == 8) {
        ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) { destination[n] = source[x]; });
        return;
    }
    const unsigned mask = (1u << depth) - 1;
    const std::int32_t firstShift = 8 - depth;
    ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) {
        const std::int32_t inBit = x * depth;
        const std::int32_t outBit = n * depth;
        const unsigned value = (unsigned{source[inBit / 8]} >> (firstShift - inBit % 8)) & mask;
        destination[outBit / 8] |= static_cast<std::uint8_t>(value << (firstShift - outBit % 8));
    });
}

void PackTwoBitPass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                    const std::uint8_t*) {
    const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, format.Width), format.ColourType, 2);
    if (lineBytes > 0) std::memset(destination, 0, static_cast<std::size_t>(lineBytes));
    const TTwoBitPairTable& table = TwoBitTableOf(format);
    ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) {
        // The pixel's nibble, placed as the low pixel of a pair.
        const unsigned nibble = (x & 1) ? source[x / 2] & 15u : unsigned{source[x / 2]} >> 4;
        const unsigned value = table.Bits[nibble] & 3u;
        destination[n / 4] |= static_cast<std::uint8_t>(value << (6 - 2 * (n % 4)));
    });
}

void PackGray16Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                    const std::uint8_t*) {
    ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) { WriteGray16(source, destination, x, n); });
}

void PackRgb8Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                  const std::uint8_t*) {
    const std::uint8_t* map = format.ColourMap;
    ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) { WriteRgb8(map, source, destination, x, n); });
}

void PackRgb16Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                   const std::uint8_t*) {
    const std::uint8_t* map = format.ColourMap;
    ForEachPassPixel(format, pass, [&](std::int32_t x, std::int32_t n) { WriteRgb16(map, source, destination, x, n); });
}

void PackGrayAlpha8Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                        const std::uint8_t* alphaRow) {
    ForEachPassPixel(format, pass,
                     [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha8(source, destination, alphaRow, x, n); });
}

void PackGrayAlpha16Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                         const std::uint8_t* alphaRow) {
    ForEachPassPixel(format, pass,
                     [&](std::int32_t x, std::int32_t n) { WriteGrayAlpha16(source, destination, alphaRow, x, n); });
}

void PackRgba8Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                   const std::uint8_t* alphaRow) {
    const std::uint8_t* map = format.ColourMap;
    ForEachPassPixel(format, pass,
                     [&](std::int32_t x, std::int32_t n) { WriteRgba8(map, source, destination, alphaRow, x, n); });
}

// Colours go through the map here as well, like in every other truecolour
// packer; otherwise an interlaced 16-bit image with a gamma chunk would
// change colour on every load and save.
void PackRgba16Pass(const TRowFormat& format, int pass, const std::uint8_t* source, std::uint8_t* destination,
                    const std::uint8_t* alphaRow) {
    const std::uint8_t* map = format.ColourMap;
    ForEachPassPixel(format, pass,
                     [&](std::int32_t x, std::int32_t n) { WriteRgba16(map, source, destination, alphaRow, x, n); });
}

}  // namespace

TRowPackers ChooseRowPackers(std::uint8_t colourType, std::uint8_t bitDepth) {
    switch (colourType) {
        case kColourGray:
        case kColourPalette:
            if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8) return {PackIndexed, PackIndexedPass};
            if (bitDepth == 2) return {PackTwoBit, PackTwoBitPass};
            if (bitDepth == 16) return {PackGray16, PackGray16Pass};
            break;
        case kColourRGB:
            if (bitDepth == 8) return {PackRgb8, PackRgb8Pass};
            if (bitDepth == 16) return {PackRgb16, PackRgb16Pass};
            break;
        case kColourGrayAlpha:
            if (bitDepth == 8) return {PackGrayAlpha8, PackGrayAlpha8Pass};
            if (bitDepth == 16) return {PackGrayAlpha16, PackGrayAlpha16Pass};
            break;
        case kColourRGBAlpha:
            if (bitDepth == 8) return {PackRgba8, PackRgba8Pass};
            if (bitDepth == 16) return {PackRgba16, PackRgba16Pass};
            break;
        default: break;
    }
    return {};
}

}  // namespace lumivane
