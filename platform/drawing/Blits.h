// Block transfers between device contexts, and from pixel memory to one.
//
// Scaling is nearest-neighbour: destination column X of a W-wide rectangle
// takes source column X * w div W of the w-wide source rectangle, and rows
// alike. Extents must be positive (no mirroring); a zero or negative extent
// draws nothing. Pixels whose destination or source falls outside its bitmap
// are left alone. Positions and extents are 64-bit, so that a rectangle
// anywhere on the 32-bit plane (up to 2^32 - 1 wide) is drawn as the part
// of it that lies on the bitmap; the work follows that part.
//
// Each transferred pixel is first brought to the destination's format:
//   - colour to colour: the nearest colour the destination holds (5-5-5
//     pixels keep the top five bits of each channel);
//   - colour to monochrome: 1 where the colour equals the source context's
//     background colour, 0 elsewhere;
//   - monochrome to colour: 1 becomes the destination context's background
//     colour, 0 its text colour;
// then combined with the destination's raw value by the raster operation
// (on colour table indices for 1, 4 and 8 bits, on the colour bits
// otherwise). The fourth byte of 32-bit destination pixels is never changed.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

// Raster operations: destination = source, NOT source, destination AND
// source, destination OR source, destination XOR source.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t SRCINVERT = 0x00660046;

LUMIVANE_API bool BitBlt(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, HDC source,
                         std::int64_t sourceX, std::int64_t sourceY, std::uint32_t rop);
LUMIVANE_API bool StretchBlt(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                             HDC source, std::int64_t sourceX, std::int64_t sourceY, std::int64_t sourceWidth,
                             std::int64_t sourceHeight, std::uint32_t rop);
// Draws pixel memory described by info. As on the platform, the source
// rectangle of a bottom-up image counts its y from the bottom row. The
// memory has no context of its own: for a monochrome destination its
// background colour counts as white. Returns the source rectangle's height,
// or 0 when the arguments are refused.
LUMIVANE_API std::int32_t StretchDIBits(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width,
                                        std::int64_t height, std::int64_t sourceX, std::int64_t sourceY,
                                        std::int64_t sourceWidth, std::int64_t sourceHeight, const void* bits,
                                        const TPlaneInfo& info, std::uint32_t usage, std::uint32_t rop);
// Fills a rectangle of the context's bitmap with a plain RGB colour (the
// nearest the bitmap holds).
LUMIVANE_API bool FillRectangle(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                TColor colour);

}  // namespace lumivane
