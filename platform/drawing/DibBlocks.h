// Device-independent bitmap blocks.
//
// A DIB block is a bitmap in one piece of memory: a 40-byte bitmap header,
// its colour table (2, 16 or 256 entries of blue, green, red, 0 for 1, 4 and
// 8 bits per pixel; none for 16, 24 and 32) and the rows, bottom-up (top-down
// for a negative height), each padded to 4 bytes. It is how the clipboard
// gives bitmaps to other programs, and with a 14-byte file header in front
// it is a BMP file (BmpFiles.h).
//
// Blocks that come from elsewhere are checked before anything is allocated
// for them: EInvalidGraphic "Bitmap image is not valid" for
// anything that is not a complete, uncompressed bitmap of 1, 4, 8, 16 (5-5-5),
// 24 or 32 bits per pixel. Headers of 40, 52, 56, 108 and 124 bytes are read;
// bit fields are accepted when they describe the plain layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/Export.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

// The bitmap as a DIB block of its own bit count; empty for a null handle.
LUMIVANE_API std::vector<std::uint8_t> DibBlockOfBitmap(HBITMAP bitmap);
// A new DIB section holding the block's pixels and colour table.
LUMIVANE_API HBITMAP BitmapOfDibBlock(std::span<const std::uint8_t> block);

// The block in its plain form: the header brought to the 40-byte form
// (uncompressed; biClrUsed the entries of the colour table that follows it,
// the full table when the block gave none, and 0 above 8 bits per pixel;
// biSizeImage the bytes of the rows), the colour table, then the rows. The
// rows are read from rowsOffset bytes after the start of bytes when given
// (a BMP file says where they are), else from right after header, masks and
// table.
LUMIVANE_API std::vector<std::uint8_t> PlainDibBlock(std::span<const std::uint8_t> bytes,
                                                     std::optional<std::size_t> rowsOffset = std::nullopt);

}  // namespace lumivane
