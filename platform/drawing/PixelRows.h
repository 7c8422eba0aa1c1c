// Row routines shared by the blits and the conversions of the drawing
// stand-in: reading and writing the raw pixel values of a bitmap row, and
// turning values into colours and back.
//
// A pixel's raw value is its colour table index (1, 4 and 8 bits per pixel),
// its 5-5-5 word (16 bits), or its bytes read as a little-endian word (24
// and 32 bits). Colours travel as TBgr words: blue in bits 0-7, green in
// 8-15, red in 16-23, the memory order of a 32-bit pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/drawing/GdiObjects.h"

namespace lumivane {

using TBgr = std::uint32_t;

constexpr TBgr BgrOfColour(TColor colour) {
    const auto c = static_cast<std::uint32_t>(colour);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr TColor ColourOfBgr(TBgr bgr) { return static_cast<TColor>(BgrOfColour(static_cast<TColor>(bgr))); }
constexpr TBgr BgrOfQuad(const TRGBQuad& quad) {
    return std::uint32_t{quad.rgbBlue} | (std::uint32_t{quad.rgbGreen} << 8) | (std::uint32_t{quad.rgbRed} << 16);
}

// The bits of a raw value that carry colour: 1, 15, 24, or the index bits.
std::uint32_t ValueMask(const TGdiBitmap& bitmap);

// Reads count raw values of row y: of the columns listed, or of x0, x0 + 1,
// ... when columns is null. Positions must lie inside the bitmap.
void ReadRowValues(const TGdiBitmap& bitmap, std::int32_t y, std::int32_t x0, const std::int32_t* columns,
                   std::int32_t count, std::uint32_t* values);
// Writes count raw values into row y from x0 on. With keepFourthByte a
// 32-bit pixel keeps its fourth byte and takes only the colour bytes.
void WriteRowValues(TGdiBitmap& bitmap, std::int32_t y, std::int32_t x0, std::int32_t count,
                    const std::uint32_t* values, bool keepFourthByte);

// Raw values to colours, in place.
void ValuesToBgr(const TGdiBitmap& bitmap, std::uint32_t* values, std::int32_t count);

// The index of the table entry nearest to the colour (least squared
// distance over red, green and blue; the lowest index among equals).
std::int32_t NearestTableIndex(const TRGBQuad* table, std::int32_t count, TBgr colour);

// Turns colours into the raw values a bitmap holds for them: the nearest
// colour table entry, the 5-5-5 word, or the colour itself. Remembers recent
// colours so that whole images convert quickly.
class TValueEncoder {
public:
    explicit TValueEncoder(const TGdiBitmap& target);
    std::uint32_t Encode(TBgr colour);
    void EncodeRow(std::uint32_t* values, std::int32_t count);

private:
    const TGdiBitmap& FTarget;
    std::int32_t FTableSize = 0;
    std::vector<std::uint64_t> FCache;  // colour + 1 in the high half, value in the low
};

// True when the two bitmaps hold raw values that mean the same colours:
// same bit count, kind and (for colour tables) the same entries.
bool SameValueFormat(const TGdiBitmap& a, const TGdiBitmap& b);

}  // namespace lumivane
