// Row unpacking: moves the samples of one reconstructed PNG row into the
// pixel store (blue, green, red for colour, indices for gray and palette,
// most significant byte of 16-bit samples, 2-bit samples widened to 4-bit
// pixels) and its alpha samples into the alpha plane.
//
// Each format has a member for whole rows and one for the rows of an Adam7
// pass; the decoder picks the pair once per image. Colour samples go through
// the document's gamma map; when that map is the identity the decoder picks
// the Direct twins, which move the same bytes without the table lookups.
#include <cstring>

#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/RowFilters.h"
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

void ExpandTwoBitPass(unsigned factor, int pass, const std::uint8_t* source, std::int32_t count, std::int32_t width,
                      std::uint8_t* destination) {
    std::int32_t x = Adam7ColumnStart[pass];
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t i = 0; i < count && x < width; ++i) {
        const unsigned byte = source[i];
        for (int shift = 6; shift >= 0 && x < width; shift -= 2, x += step) {
            const unsigned value = ((byte >> shift) & 3) * factor;
            destination[x >> 1] |= static_cast<std::uint8_t>(value << ((x & 1) ? 0 : 4));
        }
    }
}

bool IsIdentityMap(const std::uint8_t (&map)[256]) {
    for (int i = 0; i < 256; ++i)
        if (map[i] != i) return false;
    return true;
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

}  // namespace

// --- choice ---------------------------------------------------------------------

TChunkIDAT::TRowUnpacker TChunkIDAT::ChooseRowUnpacker() const {
    const TChunkIHDR* header = LinkedHeader ? LinkedHeader : Document->HeaderChunk();
    const auto depth = header->HeaderFields.BitDepth;
    const bool direct = IsIdentityMap(Document->GammaMap);
    switch (header->HeaderFields.ColourType) {
        case kColourGray:
            if (depth == 1 || depth == 4 || depth == 8) return &TChunkIDAT::UnpackIndexed;
            if (depth == 2) return &TChunkIDAT::UnpackGray2;
            if (depth == 16) return &TChunkIDAT::UnpackGray16;
            return nullptr;
        case kColourPalette:
            if (depth == 1 || depth == 4 || depth == 8) return &TChunkIDAT::UnpackIndexed;
            if (depth == 2) return &TChunkIDAT::UnpackIndexed2;
            if (depth == 16) return &TChunkIDAT::UnpackGray16;
            return nullptr;
        case kColourRGB:
            if (depth == 8) return direct ? &TChunkIDAT::UnpackRgb8Direct : &TChunkIDAT::UnpackRgb8;
            if (depth == 16) return direct ? &TChunkIDAT::UnpackRgb16Direct : &TChunkIDAT::UnpackRgb16;
            return nullptr;
        case kColourGrayAlpha:
            if (depth == 8) return &TChunkIDAT::UnpackGrayAlpha8;
            if (depth == 16) return &TChunkIDAT::UnpackGrayAlpha16;
            return nullptr;
        case kColourRGBAlpha:
            if (depth == 8) return direct ? &TChunkIDAT::UnpackRgba8Direct : &TChunkIDAT::UnpackRgba8;
            if (depth == 16) return direct ? &TChunkIDAT::UnpackRgba16Direct : &TChunkIDAT::UnpackRgba16;
            return nullptr;
        default: return nullptr;
    }
}

TChunkIDAT::TPassUnpacker TChunkIDAT::ChoosePassUnpacker() const {
    const TChunkIHDR* header = LinkedHeader ? LinkedHeader : Document->HeaderChunk();
    const auto depth = header->HeaderFields.BitDepth;
    switch (header->HeaderFields.ColourType) {
        case kColourGray:
            if (depth == 1 || depth == 4 || depth == 8) return &TChunkIDAT::UnpackIndexedPass;
            if (depth == 2) return &TChunkIDAT::UnpackGray2Pass;
            if (depth == 16) return &TChunkIDAT::UnpackGray16Pass;
            return nullptr;
        case kColourPalette:
            if (depth == 1 || depth == 4 || depth == 8) return &TChunkIDAT::UnpackIndexedPass;
            if (depth == 2) return &TChunkIDAT::UnpackIndexed2Pass;
            if (depth == 16) return &TChunkIDAT::UnpackGray16Pass;
            return nullptr;
        case kColourRGB:
            if (depth == 8) return &TChunkIDAT::UnpackRgb8Pass;
            if (depth == 16) return &TChunkIDAT::UnpackRgb16Pass;
            return nullptr;
        case kColourGrayAlpha:
            if (depth == 8) return &TChunkIDAT::UnpackGrayAlpha8Pass;
            if (depth == 16) return &TChunkIDAT::UnpackGrayAlpha16Pass;
            return nullptr;
        case kColourRGBAlpha:
            if (depth == 8) return &TChunkIDAT::UnpackRgba8Pass;
            if (depth == 16) return &TChunkIDAT::UnpackRgba16Pass;
            return nullptr;
        default: return nullptr;
    }
}

// --- whole rows -----------------------------------------------------------------

void TChunkIDAT::UnpackIndexed(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    if (LineBytes > 0) std::memcpy(pixelRow, rowData, static_cast<std::size_t>(LineBytes));
}

void TChunkIDAT::UnpackIndexed2(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitRow(kIndexPairs, rowData, pixelRow, LineBytes);
}

void TChunkIDAT::UnpackGray2(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitRow(kGrayPairs, rowData, pixelRow, LineBytes);
}

void TChunkIDAT::UnpackGray16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (FKernels >= TKernelLevel::Sse2) x = HighBytesSse2(rowData, pixelRow, CodecWidth);
#endif
    for (; x < CodecWidth; ++x) pixelRow[x] = rowData[2 * x];
}

void TChunkIDAT::UnpackRgb8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const std::uint8_t* gamma = Document->GammaMap;
    for (std::int32_t x = 0; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 3 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        d[0] = gamma[s[2]];
        d[1] = gamma[s[1]];
        d[2] = gamma[s[0]];
    }
}

void TChunkIDAT::UnpackRgb16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const std::uint8_t* gamma = Document->GammaMap;
    for (std::int32_t x = 0; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 6 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        d[0] = gamma[s[4]];
        d[1] = gamma[s[2]];
        d[2] = gamma[s[0]];
    }
}

void TChunkIDAT::UnpackGrayAlpha8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (FKernels >= TKernelLevel::Sse2) x = GrayAlpha8Sse2(rowData, pixelRow, alphaRow, CodecWidth);
#endif
    for (; x < CodecWidth; ++x) {
        pixelRow[x] = rowData[2 * x];
        alphaRow[x] = rowData[2 * x + 1];
    }
}

void TChunkIDAT::UnpackGrayAlpha16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    for (std::int32_t x = 0; x < CodecWidth; ++x) {
        pixelRow[x] = rowData[4 * x];
        alphaRow[x] = rowData[4 * x + 2];
    }
}

void TChunkIDAT::UnpackRgba8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    const std::uint8_t* gamma = Document->GammaMap;
    for (std::int32_t x = 0; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 4 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = s[3];
        d[0] = gamma[s[2]];
        d[1] = gamma[s[1]];
        d[2] = gamma[s[0]];
    }
}

void TChunkIDAT::UnpackRgba16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    const std::uint8_t* gamma = Document->GammaMap;
    for (std::int32_t x = 0; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 8 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = s[6];
        d[0] = gamma[s[4]];
        d[1] = gamma[s[2]];
        d[2] = gamma[s[0]];
    }
}

void TChunkIDAT::UnpackRgb8Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    SwapRedAndBlue(FKernels, rowData, pixelRow, CodecWidth);
}

void TChunkIDAT::UnpackRgb16Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (FKernels >= TKernelLevel::Ssse3) x = Rgb16Ssse3(rowData, pixelRow, CodecWidth);
#endif
    for (; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 6 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        d[0] = s[4];
        d[1] = s[2];
        d[2] = s[0];
    }
}

void TChunkIDAT::UnpackRgba8Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (FKernels >= TKernelLevel::Ssse3) x = Rgba8Ssse3(rowData, pixelRow, alphaRow, CodecWidth);
#endif
    for (; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 4 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = s[3];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

void TChunkIDAT::UnpackRgba16Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (FKernels >= TKernelLevel::Ssse3) x = Rgba16Ssse3(rowData, pixelRow, alphaRow, CodecWidth);
#endif
    for (; x < CodecWidth; ++x) {
        const std::uint8_t* s = rowData + 8 * x;
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = s[6];
        d[0] = s[4];
        d[1] = s[2];
        d[2] = s[0];
    }
}

// --- rows of an Adam7 pass --------------------------------------------------------
// Pixel i of the pass row goes to column Adam7ColumnStart[pass] + i x
// Adam7ColumnStep[pass]; samples at or beyond the image width (the padding
// bits of the last byte) are dropped.

void TChunkIDAT::UnpackIndexedPass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const unsigned depth = LinkedHeader->HeaderFields.BitDepth;
    if (depth != 1 && depth != 4 && depth != 8) return;
    const unsigned mask = (1u << depth) - 1;             // SampleMask
    const int firstShift = 8 - static_cast<int>(depth);  // FirstSampleShift
    std::int32_t x = Adam7ColumnStart[pass];
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t i = 0; i < LineBytes && x < CodecWidth; ++i) {
        const unsigned byte = rowData[i];
        for (int shift = firstShift; shift >= 0 && x < CodecWidth; shift -= static_cast<int>(depth), x += step) {
            const std::uint64_t bit = static_cast<std::uint64_t>(x) * depth;
            const unsigned sample = (byte >> shift) & mask;
            pixelRow[bit >> 3] |= static_cast<std::uint8_t>(sample << (firstShift - static_cast<int>(bit & 7)));
        }
    }
}

void TChunkIDAT::UnpackIndexed2Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitPass(1, pass, rowData, LineBytes, CodecWidth, pixelRow);
}

void TChunkIDAT::UnpackGray2Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    ExpandTwoBitPass(5, pass, rowData, LineBytes, CodecWidth, pixelRow);
}

void TChunkIDAT::UnpackGray16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 2) pixelRow[x] = rowData[0];
}

void TChunkIDAT::UnpackRgb8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const std::uint8_t* gamma = Document->GammaMap;
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 3) {
        std::uint8_t* d = pixelRow + 3 * x;
        d[0] = gamma[rowData[2]];
        d[1] = gamma[rowData[1]];
        d[2] = gamma[rowData[0]];
    }
}

void TChunkIDAT::UnpackRgb16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t*) {
    const std::uint8_t* gamma = Document->GammaMap;
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 6) {
        std::uint8_t* d = pixelRow + 3 * x;
        d[0] = gamma[rowData[4]];
        d[1] = gamma[rowData[2]];
        d[2] = gamma[rowData[0]];
    }
}

void TChunkIDAT::UnpackGrayAlpha8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                      std::uint8_t* alphaRow) {
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 2) {
        pixelRow[x] = rowData[0];
        alphaRow[x] = rowData[1];
    }
}

void TChunkIDAT::UnpackGrayAlpha16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                       std::uint8_t* alphaRow) {
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 4) {
        pixelRow[x] = rowData[0];
        alphaRow[x] = rowData[2];
    }
}

void TChunkIDAT::UnpackRgba8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                 std::uint8_t* alphaRow) {
    const std::uint8_t* gamma = Document->GammaMap;
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 4) {
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = rowData[3];
        d[0] = gamma[rowData[2]];
        d[1] = gamma[rowData[1]];
        d[2] = gamma[rowData[0]];
    }
}

void TChunkIDAT::UnpackRgba16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                  std::uint8_t* alphaRow) {
    const std::uint8_t* gamma = Document->GammaMap;
    const std::int32_t step = Adam7ColumnStep[pass];
    for (std::int32_t x = Adam7ColumnStart[pass]; x < CodecWidth; x += step, rowData += 8) {
        std::uint8_t* d = pixelRow + 3 * x;
        alphaRow[x] = rowData[6];
        d[0] = gamma[rowData[4]];
        d[1] = gamma[rowData[2]];
        d[2] = gamma[rowData[0]];
    }
}

}  // namespace lumivane
