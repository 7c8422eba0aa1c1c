// Row unpacking, one pixel mover per format: the whole-row routine and the
// Adam7 pass routine of a format walk the same mover over their columns (see
// RowFormat.h). Whole rows keep their fast paths: a block copy for indexed
// rows, a table for 2-bit rows, and vector kernels for long byte rows.
#include "png/imagedata/RowUnpackers.h"

#include <cstring>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/kernels/ByteMaps.h"
#include "png/kernels/ByteShuffles.h"

namespace lumivane {

namespace {

// Two 4-bit store pixels for each byte of four 2-bit samples p0..p3 (most
// significant first): byte 0 of the entry holds p0 and p1, byte 1 p2 and p3.
// Palette indices keep their value; gray levels are widened by repeating
// their two bits (p becomes 5p), so that levels 0..3 land on the ramp entries
// 0, 5, 10 and 15, i.e. the gray values 0, 85, 170 and 255.
struct TTwoBitTable {
    std::uint8_t Pairs[256][2];
    constexpr explicit TTwoBitTable(unsigned factor) : Pairs{} {
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned p0 = (b >> 6) & 3, p1 = (b >> 4) & 3, p2 = (b >> 2) & 3, p3 = b & 3;
            Pairs[b][0] = static_cast<std::uint8_t>((p0 * factor) << 4 | (p1 * factor));
            Pairs[b][1] = static_cast<std::uint8_t>((p2 * factor) << 4 | (p3 * factor));
        }
    }
};
constexpr TTwoBitTable kIndexPairs(1);
constexpr TTwoBitTable kGrayPairs(5);

void ExpandTwoBitRow(const TTwoBitTable& table, const std::uint8_t* source, std::uint8_t* destination,
                     std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) std::memcpy(destination + 2 * i, table.Pairs[source[i]], 2);
}

// --- pixel movers -------------------------------------------------------------------
// A mover is made once per row from the format (so that what it needs stays
// in registers while bytes are stored); Move(line, n, pixelRow, alphaRow, x)
// moves pixel n of the line to column x of the store row and the alpha row.

template <bool Mapped>
inline std::uint8_t Colour(const std::uint8_t* map, std::uint8_t sample) {
    if constexpr (Mapped) return map[sample];
    return sample;
}

// Red, green and blue samples of SampleBytes bytes each, with alpha after
// them when WithAlpha; the store takes blue, green, red.
template <int SampleBytes, bool WithAlpha, bool Mapped>
struct TColourPixel {
    static constexpr int Bytes = (WithAlpha ? 4 : 3) * SampleBytes;
    const std::uint8_t* Map;
    explicit TColourPixel(const TRowFormat& format) : Map(format.ColourMap) {}
    void Move(const std::uint8_t* line, std::int32_t n, std::uint8_t* pixelRow, std::uint8_t* alphaRow,
              std::int32_t x) const {
        const std::uint8_t* s = line + std::ptrdiff_t{Bytes} * n;
        std::uint8_t* d = pixelRow + 3 * std::ptrdiff_t{x};
        if constexpr (WithAlpha) alphaRow[x] = s[3 * SampleBytes];
        d[0] = Colour<Mapped>(Map, s[2 * SampleBytes]);
        d[1] = Colour<Mapped>(Map, s[SampleBytes]);
        d[2] = Colour<Mapped>(Map, s[0]);
    }
};

// A gray sample of SampleBytes bytes (the index of the store's gray ramp),
// with alpha after it when WithAlpha.
template <int SampleBytes, bool WithAlpha>
struct TGrayPixel {
    static constexpr int Bytes = (WithAlpha ? 2 : 1) * SampleBytes;
    explicit TGrayPixel(const TRowFormat&) {}
    void Move(const std::uint8_t* line, std::int32_t n, std::uint8_t* pixelRow, std::uint8_t* alphaRow,
              std::int32_t x) const {
        const std::uint8_t* s = line + std::ptrdiff_t{Bytes} * n;
        pixelRow[x] = s[0];
        if constexpr (WithAlpha) alphaRow[x] = s[SampleBytes];
    }
};

// Gray or palette samples of 1, 4 or 8 bits, packed from the most
// significant bit as in the store: each is ORed in at its column (the store
// is zero before decoding).
struct TPackedPixel {
    unsigned Depth;
    unsigned Mask;   // SampleMask
    int FirstShift;  // FirstSampleShift
    explicit TPackedPixel(const TRowFormat& format)
        : Depth(format.BitDepth), Mask((1u << format.BitDepth) - 1), FirstShift(8 - format.BitDepth) {}
    void Move(const std::uint8_t* line, std::int32_t n, std::uint8_t* pixelRow, std::uint8_t*, std::int32_t x) const {
        const std::uint64_t inBit = static_cast<std::uint64_t>(n) * Depth;
        const unsigned sample = (unsigned{line[inBit >> 3]} >> (FirstShift - static_cast<int>(inBit & 7))) & Mask;
        const std::uint64_t outBit = static_cast<std::uint64_t>(x) * Depth;
        pixelRow[outBit >> 3] |= static_cast<std::uint8_t>(sample << (FirstShift - static_cast<int>(outBit & 7)));
    }
};

// 2-bit samples held as 4-bit store pixels of value Factor x p.
template <unsigned Factor>
struct TTwoBitPixel {
    explicit TTwoBitPixel(const TRowFormat&) {}
    void Move(const std::uint8_t* line, std::int32_t n, std::uint8_t* pixelRow, std::uint8_t*, std::int32_t x) const {
        const unsigned value = ((unsigned{line[n >> 2]} >> (6 - 2 * (n & 3))) & 3) * Factor;
        pixelRow[x >> 1] |= static_cast<std::uint8_t>(value << ((x & 1) ? 0 : 4));
    }
};

using TRgb8 = TColourPixel<1, false, true>;
using TRgb16 = TColourPixel<2, false, true>;
using TRgba8 = TColourPixel<1, true, true>;
using TRgba16 = TColourPixel<2, true, true>;
using TRgb8Direct = TColourPixel<1, false, false>;
using TRgb16Direct = TColourPixel<2, false, false>;
using TRgba8Direct = TColourPixel<1, true, false>;
using TRgba16Direct = TColourPixel<2, true, false>;
using TGray16 = TGrayPixel<2, false>;
using TGrayAlpha8 = TGrayPixel<1, true>;
using TGrayAlpha16 = TGrayPixel<2, true>;

// --- the two walks ---------------------------------------------------------------

// Columns from..width-1 of a whole row (where n is the column).
template <class TPixel>
inline void UnpackColumnsFrom(std::int32_t from, const TRowFormat& format, const std::uint8_t* line,
                              std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    const TPixel pixel(format);
    ForEachPixel(from, 1, format.Width,
                 [&](std::int32_t x, std::int32_t) { pixel.Move(line, x, pixelRow, alphaRow, x); });
}

template <class TPixel>
void UnpackRow(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    UnpackColumnsFrom<TPixel>(0, format, line, pixelRow, alphaRow);
}

template <class TPixel>
void UnpackPass(const TRowFormat& format, int pass, const std::uint8_t* line, std::uint8_t* pixelRow,
                std::uint8_t* alphaRow) {
    const TPixel pixel(format);
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], format.Width,
                 [&](std::int32_t x, std::int32_t n) { pixel.Move(line, n, pixelRow, alphaRow, x); });
}

// --- vector kernels -------------------------------------------------------------

#if LUMIVANE_X86_KERNELS

__attribute__((target("ssse3"))) std::int32_t Rgb16Ssse3(const std::uint8_t* s, std::uint8_t* d, std::int32_t w) {
    // Two pixels of 6 bytes per load; the high byte of each sample.
    const __m128i first = _mm_setr_epi8(4, 2, 0, 10, 8, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 2, 0, 10, 8, 6, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 6 <= w; x += 4) {
        const __m128i v0 = _mm_shuffle_epi8(Load16(s + 6 * x), first);
        const __m128i v1 = _mm_shuffle_epi8(Load16(s + 6 * x + 12), second);
        Store16(d + 3 * x, _mm_or_si128(v0, v1));
    }
    return x;
}

__attribute__((target("ssse3"))) std::int32_t Rgba16Ssse3(const std::uint8_t* s, std::uint8_t* d, std::uint8_t* a,
                                                          std::int32_t w) {
    const __m128i colour0 = _mm_setr_epi8(4, 2, 0, 12, 10, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i colour1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 4, 2, 0, 12, 10, 8, -1, -1, -1, -1);
    const __m128i alpha0 = _mm_setr_epi8(6, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i alpha1 = _mm_setr_epi8(-1, -1, 6, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 6 <= w; x += 4) {
        const __m128i v0 = Load16(s + 8 * x);
        const __m128i v1 = Load16(s + 8 * x + 16);
        Store16(d + 3 * x, _mm_or_si128(_mm_shuffle_epi8(v0, colour0), _mm_shuffle_epi8(v1, colour1)));
        Store4(a + x, _mm_or_si128(_mm_shuffle_epi8(v0, alpha0), _mm_shuffle_epi8(v1, alpha1)));
    }
    return x;
}

// The first byte of every 2-byte sample, 16 samples per step.
std::int32_t HighBytesSse2(const std::uint8_t* s, std::uint8_t* d, std::int32_t w) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    std::int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i v0 = _mm_and_si128(Load16(s + 2 * x), low);
        const __m128i v1 = _mm_and_si128(Load16(s + 2 * x + 16), low);
        Store16(d + x, _mm_packus_epi16(v0, v1));
    }
    return x;
}

#endif  // LUMIVANE_X86_KERNELS

// --- whole rows with a fast path -------------------------------------------------------

// Gray and palette rows of 1, 4 and 8 bits are already store rows; the
// padding bits of the last byte come along into the row padding.
void UnpackIndexed(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t*) {
    if (format.LineBytes > 0) std::memcpy(pixelRow, line, static_cast<std::size_t>(format.LineBytes));
}

// Every byte of a 2-bit line becomes two store bytes, padding included.
void UnpackIndexed2(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitRow(kIndexPairs, line, pixelRow, format.LineBytes);
}

void UnpackGray2(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitRow(kGrayPairs, line, pixelRow, format.LineBytes);
}

void UnpackGray16(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (format.Kernels >= TKernelLevel::Sse2) x = HighBytesSse2(line, pixelRow, format.Width);
#endif
    UnpackColumnsFrom<TGray16>(x, format, line, pixelRow, alphaRow);
}

void UnpackGrayAlpha8(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow,
                      std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (format.Kernels >= TKernelLevel::Sse2) x = GrayAlpha8Sse2(line, pixelRow, alphaRow, format.Width);
#endif
    UnpackColumnsFrom<TGrayAlpha8>(x, format, line, pixelRow, alphaRow);
}

// The truecolour rows for an identity map.
void UnpackRgb8Direct(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow, std::uint8_t*) {
    SwapRedAndBlue(format.Kernels, line, pixelRow, format.Width);
}

void UnpackRgb16Direct(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow,
                       std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (format.Kernels >= TKernelLevel::Ssse3) x = Rgb16Ssse3(line, pixelRow, format.Width);
#endif
    UnpackColumnsFrom<TRgb16Direct>(x, format, line, pixelRow, alphaRow);
}

void UnpackRgba8Direct(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow,
                       std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (format.Kernels >= TKernelLevel::Ssse3) x = Rgba8Ssse3(line, pixelRow, alphaRow, format.Width);
#endif
    UnpackColumnsFrom<TRgba8Direct>(x, format, line, pixelRow, alphaRow);
}

void UnpackRgba16Direct(const TRowFormat& format, const std::uint8_t* line, std::uint8_t* pixelRow,
                        std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (format.Kernels >= TKernelLevel::Ssse3) x = Rgba16Ssse3(line, pixelRow, alphaRow, format.Width);
#endif
    UnpackColumnsFrom<TRgba16Direct>(x, format, line, pixelRow, alphaRow);
}

// --- the rest, straight from the movers ------------------------------------------------

constexpr TRowUnpacker UnpackRgb8 = &UnpackRow<TRgb8>;
constexpr TRowUnpacker UnpackRgb16 = &UnpackRow<TRgb16>;
constexpr TRowUnpacker UnpackRgba8 = &UnpackRow<TRgba8>;
constexpr TRowUnpacker UnpackRgba16 = &UnpackRow<TRgba16>;
constexpr TRowUnpacker UnpackGrayAlpha16 = &UnpackRow<TGrayAlpha16>;

constexpr TPassUnpacker UnpackIndexedPass = &UnpackPass<TPackedPixel>;
constexpr TPassUnpacker UnpackIndexed2Pass = &UnpackPass<TTwoBitPixel<1>>;
constexpr TPassUnpacker UnpackGray2Pass = &UnpackPass<TTwoBitPixel<5>>;
constexpr TPassUnpacker UnpackGray16Pass = &UnpackPass<TGray16>;
constexpr TPassUnpacker UnpackRgb8Pass = &UnpackPass<TRgb8>;
constexpr TPassUnpacker UnpackRgb16Pass = &UnpackPass<TRgb16>;
constexpr TPassUnpacker UnpackGrayAlpha8Pass = &UnpackPass<TGrayAlpha8>;
constexpr TPassUnpacker UnpackGrayAlpha16Pass = &UnpackPass<TGrayAlpha16>;
constexpr TPassUnpacker UnpackRgba8Pass = &UnpackPass<TRgba8>;
constexpr TPassUnpacker UnpackRgba16Pass = &UnpackPass<TRgba16>;

}  // namespace

TRowUnpackers RowUnpackersOf(std::uint8_t colourType, std::uint8_t bitDepth, bool direct) {
    const bool indexedDepth = bitDepth == 1 || bitDepth == 4 || bitDepth == 8;
    switch (colourType) {
        case kColourGray:
            if (indexedDepth) return {UnpackIndexed, UnpackIndexedPass};
            if (bitDepth == 2) return {UnpackGray2, UnpackGray2Pass};
            if (bitDepth == 16) return {UnpackGray16, UnpackGray16Pass};
            break;
        case kColourPalette:
            if (indexedDepth) return {UnpackIndexed, UnpackIndexedPass};
            if (bitDepth == 2) return {UnpackIndexed2, UnpackIndexed2Pass};
            if (bitDepth == 16) return {UnpackGray16, UnpackGray16Pass};
            break;
        case kColourRGB:
            if (bitDepth == 8) return {direct ? UnpackRgb8Direct : UnpackRgb8, UnpackRgb8Pass};
            if (bitDepth == 16) return {direct ? UnpackRgb16Direct : UnpackRgb16, UnpackRgb16Pass};
            break;
        case kColourGrayAlpha:
            if (bitDepth == 8) return {UnpackGrayAlpha8, UnpackGrayAlpha8Pass};
            if (bitDepth == 16) return {UnpackGrayAlpha16, UnpackGrayAlpha16Pass};
            break;
        case kColourRGBAlpha:
            if (bitDepth == 8) return {direct ? UnpackRgba8Direct : UnpackRgba8, UnpackRgba8Pass};
            if (bitDepth == 16) return {direct ? UnpackRgba16Direct : UnpackRgba16, UnpackRgba16Pass};
            break;
        default: break;
    }
    return {};
}

TRowUnpackers ChooseRowUnpackers(const TRowFormat& format) {
    return RowUnpackersOf(format.ColourType, format.BitDepth, IsIdentityByteMap(format.ColourMap));
}

}  // namespace lumivane
