// Fixtures of the tests of the drawing stand-in (platform/drawing/): pixels
// read and written straight in a bitmap's memory, bypassing the layer's own
// row routines so that the checks stand on their own; bitmaps and contexts
// made for a test; pixel memory of known colours in every format; the
// layer's colour rules worked out independently; little-endian fields of
// DIB blocks and BMP files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <random>
#include <vector>

#include "TestSupport.h"
#include "platform/drawing/Blits.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane::test {

// --- pixels read and written straight in memory -------------------------------

// The memory of row y (counted from the top) of the bitmap.
std::uint8_t* RowAt(const TGdiBitmap& bitmap, std::int32_t y);

// The raw value of a pixel: its table index, its 5-5-5 word, or its colour
// bytes as blue | green << 8 | red << 16 (without the fourth byte).
std::uint32_t Raw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y);
void SetRaw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t value);

// The fourth byte of a 32-bit pixel.
std::uint8_t& FourthByte(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y);

// c << 3 | c >> 2: a 5-bit level brought to 8 bits.
constexpr std::uint8_t Expand5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

// The colour a pixel shows: through the colour table, the 5-5-5 expansion or
// the colour bytes.
TColor ColourAt(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y);

// The colour bytes of a 24- or 32-bit pixel as a raw value.
constexpr std::uint32_t RawOfColour(TColor colour) {
    return BlueOf(colour) | std::uint32_t{GreenOf(colour)} << 8 | std::uint32_t{RedOf(colour)} << 16;
}

// Squared distance of two colours over red, green and blue.
std::int32_t Distance(TColor a, TColor b);

constexpr TRGBQuad Quad(TColor colour) { return TRGBQuad{BlueOf(colour), GreenOf(colour), RedOf(colour), 0}; }

// The raw values of row y.
std::vector<std::uint32_t> RawRow(const TGdiBitmap& bitmap, std::int32_t y = 0);

// Colours of the tests, and one that no fixed table holds.
constexpr TColor kRed = MakeColour(255, 0, 0), kGreen = MakeColour(0, 255, 0), kBlue = MakeColour(0, 0, 255);
constexpr TColor kOdd = MakeColour(17, 34, 51);

// Sixteen distinct colours for 4-bit tables.
std::vector<TColor> SixteenColours();

// The colours of count table entries.
std::vector<TColor> TableColours(const TRGBQuad* table, std::size_t count);

// --- bitmaps and contexts made for a test -------------------------------------

// A zero-filled DIB section with the given colour table (the rest black).
HBITMAP MakeDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount, bool topDown,
                const std::vector<TColor>& table = {});

// The bitmap with row 0 set to the raw values.
HBITMAP RowBitmap(HBITMAP bitmap, std::initializer_list<std::uint32_t> values);

// The value of pixel (x, y) of a coded bitmap: x + 1 | (y + 1) << 8 | AB << 16.
std::uint32_t Coded(std::int32_t x, std::int32_t y);
// A 32-bit device bitmap of coded pixels.
HBITMAP CodedBitmap(std::int32_t width, std::int32_t height);

// A memory context holding a bitmap; at the end the context is freed and,
// unless it was released, the bitmap too.
class Selected {
public:
    explicit Selected(HBITMAP bitmap);
    ~Selected();
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

    HDC Dc() const { return FDc; }
    TGdiBitmap& Bitmap() const { return *FBitmap; }
    HBITMAP Handle() const { return FBitmap; }

private:
    HBITMAP FBitmap;
    HDC FDc;
};

// --- pixel memory of known colours --------------------------------------------

// Pixel memory of a width x height image of the bit count, described by
// Info, whose pixel (x, y) shows Colour(x, y). Indexed images use a table of
// distinct colours; 16-bit ones 5-bit levels; 32-bit ones have fourth bytes
// 0x80 + x.
struct DibImage {
    TPlaneInfo Info{};
    std::vector<std::uint8_t> Bits;
    std::int32_t Width = 0, Height = 0;
    std::vector<TColor> Colours;  // row by row from the top

    TColor Colour(std::int32_t x, std::int32_t y) const { return Colours[std::size_t(y) * Width + x]; }
    // The memory as a bitmap (for the helpers above).
    TGdiBitmap View() const;
};

DibImage MakeImage(std::uint16_t bitCount, bool topDown, std::int32_t width, std::int32_t height);

// A DIB section holding the image.
HBITMAP DibOf(const DibImage& image);

// The rows of pixel memory in the other order.
std::vector<std::uint8_t> Flipped(const std::vector<std::uint8_t>& bits, std::int32_t height);

// Expects the bitmap to show the image's colours.
void ExpectColours(const TGdiBitmap& bitmap, const DibImage& image);

// Every bit count, in either row order.
struct FormatCase {
    std::uint16_t BitCount;
    bool TopDown;
};

void PrintTo(const FormatCase& c, std::ostream* out);

inline const auto kEveryFormat =
    ::testing::Values(FormatCase{1, false}, FormatCase{1, true}, FormatCase{4, false}, FormatCase{4, true},
                      FormatCase{8, false}, FormatCase{8, true}, FormatCase{16, false}, FormatCase{16, true},
                      FormatCase{24, false}, FormatCase{24, true}, FormatCase{32, false}, FormatCase{32, true});

// --- the colour rules, worked out independently --------------------------------

// The raw value a target holds for a colour, as the rules say: the nearest
// table entry (the lowest index among equals), the top five bits of each
// channel, or the colour bytes.
std::uint32_t ModelEncode(const TGdiBitmap& target, TColor colour);

// A random colour, often one of the levels 0, 85, 170 and 255 in each
// channel, so that colours meet exactly.
TColor RandomColour(std::mt19937& random);

// --- little-endian fields of DIB blocks and BMP files --------------------------

std::uint32_t Load32(const Bytes& bytes, std::size_t at);
void Store32(Bytes& bytes, std::size_t at, std::uint32_t value);
void Store16(Bytes& bytes, std::size_t at, std::uint16_t value);

}  // namespace lumivane::test
