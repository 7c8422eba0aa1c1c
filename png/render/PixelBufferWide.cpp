// Export and import of the 16-bit plain buffer formats (PixelBuffers.h).
//
// Export writes the 8-bit export of the matching format into the first half
// of every buffer row and widens it in place, right to left, to values
// x 257; where the document keeps the file's samples, every pixel the store
// still shows as loading made it then takes its kept samples instead (the
// comparison a save makes). Import builds a 16-bit header: the store gets
// the high bytes, the kept samples (unless the document does not keep them)
// the whole values.
#include <cstring>
#include <memory>

#include "png/PngObject.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/ExactSamples.h"
#include "png/render/ChunkReplacement.h"
#include "png/render/WidePixelBuffers.h"

namespace lumivane {

namespace {

TBufferFormat NarrowFormatOf(TBufferFormat format) {
    switch (format) {
        case bfRGBA16: return bfRGBA8;
        case bfRGB16: return bfRGB8;
        case bfGray16: return bfGray8;
        default: return bfGrayAlpha8;
    }
}

// Colour samples (1 or 3) and whether an alpha sample follows.
struct TLayout {
    std::int32_t Colours;
    bool Alpha;
};

TLayout LayoutOfFormat(TBufferFormat format) {
    switch (format) {
        case bfRGBA16: return {3, true};
        case bfRGB16: return {3, false};
        case bfGray16: return {1, false};
        default: return {1, true};
    }
}

TLayout LayoutOfColourType(std::uint8_t colourType) {
    switch (colourType) {
        case kColourRGB: return {3, false};
        case kColourRGBAlpha: return {3, true};
        case kColourGrayAlpha: return {1, true};
        default: return {1, false};
    }
}

inline void PutWide(std::uint8_t* at, std::uint32_t value) {
    const auto wide = static_cast<std::uint16_t>(value);
    std::memcpy(at, &wide, 2);
}

inline std::uint16_t GetWide(const std::uint8_t* at) {
    std::uint16_t wide;
    std::memcpy(&wide, at, 2);
    return wide;
}

// The 8-bit values of a row's first count bytes become 16-bit values x 257,
// in place: byte i moves to bytes 2i and 2i + 1, from the end so that no
// byte is overwritten before it is read.
void WidenInPlace(std::uint8_t* row, std::ptrdiff_t count) {
    for (std::ptrdiff_t i = count - 1; i >= 0; --i) PutWide(row + 2 * i, row[i] * 257u);
}

// Sample c of a kept pixel at 16 bits.
inline std::uint32_t KeptSample(const std::uint8_t* pixel, std::int32_t c, std::int32_t sampleBytes) {
    if (sampleBytes == 2) return std::uint32_t{pixel[2 * c]} << 8 | pixel[2 * c + 1];
    return pixel[c] * 257u;
}

}  // namespace

void ExportWidePixels(const TPNGObject& document, std::uint8_t* out, TBufferFormat format, std::ptrdiff_t stride) {
    document.ExportPixels(out, NarrowFormatOf(format), stride);
    const std::int32_t width = document.PixelWidth(), height = document.PixelHeight();
    const std::ptrdiff_t samples = std::ptrdiff_t{width} * (BufferPixelBytes(format) / 2);
    for (std::int32_t y = 0; y < height; ++y) WidenInPlace(out + y * stride, samples);

    const TChunkIHDR& header = *document.HeaderChunk();
    TExactRowCheck check(header);
    if (!check.Active()) return;
    const TLayout file = LayoutOfColourType(header.HeaderFields.ColourType);
    const TLayout buffer = LayoutOfFormat(format);
    const std::int32_t sampleBytes = header.HeaderFields.BitDepth / 8;
    const std::int32_t pixelBytes = BufferPixelBytes(format);
    // Colours are taken when the buffer has as many or more (gray spread to
    // red, green and blue); alpha from the kept alpha, or from the key at the
    // file's depth for an image without an alpha channel.
    const bool colours = file.Colours <= buffer.Colours;
    const auto* transparency = document.ChunkList.FirstOf<TChunktRNS>();
    const bool keyed = buffer.Alpha && !file.Alpha && transparency &&
                       transparency->KeyBitDepth == header.HeaderFields.BitDepth &&
                       transparency->BodySize >= 2 * file.Colours;
    std::uint32_t key[3] = {};
    for (std::int32_t c = 0; keyed && c < file.Colours; ++c)
        key[c] = std::uint32_t{transparency->ValueBytes[2 * c]} << 8 | transparency->ValueBytes[2 * c + 1];
    for (std::int32_t y = 0; y < height; ++y) {
        const bool whole = check.Load(y);
        const std::uint8_t* kept = check.KeptRow();
        std::uint8_t* row = out + y * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            if (!whole && !check.Unchanged(x)) continue;
            const std::uint8_t* pixel = kept + std::ptrdiff_t{x} * check.PixelBytes();
            std::uint8_t* d = row + std::ptrdiff_t{x} * pixelBytes;
            bool matchesKey = keyed;
            for (std::int32_t c = 0; c < file.Colours; ++c) {
                const std::uint32_t value = KeptSample(pixel, c, sampleBytes);
                matchesKey = matchesKey && value == (sampleBytes == 2 ? key[c] : key[c] * 257u);
            }
            if (colours)
                for (std::int32_t c = 0; c < buffer.Colours; ++c)
                    PutWide(d + 2 * c, KeptSample(pixel, file.Colours == 1 ? 0 : c, sampleBytes));
            if (!buffer.Alpha) continue;
            std::uint8_t* alpha = d + 2 * buffer.Colours;
            if (file.Alpha)
                PutWide(alpha, KeptSample(pixel, file.Colours, sampleBytes));
            else if (keyed)
                PutWide(alpha, matchesKey ? 0 : 65535);
            else if (GetWide(alpha) != 65535)
                PutWide(alpha, 65535);
        }
    }
}

void ImportWidePixels(TPNGObject& document, const std::uint8_t* rows, TBufferFormat format, std::int32_t width,
                      std::int32_t height, std::ptrdiff_t stride) {
    const TLayout layout = LayoutOfFormat(format);
    const std::uint8_t colourType = layout.Colours == 3 ? (layout.Alpha ? kColourRGBAlpha : kColourRGB)
                                                        : (layout.Alpha ? kColourGrayAlpha : kColourGray);
    std::unique_ptr<TChunkIHDR> header =
        NewBufferHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 16, colourType);
    if (document.KeepExactSamples) {
        std::uint8_t identity[256];
        for (int i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);
        header->BuildExactSamples(identity);
    }
    const std::int32_t samples = layout.Colours + (layout.Alpha ? 1 : 0);
    const std::size_t exactRowBytes = header->ExactRowBytes();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = rows + y * stride;
        std::uint8_t* storeRow = header->PixelRows + static_cast<std::ptrdiff_t>(height - 1 - y) * header->RowStride;
        std::uint8_t* alphaRow = header->AlphaPlane ? header->AlphaPlane + std::ptrdiff_t{y} * width : nullptr;
        std::uint8_t* exact = header->ExactSamples ? header->ExactSamples + exactRowBytes * y : nullptr;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = s + std::ptrdiff_t{x} * samples * 2;
            for (std::int32_t c = 0; c < samples; ++c) {
                const std::uint16_t value = GetWide(p + 2 * c);
                if (exact) {
                    exact[(std::ptrdiff_t{x} * samples + c) * 2] = static_cast<std::uint8_t>(value >> 8);
                    exact[(std::ptrdiff_t{x} * samples + c) * 2 + 1] = static_cast<std::uint8_t>(value);
                }
                const auto high = static_cast<std::uint8_t>(value >> 8);
                if (c == layout.Colours)
                    alphaRow[x] = high;
                else if (layout.Colours == 3)
                    storeRow[std::ptrdiff_t{x} * 3 + 2 - c] = high;  // blue, green, red
                else
                    storeRow[x] = high;
            }
        }
    }
    ReplaceChunksWithImage(document, std::move(header));
}

}  // namespace lumivane
