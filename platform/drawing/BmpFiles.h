// BMP files: a DIB block (see DibBlocks.h) with the 14-byte file header in
// front ("BM", the file size, two reserved words and the offset of the rows).
// This is how the clipboard's bitmaps are saved to and read from disk.
//
// Files that come from elsewhere are checked before anything is allocated
// for them, as blocks are: EInvalidGraphic "Bitmap image is not valid" for
// anything that is not a complete, uncompressed bitmap of 1, 4, 8, 16
// (5-5-5), 24 or 32 bits per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Export.h"

namespace lumivane {

// A BMP file of the block: the file header, then the block in its plain
// form (PlainDibBlock).
LUMIVANE_API std::vector<std::uint8_t> BmpFileFromDibBlock(std::span<const std::uint8_t> block);
// The DIB block of a BMP file, in its plain form; the rows are taken from
// where the file header says they are.
LUMIVANE_API std::vector<std::uint8_t> DibBlockFromBmpFile(std::span<const std::uint8_t> file);

}  // namespace lumivane
