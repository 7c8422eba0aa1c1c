// Export of the document's image into a caller's pixel buffer (formats in
// PixelBuffers.h).
//
// Everything that depends on the image but not on the pixel is settled once:
// gray and palette images get a table of the output bytes of every value a
// pixel can hold, gray + alpha images one of every gray level, truecolour
// images their key colour in the output layout. The rows are then converted
// one whole row at a time, store rows bottom-up, buffer rows top-down; the
// truecolour rows, which photos have, go through the vector shuffles, at the
// kernel level read when the export starts.
#include "png/render/PixelBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/kernels/ByteMaps.h"
#include "png/kernels/ByteShuffles.h"
#include "png/render/WidePixelBuffers.h"

#if LUMIVANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace lumivane {

namespace {

// libpng's 8-bit sRGB tables: to linear light with the exponent 1/0.45455
// (as libpng rounds it, 2.19998) and back with 0.45455, both rounded half
// up; the weights are its defaults for images without chromaticities.
struct TGrayTables {
    std::int32_t Red[256];
    std::int32_t Green[256];
    std::int32_t Blue[256];
    std::uint8_t FromLinear[256];
    TGrayTables() {
        for (int i = 0; i < 256; ++i) {
            const auto linear = static_cast<std::int32_t>(std::floor(255 * std::pow(i / 255.0, 2.19998) + 0.5));
            Red[i] = 6968 * linear;
            Green[i] = 23434 * linear;
            Blue[i] = 2366 * linear;
            FromLinear[i] = static_cast<std::uint8_t>(std::floor(255 * std::pow(i / 255.0, 0.45455) + 0.5));
        }
    }
};

const TGrayTables& GrayTables() {
    static const TGrayTables tables;
    return tables;
}

inline std::uint8_t GrayFromTables(const TGrayTables& t, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (red == green && red == blue) return red;
    return t.FromLinear[(t.Red[red] + t.Green[green] + t.Blue[blue] + 16384) >> 15];
}

[[noreturn]] void RaiseBadLayout() { ThrowPngError(TPngErrorKind::EPngInvalidIHDR, PngMessages::InvalidIhdr); }

// The output bytes of one pixel of the colour and alpha in the format; the
// bytes past BufferPixelBytes are left zero.
void FillPixel(std::uint8_t (&pixel)[4], TBufferFormat format, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
               std::uint8_t alpha) {
    std::uint8_t bytes[4] = {};
    switch (format) {
        case bfRGBA8: bytes[0] = red, bytes[1] = green, bytes[2] = blue, bytes[3] = alpha; break;
        case bfRGB8: bytes[0] = red, bytes[1] = green, bytes[2] = blue; break;
        case bfBGRA8: bytes[0] = blue, bytes[1] = green, bytes[2] = red, bytes[3] = alpha; break;
        case bfGray8: bytes[0] = GrayOfColour(red, green, blue); break;
        case bfGrayAlpha8: bytes[0] = GrayOfColour(red, green, blue), bytes[1] = alpha; break;
        default: break;  // 16-bit formats are exported from their 8-bit counterparts
    }
    std::memcpy(pixel, bytes, 4);
}

// --- gray and palette images ----------------------------------------------------------

using TPixelTable = std::uint8_t[256][4];  // aligned to 4 where declared

#if LUMIVANE_X86_KERNELS
// Four-byte output pixels of 8-bit values, 8 pixels per step through one
// gather from the table; TKernelLevel::Avx2 only.
__attribute__((target("avx2"))) std::int32_t IndexedQuadsAvx2(const std::uint8_t* row, const TPixelTable& table,
                                                              std::int32_t width, std::uint8_t* out) {
    const auto* entries = reinterpret_cast<const int*>(&table[0][0]);
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i values = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_i32gather_epi32(entries, values, 4));
    }
    return x;
}
#endif

// Output pixels of a row of 1, 4 or 8-bit values, N bytes each.
template <std::int32_t N>
void IndexedRow([[maybe_unused]] TKernelLevel level, const std::uint8_t* row, std::uint32_t bits, std::int32_t width,
                const TPixelTable& table, std::uint8_t* out) {
    std::int32_t x = 0;
    switch (bits) {
        case 8:
#if LUMIVANE_X86_KERNELS
            if constexpr (N == 4)
                if (level >= TKernelLevel::Avx2) x = IndexedQuadsAvx2(row, table, width, out);
#endif
            for (; x < width; ++x) std::memcpy(out + N * x, table[row[x]], N);
            break;
        case 4:
            for (; x + 2 <= width; x += 2) {
                const std::uint8_t byte = row[x / 2];
                std::memcpy(out + N * x, table[byte >> 4], N);
                std::memcpy(out + N * (x + 1), table[byte & 15], N);
            }
            if (x < width) std::memcpy(out + N * x, table[row[x / 2] >> 4], N);
            break;
        default:
            for (; x + 8 <= width; x += 8) {
                const std::uint8_t byte = row[x / 8];
                for (int bit = 0; bit < 8; ++bit) std::memcpy(out + N * (x + bit), table[(byte >> (7 - bit)) & 1], N);
            }
            for (; x < width; ++x) std::memcpy(out + N * x, table[(row[x / 8] >> (7 - x % 8)) & 1], N);
            break;
    }
}

// The largest value among the first width pixels of a row.
std::uint32_t LargestValue(const std::uint8_t* row, std::uint32_t bits, std::int32_t width) {
    std::uint32_t largest = 0;
    if (bits == 8) {
        std::uint8_t m = 0;
        for (std::int32_t x = 0; x < width; ++x) m = std::max(m, row[x]);
        return m;
    }
    const std::uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t shift = 8 - bits - bits * (static_cast<std::uint32_t>(x) % perByte);
        largest = std::max(largest, (row[static_cast<std::uint32_t>(x) / perByte] >> shift) & mask);
    }
    return largest;
}

// --- truecolour images ------------------------------------------------------------------

// Output pixels of a row of blue, green, red store pixels; alpha is the
// alpha row, or null for an image without one (then keyed tells whether
// pixels of the key colour are transparent).
void TrueColourRow(TKernelLevel level, const std::uint8_t* s, const std::uint8_t* a, bool keyed, TColor key,
                   TBufferFormat format, std::int32_t width, std::uint8_t* out) {
    const auto keyRed = RedOf(key), keyGreen = GreenOf(key), keyBlue = BlueOf(key);
    auto alphaOf = [&](std::int32_t x) -> std::uint8_t {
        if (a) return a[x];
        const std::uint8_t* p = s + 3 * x;
        return keyed && p[2] == keyRed && p[1] == keyGreen && p[0] == keyBlue ? 0 : 255;
    };
    std::int32_t x = 0;
    switch (format) {
        case bfRGBA8:
        case bfBGRA8: {
            const bool rgba = format == bfRGBA8;
#if LUMIVANE_X86_KERNELS
            if (level >= TKernelLevel::Ssse3) {
                const __m128i order = rgba ? StoreToRgbaOrder() : StoreToBgraOrder();
                const auto laneKey =
                    rgba ? static_cast<std::uint32_t>(key)
                         : std::uint32_t{keyBlue} | std::uint32_t{keyGreen} << 8 | std::uint32_t{keyRed} << 16;
                x = a ? StoreToQuadsSsse3(s, a, out, width, order)
                      : StoreToOpaqueQuadsSsse3(s, out, width, order, keyed, laneKey);
            }
#endif
            for (; x < width; ++x) {
                const std::uint8_t* p = s + 3 * x;
                std::uint8_t* d = out + 4 * x;
                d[0] = rgba ? p[2] : p[0];
                d[1] = p[1];
                d[2] = rgba ? p[0] : p[2];
                d[3] = alphaOf(x);
            }
            break;
        }
        case bfRGB8: SwapRedAndBlue(level, s, out, width); break;
        case bfGray8: {
            const TGrayTables& t = GrayTables();
            for (; x < width; ++x) out[x] = GrayFromTables(t, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
            break;
        }
        case bfGrayAlpha8: {
            const TGrayTables& t = GrayTables();
            for (; x < width; ++x) {
                out[2 * x] = GrayFromTables(t, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
                out[2 * x + 1] = alphaOf(x);
            }
            break;
        }
        default: break;
    }
}

// --- gray + alpha images ----------------------------------------------------------------

// Output pixels of a row of gray levels with their alpha; table holds the
// output bytes of each level, alpha left to the row.
template <std::int32_t N, bool WithAlpha>
void GrayAlphaRow(const std::uint8_t* g, const std::uint8_t* a, const TPixelTable& table, std::int32_t width,
                  std::uint8_t* out) {
    for (std::int32_t x = 0; x < width; ++x) {
        std::memcpy(out + N * x, table[g[x]], N);
        if constexpr (WithAlpha) out[N * x + N - 1] = a[x];
    }
}

}  // namespace

std::uint8_t GrayOfColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return GrayFromTables(GrayTables(), red, green, blue);
}

void TPNGObject::ExportPixels(void* buffer, TBufferFormat format, std::ptrdiff_t stride) const {
    const TChunkIHDR& header = *HeaderChunk();
    const std::int32_t pixelBytes = BufferPixelBytes(format);
    if (pixelBytes == 0 || !header.StoreFitsHeader()) RaiseBadLayout();
    const std::int32_t width = PixelWidth(), height = PixelHeight();
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * pixelBytes;
    if (stride == 0) stride = rowBytes;
    if (stride < rowBytes) RaiseBadLayout();
    if (height > 1 && stride > (PTRDIFF_MAX - rowBytes) / (height - 1)) RaiseBadLayout();
    if (!buffer) ThrowPngError(TPngErrorKind::EPNGOutMemory, PngMessages::OutOfResources);

    auto* out = static_cast<std::uint8_t*>(buffer);
    if (IsWideBufferFormat(format)) {
        ExportWidePixels(*this, out, format, stride);
        return;
    }
    const TKernelLevel level = KernelLevel();
    const auto colourType = header.HeaderFields.ColourType;
    const auto* transparency = ChunkList.FirstOf<TChunktRNS>();

    if (colourType == kColourRGB || colourType == kColourRGBAlpha) {
        const bool keyed = colourType == kColourRGB && transparency;
        const TColor key = keyed ? KeyColour() : 0;
        for (std::int32_t y = 0; y < height; ++y)
            TrueColourRow(level, RowPointer(y), AlphaRowPointer(y), keyed, key, format, width, out + y * stride);
        return;
    }

    alignas(4) TPixelTable table{};
    if (colourType == kColourGrayAlpha) {
        if (format == bfGrayAlpha8 && IsIdentityByteMap(GammaMap)) {
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* g = RowPointer(y);
                const std::uint8_t* a = AlphaRowPointer(y);
                std::uint8_t* d = out + y * stride;
                std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
                if (level >= TKernelLevel::Sse2) x = GrayAlphaPairsSse2(g, a, d, width);
#endif
                for (; x < width; ++x) {
                    d[2 * x] = g[x];
                    d[2 * x + 1] = a[x];
                }
            }
            return;
        }
        for (int v = 0; v < 256; ++v) FillPixel(table[v], format, GammaMap[v], GammaMap[v], GammaMap[v], 0);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* g = RowPointer(y);
            const std::uint8_t* a = AlphaRowPointer(y);
            std::uint8_t* d = out + y * stride;
            switch (format) {
                case bfRGBA8:
                case bfBGRA8: GrayAlphaRow<4, true>(g, a, table, width, d); break;
                case bfRGB8: GrayAlphaRow<3, false>(g, a, table, width, d); break;
                case bfGray8: GrayAlphaRow<1, false>(g, a, table, width, d); break;
                case bfGrayAlpha8: GrayAlphaRow<2, true>(g, a, table, width, d); break;
                default: break;
            }
        }
        return;
    }

    // Gray and palette images: the output bytes of every value first.
    const std::uint32_t bits = header.StoreBitCount();
    const std::uint32_t values = 1u << bits;
    if (colourType == kColourPalette) {
        // A pixel whose entry the palette chunk lacks fails as in ReadPixel,
        // before anything is written.
        if (const auto* palette = ChunkList.FirstOf<TChunkPLTE>();
            palette && palette->EntryCount < static_cast<std::int32_t>(values)) {
            for (std::int32_t y = 0; y < height; ++y)
                if (palette->EntryCount <= 0 ||
                    LargestValue(RowPointer(y), bits, width) >= static_cast<std::uint32_t>(palette->EntryCount))
                    ThrowPngError(TPngErrorKind::EPngError, PngMessages::NoSuchPaletteEntry);
        }
        const std::int32_t alphaValues = transparency ? std::clamp<std::int32_t>(transparency->BodySize, 0, 256) : 0;
        for (std::uint32_t v = 0; v < values; ++v) {
            const TRGBQuad& entry = header.PlaneInfo.bmiColors[v];
            const std::uint8_t alpha =
                static_cast<std::int32_t>(v) < alphaValues ? transparency->ValueBytes[v] : std::uint8_t{255};
            FillPixel(table[v], format, entry.rgbRed, entry.rgbGreen, entry.rgbBlue, alpha);
        }
    } else {
        const TColor key = transparency ? KeyColour() : 0;
        for (std::uint32_t v = 0; v < values; ++v) {
            const std::uint8_t level = GammaMap[v * 255 / (values - 1)];
            const bool clear = transparency && MakeColour(level, level, level) == key;
            FillPixel(table[v], format, level, level, level, clear ? 0 : 255);
        }
    }
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = RowPointer(y);
        std::uint8_t* d = out + y * stride;
        switch (pixelBytes) {
            case 4: IndexedRow<4>(level, row, bits, width, table, d); break;
            case 3: IndexedRow<3>(level, row, bits, width, table, d); break;
            case 2: IndexedRow<2>(level, row, bits, width, table, d); break;
            default: IndexedRow<1>(level, row, bits, width, table, d); break;
        }
    }
}

}  // namespace lumivane
