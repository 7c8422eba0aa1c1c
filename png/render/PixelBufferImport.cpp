// Import of a caller's pixel buffer as a new image of the document (formats
// in PixelBuffers.h).
//
// The sizes are checked as a header checks its fields before anything is
// allocated; the header and its store are then built and filled apart from
// the document, and only when all of it exists do the old chunks go, so a
// refused or failed import leaves the document as it was.
// The rows are converted at the kernel level read when the import starts.
#include <cstring>
#include <memory>

#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/kernels/ByteShuffles.h"
#include "png/render/ChunkReplacement.h"
#include "png/render/PixelBuffers.h"
#include "png/render/WidePixelBuffers.h"

namespace lumivane {

namespace {

[[noreturn]] void RaiseBadLayout() { ThrowPngError(TPngErrorKind::EPngInvalidIHDR, PngMessages::InvalidIhdr); }

std::uint8_t ColourTypeOf(TBufferFormat format) {
    switch (format) {
        case bfRGBA8:
        case bfBGRA8: return kColourRGBAlpha;
        case bfRGB8: return kColourRGB;
        case bfGray8: return kColourGray;
        default: return kColourGrayAlpha;
    }
}

// One buffer row into a store row (and alpha row).
void ImportRow(TKernelLevel level, const std::uint8_t* s, TBufferFormat format, std::int32_t width, std::uint8_t* d,
               std::uint8_t* a) {
    std::int32_t x = 0;
    switch (format) {
        case bfRGBA8:
        case bfBGRA8: {
            const bool rgba = format == bfRGBA8;
#if LUMIVANE_X86_KERNELS
            if (level >= TKernelLevel::Ssse3) x = rgba ? Rgba8Ssse3(s, d, a, width) : Bgra8Ssse3(s, d, a, width);
#endif
            for (; x < width; ++x) {
                const std::uint8_t* p = s + 4 * x;
                std::uint8_t* q = d + 3 * x;
                q[0] = rgba ? p[2] : p[0];
                q[1] = p[1];
                q[2] = rgba ? p[0] : p[2];
                a[x] = p[3];
            }
            break;
        }
        case bfRGB8: SwapRedAndBlue(level, s, d, width); break;
        case bfGray8: std::memcpy(d, s, static_cast<std::size_t>(width)); break;
        case bfGrayAlpha8:
#if LUMIVANE_X86_KERNELS
            if (level >= TKernelLevel::Sse2) x = GrayAlpha8Sse2(s, d, a, width);
#endif
            for (; x < width; ++x) {
                d[x] = s[2 * x];
                a[x] = s[2 * x + 1];
            }
            break;
        default: break;  // 16-bit formats are imported by ImportWidePixels
    }
}

}  // namespace

void TPNGObject::ImportPixels(const void* buffer, TBufferFormat format, std::int32_t width, std::int32_t height,
                              std::ptrdiff_t stride) {
    // The checks of a header's fields, in its order: the size limit first
    // (a negative side is a huge unsigned field), then the empty image.
    const std::int32_t pixelBytes = BufferPixelBytes(format);
    if (pixelBytes == 0) RaiseBadLayout();
    const auto fieldWidth = static_cast<std::uint32_t>(width), fieldHeight = static_cast<std::uint32_t>(height);
    if (fieldWidth > 65535 || fieldHeight > 65535)
        ThrowPngError(TPngErrorKind::EPNGSizeExceeds, PngMessages::SizeExceeds);
    if (fieldWidth == 0 || fieldHeight == 0) RaiseBadLayout();
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * pixelBytes;
    if (stride == 0) stride = rowBytes;
    if (stride < rowBytes) RaiseBadLayout();
    if (height > 1 && stride > (PTRDIFF_MAX - rowBytes) / (height - 1)) RaiseBadLayout();
    if (!buffer) ThrowPngError(TPngErrorKind::EPNGOutMemory, PngMessages::OutOfResources);
    if (IsWideBufferFormat(format)) {
        ImportWidePixels(*this, static_cast<const std::uint8_t*>(buffer), format, width, height, stride);
        return;
    }

    std::unique_ptr<TChunkIHDR> header = NewBufferHeader(fieldWidth, fieldHeight, 8, ColourTypeOf(format));
    const auto* rows = static_cast<const std::uint8_t*>(buffer);
    const TKernelLevel level = KernelLevel();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* storeRow = header->PixelRows + static_cast<std::ptrdiff_t>(height - 1 - y) * header->RowStride;
        std::uint8_t* alphaRow = header->AlphaPlane ? header->AlphaPlane + std::ptrdiff_t{y} * width : nullptr;
        ImportRow(level, rows + y * stride, format, width, storeRow, alphaRow);
    }
    ReplaceChunksWithImage(*this, std::move(header));
}

}  // namespace lumivane
