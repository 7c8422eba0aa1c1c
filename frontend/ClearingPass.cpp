#include "frontend/ClearingPass.h"

#include <cstdint>
#include <cstring>

#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

namespace {

// The samples an image keeps as the file had them (16-bit images, truecolour
// under a gamma map), where alpha is zero only when every byte of its sample
// is: a 16-bit alpha of 0x00FF is visible though the store holds it as 0.
struct TKeptAlpha {
    std::uint8_t* Row = nullptr;  // null: the store's alpha is the file's
    std::int32_t PixelBytes = 0;
    std::int32_t SampleBytes = 0;

    TKeptAlpha(TPNGObject& document, std::int32_t y, bool grayAlpha) {
        Row = document.ExactRowPointer(y);
        PixelBytes = document.ExactPixelBytes();
        SampleBytes = PixelBytes / (grayAlpha ? 2 : 4);
    }
    // Pixel j of the plane counted from the start of the row (past its end
    // into the rows below).
    bool Zero(std::int64_t j) const {
        if (!Row) return true;
        const std::uint8_t* alpha = Row + j * PixelBytes + (PixelBytes - SampleBytes);
        for (std::int32_t i = 0; i < SampleBytes; ++i)
            if (alpha[i] != 0) return false;
        return true;
    }
    // Clears the colour samples of pixel x, writing only bytes not zero yet.
    void ClearColour(std::int32_t x) const {
        if (!Row) return;
        std::uint8_t* pixel = Row + std::int64_t{x} * PixelBytes;
        for (std::int32_t i = 0; i < PixelBytes - SampleBytes; ++i)
            if (pixel[i] != 0) pixel[i] = 0;
    }
};

}  // namespace

void ClearTransparentPixels(TPNGObject& document) {
    // Only its blue, green and red components are used.
    const std::uint32_t clearColour = 0;
    const std::uint8_t clearRed = clearColour & 0xFF;
    const std::uint8_t clearGreen = (clearColour >> 8) & 0xFF;
    const std::uint8_t clearBlue = (clearColour >> 16) & 0xFF;

    const std::int32_t height = document.PixelHeight();
    if (height - 1 <= 0) return;
    for (std::int32_t y = 1; y <= height - 1; ++y) {
        const std::int32_t width = document.PixelWidth();
        if (width - 1 <= 0) continue;
        const std::uint8_t* alpha = document.AlphaRowPointer(y);
        if (!alpha) throw ENoAlphaPlane("The image has no alpha channel");
        // The windows read the plane as one run of bytes, past the row end
        // into the next row; bytes past the plane's end count as non-zero.
        const std::uint8_t* planeEnd = document.AlphaRowPointer(0) + std::int64_t{width} * height;
        const std::int64_t available = planeEnd - alpha;
        std::uint8_t* pixels = document.RowPointer(y);
        const bool grayAlpha = document.ColourType() == kColourGrayAlpha;
        // Pixels are addressed as one gray byte or three colour bytes; a
        // store of another layout (only an embedding program can make one,
        // with a bit depth outside the standard) is left as it is, so that
        // nothing outside row y is ever written.
        if (document.StoreBitCount() != (grayAlpha ? 8 : 24)) continue;
        const TKeptAlpha kept(document, y, grayAlpha);
        for (std::int32_t x = 1; x <= width - 1; ++x) {
            if (alpha[x] != 0) {
                // Visible pixels keep their colour: go straight to the next
                // fully transparent one of the row (a vectorised search).
                const void* zero = std::memchr(alpha + x, 0, static_cast<std::size_t>(width - x));
                if (!zero) break;
                x = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(zero) - alpha);
            }
            const std::int64_t k = (x + 1) / 3;
            if (3 * k + 2 >= available) continue;
            if (alpha[3 * k] != 0 || alpha[3 * k + 1] != 0 || alpha[3 * k + 2] != 0) continue;
            if (!kept.Zero(x) || !kept.Zero(3 * k) || !kept.Zero(3 * k + 1) || !kept.Zero(3 * k + 2)) continue;
            // The kept colour is cleared too, or the save would write it
            // back for a pixel whose store colour it still matches.
            kept.ClearColour(x);
            // A byte that holds its value already is not written: the store
            // is zeroed lazily, and writing zero over the rows that never
            // arrived would make the system supply every page of it.
            if (grayAlpha) {
                if (pixels[x] != 0) pixels[x] = 0;
            } else {
                std::uint8_t* pixel = pixels + 3 * x;
                if (pixel[2] != clearRed || pixel[1] != clearGreen || pixel[0] != clearBlue) {
                    pixel[2] = clearRed;
                    pixel[1] = clearGreen;
                    pixel[0] = clearBlue;
                }
            }
        }
    }
}

}  // namespace lumivane
