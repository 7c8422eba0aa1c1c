// Plain pixel buffers: the layouts in which the document's ExportPixels hands
// its image to the caller and ImportPixels builds a document from the
// caller's pixels.
//
// A buffer holds height rows, top row first. Row y begins stride bytes after
// row y - 1; a stride of 0 means rows follow each other without a gap
// (width x BufferPixelBytes bytes apart). Every pixel of the 8-bit formats is
// 1 to 4 bytes, one byte per sample, 0 = none, 255 = full; alpha 0 is fully
// transparent (16-bit formats below).
//
// | Format         | Bytes per pixel        | Order of the bytes | Imported as (bit depth 8) |
// |----------------|------------------------|--------------------|---------------------------|
// | bfRGBA8        | 4                      | red, green, blue, alpha | colour type 6, RGB + alpha |
// | bfRGB8         | 3                      | red, green, blue   | colour type 2, RGB        |
// | bfBGRA8        | 4                      | blue, green, red, alpha (cairo, Qt RGB32/ARGB32, Windows DIBs on
// little-endian machines) | colour type 6 | | bfGray8        | 1                      | gray               | colour
// type 0, gray       | | bfGrayAlpha8   | 2                      | gray, alpha        | colour type 4, gray + alpha |
//
// Export gives the colours the pixel store shows, the same ReadPixel reads:
// the colour table entry of a palette pixel, the gamma-corrected gray of a
// gray or gray + alpha pixel, the stored bytes of a truecolour pixel (so a
// file with a gamma chunk exports its gamma-corrected colours). Alpha comes
// from the alpha plane (colour types 4 and 6), from the transparency chunk
// (colour type 3: the value of the pixel's palette entry, 255 past the
// chunk's values; colour types 0 and 2: 0 where the pixel's colour equals
// the document's KeyColour, 255 elsewhere), or is 255. Gray formats take the
// gray of colour pixels as libpng does: red, green and blue are taken from
// the sRGB curve to linear light (8-bit tables), weighted 6968, 23434 and
// 2366 out of 32768 and taken back to sRGB; a pixel whose three samples are
// equal keeps that value. Formats without alpha leave alpha out; nothing is
// blended.
//
// The 16-bit formats (bfRGBA16, bfRGB16, bfGray16, bfGrayAlpha16) hold one
// native-endian 16-bit value per sample, in the order of their 8-bit
// counterparts (0 = none, 65535 = full), and are imported as colour types 6,
// 2, 0 and 4 at bit depth 16. Export gives the samples the document keeps
// as the file had them (see TPNGObject::KeepExactSamples; 8-bit ones x 257)
// for every pixel whose store bytes still show what loading made of them,
// with alpha from the kept samples or the transparency key at the file's
// depth; every other pixel, and every pixel of an image without kept
// samples, gets its 8-bit export value x 257. The gray of kept colour
// samples is not computed: a colour image exported as gray takes the gray of
// its store, with kept alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"

namespace lumivane {

enum TBufferFormat : std::uint8_t {
    bfRGBA8 = 0,
    bfRGB8 = 1,
    bfBGRA8 = 2,
    bfGray8 = 3,
    bfGrayAlpha8 = 4,
    bfRGBA16 = 5,
    bfRGB16 = 6,
    bfGray16 = 7,
    bfGrayAlpha16 = 8,
};

// True for the formats of 16-bit samples.
constexpr bool IsWideBufferFormat(TBufferFormat format) {
    return format == bfRGBA16 || format == bfRGB16 || format == bfGray16 || format == bfGrayAlpha16;
}

// Bytes of one pixel of the format; 0 for a value that names no format.
constexpr std::int32_t BufferPixelBytes(TBufferFormat format) {
    switch (format) {
        case bfRGBA8:
        case bfBGRA8: return 4;
        case bfRGB8: return 3;
        case bfGray8: return 1;
        case bfGrayAlpha8: return 2;
        case bfRGBA16: return 8;
        case bfRGB16: return 6;
        case bfGray16: return 2;
        case bfGrayAlpha16: return 4;
        default: return 0;
    }
}

// The gray libpng's simplified reader gives a pixel of the three sRGB
// samples (see above).
LUMIVANE_API std::uint8_t GrayOfColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace lumivane
