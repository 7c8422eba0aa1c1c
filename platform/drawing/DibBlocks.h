// Device-independent bitmap blocks and BMP files.
//
// A DIB block is a bitmap in one piece of memory: a 40-byte bitmap header,
// its colour table (2, 16 or 256 entries of blue, green, red, 0 for 1, 4 and
// 8 bits per pixel; none for 16, 24 and 32) and the rows, bottom-up (top-down
// for a negative height), each padded to 4 bytes. It is how the clipboard
// gives bitmaps to other programs, and with a 14-byte file header in front
// it is a BMP file.
//
// Blocks and files that come from elsewhere are checked before anything is
// allocated for them: EInvalidGraphic "Bitmap image is not valid" for
// anything that is not a complete, uncompressed bitmap of 1, 4, 8, 16 (5-5-5),
// 24 or 32 bits per pixel. Headers of 40, 52, 56, 108 and 124 bytes are read;
// bit fields are accepted when they describe the plain layout.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/drawing/GdiObjects.h"

namespace lumivane {

// The bitmap as a DIB block of its own bit count; empty for a null handle.
std::vector<std::uint8_t> DibBlockOfBitmap(HBITMAP bitmap);
// A new DIB section holding the block's pixels and colour table.
HBITMAP BitmapOfDibBlock(std::span<const std::uint8_t> block);

// A BMP file of the block: the 14-byte file header, then the block.
std::vector<std::uint8_t> BmpFileFromDibBlock(std::span<const std::uint8_t> block);
// The DIB block of a BMP file, with its header brought to the 40-byte form.
std::vector<std::uint8_t> DibBlockFromBmpFile(std::span<const std::uint8_t> file);

}  // namespace lumivane
