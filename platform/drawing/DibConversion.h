// Conversion between bitmaps and device-independent pixel memory: a bitmap
// header with its colour table (TPlaneInfo) and rows padded to 4 bytes,
// bottom-up for a positive height and top-down for a negative one.
//
// Conversions carry colours: a pixel's colour is looked up in the source's
// colour table (a monochrome bitmap's is black and white) and written as
// the nearest colour the target holds. When source and target have the same
// bit count and colour table the raw values are copied as they are (the
// fourth byte of 32-bit pixels included).
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

// Describes pixel memory as a bitmap (no copy; the view does not own the
// memory). False for headers this layer cannot read: a bit count other than
// 1, 4, 8, 16, 24 or 32, compression other than BI_RGB, a width or height
// of 0 or out of range, or a biClrUsed above what the bit count can index.
LUMIVANE_API bool DibView(const TPlaneInfo& info, const void* bits, TGdiBitmap& view);

// Copies scan lines of the bitmap into bits in the format of info's header
// (the width must be the bitmap's): lines start .. start + lines - 1,
// counted from the bottom for a bottom-up format and from the top for a
// top-down one. For 1, 4 and 8 bits the colour table of info is filled: the
// bitmap's own when it has the same bit count, else the table
// ChooseColourTable gives. Returns the number of lines copied, 0 on failure.
LUMIVANE_API std::int32_t GetDIBits(HDC context, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits,
                                    TPlaneInfo& info, std::uint32_t usage);
// A device bitmap compatible with the context (see CreateCompatibleBitmap)
// of the header's size; with CBM_INIT its pixels come from bits, described by
// info. Null when the header or info cannot be read.
LUMIVANE_API HBITMAP CreateDIBitmap(HDC context, const TBitmapInfoHeader& header, std::uint32_t init, const void* bits,
                                    const TPlaneInfo& info, std::uint32_t usage);

// The colour table for holding the bitmap's pixels at 1, 4 or 8 bits: the
// distinct colours in the order they first occur (rows from the top, left to
// right) when they fit, padded with black; otherwise a fixed table (black
// and white; the 16 standard colours; a 6 x 6 x 6 cube and a gray ramp).
LUMIVANE_API void ChooseColourTable(const TGdiBitmap& bitmap, std::uint16_t bitCount, TRGBQuad (&table)[256]);

// A new bottom-up DIB section of the bit count holding the bitmap's
// pixels (colour table from ChooseColourTable unless the bit count is the
// bitmap's own). Null when it cannot be made.
LUMIVANE_API HBITMAP ConvertBitmap(HBITMAP bitmap, std::uint16_t bitCount);

// Copies a block of pixels between bitmaps of any formats, as the
// conversions above do: rows sourceY.. into destY.., columns 0 .. width - 1.
LUMIVANE_API void CopyPixelRows(const TGdiBitmap& source, std::int32_t sourceY, TGdiBitmap& dest, std::int32_t destY,
                                std::int32_t width, std::int32_t rows);

}  // namespace lumivane
