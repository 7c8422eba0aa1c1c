// The drawing layer on its own: bitmaps and contexts, the raster operations
// between colour and monochrome bitmaps, nearest-neighbour scaling and
// clipping, random transfers against a model of the rules, drawing pixel
// memory, conversions to and from device-independent pixels, TBitmap, caller
// buffers, the clipboard's DIB blocks read back by stb_image, BMP files and
// the malformed or damaged ones, colour lookup, palettes and the system
// colours.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChunkTestHelpers.h"
#include "RenderSupport.h"
#include "platform/Exceptions.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/Blits.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/Clipboard.h"
#include "platform/drawing/DibBlocks.h"
#include "platform/drawing/DibConversion.h"
#include "platform/drawing/Palettes.h"
#include "platform/drawing/PixelRows.h"
#include "platform/drawing/SystemColours.h"

namespace lumivane::test {
namespace {

// --- pixels read and written straight in memory --------------------------------
// These helpers do not go through the layer's row routines, so that the
// checks stand on their own.

std::uint8_t* RowAt(const TGdiBitmap& bitmap, std::int32_t y) {
    // A bottom-up bitmap stores its last row first, so row y from the top lives at memory row
    // Height - 1 - y. In a 3-row bitmap, y = 0 is memory row 2. The offset is computed in
    // ptrdiff_t so that row times stride is not done in 32 bits.
    const std::int32_t row = bitmap.TopDown ? y : bitmap.Height - 1 - y;
    return bitmap.Memory + std::ptrdiff_t(row) * bitmap.Stride;
}

// The raw value of a pixel: its table index, its 5-5-5 word, or its colour
// bytes as blue | green << 8 | red << 16 (without the fourth byte).
std::uint32_t Raw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    // These readers go straight to the bytes, so they see exactly what the layer stored, including
    // its packing and padding rules.
    const std::uint8_t* row = RowAt(bitmap, y);
    switch (bitmap.BitCount) {
        // One bit per pixel, with the leftmost pixel in the top bit: x = 9 reads byte 1 at shift
        // 6.
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
        // Two pixels per byte, with even columns in the high nibble: x = 2 is byte 1 shifted by 4,
        // and x = 3 is the low nibble of the same byte.
        case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
        case 8: return row[x];
        // A little-endian word. The top bit of a 5-5-5 pixel comes back unmasked, so comparisons
        // that must ignore it apply ValueMaskOf.
        case 16: return row[2 * x] | (row[2 * x + 1] << 8);
        case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        // The default covers 32 bits. Only the first three bytes are read, so the fourth byte
        // never enters a raw comparison; it is checked on its own through FourthByte.
        default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    }
}

// The inverse of Raw. For packed pixels only the pixel's own bits change, so neighbours sharing
// the byte keep their values.
void SetRaw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t value) {
    std::uint8_t* row = RowAt(bitmap, y);
    switch (bitmap.BitCount) {
        case 1: {
            const int shift = 7 - x % 8;
            // The pixel's bit is cleared with the inverted mask, then the low bit of value is put
            // in its place; x = 3 uses shift 4.
            row[x / 8] = static_cast<std::uint8_t>((row[x / 8] & ~(1 << shift)) | ((value & 1) << shift));
            break;
        }
        case 4: {
            const int shift = x % 2 ? 0 : 4;
            // As in the 1-bit case but with a 4-bit field; a value above 15 is cut to its low
            // nibble.
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(15 << shift)) | ((value & 15) << shift));
            break;
        }
        case 8: row[x] = static_cast<std::uint8_t>(value); break;
        case 16:
            row[2 * x] = static_cast<std::uint8_t>(value);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            break;
        default: {
            // Covers 24 and 32 bits, where size is 3 or 4 bytes per pixel. Only three bytes are
            // written, so the fourth byte of a 32-bit pixel is left as it was.
            const int size = bitmap.BitCount / 8;
            for (int i = 0; i < 3; ++i) row[size * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
    }
}

// A reference into a 32-bit row, so callers can both seed and read the fourth byte. It only means
// something where BitCount is 32, and callers use it only there.
std::uint8_t& FourthByte(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    return RowAt(bitmap, y)[4 * x + 3];
}

// c << 3 | c >> 2: a 5-bit level brought to 8 bits.
constexpr std::uint8_t Expand5(std::uint32_t c) { return static_cast<std::uint8_t>((c << 3) | (c >> 2)); }

// The colour a pixel shows: through the colour table, the 5-5-5 expansion or
// the colour bytes.
TColor ColourAt(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    // Decodes a pixel the way the layer shows it, so colours can be compared across formats.
    const std::uint32_t value = Raw(bitmap, x, y);
    if (bitmap.BitCount <= 8) {
        // Indexed pixels go through the table. The index stays inside the table because Raw yields
        // at most the bit count's range, which is 255 at 8 bits.
        const TRGBQuad& q = bitmap.Colours[value];
        return MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    // 5-5-5 words: red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, each widened by
    // Expand5.
    if (bitmap.BitCount == 16)
        return MakeColour(Expand5(value >> 10 & 31), Expand5(value >> 5 & 31), Expand5(value & 31));
    // At 24 and 32 bits the raw value already is blue | green << 8 | red << 16.
    return MakeColour(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value));
}

// The colour bytes of a 24- or 32-bit pixel as a raw value.
constexpr std::uint32_t RawOfColour(TColor colour) {
    // The inverse of the 24- and 32-bit branch of ColourAt: MakeColour(0x56, 0x34, 0x12) gives
    // 0x563412.
    return BlueOf(colour) | std::uint32_t{GreenOf(colour)} << 8 | std::uint32_t{RedOf(colour)} << 16;
}

// Squared distance of two colours over red, green and blue.
std::int32_t Distance(TColor a, TColor b) {
    // The result is at most 3 x 255 x 255 = 195075, well inside int32, so the sum cannot overflow.
    const int dr = RedOf(a) - RedOf(b), dg = GreenOf(a) - GreenOf(b), db = BlueOf(a) - BlueOf(b);
    return dr * dr + dg * dg + db * db;
}

// Table entries are stored blue, green, red, followed by a zero fourth byte.
constexpr TRGBQuad Quad(TColor colour) { return TRGBQuad{BlueOf(colour), GreenOf(colour), RedOf(colour), 0}; }

// A zero-filled DIB section with the given colour table (the rest black).
HBITMAP MakeDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount, bool topDown,
                const std::vector<TColor>& table = {}) {
    // Value-initialised, so table entries past the given colours stay black.
    TPlaneInfo info{};
    // A 40-byte header with one plane and no compression; a negative height asks for a top-down
    // section.
    info.bmiHeader = {40, width, topDown ? -height : height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < table.size(); ++i) info.bmiColors[i] = Quad(table[i]);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The pointer CreateDIBSection hands back must be the bitmap's own Memory. Otherwise the
    // helpers that write through Memory would miss the section's pixels.
    if (!bitmap || bits != bitmap->Memory) throw std::runtime_error("no DIB section");
    return bitmap;
}

// A bitmap of one row of raw values.
HBITMAP RowBitmap(HBITMAP bitmap, std::initializer_list<std::uint32_t> values) {
    // Fills row 0 from column 0 in order and returns the same handle, so a call can wrap MakeDib
    // or CreateBitmap directly. The list must be no longer than the width.
    std::int32_t x = 0;
    for (std::uint32_t value : values) SetRaw(*bitmap, x++, 0, value);
    return bitmap;
}

// Row y as raw values from left to right, the form most expectations here are written in.
std::vector<std::uint32_t> RawRow(const TGdiBitmap& bitmap, std::int32_t y = 0) {
    std::vector<std::uint32_t> values;
    for (std::int32_t x = 0; x < bitmap.Width; ++x) values.push_back(Raw(bitmap, x, y));
    return values;
}

// A memory context holding a bitmap; at the end the context is freed and,
// unless it was released, the bitmap too.
class Selected {
public:
    // The context is made first, so the check can fail on any of three things: a null bitmap, no
    // context, or a refused selection.
    explicit Selected(HBITMAP bitmap) : FBitmap(bitmap), FDc(CreateCompatibleDC(nullptr)) {
        if (!bitmap || !FDc || !SelectObject(FDc, bitmap)) throw std::runtime_error("cannot select");
    }
    // Putting the stock bitmap back first lets go of the bitmap, since a selected bitmap cannot be
    // deleted. Only then are the context and the bitmap freed.
    ~Selected() {
        SelectObject(FDc, StockBitmap());
        DeleteDC(FDc);
        if (FBitmap) DeleteObject(FBitmap);
    }
    // A copy would free the same bitmap and context twice.
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

    HDC Dc() const { return FDc; }
    // The pixels in place, for the raw helpers; the reference is valid only while the Selected
    // lives.
    TGdiBitmap& Bitmap() const { return *FBitmap; }
    HBITMAP Handle() const { return FBitmap; }

private:
    HBITMAP FBitmap;
    HDC FDc;
};

// Sixteen distinct colours for 4-bit tables.
std::vector<TColor> SixteenColours() {
    // Entry i is (16i, 255 - 16i, 7i + 3). The red values 0, 16, ..., 240 already differ, so all
    // sixteen entries are distinct.
    std::vector<TColor> table;
    for (int i = 0; i < 16; ++i)
        table.push_back(MakeColour(static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(255 - 16 * i),
                                   static_cast<std::uint8_t>(7 * i + 3)));
    return table;
}

// --- bitmaps and contexts -----------------------------------------------------------

struct RowBytesCase {
    std::int32_t Width;
    std::uint16_t BitCount;
    // The expected padded row size in bytes. It is 0 where the width is not positive or the row
    // does not fit in 31 bits.
    std::int32_t Bytes;
};

TEST(DrawingSurfaceObjects, RowsArePaddedToFourBytes) {
    // Rows round up to whole 32-bit words. 33 pixels at 1 bit need 5 bytes, padded to 8; 5 pixels
    // at 24 bits need 15, padded to 16. INT32_MAX pixels at 1 bit need 2^26 words, 268435456
    // bytes, and still fit; at 32 bits they do not fit and give 0.
    const RowBytesCase cases[] = {
        {1, 1, 4},   {32, 1, 4},  {33, 1, 8},  {3, 4, 4},   {8, 4, 4},          {9, 4, 8},
        {5, 8, 8},   {4, 8, 4},   {3, 16, 8},  {2, 16, 4},  {1, 24, 4},         {5, 24, 16},
        {3, 32, 12}, {0, 24, 0},  {-1, 8, 0},  {INT32_MAX, 32, 0}, {INT32_MAX, 1, 268435456},
    };
    for (const RowBytesCase& c : cases)
        EXPECT_EQ(PaddedRowBytes(c.Width, c.BitCount), c.Bytes) << c.Width << " x " << c.BitCount;
    // Every count from 0 to 33 is tried; only 1, 4, 8, 16, 24 and 32 are bitmap bit counts.
    for (std::uint32_t bits = 0; bits <= 33; ++bits)
        EXPECT_EQ(IsBitmapBitCount(bits), bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
            << bits;
}

TEST(DrawingSurfaceObjects, CreateBitmapTakesRowsPaddedToTwoBytes) {
    // 3 x 2 at 8 bits: rows of 3 bytes padded to 4; 10 x 2 at 1 bit: 2 bytes.
    const std::uint8_t bytes8[] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    // The 0xEE padding bytes must be skipped, not read as pixels, so the rows read 1 2 3 and 4 5
    // 6.
    HBITMAP eight = CreateBitmap(3, 2, 1, 8, bytes8);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(RawRow(*eight, 0), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(RawRow(*eight, 1), (std::vector<std::uint32_t>{4, 5, 6}));
    // Only a 1-bit bitmap is monochrome.
    EXPECT_FALSE(eight->Monochrome);
    DeleteObject(eight);

    // Row 0 is 10110000 01 and row 1 is 00000001 1, each row two bytes wide. The six low bits of
    // each second byte are padding.
    const std::uint8_t bytes1[] = {0b10110000, 0b01000000, 0b00000001, 0b10000000};
    HBITMAP mono = CreateBitmap(10, 2, 1, 1, bytes1);
    ASSERT_NE(mono, nullptr);
    EXPECT_TRUE(mono->Monochrome);
    EXPECT_EQ(RawRow(*mono, 0), (std::vector<std::uint32_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(RawRow(*mono, 1), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
    // In a monochrome bitmap a set bit shows white and a clear bit shows black.
    EXPECT_EQ(ColourAt(*mono, 0, 0), clWhite);
    EXPECT_EQ(ColourAt(*mono, 1, 0), clBlack);
    DeleteObject(mono);

    // Without bits: black.
    HBITMAP plain = CreateBitmap(2, 2, 1, 24, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RawRow(*plain, 1), (std::vector<std::uint32_t>{0, 0}));
    DeleteObject(plain);
}

TEST(DrawingSurfaceObjects, CreateBitmapRefusesWhatItCannotMake) {
    const struct {
        std::int32_t Width, Height;
        std::uint32_t Planes, Bits;
    } cases[] = {{0, 1, 1, 32},  {1, 0, 1, 32}, {-4, 4, 1, 8}, {4, -4, 1, 8},
                 {4, 4, 2, 8},   {4, 4, 1, 2},  {4, 4, 1, 0},  {4, 4, 1, 64},
                 {INT32_MAX, 1, 1, 32}};
    // Each row is a case that must give no bitmap: a zero or negative size, planes other than 1, a
    // bit count outside the six, or a width whose rows do not fit in 31 bits.
    for (const auto& c : cases)
        EXPECT_EQ(CreateBitmap(c.Width, c.Height, c.Planes, c.Bits, nullptr), nullptr)
            << c.Width << " x " << c.Height << ", " << c.Planes << " planes, " << c.Bits << " bits";
}

TEST(DrawingSurfaceObjects, CompatibleBitmapsFollowTheContext) {
    // The screen context and a null context both stand for the screen here.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(memory, nullptr);
    // A new memory context holds the 1 x 1 monochrome stock bitmap, so its
    // compatible bitmaps are monochrome until it holds a colour bitmap.
    EXPECT_EQ(memory->Selected, StockBitmap());
    const struct {
        HDC Context;
        std::uint16_t Bits;
        bool Monochrome;
    } before[] = {{screen, 32, false}, {nullptr, 32, false}, {memory, 1, true}};
    // Before a colour bitmap is selected, the screen and a null context give 32-bit colour and the
    // fresh memory context gives 1-bit monochrome. All are zero-filled device bitmaps, not DIB
    // sections.
    for (const auto& c : before) {
        HBITMAP bitmap = CreateCompatibleBitmap(c.Context, 3, 2);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->BitCount, c.Bits);
        EXPECT_EQ(bitmap->Monochrome, c.Monochrome);
        EXPECT_FALSE(bitmap->IsDibSection);
        EXPECT_EQ(RawRow(*bitmap, 1), (std::vector<std::uint32_t>{0, 0, 0}));
        DeleteObject(bitmap);
    }
    HBITMAP colour = MakeDib(2, 2, 8, false);
    // Once the context holds a colour bitmap, its compatible bitmaps are 32-bit, even though the
    // selected one is 8-bit.
    HBITMAP previous = SelectObject(memory, colour);
    HBITMAP compatible = CreateCompatibleBitmap(memory, 3, 2);
    ASSERT_NE(compatible, nullptr);
    EXPECT_EQ(compatible->BitCount, 32);
    DeleteObject(compatible);
    // The previous bitmap is put back before colour is deleted, since a selected bitmap cannot be
    // freed.
    SelectObject(memory, previous);
    DeleteObject(colour);
    DeleteDC(memory);
    // ReleaseDC answers 1 for the screen context.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(DrawingSurfaceObjects, GetObjectDescribesSizeAndBitsPerPixel) {
    // Four kinds: top-down and bottom-up DIB sections, and colour and monochrome device bitmaps.
    HBITMAP topDown = MakeDib(5, 3, 8, true);
    HBITMAP bottomUp = MakeDib(5, 3, 4, false);
    HBITMAP device = CreateBitmap(5, 3, 1, 32, nullptr);
    HBITMAP mono = CreateBitmap(5, 3, 1, 1, nullptr);
    const struct {
        HBITMAP Bitmap;
        std::int32_t Height;
        std::uint16_t Bits;
        bool HasBits;
    } cases[] = {{topDown, -3, 8, true}, {bottomUp, 3, 4, true}, {device, 3, 32, false}, {mono, 3, 1, false}};
    // bmHeight is negative for a top-down section. bmBits points at the pixels only for DIB
    // sections; device bitmaps report null.
    for (const auto& c : cases) {
        TBitmapDescription d{};
        ASSERT_EQ(GetObjectA(c.Bitmap, sizeof d, &d), static_cast<std::int32_t>(sizeof d));
        EXPECT_EQ(d.bmWidth, 5);
        EXPECT_EQ(d.bmHeight, c.Height);
        EXPECT_EQ(d.bmBitsPixel, c.Bits);
        EXPECT_EQ(d.bmBits, c.HasBits ? static_cast<void*>(c.Bitmap->Memory) : nullptr);
        DeleteObject(c.Bitmap);
    }
    TBitmapDescription d{};
    HBITMAP any = CreateBitmap(1, 1, 1, 8, nullptr);
    // A buffer one byte too small, a null buffer and a null handle each make GetObjectA answer 0.
    EXPECT_EQ(GetObjectA(any, sizeof d - 1, &d), 0);
    EXPECT_EQ(GetObjectA(any, sizeof d, nullptr), 0);
    EXPECT_EQ(GetObjectA(nullptr, sizeof d, &d), 0);
    DeleteObject(any);
}

TEST(DrawingSurfaceObjects, ABitmapIsSelectedIntoOneContextAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP a = CreateBitmap(2, 2, 1, 32, nullptr);
    HBITMAP b = CreateBitmap(2, 2, 1, 32, nullptr);

    // SelectObject answers the bitmap it replaced, here the context's initial stock bitmap.
    EXPECT_EQ(SelectObject(first, a), StockBitmap());
    EXPECT_EQ(SelectObject(second, a), nullptr);  // taken by the first context
    EXPECT_EQ(second->Selected, StockBitmap());
    // The refused delete leaves a intact. The pixel set through first is later read back through
    // second, after the hand-over.
    EXPECT_FALSE(DeleteObject(a));  // selected: refused, still usable
    EXPECT_EQ(SetPixel(first, 1, 1, MakeColour(1, 2, 3)), MakeColour(1, 2, 3));
    EXPECT_EQ(SelectObject(first, b), a);  // gives a back
    EXPECT_EQ(SelectObject(second, a), StockBitmap());
    EXPECT_EQ(GetPixel(second, 1, 1), MakeColour(1, 2, 3));
    // The stock bitmap can be in any number of contexts, and is never freed.
    EXPECT_EQ(SelectObject(second, StockBitmap()), a);
    EXPECT_EQ(SelectObject(first, StockBitmap()), b);
    // DeleteObject on the stock bitmap reports success, yet the next read still finds its black
    // pixel.
    EXPECT_TRUE(DeleteObject(StockBitmap()));
    EXPECT_EQ(GetPixel(first, 0, 0), clBlack);
    // Freeing a context lets go of its bitmap.
    EXPECT_EQ(SelectObject(first, a), StockBitmap());
    // Deleting the context clears the bitmap's SelectedInto, so the bitmap can then be deleted.
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_EQ(a->SelectedInto, nullptr);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(second));
    // A null handle is not a bitmap that can be deleted.
    EXPECT_FALSE(DeleteObject(static_cast<HBITMAP>(nullptr)));

    // The screen holds no bitmap: nothing is selected into it.
    HDC screen = GetDC(nullptr);
    HBITMAP c = CreateBitmap(2, 2, 1, 32, nullptr);
    // SelectObject into the screen answers null and records no owner. Pixel reads and writes on
    // the screen give CLR_INVALID.
    EXPECT_EQ(SelectObject(screen, c), nullptr);
    EXPECT_EQ(c->SelectedInto, nullptr);
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(screen, 0, 0, clWhite), CLR_INVALID);
    EXPECT_TRUE(DeleteObject(c));
    ReleaseDC(nullptr, screen);
}

TEST(DrawingSurfaceObjects, ContextColoursStartWhiteOnBlackAndReturnThePreviousOne) {
    HDC context = CreateCompatibleDC(nullptr);
    // Fresh contexts draw with a white background and black text. Each setter answers the colour
    // it replaced.
    EXPECT_EQ(GetBkColor(context), clWhite);
    EXPECT_EQ(SetBkColor(context, MakeColour(1, 2, 3)), clWhite);
    EXPECT_EQ(SetBkColor(context, MakeColour(4, 5, 6)), MakeColour(1, 2, 3));
    EXPECT_EQ(GetBkColor(context), MakeColour(4, 5, 6));
    EXPECT_EQ(SetTextColor(context, MakeColour(7, 8, 9)), clBlack);
    EXPECT_EQ(SetTextColor(context, clWhite), MakeColour(7, 8, 9));
    // A null context gives CLR_INVALID.
    EXPECT_EQ(SetBkColor(nullptr, clWhite), CLR_INVALID);
    DeleteDC(context);
}

TEST(DrawingSurfaceObjects, SetPixelStoresTheNearestColourTheBitmapHolds) {
    const struct {
        HBITMAP Bitmap;
        TColor Asked;
        TColor Set;
        std::uint32_t Raw;
    } cases[] = {
        // 4 bits: the nearest of the table (red 200 is nearer 255 than 128).
        {MakeDib(3, 2, 4, false, {clBlack, MakeColour(128, 0, 0), MakeColour(255, 0, 0), clWhite}),
         MakeColour(200, 10, 10), MakeColour(255, 0, 0), 2},
        // Equal distances: the lowest index.
        {MakeDib(3, 2, 8, true, {MakeColour(10, 0, 0), MakeColour(30, 0, 0)}), MakeColour(20, 0, 0),
         MakeColour(10, 0, 0), 0},
        // 16 bits: five bits per channel, expanded back.
        {MakeDib(3, 2, 16, false), MakeColour(0x12, 0x34, 0x56), MakeColour(0x10, 0x31, 0x52),
         (2u << 10) | (6u << 5) | 10u},
        {MakeDib(3, 2, 24, true), MakeColour(0x12, 0x34, 0x56), MakeColour(0x12, 0x34, 0x56), 0x123456},
        {CreateBitmap(3, 2, 1, 1, nullptr), MakeColour(200, 200, 100), clWhite, 1},
        {CreateBitmap(3, 2, 1, 1, nullptr), MakeColour(100, 100, 100), clBlack, 0},
    };
    // In each case the colour SetPixel answers and GetPixel reads is the one stored, not the one
    // asked for. In the 16-bit case, 0x12, 0x34 and 0x56 keep their top five bits (2, 6 and 10),
    // which expand back to 0x10, 0x31 and 0x52. In the monochrome cases, (200, 200, 100) lies
    // 30075 from white and 90000 from black, while (100, 100, 100) lies 30000 from black and 72075
    // from white.
    for (const auto& c : cases) {
        // Each Selected frees its case's bitmap at the end of the iteration.
        Selected s(c.Bitmap);
        EXPECT_EQ(SetPixel(s.Dc(), 2, 1, c.Asked), c.Set) << c.Bitmap->BitCount;
        EXPECT_EQ(Raw(s.Bitmap(), 2, 1), c.Raw) << c.Bitmap->BitCount;
        EXPECT_EQ(GetPixel(s.Dc(), 2, 1), c.Set);
        // The pixel to the left and the one above stay zero, which for packed formats shows the
        // write kept to its own bits.
        EXPECT_EQ(Raw(s.Bitmap(), 1, 1), 0u);  // the neighbours are left alone
        EXPECT_EQ(Raw(s.Bitmap(), 2, 0), 0u);
    }
    // Outside the bitmap, and on the stock bitmap.
    Selected s(CreateBitmap(3, 2, 1, 32, nullptr));
    // Each coordinate is one step outside the 3 x 2 bitmap on one side.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 2}}) {
        EXPECT_EQ(SetPixel(s.Dc(), x, y, clWhite), CLR_INVALID);
        EXPECT_EQ(GetPixel(s.Dc(), x, y), CLR_INVALID);
    }
    HDC fresh = CreateCompatibleDC(nullptr);
    // A fresh context holds only the stock bitmap: writes are refused, but reads see its single
    // black pixel.
    EXPECT_EQ(SetPixel(fresh, 0, 0, clWhite), CLR_INVALID);
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
}

TEST(DrawingSurfaceObjects, SetPixelKeepsTheFourthByte) {
    Selected s(CreateBitmap(2, 1, 1, 32, nullptr));
    // The fourth byte is seeded before the write, so a write that zeroed it would show.
    FourthByte(s.Bitmap(), 1, 0) = 0x9C;
    SetPixel(s.Dc(), 1, 0, MakeColour(1, 2, 3));
    EXPECT_EQ(Raw(s.Bitmap(), 1, 0), 0x010203u);
    EXPECT_EQ(FourthByte(s.Bitmap(), 1, 0), 0x9C);
}

TEST(DrawingSurfaceObjects, CopyBitmapKeepsKindTableAndPixels) {
    // The raw values x * 3 + y reach at most 14, inside the 4-bit range.
    HBITMAP original = MakeDib(5, 3, 4, true, SixteenColours());
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) SetRaw(*original, x, y, static_cast<std::uint32_t>(x * 3 + y));
    HBITMAP copy = CopyBitmap(original);
    ASSERT_NE(copy, nullptr);
    // The copy has its own pixel memory but the same kind: a top-down DIB section with the same
    // table.
    EXPECT_NE(copy->Memory, original->Memory);
    EXPECT_TRUE(copy->IsDibSection);
    EXPECT_TRUE(copy->TopDown);
    EXPECT_EQ(std::memcmp(copy->Colours, original->Colours, sizeof copy->Colours), 0);
    for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(RawRow(*copy, y), RawRow(*original, y));
    DeleteObject(copy);
    DeleteObject(original);

    // A bitmap over a caller's memory with a wide stride: the copy owns its
    // own, tightly padded memory.
    std::vector<std::uint8_t> pixels(3 * 20, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    HBITMAP over = CreateBitmapOverMemory(pixels.data(), 4, 3, 20);
    ASSERT_NE(over, nullptr);
    HBITMAP copied = CopyBitmap(over);
    ASSERT_NE(copied, nullptr);
    // The copy's stride is the padded 16, not the caller's 20.
    EXPECT_EQ(copied->Stride, 16);
    EXPECT_TRUE(copied->OwnsMemory);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Raw(*copied, x, y), Raw(*over, x, y));
            // The fourth bytes are copied along with the colours; pixel (x, y) of the caller's
            // memory starts at byte 20y + 4x.
            EXPECT_EQ(FourthByte(*copied, x, y), pixels[20 * y + 4 * x + 3]);
        }
    DeleteObject(copied);
    DeleteObject(over);
    EXPECT_EQ(pixels[21], 21);  // the caller's memory outlives the bitmap
}

TEST(DrawingSurfaceObjects, BitmapsOverMemoryNeedAUsableBuffer) {
    std::uint8_t pixels[64] = {};
    // Refused: null memory, a zero size, a stride below the 8 bytes that two 32-bit pixels need,
    // and a width whose rows could not fit.
    EXPECT_EQ(CreateBitmapOverMemory(nullptr, 2, 2, 8), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 0, 2, 8), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 2, 0, 8), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 2, 2, 7), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, INT32_MAX, 1, INT32_MAX), nullptr);
    HBITMAP bitmap = CreateBitmapOverMemory(pixels, 2, 2, 8);
    ASSERT_NE(bitmap, nullptr);
    TBitmapDescription d{};
    GetObjectA(bitmap, sizeof d, &d);
    // A bitmap over memory is reported as top-down at 32 bits per pixel, with bmBits pointing at
    // the caller's buffer.
    EXPECT_EQ(d.bmHeight, -2);
    EXPECT_EQ(d.bmBitsPixel, 32);
    EXPECT_EQ(d.bmBits, static_cast<void*>(pixels));
    DeleteObject(bitmap);
}

// --- raster operations -----------------------------------------------------------

// Four pixels in one row for each kind of transfer, with the contexts'
// colours set so that the rules can be told apart:
//   ColourToColour: 24-bit source 563412 FFFFFF 000000 563412 onto 32-bit
//     AA0FF0 AA0FF0 AA0FF0 000000 (blue | green << 8 | red << 16);
//   IndexToIndex: 4-bit source indices 6 15 0 6 onto 10 10 10 0 (same table);
//   ColourToMono: source colours K K X X, K the source context's background
//     colour and X one step from it, onto bits 1 0 1 0;
//   MonoToColour: bits 1 1 0 0 onto AA0FF0 000000 AA0FF0 FFFFFF, the target
//     context's background 0FF03C and text colour C35A00;
//   MonoToMono: bits 1 1 0 0 onto 1 0 1 0.
enum class BlitKind { ColourToColour, IndexToIndex, ColourToMono, MonoToColour, MonoToMono };

// One parameter row: the kind of transfer, the raster operation, and the four raw values the
// target row must hold afterwards.
struct RopCase {
    BlitKind Kind;
    std::uint32_t Rop;
    std::array<std::uint32_t, 4> Expected;
};

// Lets gtest name a failing case, for example "mono to colour, SRCAND". Any operation other than
// the first four prints as SRCINVERT.
void PrintTo(const RopCase& c, std::ostream* out) {
    const char* kinds[] = {"colour to colour", "index to index", "colour to mono", "mono to colour", "mono to mono"};
    const char* rop = c.Rop == SRCCOPY      ? "SRCCOPY"
                      : c.Rop == NOTSRCCOPY ? "NOTSRCCOPY"
                      : c.Rop == SRCAND     ? "SRCAND"
                      : c.Rop == SRCPAINT   ? "SRCPAINT"
                                            : "SRCINVERT";
    *out << kinds[static_cast<int>(c.Kind)] << ", " << rop;
}

// kSourceKey is the first source colour of the colour-to-mono pair (raw 0x563412). kNearKey
// differs from it by one in blue (raw 0x563413) and is the other source colour. Giving kNearKey to
// the target context shows that the target's background is not the one compared.
constexpr TColor kSourceKey = MakeColour(0x56, 0x34, 0x12);
constexpr TColor kNearKey = MakeColour(0x56, 0x34, 0x13);

struct BlitPair {
    HBITMAP Source;
    HBITMAP Dest;
};

// Each pair holds a 4-pixel source row and target row as described above. The monochrome byte
// arrays are two bytes long because CreateBitmap rows are padded to two bytes.
BlitPair MakePair(BlitKind kind) {
    const std::uint8_t monoSource[] = {0b11000000, 0};
    const std::uint8_t monoDest[] = {0b10100000, 0};
    switch (kind) {
        case BlitKind::ColourToColour:
            return {RowBitmap(MakeDib(4, 1, 24, false), {0x563412, 0xFFFFFF, 0x000000, 0x563412}),
                    RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0xAA0FF0, 0xAA0FF0, 0xAA0FF0, 0x000000})};
        case BlitKind::IndexToIndex:
            return {RowBitmap(MakeDib(4, 1, 4, true, SixteenColours()), {6, 15, 0, 6}),
                    RowBitmap(MakeDib(4, 1, 4, false, SixteenColours()), {10, 10, 10, 0})};
        case BlitKind::ColourToMono:
            return {RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0x563412, 0x563412, 0x563413, 0x563413}),
                    CreateBitmap(4, 1, 1, 1, monoDest)};
        case BlitKind::MonoToColour:
            return {CreateBitmap(4, 1, 1, 1, monoSource),
                    RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0xAA0FF0, 0x000000, 0xAA0FF0, 0xFFFFFF})};
        case BlitKind::MonoToMono:
        default: return {CreateBitmap(4, 1, 1, 1, monoSource), CreateBitmap(4, 1, 1, 1, monoDest)};
    }
}

class DrawingSurfaceRasterOps : public ::testing::TestWithParam<RopCase> {};

// Each raw source value is first brought into the target's terms by the colour rules. It is then
// combined with the target's raw value by the raster operation.
TEST_P(DrawingSurfaceRasterOps, CombineRawValuesAfterTheColourRules) {
    const RopCase& c = GetParam();
    const BlitPair pair = MakePair(c.Kind);
    Selected source(pair.Source);
    Selected dest(pair.Dest);
    // The colours that must not matter are set to something else.
    SetBkColor(source.Dc(), kSourceKey);
    SetTextColor(source.Dc(), MakeColour(9, 9, 9));
    // The monochrome-to-colour kind maps bit 1 to this background and bit 0 to the text colour;
    // the other kinds must ignore both.
    SetBkColor(dest.Dc(), c.Kind == BlitKind::MonoToColour ? MakeColour(0x0F, 0xF0, 0x3C) : kNearKey);
    SetTextColor(dest.Dc(), MakeColour(0xC3, 0x5A, 0x00));
    // The target's fourth bytes are seeded 0x70 to 0x73 and the source's 0xEE. Any carry of the
    // source's fourth byte, or loss of the target's, then shows in the check below.
    const bool fourth = dest.Bitmap().BitCount == 32;
    if (fourth) {
        for (std::int32_t x = 0; x < 4; ++x) FourthByte(dest.Bitmap(), x, 0) = static_cast<std::uint8_t>(0x70 + x);
    }
    if (source.Bitmap().BitCount == 32) {
        for (std::int32_t x = 0; x < 4; ++x) FourthByte(source.Bitmap(), x, 0) = 0xEE;
    }

    ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 4, 1, source.Dc(), 0, 0, c.Rop));
    const std::vector<std::uint32_t> expected(c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(RawRow(dest.Bitmap()), expected);
    if (fourth) {
        for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(FourthByte(dest.Bitmap(), x, 0), 0x70 + x);
    }
}

// Worked rows: SRCAND of 563412 with AA0FF0 is 02, 04 and 10 per byte, giving 020410; NOTSRCCOPY
// of 563412 is A9CBED within 24 bits. The indexed rows combine indices directly because the tables
// match: 6 & 10 = 2, 6 | 10 = 14, 6 ^ 10 = 12 and ~6 & 15 = 9. In mono to colour, bits 1 1 0 0
// first become 0FF03C 0FF03C C35A00 C35A00, so SRCAND with AA0FF0 gives 0A0030.
INSTANTIATE_TEST_SUITE_P(
    Table, DrawingSurfaceRasterOps,
    ::testing::Values(
        RopCase{BlitKind::ColourToColour, SRCCOPY, {0x563412, 0xFFFFFF, 0x000000, 0x563412}},
        RopCase{BlitKind::ColourToColour, NOTSRCCOPY, {0xA9CBED, 0x000000, 0xFFFFFF, 0xA9CBED}},
        RopCase{BlitKind::ColourToColour, SRCAND, {0x020410, 0xAA0FF0, 0x000000, 0x000000}},
        RopCase{BlitKind::ColourToColour, SRCPAINT, {0xFE3FF2, 0xFFFFFF, 0xAA0FF0, 0x563412}},
        RopCase{BlitKind::ColourToColour, SRCINVERT, {0xFC3BE2, 0x55F00F, 0xAA0FF0, 0x563412}},
        RopCase{BlitKind::IndexToIndex, SRCCOPY, {6, 15, 0, 6}},
        RopCase{BlitKind::IndexToIndex, NOTSRCCOPY, {9, 0, 15, 9}},
        RopCase{BlitKind::IndexToIndex, SRCAND, {2, 10, 0, 0}},
        RopCase{BlitKind::IndexToIndex, SRCPAINT, {14, 15, 10, 6}},
        RopCase{BlitKind::IndexToIndex, SRCINVERT, {12, 5, 10, 6}},
        RopCase{BlitKind::ColourToMono, SRCCOPY, {1, 1, 0, 0}},
        RopCase{BlitKind::ColourToMono, NOTSRCCOPY, {0, 0, 1, 1}},
        RopCase{BlitKind::ColourToMono, SRCAND, {1, 0, 0, 0}},
        RopCase{BlitKind::ColourToMono, SRCPAINT, {1, 1, 1, 0}},
        RopCase{BlitKind::ColourToMono, SRCINVERT, {0, 1, 1, 0}},
        RopCase{BlitKind::MonoToColour, SRCCOPY, {0x0FF03C, 0x0FF03C, 0xC35A00, 0xC35A00}},
        RopCase{BlitKind::MonoToColour, NOTSRCCOPY, {0xF00FC3, 0xF00FC3, 0x3CA5FF, 0x3CA5FF}},
        RopCase{BlitKind::MonoToColour, SRCAND, {0x0A0030, 0x000000, 0x820A00, 0xC35A00}},
        RopCase{BlitKind::MonoToColour, SRCPAINT, {0xAFFFFC, 0x0FF03C, 0xEB5FF0, 0xFFFFFF}},
        RopCase{BlitKind::MonoToColour, SRCINVERT, {0xA5FFCC, 0x0FF03C, 0x6955F0, 0x3CA5FF}},
        RopCase{BlitKind::MonoToMono, SRCCOPY, {1, 1, 0, 0}},
        RopCase{BlitKind::MonoToMono, NOTSRCCOPY, {0, 0, 1, 1}},
        RopCase{BlitKind::MonoToMono, SRCAND, {1, 0, 0, 0}},
        RopCase{BlitKind::MonoToMono, SRCPAINT, {1, 1, 1, 0}},
        RopCase{BlitKind::MonoToMono, SRCINVERT, {0, 1, 1, 0}}));

TEST(DrawingSurfaceColourRules, NewContextsMapMonochromeToWhiteAndBlack) {
    // Bits 1 0 onto colour: white (the background) and black (the text).
    const std::uint8_t bits[] = {0b10000000, 0};
    Selected mono(CreateBitmap(2, 1, 1, 1, bits));
    // The row starts as a colour that is neither white nor black, so both results show they were
    // written.
    Selected colour(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x123456, 0x123456}));
    ASSERT_TRUE(BitBlt(colour.Dc(), 0, 0, 2, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(colour.Bitmap()), (std::vector<std::uint32_t>{0xFFFFFF, 0x000000}));
    // And back: white is the source's background, so 1; black is 0.
    Selected back(CreateBitmap(2, 1, 1, 1, nullptr));
    // Preset to 0 1, the inverse of what the copy must leave.
    RowBitmap(back.Handle(), {0, 1});
    ASSERT_TRUE(BitBlt(back.Dc(), 0, 0, 2, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(back.Bitmap()), (std::vector<std::uint32_t>{1, 0}));
}

TEST(DrawingSurfaceColourRules, ColourToMonochromeUsesTheSourceContextsBackground) {
    // White, green, black. With the source's default white background only white matches, giving 1
    // 0 0.
    Selected colour(RowBitmap(MakeDib(3, 1, 24, true), {0xFFFFFF, 0x00FF00, 0x000000}));
    Selected mono(CreateBitmap(3, 1, 1, 1, nullptr));
    // The target's background colour does not count.
    SetBkColor(mono.Dc(), MakeColour(0, 255, 0));
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{1, 0, 0}));
    // Now green is the key, so only the middle pixel becomes 1.
    SetBkColor(colour.Dc(), MakeColour(0, 255, 0));
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{0, 1, 0}));
}

TEST(DrawingSurfaceColourRules, MonochromeOntoAnIndexedBitmapTakesTheNearestEntries) {
    // Bits 1 0 1.
    const std::uint8_t bits[] = {0b10100000, 0};
    Selected mono(CreateBitmap(3, 1, 1, 1, bits));
    Selected indexed(MakeDib(3, 1, 8, false, {clBlack, MakeColour(250, 0, 0), MakeColour(0, 0, 250)}));
    // Neither colour is in the table: (255, 0, 0) is nearest entry 1 and (0, 0, 255) is nearest
    // entry 2.
    SetBkColor(indexed.Dc(), MakeColour(255, 0, 0));
    SetTextColor(indexed.Dc(), MakeColour(0, 0, 255));
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 3, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(indexed.Bitmap()), (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST(DrawingSurfaceColourRules, ColourToColourTakesTheNearestColourTheTargetHolds) {
    // Raw 0000F0 is blue F0, and raw F00000 is red F0.
    Selected source(RowBitmap(MakeDib(3, 1, 24, false), {0x0000F0, 0xF00000, 0x123456}));
    Selected indexed(MakeDib(3, 1, 4, true, {clBlack, MakeColour(255, 0, 0), MakeColour(0, 0, 255)}));
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, SRCCOPY));
    // Blue F0, red F0, and red 12 green 34 blue 56 (nearest black).
    EXPECT_EQ(RawRow(indexed.Bitmap()), (std::vector<std::uint32_t>{2, 1, 0}));
    // At 5-5-5 the colours keep their top five bits: blue F0 gives 30, red F0 gives 30 << 10, and
    // 12 34 56 gives 2, 6, 10.
    Selected wide(MakeDib(3, 1, 16, false));
    ASSERT_TRUE(BitBlt(wide.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(wide.Bitmap()), (std::vector<std::uint32_t>{30, 30u << 10, (2u << 10) | (6u << 5) | 10u}));
}

TEST(DrawingSurfaceColourRules, NotSourceCopyOnFiveFiveFiveLeavesTheTopBitClear) {
    // Same bit count and no table, so the raw words are inverted directly within 15 bits: ~0x0000
    // gives 0x7FFF and ~0x7C1F gives 0x03E0.
    Selected source(RowBitmap(MakeDib(2, 1, 16, true), {0x0000, 0x7C1F}));
    Selected dest(MakeDib(2, 1, 16, false));
    ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, NOTSRCCOPY));
    EXPECT_EQ(RawRow(dest.Bitmap()), (std::vector<std::uint32_t>{0x7FFF, 0x03E0}));
}

TEST(DrawingSurfaceColourRules, UnknownRasterOperationsAndEmptyExtentsDrawNothing) {
    Selected source(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x111111, 0x222222}));
    Selected dest(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x333333, 0x444444}));
    const std::uint32_t others[] = {0x00AA0029 /* keep the target */, 0x00F00021 /* pattern */, 0};
    // Each refused call answers false; after all of them the target row is checked to be
    // untouched.
    for (std::uint32_t rop : others) EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, rop)) << rop;
    // Zero or negative extents on either side draw nothing.
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 0, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, -1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, -2, 1, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, 2, 0, SRCCOPY));
    // Refused: a null context on either side, the screen on either side, and a fresh context
    // holding only the stock bitmap.
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, nullptr, 0, 0, SRCCOPY));
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(BitBlt(screen, 0, 0, 2, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, screen, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
    HDC fresh = CreateCompatibleDC(nullptr);  // the stock bitmap is never drawn on
    EXPECT_FALSE(BitBlt(fresh, 0, 0, 1, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
    EXPECT_EQ(RawRow(dest.Bitmap()), (std::vector<std::uint32_t>{0x333333, 0x444444}));
}

// --- scaling and clipping -------------------------------------------------------------

// The value of pixel (x, y) of a coded bitmap: x + 1 | (y + 1) << 8 | AB << 16.
std::uint32_t Coded(std::int32_t x, std::int32_t y) {
    // x + 1 and y + 1 keep every column and row byte non-zero, and the red byte AB differs from
    // the 12 in PlainTarget's 123456. So a coded pixel never equals the target colour or another
    // coded pixel.
    return static_cast<std::uint32_t>(x + 1) | static_cast<std::uint32_t>(y + 1) << 8 | 0xAB0000u;
}

// A 32-bit device bitmap of coded pixels.
HBITMAP CodedBitmap(std::int32_t width, std::int32_t height) {
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) SetRaw(*bitmap, x, y, Coded(x, y));
    return bitmap;
}

// A target bitmap of one colour, 123456, its fourth bytes 0x3C.
HBITMAP PlainTarget(std::int32_t width, std::int32_t height) {
    // Every target pixel starts as 123456 with fourth byte 0x3C, the values the checks expect
    // wherever nothing is drawn.
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            SetRaw(*bitmap, x, y, 0x123456);
            FourthByte(*bitmap, x, y) = 0x3C;
        }
    return bitmap;
}

struct ScaleCase {
    std::int32_t Source;
    std::int32_t Target;
    std::vector<std::int32_t> Taken;  // the source column (row) of each target column (row)
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.Source << " to " << c.Target; }

class DrawingSurfaceScaling : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DrawingSurfaceScaling, TargetColumnXTakesSourceColumnXTimesWDivW) {
    const ScaleCase& c = GetParam();
    // Target column X takes source column X * Source / Target, truncated. For 3 to 7, X = 3 gives
    // 9 / 7 = 1 and X = 5 gives 15 / 7 = 2; for 7 to 3, X = 2 gives 14 / 3 = 4.
    ASSERT_EQ(static_cast<std::int32_t>(c.Taken.size()), c.Target);
    // Source rectangles start at 1 and targets at 2, with a margin around.
    {
        // The source is two columns wider and the target four. So the source's first and last
        // columns, and two target columns on each side, must stay unused.
        Selected source(CodedBitmap(c.Source + 2, 1));
        Selected dest(PlainTarget(c.Target + 4, 1));
        ASSERT_TRUE(StretchBlt(dest.Dc(), 2, 0, c.Target, 1, source.Dc(), 1, 0, c.Source, 1, SRCCOPY));
        // X runs two columns past each end of the target rectangle, where the old value must
        // remain.
        for (std::int32_t X = -2; X < c.Target + 2; ++X) {
            const std::uint32_t want = X < 0 || X >= c.Target ? 0x123456 : Coded(1 + c.Taken[X], 0);
            EXPECT_EQ(Raw(dest.Bitmap(), 2 + X, 0), want) << "column " << X;
        }
    }
    {
        // The same check on a single column, scaling rows instead of columns.
        Selected source(CodedBitmap(1, c.Source + 2));
        Selected dest(PlainTarget(1, c.Target + 4));
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 2, 1, c.Target, source.Dc(), 0, 1, 1, c.Source, SRCCOPY));
        for (std::int32_t Y = -2; Y < c.Target + 2; ++Y) {
            const std::uint32_t want = Y < 0 || Y >= c.Target ? 0x123456 : Coded(0, 1 + c.Taken[Y]);
            EXPECT_EQ(Raw(dest.Bitmap(), 0, 2 + Y), want) << "row " << Y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceScaling,
                         ::testing::Values(ScaleCase{3, 7, {0, 0, 0, 1, 1, 2, 2}}, ScaleCase{7, 3, {0, 2, 4}},
                                           ScaleCase{4, 10, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
                                           ScaleCase{10, 4, {0, 2, 5, 7}}, ScaleCase{2, 5, {0, 0, 0, 1, 1}},
                                           ScaleCase{5, 2, {0, 2}}, ScaleCase{5, 5, {0, 1, 2, 3, 4}},
                                           ScaleCase{1, 3, {0, 0, 0}}, ScaleCase{6, 1, {0}}));

TEST(DrawingSurfaceScaling, ScalesBothWaysAtOnce) {
    // 3 x 10 onto 7 x 4: columns as 3 to 7, rows as 10 to 4.
    const std::int32_t columns[] = {0, 0, 0, 1, 1, 2, 2}, rows[] = {0, 2, 5, 7};
    Selected source(CodedBitmap(3, 10));
    Selected dest(PlainTarget(7, 4));
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 7, 4, source.Dc(), 0, 0, 3, 10, SRCCOPY));
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(Raw(dest.Bitmap(), x, y), Coded(columns[x], rows[y])) << x << ", " << y;
}

// What a stretched copy leaves at each target pixel: the source pixel that
// scaling maps there when both lie inside their bitmaps, else the old value.
void ExpectStretchedCopy(const TGdiBitmap& dest, const TGdiBitmap& source, std::int64_t x, std::int64_t y,
                         std::int64_t w, std::int64_t h, std::int64_t sx, std::int64_t sy, std::int64_t sw,
                         std::int64_t sh) {
    // Every mismatch is counted, but only the first five are reported.
    int mismatches = 0;
    for (std::int32_t py = 0; py < dest.Height; ++py)
        for (std::int32_t px = 0; px < dest.Width; ++px) {
            // All arithmetic is 64-bit, because with INT32_MAX extents X * sw would overflow 32
            // bits.
            const std::int64_t X = px - x, Y = py - y;
            std::uint32_t want = 0x123456;
            if (X >= 0 && X < w && Y >= 0 && Y < h) {
                // The same truncating rule as the scaling test: target offset X maps to sx + X *
                // sw / w.
                const std::int64_t fromX = sx + X * sw / w, fromY = sy + Y * sh / h;
                if (fromX >= 0 && fromX < source.Width && fromY >= 0 && fromY < source.Height)
                    want = Raw(source, static_cast<std::int32_t>(fromX), static_cast<std::int32_t>(fromY));
            }
            if (Raw(dest, px, py) != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << Raw(dest, px, py)
                              << " instead of " << want;
            // Every target pixel keeps its fourth byte 0x3C, whether drawn or not.
            if (FourthByte(dest, px, py) != 0x3C && ++mismatches <= 5)
                ADD_FAILURE() << "fourth byte of (" << px << ", " << py << ") changed";
        }
    EXPECT_EQ(mismatches, 0);
}

struct ClipCase {
    const char* Name;
    std::int32_t X, Y, W, H, SourceX, SourceY, SourceW, SourceH;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.Name; }

class DrawingSurfaceClipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DrawingSurfaceClipping, DrawsOnlyWhereTargetAndSourceBothExist) {
    const ClipCase& c = GetParam();
    Selected source(CodedBitmap(4, 4));
    Selected dest(PlainTarget(6, 5));
    // StretchBlt answers true even when clipping leaves nothing to draw, as in the wholly outside
    // cases.
    EXPECT_TRUE(StretchBlt(dest.Dc(), c.X, c.Y, c.W, c.H, source.Dc(), c.SourceX, c.SourceY, c.SourceW, c.SourceH,
                           SRCCOPY));
    ExpectStretchedCopy(dest.Bitmap(), source.Bitmap(), c.X, c.Y, c.W, c.H, c.SourceX, c.SourceY, c.SourceW,
                        c.SourceH);
}

// The rows cover each edge of target and source, extents that scale both ways, and extents near
// INT32_MAX. In "ending just before the target", INT32_MIN + INT32_MAX = -1, so the last target
// column is -1, one left of column 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DrawingSurfaceClipping,
    ::testing::Values(ClipCase{"negative origin", -2, -1, 4, 4, 0, 0, 4, 4},
                      ClipCase{"past the right and bottom edges", 4, 3, 4, 4, 0, 0, 4, 4},
                      ClipCase{"source partly left and above", 1, 1, 4, 4, -1, -2, 4, 4},
                      ClipCase{"source partly right and below", 0, 0, 4, 4, 2, 3, 4, 4},
                      ClipCase{"source past every edge", 0, 0, 6, 5, -1, -1, 6, 5},
                      ClipCase{"wholly right of the target", 6, 0, 2, 2, 0, 0, 2, 2},
                      ClipCase{"wholly above the target", 0, -2, 2, 2, 0, 0, 2, 2},
                      ClipCase{"source wholly right", 0, 0, 2, 2, 4, 0, 2, 2},
                      ClipCase{"source wholly above", 0, 0, 2, 2, 0, -2, 2, 2},
                      ClipCase{"enlarged with the source partly left", 0, 0, 6, 2, -1, 0, 3, 1},
                      ClipCase{"enlarged with the source partly below", 0, 0, 2, 5, 0, 2, 1, 3},
                      ClipCase{"shrunk past every edge", -1, -1, 8, 7, -2, -1, 8, 8},
                      ClipCase{"shrunk with the source partly right", 1, 1, 3, 3, 1, 1, 7, 7},
                      ClipCase{"a huge enlargement", -5, -3, INT32_MAX, INT32_MAX, 0, 0, 4, 4},
                      ClipCase{"a huge shrink sampling outside", 0, 0, 6, 5, -INT32_MAX, -INT32_MAX, INT32_MAX,
                               INT32_MAX},
                      // Column 3 samples -(2^31 - 1) / 2 + 3 (2^31 - 1) div 6 = column 0.
                      ClipCase{"a huge shrink reaching one column", 0, 0, 6, 5, -(INT32_MAX / 2), 0, INT32_MAX, 4},
                      ClipCase{"ending just before the target", INT32_MIN, 0, INT32_MAX, 5, 0, 0, 4, 4},
                      ClipCase{"the source far right", 0, 0, 4, 4, INT32_MAX - 1, 0, 4, 4}));

TEST(DrawingSurfaceClipping, ASourcePartlyLeftLeavesTheFirstColumnsAlone) {
    // 3 x 1 from column -1 onto 6 columns: target X takes -1 + X / 2, so
    // columns 0 and 1 sample outside and stay as they were.
    Selected source(CodedBitmap(4, 1));
    Selected dest(PlainTarget(6, 1));
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 6, 1, source.Dc(), -1, 0, 3, 1, SRCCOPY));
    // Columns X = 2 and 3 take -1 + 1 = 0, and X = 4 and 5 take -1 + 2 = 1.
    EXPECT_EQ(RawRow(dest.Bitmap()), (std::vector<std::uint32_t>{0x123456, 0x123456, Coded(0, 0), Coded(0, 0),
                                                                 Coded(1, 0), Coded(1, 0)}));
}

TEST(DrawingSurfaceClipping, ABitmapDrawnOntoItselfReadsTheOldPixels) {
    Selected s(RowBitmap(MakeDib(5, 1, 8, false), {1, 2, 3, 4, 5}));
    // Shifting right by one reads the row as it was before. A copy that read pixels it had just
    // written would give 1 1 1 1 1.
    ASSERT_TRUE(BitBlt(s.Dc(), 1, 0, 4, 1, s.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(s.Bitmap()), (std::vector<std::uint32_t>{1, 1, 2, 3, 4}));
    // Target 0 .. 3 combines with source 1 .. 4 of 1 1 2 3 4: 1 ^ 1 = 0, 1 ^ 2 = 3, 2 ^ 3 = 1, 3 ^
    // 4 = 7. Column 4 is outside and stays 4.
    ASSERT_TRUE(BitBlt(s.Dc(), 0, 0, 4, 1, s.Dc(), 1, 0, SRCINVERT));
    EXPECT_EQ(RawRow(s.Bitmap()), (std::vector<std::uint32_t>{0, 3, 1, 7, 4}));
}

// --- random transfers against a model of the rules --------------------------------------

// The raw value a target holds for a colour, as the rules say: the nearest
// table entry (the lowest index among equals), the top five bits of each
// channel, or the colour bytes.
std::uint32_t ModelEncode(const TGdiBitmap& target, TColor colour) {
    // Indexed targets search all 1 << BitCount entries; the strict < keeps the first of equally
    // near entries.
    if (target.BitCount <= 8) {
        std::uint32_t best = 0;
        std::int32_t bestDistance = INT32_MAX;
        for (std::uint32_t i = 0; i < (1u << target.BitCount); ++i) {
            const TRGBQuad& q = target.Colours[i];
            const std::int32_t d = Distance(MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue), colour);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    // 5-5-5: each channel is shifted right by three, with red highest.
    if (target.BitCount == 16)
        return std::uint32_t(RedOf(colour) >> 3) << 10 | std::uint32_t(GreenOf(colour) >> 3) << 5 |
               BlueOf(colour) >> 3;
    return RawOfColour(colour);
}

// Whether raw values pass unchanged: the bit count and monochrome flag must match, and for indexed
// bitmaps every entry must hold the same blue, green and red. The fourth table byte is ignored.
bool ModelSameValues(const TGdiBitmap& a, const TGdiBitmap& b) {
    if (a.BitCount != b.BitCount || a.Monochrome != b.Monochrome) return false;
    if (a.BitCount > 8) return true;
    for (std::uint32_t i = 0; i < (1u << a.BitCount); ++i)
        if (std::memcmp(&a.Colours[i], &b.Colours[i], 3) != 0) return false;
    return true;
}

// The bits that carry a value: the index range for indexed formats, 15 bits for 5-5-5 (ignoring
// the top bit), and 24 colour bits otherwise.
std::uint32_t ValueMaskOf(const TGdiBitmap& bitmap) {
    return bitmap.BitCount <= 8 ? (1u << bitmap.BitCount) - 1 : bitmap.BitCount == 16 ? 0x7FFF : 0xFFFFFF;
}

// A bitmap of a random kind with random pixels (and fourth bytes); indexed
// ones take the shared table or one of their own.
HBITMAP RandomBitmap(std::mt19937& random, const std::vector<TColor>& sharedTable) {
    // Sizes run 1 to 9 each way. Two of the eight choices are device bitmaps (monochrome or
    // 32-bit). The other six pick a DIB section of any bit count, top-down or bottom-up at random.
    const std::int32_t width = 1 + random() % 9, height = 1 + random() % 9;
    HBITMAP bitmap = nullptr;
    switch (random() % 8) {
        case 0: bitmap = CreateBitmap(width, height, 1, 1, nullptr); break;
        case 1: bitmap = CreateBitmap(width, height, 1, 32, nullptr); break;
        default: {
            const std::uint16_t bits[] = {1, 4, 8, 16, 24, 32};
            const std::uint16_t bitCount = bits[random() % 6];
            std::vector<TColor> table = sharedTable;
            // Half the time the table is replaced by the levels 0, 85, 170 and 255 per channel.
            // That gives only 64 colours, so entries repeat and the lowest-index rule between
            // equal entries is exercised.
            if (random() % 2) {
                // Few distinct colours, some of them repeated.
                for (TColor& colour : table)
                    colour = MakeColour(static_cast<std::uint8_t>(random() % 4 * 85),
                                        static_cast<std::uint8_t>(random() % 4 * 85),
                                        static_cast<std::uint8_t>(random() % 4 * 85));
            }
            bitmap = MakeDib(width, height, bitCount, random() % 2, table);
        }
    }
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // The random raw values are masked, so indices stay in the table and the 5-5-5 top bit
            // stays clear.
            SetRaw(*bitmap, x, y, static_cast<std::uint32_t>(random()) & ValueMaskOf(*bitmap));
            if (bitmap->BitCount == 32) FourthByte(*bitmap, x, y) = static_cast<std::uint8_t>(random());
        }
    return bitmap;
}

TColor RandomColour(std::mt19937& random) {
    // Often one of the table levels, so that colours meet exactly.
    if (random() % 2)
        return MakeColour(static_cast<std::uint8_t>(random() % 4 * 85), static_cast<std::uint8_t>(random() % 4 * 85),
                          static_cast<std::uint8_t>(random() % 4 * 85));
    // Otherwise any colour from the low 24 bits of a draw.
    return static_cast<TColor>(random() & 0xFFFFFF);
}

TEST(DrawingSurfaceRandomBlits, AgreeWithTheRulesPixelByPixel) {
    // A fixed seed makes every round repeatable, so a reported round can be rerun.
    std::mt19937 random(20240611);
    std::vector<TColor> shared(256);
    for (TColor& colour : shared) colour = RandomColour(random);
    const std::uint32_t rops[] = {SRCCOPY, NOTSRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
    int failures = 0;
    // Pixels drawn by each rule, so that none goes untried.
    int rawCopies = 0, toMono = 0, fromMono = 0, nearest = 0;
    // The loop stops once five failures have been reported.
    for (int round = 0; round < 10000 && failures < 5; ++round) {
        Selected dest(RandomBitmap(random, shared));
        // One round in eight draws a bitmap onto itself; the source is then the target's own
        // context.
        const bool onItself = random() % 8 == 0;
        std::unique_ptr<Selected> other(onItself ? nullptr : new Selected(RandomBitmap(random, shared)));
        const Selected& source = onItself ? dest : *other;
        const TColor sourceBackground = RandomColour(random), background = RandomColour(random),
                     text = RandomColour(random);
        if (!onItself) SetBkColor(source.Dc(), sourceBackground);
        SetBkColor(dest.Dc(), background);
        SetTextColor(dest.Dc(), text);
        // When drawing onto itself, the context's background is the one SetBkColor gave the
        // target, so that is the key the colour-to-mono rule compares with.
        const TColor sourceKey = onItself ? background : sourceBackground;
        // Origins from -3 to 5 and extents from 1 to 12 push many rectangles across the edges of
        // bitmaps at most 9 wide.
        const std::int32_t x = static_cast<std::int32_t>(random() % 9) - 3,
                           y = static_cast<std::int32_t>(random() % 9) - 3;
        const std::int32_t w = 1 + random() % 12, h = 1 + random() % 12;
        const std::int32_t sx = static_cast<std::int32_t>(random() % 9) - 3,
                           sy = static_cast<std::int32_t>(random() % 9) - 3;
        const bool stretched = random() % 2;
        // Unstretched rounds use the target extents for the source, as BitBlt would.
        const std::int32_t sw = stretched ? 1 + random() % 12 : w, sh = stretched ? 1 + random() % 12 : h;
        const std::uint32_t rop = rops[random() % 5];

        // Both copies are taken before the blit, so the model reads the pixels as they were.
        // Without them a transfer onto itself could not be predicted.
        const HBITMAP before = CopyBitmap(source.Handle());
        const HBITMAP old = CopyBitmap(dest.Handle());
        ASSERT_TRUE(StretchBlt(dest.Dc(), x, y, w, h, source.Dc(), sx, sy, sw, sh, rop));
        const TGdiBitmap& from = *before;
        TGdiBitmap& to = dest.Bitmap();
        // The rule is chosen once per round: a raw copy when the values mean the same in both
        // bitmaps.
        const bool same = ModelSameValues(from, to);
        const std::uint32_t mask = ValueMaskOf(to);
        for (std::int32_t py = 0; py < to.Height; ++py)
            for (std::int32_t px = 0; px < to.Width; ++px) {
                std::uint32_t want = Raw(*old, px, py);
                const std::int64_t X = px - x, Y = py - y;
                if (X >= 0 && X < w && Y >= 0 && Y < h) {
                    const std::int64_t fx = sx + X * sw / w, fy = sy + Y * sh / h;
                    if (fx >= 0 && fx < from.Width && fy >= 0 && fy < from.Height) {
                        const auto fromX = static_cast<std::int32_t>(fx), fromY = static_cast<std::int32_t>(fy);
                        const std::uint32_t raw = Raw(from, fromX, fromY);
                        const TColor colour = ColourAt(from, fromX, fromY);
                        // Counts which rule produced the pixel; the order matches the selection
                        // just below.
                        ++(same ? rawCopies : to.Monochrome ? toMono : from.Monochrome ? fromMono : nearest);
                        // The rules in order. Equal formats copy raw. A monochrome target gets 1
                        // exactly where the source colour equals the key. A monochrome source
                        // takes the target context's background for bit 1 and its text colour for
                        // bit 0. Anything else takes the target's nearest value for the colour.
                        std::uint32_t s = same              ? raw
                                          : to.Monochrome   ? (colour == sourceKey ? 1u : 0u)
                                          : from.Monochrome ? ModelEncode(to, raw ? background : text)
                                                            : ModelEncode(to, colour);
                        // Both sides are masked before the raster operation, so NOTSRCCOPY cannot
                        // set the unused 5-5-5 bit or the fourth byte.
                        s &= mask;
                        const std::uint32_t d = want & mask;
                        want = rop == SRCCOPY      ? s
                               : rop == NOTSRCCOPY ? ~s & mask
                               : rop == SRCAND     ? (d & s)
                               : rop == SRCPAINT   ? (d | s)
                                                   : (d ^ s);
                    }
                }
                // For a 32-bit target, every pixel's fourth byte must equal the copy's, whether
                // drawn or not.
                const bool fourthKept = to.BitCount != 32 || FourthByte(to, px, py) == FourthByte(*old, px, py);
                if ((Raw(to, px, py) != want || !fourthKept) && ++failures <= 5)
                    ADD_FAILURE() << "round " << round << ", pixel (" << px << ", " << py << "): " << std::hex
                                  << Raw(to, px, py) << " instead of " << want
                                  << (fourthKept ? "" : ", fourth byte changed")
                                  << std::dec << "; " << from.BitCount << (from.Monochrome ? " mono" : "") << " to "
                                  << to.BitCount << (to.Monochrome ? " mono" : "") << ", rop " << std::hex << rop;
            }
        DeleteObject(before);
        DeleteObject(old);
    }
    EXPECT_EQ(failures, 0);
    // Each rule must have been applied to more than 1000 pixels, so no branch of the model goes
    // untested.
    EXPECT_GT(rawCopies, 1000);
    EXPECT_GT(toMono, 1000);
    EXPECT_GT(fromMono, 1000);
    EXPECT_GT(nearest, 1000);
}

TEST(DrawingSurfaceFill, FillsTheClippedRectangleWithTheNearestColour) {
    const struct {
        std::int32_t X, Y, W, H;
    } rects[] = {{1, 1, 3, 2}, {-2, -3, 4, 5}, {4, 3, 10, 10}, {-1, 2, 100, 1}, {6, 0, 2, 2}, {0, 5, 2, 2}};
    // Rectangles inside, across every edge, and wholly right of or below the 6 x 5 target. Each
    // fill answers true and changes only the covered pixels.
    for (const auto& r : rects) {
        Selected s(PlainTarget(6, 5));
        ASSERT_TRUE(FillRectangle(s.Dc(), r.X, r.Y, r.W, r.H, MakeColour(0xAB, 0xCD, 0xEF)));
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
                EXPECT_EQ(Raw(s.Bitmap(), x, y), inside ? 0xABCDEFu : 0x123456u) << x << ", " << y;
                EXPECT_EQ(FourthByte(s.Bitmap(), x, y), 0x3C);
            }
    }
    // (10, 180, 20) lies nearest entry 1, which is (0, 200, 0).
    Selected indexed(MakeDib(3, 2, 4, true, {clBlack, MakeColour(0, 200, 0), clWhite}));
    ASSERT_TRUE(FillRectangle(indexed.Dc(), 1, 0, 2, 2, MakeColour(10, 180, 20)));
    EXPECT_EQ(RawRow(indexed.Bitmap(), 0), (std::vector<std::uint32_t>{0, 1, 1}));
    EXPECT_EQ(RawRow(indexed.Bitmap(), 1), (std::vector<std::uint32_t>{0, 1, 1}));
    Selected mono(CreateBitmap(9, 1, 1, 1, nullptr));
    // Light gray is nearer white, so the covered bits become 1.
    ASSERT_TRUE(FillRectangle(mono.Dc(), 2, 0, 6, 1, MakeColour(240, 240, 240)));
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 1, 1, 1, 0}));
    // Zero or negative extents, or a context without a bitmap of its own, answer false.
    EXPECT_FALSE(FillRectangle(mono.Dc(), 0, 0, 0, 1, clWhite));
    EXPECT_FALSE(FillRectangle(mono.Dc(), 0, 0, 1, -1, clWhite));
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(FillRectangle(fresh, 0, 0, 1, 1, clWhite));
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
}

TEST(DrawingSurfaceFourthByte, NoDrawingChangesTheFourthByteOfATarget) {
    // The source's fourth bytes are 0xEE, so a transfer that copied them into the target would
    // show.
    Selected source(CodedBitmap(4, 4));
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) FourthByte(source.Bitmap(), x, y) = 0xEE;
    const std::uint32_t rops[] = {SRCCOPY, NOTSRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
    for (std::uint32_t rop : rops) {
        Selected dest(PlainTarget(6, 5));
        // Five drawings with the same raster operation: a stretch past the target's edges, a
        // shifted copy of the target onto itself, a fill, a single pixel and a DIB draw. Each must
        // leave the fourth bytes at 0x3C.
        ASSERT_TRUE(StretchBlt(dest.Dc(), -1, 0, 7, 9, source.Dc(), 0, 0, 4, 4, rop));
        ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 6, 5, dest.Dc(), 1, 1, rop));
        ASSERT_TRUE(FillRectangle(dest.Dc(), 2, 2, 2, 2, clWhite));
        SetPixel(dest.Dc(), 5, 4, clWhite);
        TPlaneInfo info{};
        // The source's memory is read as a bottom-up 4 x 4 32-bit DIB. StretchDIBits answers 4,
        // the number of source rows.
        info.bmiHeader = {40, 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 3, 3, 0, 0, 4, 4, source.Bitmap().Memory, info, DIB_RGB_COLORS, rop),
                  4);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 6; ++x) EXPECT_EQ(FourthByte(dest.Bitmap(), x, y), 0x3C) << x << ", " << y;
    }
}

// --- pixel memory of known colours -------------------------------------------------

// Pixel memory of a width x height image of the bit count, described by
// Info, whose pixel (x, y) shows Colour(x, y). Indexed images use a table of
// distinct colours; 16-bit ones 5-bit levels; 32-bit ones have fourth bytes
// 0x80 + x.
struct DibImage {
    TPlaneInfo Info{};
    std::vector<std::uint8_t> Bits;
    std::int32_t Width = 0, Height = 0;
    std::vector<TColor> Colours;  // row by row from the top

    // Indexes the row-major colours at y * Width + x; size_t keeps the product unsigned.
    TColor Colour(std::int32_t x, std::int32_t y) const { return Colours[std::size_t(y) * Width + x]; }
    // The memory as a bitmap (for the helpers above).
    TGdiBitmap View() const {
        // The view points into Bits without owning it, so it is valid only while the image lives
        // and Bits is not resized. The const_cast is needed because TGdiBitmap's Memory is not
        // const.
        TGdiBitmap view;
        view.Width = Width;
        view.Height = Height;
        view.BitCount = Info.bmiHeader.biBitCount;
        view.TopDown = Info.bmiHeader.biHeight < 0;
        // The same padded stride the layer uses, matching the size MakeImage allocates.
        view.Stride = PaddedRowBytes(Width, view.BitCount);
        view.Memory = const_cast<std::uint8_t*>(Bits.data());
        std::memcpy(view.Colours, Info.bmiColors, sizeof view.Colours);
        return view;
    }
};

DibImage MakeImage(std::uint16_t bitCount, bool topDown, std::int32_t width, std::int32_t height) {
    DibImage image;
    image.Width = width;
    image.Height = height;
    // A negative height makes a top-down image, as in the bitmap info header convention.
    image.Info.bmiHeader = {40, width, topDown ? -height : height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    // Indexed formats get a full table of 2, 16 or 256 entries; other formats get none.
    const std::int32_t entries = bitCount <= 8 ? 1 << bitCount : 0;
    // The red value i * 13 + 7, taken modulo 256, differs for every i below 256 because 13 shares
    // no factor with 256. So all entries are distinct.
    for (std::int32_t i = 0; i < entries; ++i)
        image.Info.bmiColors[i] = Quad(MakeColour(static_cast<std::uint8_t>(i * 13 + 7),
                                                  static_cast<std::uint8_t>(255 - i * 5),
                                                  static_cast<std::uint8_t>(i * 29)));
    // Padded rows times height, zero-filled so the padding bytes are zero.
    image.Bits.assign(std::size_t(PaddedRowBytes(width, bitCount)) * height, 0);
    const TGdiBitmap view = image.View();
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t value;
            if (entries) {
                // Indices x * 3 + y * 5 + x * y, reduced into the table.
                value = static_cast<std::uint32_t>(x * 3 + y * 5 + x * y) % entries;
            } else if (bitCount == 16) {
                // Three 5-bit levels, all below 32; 95 - x - 4y stays positive for the sizes used
                // here.
                value = ((x * 7 + y * 3) % 32) << 10 | ((x * 5 + y * 11 + 1) % 32) << 5 | (95 - x - y * 4) % 32;
            } else {
                // Blue, green and red bytes, each from its own formula of x and y.
                value = static_cast<std::uint8_t>(200 + x * y * 11) |
                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(y * 60 + x * 7 + 2)) << 8 |
                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(x * 40 + y * 3 + 1)) << 16;
            }
            SetRaw(view, x, y, value);
            if (bitCount == 32) FourthByte(view, x, y) = static_cast<std::uint8_t>(0x80 + x);
            // The expected colour is decoded from the stored value, so it follows the same rules
            // ColourAt applies to the layer's output.
            image.Colours.push_back(ColourAt(view, x, y));
        }
    return image;
}

struct FormatCase {
    std::uint16_t BitCount;
    bool TopDown;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.BitCount << (c.TopDown ? " bits top-down" : " bits bottom-up");
}

// All twelve pairs of the six bit counts and two row orders.
const auto kEveryFormat = ::testing::Values(
    FormatCase{1, false}, FormatCase{1, true}, FormatCase{4, false}, FormatCase{4, true}, FormatCase{8, false},
    FormatCase{8, true}, FormatCase{16, false}, FormatCase{16, true}, FormatCase{24, false}, FormatCase{24, true},
    FormatCase{32, false}, FormatCase{32, true});

class DrawingSurfaceDibDraw : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DrawingSurfaceDibDraw, DrawsEveryPixelInItsColour) {
    const DibImage image = MakeImage(GetParam().BitCount, GetParam().TopDown, 5, 4);
    // Every colour of the image is distinct enough to check the sampling.
    Selected dest(PlainTarget(7, 6));
    // The 5 x 4 image goes at (1, 1) on a 7 x 6 target, so a one-pixel margin of 123456 must
    // remain. StretchDIBits answers 4, the source rows drawn.
    EXPECT_EQ(StretchDIBits(dest.Dc(), 1, 1, 5, 4, 0, 0, 5, 4, image.Bits.data(), image.Info, DIB_RGB_COLORS,
                            SRCCOPY),
              4);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            EXPECT_EQ(ColourAt(dest.Bitmap(), x, y),
                      inside ? image.Colour(x - 1, y - 1) : MakeColour(0x12, 0x34, 0x56))
                << x << ", " << y;
        }
    // Enlarged twice.
    Selected big(PlainTarget(10, 8));
    // Doubled each way: target (x, y) shows image pixel (x / 2, y / 2).
    EXPECT_EQ(StretchDIBits(big.Dc(), 0, 0, 10, 8, 0, 0, 5, 4, image.Bits.data(), image.Info, DIB_RGB_COLORS,
                            SRCCOPY),
              4);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            EXPECT_EQ(ColourAt(big.Bitmap(), x, y), image.Colour(x / 2, y / 2)) << x << ", " << y;
}

TEST_P(DrawingSurfaceDibDraw, CountsSourceRowsFromTheBottomOfABottomUpImage) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 5, 4);
    // Source rows 0 .. 0 and 2 .. 3 (from the bottom for a bottom-up image),
    // the columns 1 .. 3.
    const struct {
        std::int32_t SourceY, Rows;
        std::int32_t FirstImageRow;  // image row (from the top) drawn at target row 0
    } cases[] = {{0, 1, c.TopDown ? 0 : 3}, {2, 2, c.TopDown ? 2 : 0}, {1, 2, 1}};
    // In a bottom-up image, source row 0 is the last row, row 3 from the top. Rows 2 .. 3 from the
    // bottom are image rows 1 and 0, so the top target row shows row 0. Rows 1 .. 2 mean image
    // rows 1 and 2 in either order, so that case expects 1 for both. The drawing keeps the image
    // upright.
    for (const auto& r : cases) {
        Selected dest(PlainTarget(3, r.Rows));
        // Columns 1 .. 3 of the chosen source rows, drawn without scaling; the answer is the
        // number of rows.
        EXPECT_EQ(StretchDIBits(dest.Dc(), 0, 0, 3, r.Rows, 1, r.SourceY, 3, r.Rows, image.Bits.data(), image.Info,
                                DIB_RGB_COLORS, SRCCOPY),
                  r.Rows);
        for (std::int32_t y = 0; y < r.Rows; ++y)
            for (std::int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(ColourAt(dest.Bitmap(), x, y), image.Colour(1 + x, r.FirstImageRow + y))
                    << "from row " << r.SourceY << ": " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceDibDraw, kEveryFormat);

TEST(DrawingSurfaceDibDraw, RefusesHeadersItCannotRead) {
    const DibImage image = MakeImage(8, false, 5, 4);
    Selected dest(PlainTarget(5, 4));
    // Draws the full 5 x 4 image with the given header and bits; usage defaults to DIB_RGB_COLORS.
    const auto draw = [&](const TPlaneInfo& info, const void* bits, std::uint32_t usage = DIB_RGB_COLORS) {
        return StretchDIBits(dest.Dc(), 0, 0, 5, 4, 0, 0, 5, 4, bits, info, usage, SRCCOPY);
    };
    // A copy of the valid header with one field changed.
    const auto with = [&](auto change) {
        TPlaneInfo info = image.Info;
        change(info.bmiHeader);
        return info;
    };
    // Each refused draw answers 0: an unknown bit count, compression 1, zero or negative width,
    // zero or INT32_MIN height, a colour count beyond 256, null bits, or usage other than
    // DIB_RGB_COLORS.
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biBitCount = 2; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biCompression = 1; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biWidth = 0; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biWidth = -5; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biHeight = 0; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biHeight = INT32_MIN; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biClrUsed = 257; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(image.Info, nullptr), 0);
    EXPECT_EQ(draw(image.Info, image.Bits.data(), 1), 0);
    // No refused call may have drawn anything.
    for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(RawRow(dest.Bitmap(), y), std::vector<std::uint32_t>(5, 0x123456));
    // A context without a bitmap of its own is refused too.
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_EQ(StretchDIBits(fresh, 0, 0, 1, 1, 0, 0, 1, 1, image.Bits.data(), image.Info, DIB_RGB_COLORS, SRCCOPY),
              0);
    DeleteDC(fresh);
}

// --- device-independent pixels in and out ----------------------------------------------

// A DIB section holding the image.
HBITMAP DibOf(const DibImage& image) {
    // The section's memory is exactly Bits.size(), because both use padded rows times height.
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, image.Info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) throw std::runtime_error("no DIB section");
    std::memcpy(bits, image.Bits.data(), image.Bits.size());
    return bitmap;
}

// The rows of pixel memory in the other order.
std::vector<std::uint8_t> Flipped(const std::vector<std::uint8_t>& bits, std::int32_t height) {
    // The stride is derived from the size, so bits must hold exactly height rows.
    const std::size_t stride = bits.size() / std::size_t(height);
    std::vector<std::uint8_t> flipped(bits.size());
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(flipped.data() + stride * y, bits.data() + stride * (height - 1 - y), stride);
    return flipped;
}

// Compares colours rather than raw values, so bitmaps of different formats can be checked against
// the same image.
void ExpectColours(const TGdiBitmap& bitmap, const DibImage& image) {
    ASSERT_EQ(bitmap.Width, image.Width);
    ASSERT_EQ(bitmap.Height, image.Height);
    int mismatches = 0;
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x)
            if (ColourAt(bitmap, x, y) != image.Colour(x, y) && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << ColourAt(bitmap, x, y)
                              << " instead of " << image.Colour(x, y);
    EXPECT_EQ(mismatches, 0);
}

class DrawingSurfaceDibRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DrawingSurfaceDibRoundTrip, GetDIBitsGivesThePixelsInEitherRowOrder) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    HBITMAP bitmap = DibOf(image);
    // Each image is read back in both row orders.
    for (const bool topDown : {false, true}) {
        TPlaneInfo info{};
        info.bmiHeader = {40, 7, topDown ? -5 : 5, 1, c.BitCount, BI_RGB, 0, 0, 0, 0, 0};
        // Row padding is left as it is found: zero here, as in the image.
        std::vector<std::uint8_t> bits(image.Bits.size(), 0);
        // Eight 0xCD bytes beyond the rows catch any write past the requested lines.
        bits.resize(image.Bits.size() + 8, 0xCD);
        // GetDIBits answers 5, the number of lines copied.
        ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 5, bits.data(), info, DIB_RGB_COLORS), 5);
        EXPECT_EQ(std::vector<std::uint8_t>(bits.begin() + std::ptrdiff_t(image.Bits.size()), bits.end()),
                  std::vector<std::uint8_t>(8, 0xCD));  // nothing past the rows
        bits.resize(image.Bits.size());
        // Asked in the image's own order, the bytes come back unchanged; in the other order, the
        // rows are reversed.
        EXPECT_EQ(bits, topDown == c.TopDown ? image.Bits : Flipped(image.Bits, 5))
            << (topDown ? "top-down" : "bottom-up");
        if (c.BitCount <= 8) {
            // Indexed formats also fill the header's table with the bitmap's own colours.
            EXPECT_EQ(std::memcmp(info.bmiColors, image.Info.bmiColors, sizeof(TRGBQuad) << c.BitCount), 0);
        }
    }
    DeleteObject(bitmap);
}

TEST_P(DrawingSurfaceDibRoundTrip, CreateDIBitmapAndBackKeepEveryColour) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    HDC screen = GetDC(nullptr);
    // A device bitmap made from the image with the screen context. It comes out 32-bit for every
    // image bit count tried.
    HBITMAP device = CreateDIBitmap(screen, image.Info.bmiHeader, CBM_INIT, image.Bits.data(), image.Info,
                                    DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->IsDibSection);
    EXPECT_EQ(device->BitCount, 32);
    ExpectColours(*device, image);

    // Back at the image's own format: the same colours, and for direct
    // colours the same bytes.
    TPlaneInfo info{};
    // The request takes the image's own header, row order included.
    info.bmiHeader = image.Info.bmiHeader;
    std::vector<std::uint8_t> bits(image.Bits.size());
    ASSERT_EQ(GetDIBits(nullptr, device, 0, 5, bits.data(), info, DIB_RGB_COLORS), 5);
    DibImage back = image;
    back.Info = info;
    back.Bits = bits;
    // Every colour matches when read through the table GetDIBits wrote into info. For indexed
    // formats only colours are compared, since the table is the one GetDIBits chose.
    ExpectColours(back.View(), image);
    // Direct formats must also give back the same bytes.
    if (c.BitCount >= 16) {
        EXPECT_EQ(bits, image.Bits);
    }
    DeleteObject(device);

    // Without CBM_INIT the pixels are black.
    HBITMAP blank = CreateDIBitmap(nullptr, image.Info.bmiHeader, 0, nullptr, image.Info, DIB_RGB_COLORS);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Height, 5);
    EXPECT_EQ(RawRow(*blank, 4), std::vector<std::uint32_t>(7, 0));
    DeleteObject(blank);
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceDibRoundTrip, kEveryFormat);

TEST(DrawingSurfaceDibRoundTrip, ScanLinesAreCountedFromTheBottomOfABottomUpBlock) {
    // Coded pixels show which bitmap row landed in which memory row.
    Selected coded(CodedBitmap(2, 4));
    const struct {
        bool TopDown;
        std::uint32_t Start, Lines;
        std::vector<std::int32_t> Rows;  // bitmap rows (from the top) in memory order
    } cases[] = {
        {false, 1, 2, {2, 1}}, {true, 1, 2, {1, 2}}, {false, 3, 5, {0}},       {true, 3, 5, {3}},
        {false, 0, 4, {3, 2, 1, 0}}, {true, 0, 1, {0}}, {false, 4, 1, {}},     {true, 0, 0, {}},
    };
    // Scan lines count from the bottom of a bottom-up block. Start 1 of a 4-row block is bitmap
    // row 2 from the top, so two lines give rows 2 then 1. A start of 3 with 5 lines copies only
    // one line; a start of 4, or a count of 0, copies none. The answer is the number of lines
    // copied.
    for (const auto& c : cases) {
        TPlaneInfo info{};
        info.bmiHeader = {40, 2, c.TopDown ? -4 : 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        // Room for four 8-byte rows; every byte not written must stay 0xCD.
        std::vector<std::uint8_t> bits(4 * 8, 0xCD);
        EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), c.Start, c.Lines, bits.data(), info, DIB_RGB_COLORS),
                  static_cast<std::int32_t>(c.Rows.size()));
        std::vector<std::uint8_t> expected(4 * 8, 0xCD);
        for (std::size_t i = 0; i < c.Rows.size(); ++i)
            for (std::int32_t x = 0; x < 2; ++x) {
                const std::uint32_t value = Coded(x, c.Rows[i]);
                for (int b = 0; b < 3; ++b) expected[8 * i + 4 * x + b] = static_cast<std::uint8_t>(value >> (8 * b));
                expected[8 * i + 4 * x + 3] = 0;  // a fresh device bitmap's fourth byte
            }
        EXPECT_EQ(bits, expected) << (c.TopDown ? "top-down" : "bottom-up") << " from " << c.Start << ", "
                                  << c.Lines << " lines";
    }
}

TEST(DrawingSurfaceDibRoundTrip, GetDIBitsRefusesWhatItCannotFill) {
    Selected coded(CodedBitmap(2, 4));
    std::vector<std::uint8_t> bits(64, 0xCD);
    // Asks for the whole coded bitmap with one header field changed. The target and bitmap
    // arguments stay at their defaults in every call below.
    const auto get = [&](auto change, void* target = nullptr, HBITMAP bitmap = nullptr) {
        TPlaneInfo info{};
        info.bmiHeader = {40, 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        change(info.bmiHeader);
        return GetDIBits(nullptr, bitmap ? bitmap : coded.Handle(), 0, 4, target ? target : bits.data(), info,
                         DIB_RGB_COLORS);
    };
    // Refused: a width other than the bitmap's 2, an unknown bit count, and compression 3.
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biWidth = 3; }), 0);
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biBitCount = 2; }), 0);
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biCompression = 3; }), 0);
    TPlaneInfo info{};
    info.bmiHeader = {40, 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A null bitmap, a null buffer and usage 1 are refused as well, and the buffer must be
    // untouched after all six calls.
    EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 4, bits.data(), info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), 0, 4, nullptr, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), 0, 4, bits.data(), info, 1), 0);
    EXPECT_EQ(bits, std::vector<std::uint8_t>(64, 0xCD));
}

TEST(DrawingSurfaceDibRoundTrip, FiveBitLevelsExpandAsCShiftedThreeOrCShiftedTwo) {
    // Anchors of the expansion, then every level in every channel.
    const std::pair<std::uint32_t, std::uint8_t> anchors[] = {{0, 0},     {1, 8},     {2, 16},    {15, 123},
                                                              {16, 132}, {30, 247}, {31, 255}};
    for (const auto& [level, byte] : anchors) EXPECT_EQ(Expand5(level), byte) << level;

    // Pixel x has red level x, green 31 - x and blue x * 7 % 32. Since 7 and 32 share no factor,
    // all 32 levels appear in every channel.
    HBITMAP wide = MakeDib(32, 1, 16, false);
    for (std::int32_t x = 0; x < 32; ++x)
        SetRaw(*wide, x, 0,
               static_cast<std::uint32_t>(x) << 10 | static_cast<std::uint32_t>(31 - x) << 5 | (x * 7 % 32));
    TPlaneInfo info{};
    info.bmiHeader = {40, 32, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> bits(96);
    // Read as 24 bits, each pixel's bytes are blue, green, red.
    ASSERT_EQ(GetDIBits(nullptr, wide, 0, 1, bits.data(), info, DIB_RGB_COLORS), 1);
    for (std::int32_t x = 0; x < 32; ++x) {
        EXPECT_EQ(bits[3 * x], Expand5(x * 7 % 32)) << x;
        EXPECT_EQ(bits[3 * x + 1], Expand5(31 - x)) << x;
        EXPECT_EQ(bits[3 * x + 2], Expand5(x)) << x;
    }
    DeleteObject(wide);

    // And colours to 5-5-5: the top five bits of each channel.
    HBITMAP colours = RowBitmap(MakeDib(3, 1, 24, true), {0xFF8007, 0x081018, 0x07F8FF});
    info.bmiHeader = {40, 3, 1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_EQ(GetDIBits(nullptr, colours, 0, 1, bits.data(), info, DIB_RGB_COLORS), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + 6),
              (std::vector<std::uint8_t>{0x00, 0x7E, 0x43, 0x04, 0xFF, 0x03}));
    DeleteObject(colours);
}

// --- colour tables and conversions ------------------------------------------------------

// A 32-bit device bitmap of the colours, row by row from the top.
HBITMAP ColourBitmap(std::int32_t width, const std::vector<TColor>& colours) {
    // The height is the number of full rows; colours past the last full row are dropped.
    const auto height = static_cast<std::int32_t>(colours.size()) / width;
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::size_t i = 0; i < colours.size(); ++i)
        SetRaw(*bitmap, static_cast<std::int32_t>(i % width), static_cast<std::int32_t>(i / width),
               RawOfColour(colours[i]));
    return bitmap;
}

// Reads table entries as colours, dropping the fourth byte.
std::vector<TColor> TableColours(const TRGBQuad* table, std::size_t count) {
    std::vector<TColor> colours;
    for (std::size_t i = 0; i < count; ++i)
        colours.push_back(MakeColour(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
    return colours;
}

constexpr TColor kRed = MakeColour(255, 0, 0), kGreen = MakeColour(0, 255, 0), kBlue = MakeColour(0, 0, 255);
constexpr TColor kOdd = MakeColour(17, 34, 51);

TEST(DrawingSurfaceColourTables, TakeTheDistinctColoursInTheOrderTheyFirstOccur) {
    // Rows from the top, left to right; repeats take no entry.
    HBITMAP bitmap = ColourBitmap(3, {kOdd, kBlue, kOdd, kGreen, kBlue, kRed});
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{8}}) {
        TRGBQuad table[256];
        // The table is filled with 0x77 first, so any entry left unwritten would show.
        std::memset(table, 0x77, sizeof table);
        ChooseColourTable(*bitmap, bits, table);
        // The pixels are kOdd, kBlue, kOdd, then kGreen, kBlue, kRed; the repeats of kOdd and
        // kBlue take no second entry.
        std::vector<TColor> expected = {kOdd, kBlue, kGreen, kRed};
        expected.resize(std::size_t{1} << bits, clBlack);  // padded with black
        EXPECT_EQ(TableColours(table, std::size_t{1} << bits), expected) << bits;
    }
    DeleteObject(bitmap);

    HBITMAP two = ColourBitmap(2, {kGreen, kGreen, kRed, kGreen});
    TRGBQuad table[256];
    // Two distinct colours fit a 1-bit table, in order of first appearance.
    ChooseColourTable(*two, 1, table);
    EXPECT_EQ(TableColours(table, 2), (std::vector<TColor>{kGreen, kRed}));
    DeleteObject(two);
}

TEST(DrawingSurfaceColourTables, TooManyColoursGiveTheFixedTables) {
    TRGBQuad table[256];
    HBITMAP three = ColourBitmap(3, {kRed, kGreen, kBlue});
    // Three colours cannot fit in two entries, so the table is black and white.
    ChooseColourTable(*three, 1, table);
    EXPECT_EQ(TableColours(table, 2), (std::vector<TColor>{clBlack, clWhite}));
    DeleteObject(three);

    std::vector<TColor> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back(MakeColour(static_cast<std::uint8_t>(i), 1, 2));
    HBITMAP many = ColourBitmap(17, seventeen);
    // Seventeen colours overflow sixteen entries.
    ChooseColourTable(*many, 4, table);
    // The platform's 16 standard colours.
    EXPECT_EQ(TableColours(table, 16),
              (std::vector<TColor>{clBlack, MakeColour(128, 0, 0), MakeColour(0, 128, 0), MakeColour(128, 128, 0),
                                   MakeColour(0, 0, 128), MakeColour(128, 0, 128), MakeColour(0, 128, 128),
                                   MakeColour(192, 192, 192), MakeColour(128, 128, 128), kRed, kGreen,
                                   MakeColour(255, 255, 0), kBlue, MakeColour(255, 0, 255), MakeColour(0, 255, 255),
                                   clWhite}));
    DeleteObject(many);

    std::vector<TColor> lots;
    for (int i = 0; i < 257; ++i)
        lots.push_back(MakeColour(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 9));
    HBITMAP full = ColourBitmap(257, lots);
    // 257 distinct colours overflow 256 entries.
    ChooseColourTable(*full, 8, table);
    // Every colour of the 6 x 6 x 6 cube of levels 0, 51, ..., 255, then a
    // rising gray ramp from black to white.
    const std::vector<TColor> entries = TableColours(table, 256);
    // The first 216 entries are compared as sets, since only their membership is fixed; sorting
    // both removes the order.
    std::vector<TColor> cube(entries.begin(), entries.begin() + 216), expectedCube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                expectedCube.push_back(MakeColour(static_cast<std::uint8_t>(51 * r),
                                                  static_cast<std::uint8_t>(51 * g),
                                                  static_cast<std::uint8_t>(51 * b)));
    std::sort(cube.begin(), cube.end());
    std::sort(expectedCube.begin(), expectedCube.end());
    EXPECT_EQ(cube, expectedCube);
    // Entries 216 to 255 are the gray ramp: 216 is black, 255 is white, and each entry between is
    // strictly lighter than the one before.
    EXPECT_EQ(entries[216], clBlack);
    EXPECT_EQ(entries[255], clWhite);
    for (int i = 217; i < 256; ++i) {
        EXPECT_EQ(RedOf(entries[i]), GreenOf(entries[i])) << i;
        EXPECT_EQ(RedOf(entries[i]), BlueOf(entries[i])) << i;
        EXPECT_GT(RedOf(entries[i]), RedOf(entries[i - 1])) << i;
    }
    DeleteObject(full);
}

struct ConvertCase {
    FormatCase Source;
    std::uint16_t Target;
};

// Names a case by its source format followed by the target bit count.
void PrintTo(const ConvertCase& c, std::ostream* out) {
    PrintTo(c.Source, out);
    *out << " to " << c.Target << " bits";
}

// Six source bit counts, two row orders and six targets make 72 cases.
std::vector<ConvertCase> EveryConversion() {
    std::vector<ConvertCase> cases;
    for (const std::uint16_t source : {1, 4, 8, 16, 24, 32})
        for (const bool topDown : {false, true})
            for (const std::uint16_t target : {1, 4, 8, 16, 24, 32}) cases.push_back({{source, topDown}, target});
    return cases;
}

class DrawingSurfaceConversion : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(DrawingSurfaceConversion, KeepsTheColoursTheTargetCanHold) {
    const ConvertCase& c = GetParam();
    const DibImage image = MakeImage(c.Source.BitCount, c.Source.TopDown, 5, 4);
    HBITMAP source = DibOf(image);
    // Across all 72 cases the result is a bottom-up DIB section of the asked bit count, whatever
    // the source's row order.
    HBITMAP converted = ConvertBitmap(source, c.Target);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->IsDibSection);
    EXPECT_FALSE(converted->TopDown);
    EXPECT_EQ(converted->BitCount, c.Target);

    // The image's distinct colours, in order of first appearance pixel by pixel from the top; a 5
    // x 4 image has at most 20.
    std::vector<TColor> distinct;
    for (TColor colour : image.Colours)
        if (std::find(distinct.begin(), distinct.end(), colour) == distinct.end()) distinct.push_back(colour);
    const bool sameBits = c.Target == c.Source.BitCount;
    // Direct targets hold any colour. Indexed targets fit when the distinct colours are no more
    // than the entries, which with 20 pixels always holds at 8 bits.
    const bool fits = c.Target > 8 || distinct.size() <= (std::size_t{1} << c.Target);
    // At the same indexed bit count, the table and raw values carry over unchanged.
    if (c.Target <= 8 && sameBits) {
        // The own table, and the raw values as they were.
        EXPECT_EQ(std::memcmp(converted->Colours, source->Colours, sizeof(TRGBQuad) << c.Target), 0);
        for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(RawRow(*converted, y), RawRow(*source, y));
    } else if (c.Target <= 8 && fits) {
        // Otherwise a fitting indexed target gets the distinct colours as its table, padded with
        // black.
        std::vector<TColor> expected = distinct;
        expected.resize(std::size_t{1} << c.Target, clBlack);
        EXPECT_EQ(TableColours(converted->Colours, std::size_t{1} << c.Target), expected);
    }
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const TColor want = image.Colour(x, y), got = ColourAt(*converted, x, y);
            // Converting into 5-5-5 from another format keeps the top five bits of each channel,
            // shown through Expand5.
            if (c.Target == 16 && c.Source.BitCount != 16) {
                EXPECT_EQ(got, MakeColour(Expand5(RedOf(want) >> 3), Expand5(GreenOf(want) >> 3),
                                          Expand5(BlueOf(want) >> 3)));
            } else if (fits) {
                EXPECT_EQ(got, want) << x << ", " << y;
            } else {
                // One of the nearest entries of the fixed table.
                std::int32_t best = INT32_MAX;
                // Any entry at the least distance is accepted, so ties between entries of the
                // fixed table do not matter.
                for (TColor entry : TableColours(converted->Colours, std::size_t{1} << c.Target))
                    best = std::min(best, Distance(entry, want));
                EXPECT_EQ(Distance(got, want), best) << x << ", " << y;
            }
        }
    // A 32-to-32 conversion keeps the fourth bytes 0x80 + x, checked on row 2.
    if (c.Target == 32 && c.Source.BitCount == 32) {
        for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(FourthByte(*converted, x, 2), 0x80 + x);
    }
    DeleteObject(converted);
    DeleteObject(source);
}

INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceConversion, ::testing::ValuesIn(EveryConversion()));

TEST(DrawingSurfaceConversion, RefusesNullHandlesAndOddBitCounts) {
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    // A null handle and bit counts outside the six give no bitmap.
    EXPECT_EQ(ConvertBitmap(nullptr, 8), nullptr);
    EXPECT_EQ(ConvertBitmap(bitmap, 2), nullptr);
    EXPECT_EQ(ConvertBitmap(bitmap, 0), nullptr);
    DeleteObject(bitmap);
}

// --- TBitmap --------------------------------------------------------------------------

const TPixelFormat kEveryPixelFormat[] = {TPixelFormat::pfDevice, TPixelFormat::pf1bit,  TPixelFormat::pf4bit,
                                          TPixelFormat::pf8bit,   TPixelFormat::pf15bit, TPixelFormat::pf16bit,
                                          TPixelFormat::pf24bit,  TPixelFormat::pf32bit};

// Bits per pixel of each format: pf15bit and pf16bit both store 16, and pfDevice, like the
// default, gives 32.
std::uint16_t BitsOf(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        default: return 32;
    }
}

// Expects every pixel of the bitmap in [left, right) x [top, bottom) to be white.
void ExpectWhite(const TBitmap& bitmap, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // Reads through the handle rather than the canvas, with colours decoded by ColourAt.
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            EXPECT_EQ(ColourAt(*bitmap.Handle(), x, y), clWhite) << x << ", " << y;
}

TEST(DrawingSurfaceBitmap, NewBitmapsAreWhiteInEveryFormat) {
    for (TPixelFormat format : kEveryPixelFormat) {
        SCOPED_TRACE(BitsOf(format));
        TBitmap bitmap;
        // A TBitmap has no handle until it has both a format and a non-zero size.
        EXPECT_EQ(bitmap.Handle(), nullptr);
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(bitmap.Handle(), nullptr);  // no pixels yet
        bitmap.SetSize(5, 3);
        ASSERT_NE(bitmap.Handle(), nullptr);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        TBitmapDescription d{};
        GetObjectA(bitmap.Handle(), sizeof d, &d);
        EXPECT_EQ(d.bmWidth, 5);
        EXPECT_EQ(d.bmHeight, 3);  // bottom-up
        EXPECT_EQ(d.bmBitsPixel, BitsOf(format));
        // Every format but pfDevice gives a DIB section.
        EXPECT_EQ(bitmap.Handle()->IsDibSection, format != TPixelFormat::pfDevice);
        ExpectWhite(bitmap, 0, 0, 5, 3);
        // The canvas reads the last column and row the same as the raw decoding does.
        EXPECT_EQ(bitmap.Canvas().Pixels(4, 2), clWhite);
    }
}

TEST(DrawingSurfaceBitmap, ResizingKeepsTheCommonAreaAndWhitensTheRest) {
    for (TPixelFormat format : kEveryPixelFormat) {
        SCOPED_TRACE(BitsOf(format));
        // Colours every format holds exactly with its default table.
        const std::vector<TColor> colours = format == TPixelFormat::pf1bit
                                                ? std::vector<TColor>{clBlack, clWhite, clBlack}
                                                : std::vector<TColor>{kRed, kGreen, kBlue, clBlack};
        // A repeating pattern over the colours, so neighbouring pixels differ.
        const auto colourAt = [&](std::int32_t x, std::int32_t y) { return colours[(x + 2 * y) % colours.size()]; };
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(3, 3);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 3; ++x) bitmap.Canvas().SetPixels(x, y, colourAt(x, y));

        // Growing keeps the 3 x 3 corner and whitens the new bands of columns and rows.
        bitmap.SetSize(5, 4);
        EXPECT_EQ(bitmap.Width(), 5);
        EXPECT_EQ(bitmap.Height(), 4);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(ColourAt(*bitmap.Handle(), x, y), colourAt(x, y));
        ExpectWhite(bitmap, 3, 0, 5, 4);
        ExpectWhite(bitmap, 0, 3, 5, 4);

        // Narrowed to 2 columns and grown to 6 rows: the surviving 2 x 3 area keeps its colours,
        // and rows 3 to 5 come out white.
        bitmap.SetWidth(2);
        bitmap.SetHeight(6);
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 6);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 2; ++x) EXPECT_EQ(ColourAt(*bitmap.Handle(), x, y), colourAt(x, y));
        ExpectWhite(bitmap, 0, 3, 2, 6);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        // The canvas draws on the new pixels.
        bitmap.Canvas().SetPixels(1, 5, kRed);
        // After each resize the canvas holds the new handle.
        EXPECT_EQ(bitmap.Canvas().Handle()->Selected, bitmap.Handle());
        // The 1-bit table is black and white. Red lies 65025 from black against 130050 from white,
        // so it shows black.
        EXPECT_EQ(ColourAt(*bitmap.Handle(), 1, 5), format == TPixelFormat::pf1bit ? clBlack : kRed);
    }
}

TEST(DrawingSurfaceBitmap, ResizingAnIndexedBitmapWhitensThroughItsOwnTable) {
    // After a conversion the table is the picture's own colours, with white
    // at an index other than the default table's; the new area must come out
    // white all the same, and the old pixels keep their colours.
    const struct {
        TPixelFormat Format;
        std::vector<TColor> Colours;  // 2 x 2, the table in this order
    } cases[] = {
        {TPixelFormat::pf1bit, {clWhite, clBlack, clBlack, clWhite}},
        {TPixelFormat::pf4bit, {kRed, kGreen, kBlue, clWhite}},
        {TPixelFormat::pf8bit, {kOdd, kGreen, clWhite, kBlue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(BitsOf(c.Format));
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(2, 2);
        // Drawn in 24 bits first and then converted, so the indexed table holds the picture's own
        // colours in order.
        for (std::int32_t i = 0; i < 4; ++i) bitmap.Canvas().SetPixels(i % 2, i / 2, c.Colours[i]);
        // In the 1-bit case white is the first colour, so it takes entry 0; in the 8-bit case it
        // takes entry 2.
        bitmap.SetPixelFormat(c.Format);
        const std::size_t entries = std::size_t{1} << BitsOf(c.Format);
        std::vector<TColor> table;
        for (TColor colour : c.Colours)
            if (std::find(table.begin(), table.end(), colour) == table.end()) table.push_back(colour);
        table.resize(entries, clBlack);
        ASSERT_EQ(TableColours(bitmap.Handle()->Colours, entries), table);

        // Growing must keep the table as it was and fill the new area with whichever entry shows
        // white.
        bitmap.SetSize(4, 3);
        EXPECT_EQ(TableColours(bitmap.Handle()->Colours, entries), table);
        for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(ColourAt(*bitmap.Handle(), i % 2, i / 2), c.Colours[i]);
        ExpectWhite(bitmap, 2, 0, 4, 3);
        ExpectWhite(bitmap, 0, 2, 4, 3);
    }
}

TEST(DrawingSurfaceBitmap, NegativeAndZeroSizesEmptyTheBitmap) {
    TBitmap bitmap;
    // A negative width becomes 0 while the height of 4 is kept; with either side 0 there is no
    // handle.
    bitmap.SetSize(-3, 4);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    bitmap.SetSize(2, 2);
    ASSERT_NE(bitmap.Handle(), nullptr);
    bitmap.SetHeight(-1);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    // An empty bitmap's transparent colour is black.
    EXPECT_EQ(bitmap.TransparentColor(), clBlack);
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clBlack);  // the canvas holds the stock bitmap
    bitmap.Canvas().SetPixels(0, 0, clWhite);           // and draws nothing
    // Giving both sides positive values again brings a new, white bitmap.
    bitmap.SetWidth(3);
    bitmap.SetHeight(1);
    ASSERT_NE(bitmap.Handle(), nullptr);
    ExpectWhite(bitmap, 0, 0, 3, 1);
}

TEST(DrawingSurfaceBitmap, SetPixelFormatKeepsTheColoursThatFit) {
    // Five distinct colours, with kOdd repeated, so every indexed format in the loop can hold them
    // all.
    const std::vector<TColor> colours = {kOdd, kRed, clWhite, MakeColour(1, 2, 3), kBlue, kOdd};
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(3, 2);
    for (std::size_t i = 0; i < colours.size(); ++i)
        bitmap.Canvas().SetPixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3), colours[i]);
    // Each conversion starts from the previous one. None of these loses a colour, so the pixels
    // read back as drawn.
    for (TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit,
                                TPixelFormat::pfDevice, TPixelFormat::pf24bit}) {
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        EXPECT_EQ(bitmap.Handle()->BitCount, BitsOf(format));
        for (std::size_t i = 0; i < colours.size(); ++i)
            EXPECT_EQ(bitmap.Canvas().Pixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3)),
                      colours[i])
                << BitsOf(format) << ", pixel " << i;
    }
    // Five bits per channel; then two colours: the nearest of black and white.
    bitmap.SetPixelFormat(TPixelFormat::pf15bit);
    // kOdd (17, 34, 51) keeps levels 2, 4 and 6, shown as 16, 33 and 49. Red survives exactly
    // because level 31 expands back to 255.
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), MakeColour(Expand5(17 >> 3), Expand5(34 >> 3), Expand5(51 >> 3)));
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), kRed);
    // Converted from the 15-bit pixels, which hold more than two colours, so the table is black
    // and white and each pixel takes the nearer one. Only the white pixel, index 2, stays white.
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_EQ(TableColours(bitmap.Handle()->Colours, 2), (std::vector<TColor>{clBlack, clWhite}));
    const std::vector<TColor> mono = {clBlack, clBlack, clWhite, clBlack, clBlack, clBlack};
    for (std::size_t i = 0; i < mono.size(); ++i)
        EXPECT_EQ(bitmap.Canvas().Pixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3)), mono[i]);
}

TEST(DrawingSurfaceBitmap, TheTransparentColourIsTheBottomLeftPixelUntilSet) {
    TBitmap bitmap;
    // A fresh bitmap is not transparent.
    EXPECT_FALSE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentColor(), clBlack);  // empty
    bitmap.SetSize(3, 2);
    // The bottom-left pixel of the white 3 x 2 bitmap is at (0, 1).
    EXPECT_EQ(bitmap.TransparentColor(), clWhite);
    bitmap.Canvas().SetPixels(0, 1, kOdd);
    EXPECT_EQ(bitmap.TransparentColor(), kOdd);  // read while the canvas holds the bitmap
    // Growing to four rows moves the bottom-left pixel to (0, 3), a new white pixel.
    bitmap.SetSize(3, 4);
    EXPECT_EQ(bitmap.TransparentColor(), clWhite);  // the bottom-left pixel is a new one
    // Once set, the transparent colour no longer follows the pixel.
    bitmap.SetTransparentColor(kBlue);
    bitmap.Canvas().SetPixels(0, 3, kRed);
    EXPECT_EQ(bitmap.TransparentColor(), kBlue);
    bitmap.SetTransparent(true);
    EXPECT_TRUE(bitmap.Transparent());
    // The bitmap stays usable: the context used for reading let go of it.
    EXPECT_EQ(bitmap.Handle()->SelectedInto, bitmap.Canvas().Handle());
}

TEST(DrawingSurfaceBitmap, SetHandleTakesOverSizeAndFormat) {
    const struct {
        HBITMAP Handle;
        TPixelFormat Format;
    } cases[] = {
        {CreateBitmap(3, 2, 1, 32, nullptr), TPixelFormat::pfDevice},
        {CreateBitmap(3, 2, 1, 1, nullptr), TPixelFormat::pf1bit},
        {MakeDib(3, 2, 4, true, {clBlack, clWhite}), TPixelFormat::pf4bit},
        {MakeDib(3, 2, 8, false, {clBlack, clWhite}), TPixelFormat::pf8bit},
        {MakeDib(3, 2, 16, true), TPixelFormat::pf15bit},
        {MakeDib(3, 2, 24, false), TPixelFormat::pf24bit},
        {MakeDib(3, 2, 32, true), TPixelFormat::pf32bit},
    };
    TBitmap bitmap;
    bitmap.SetSize(5, 5);
    bitmap.Canvas().SetPixels(0, 0, kRed);  // the canvas holds the first handle
    for (const auto& c : cases) {
        bitmap.SetHandle(c.Handle);  // frees the one before
        EXPECT_EQ(bitmap.Handle(), c.Handle);
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
        // The format comes from the handle: a 32-bit device bitmap is pfDevice, a 1-bit one is
        // pf1bit, and a 16-bit section is pf15bit.
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Handle->BitCount;
        // The canvas now draws on the adopted handle.
        bitmap.Canvas().SetPixels(2, 1, clWhite);
        EXPECT_EQ(ColourAt(*c.Handle, 2, 1), clWhite);
    }
    // A null handle frees the last one and leaves the bitmap empty.
    bitmap.SetHandle(nullptr);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(DrawingSurfaceBitmap, ReleaseHandleGivesUpABitmapTheCallerCanFree) {
    TBitmap bitmap;
    bitmap.SetSize(4, 4);
    bitmap.Canvas().SetPixels(1, 1, kGreen);
    // The handle comes back no longer selected into the canvas's context, and the TBitmap is left
    // empty.
    HBITMAP handle = bitmap.ReleaseHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->SelectedInto, nullptr);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(ColourAt(*handle, 1, 1), kGreen);
    bitmap.Canvas().SetPixels(1, 1, kRed);  // no longer reaches the handle
    EXPECT_EQ(ColourAt(*handle, 1, 1), kGreen);
    // A second release has nothing to give.
    EXPECT_EQ(bitmap.ReleaseHandle(), nullptr);
    // The caller frees the handle; DeleteObject succeeds because nothing holds it any more.
    EXPECT_TRUE(DeleteObject(handle));
}

TEST(DrawingSurfaceBitmap, TakeFromMakesAnIndependentCopy) {
    TBitmap original;
    original.SetPixelFormat(TPixelFormat::pf8bit);
    original.SetSize(3, 2);
    original.Canvas().SetPixels(2, 1, kBlue);
    original.SetTransparent(true);
    original.SetTransparentColor(kOdd);
    TBitmap copy;
    copy.SetSize(7, 7);
    // TakeFrom replaces the copy's 7 x 7 bitmap with a new handle. It carries the original's size,
    // format, pixels and transparency settings.
    copy.TakeFrom(&original);
    ASSERT_NE(copy.Handle(), nullptr);
    EXPECT_NE(copy.Handle(), original.Handle());
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.Height(), 2);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), kOdd);
    EXPECT_EQ(copy.Canvas().Pixels(2, 1), kBlue);
    // Drawing on the copy leaves the original's pixel as it was.
    copy.Canvas().SetPixels(2, 1, kRed);
    EXPECT_EQ(original.Canvas().Pixels(2, 1), kBlue);
    TBitmap other;
    // CopyToGraphic copies the other way, into the given TBitmap.
    original.CopyToGraphic(other);
    EXPECT_EQ(other.Canvas().Pixels(2, 1), kBlue);
    TBitmap empty;
    // Taking from an empty TBitmap empties the copy.
    copy.TakeFrom(&empty);
    EXPECT_EQ(copy.Handle(), nullptr);
}

// A persistent object that knows no bitmaps.
class TStranger : public TPersistent {
public:
    // Only the class name, which the error messages quote.
    const char* ClassName() const noexcept override { return "TStranger"; }
};

TEST(DrawingSurfaceBitmap, AssigningFromNilOrToAStrangerIsRefused) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    const HBITMAP handle = bitmap.Handle();
    // Nil, a stranger as source, and a stranger as target each raise EConvertError with the
    // message shown. The bitmap keeps its handle and size.
    ExpectError<EConvertError>([&] { bitmap.TakeFrom(nullptr); }, "Cannot assign a nil to a TBitmap");
    TStranger stranger;
    ExpectError<EConvertError>([&] { bitmap.TakeFrom(&stranger); }, "Cannot assign a TStranger to a TBitmap");
    ExpectError<EConvertError>([&] { bitmap.CopyToGraphic(stranger); }, "Cannot assign a TBitmap to a TStranger");
    EXPECT_EQ(bitmap.Handle(), handle);
    EXPECT_EQ(bitmap.Width(), 2);
    bitmap.TakeFrom(&bitmap);  // itself: nothing happens
    EXPECT_EQ(bitmap.Handle(), handle);
}

TEST(DrawingSurfaceBitmap, ClipboardFormatsCarryACopyAndAPalette) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    bitmap.SetSize(2, 2);
    bitmap.Canvas().SetPixels(0, 0, kRed);
    TClipboardFormat format = 0;
    HBITMAP data = nullptr;
    HPALETTE palette = nullptr;
    // A 4-bit bitmap gives CF_BITMAP, a new handle, and a palette of its 16 table entries in
    // order.
    bitmap.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, bitmap.Handle());
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->Entries.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const TRGBQuad& q = bitmap.Handle()->Colours[i];
        EXPECT_EQ(MakeColour(palette->Entries[i].peRed, palette->Entries[i].peGreen, palette->Entries[i].peBlue),
                  MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }

    TBitmap loaded;
    // Loading copies the handle, so the caller still owns and frees data and palette.
    loaded.LoadFromClipboardFormat(CF_BITMAP, data, palette);
    EXPECT_NE(loaded.Handle(), data);  // a copy: the data stays the caller's
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(loaded.Canvas().Pixels(0, 0), kRed);
    // The pixel not drawn on is white, as in any new bitmap.
    EXPECT_EQ(loaded.Canvas().Pixels(1, 1), clWhite);
    EXPECT_TRUE(DeleteObject(data));
    EXPECT_TRUE(DeleteObject(palette));

    TBitmap direct;
    direct.SetPixelFormat(TPixelFormat::pf24bit);
    direct.SetSize(1, 1);
    direct.SaveToClipboardFormat(format, data, palette);
    // A 24-bit bitmap has no table, so it gives no palette.
    EXPECT_EQ(palette, nullptr);
    EXPECT_TRUE(DeleteObject(data));
    TBitmap empty;
    // An empty bitmap gives no data.
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(data, nullptr);

    HBITMAP some = CreateBitmap(1, 1, 1, 32, nullptr);
    // CF_DIB and null data each raise EInvalidGraphic with UnknownClipboardFormat and leave the
    // loaded bitmap as it was.
    ExpectError<EInvalidGraphic>([&] { loaded.LoadFromClipboardFormat(CF_DIB, some, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    ExpectError<EInvalidGraphic>([&] { loaded.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    EXPECT_EQ(loaded.Canvas().Pixels(0, 0), kRed);  // unchanged
    DeleteObject(some);
}

// --- caller buffers ---------------------------------------------------------------------

TEST(DrawingSurfaceBufferCanvas, FillsExactlyTheClippedRectangle) {
    // TRect is left, top, right, bottom, with right and bottom exclusive. {3, 3, 3, 5} is empty,
    // and {7, 0, 9, 2} lies wholly right of a width of 6.
    const TRect rects[] = {{1, 1, 4, 3}, {-2, -2, 2, 10}, {5, 4, 9, 9}, {0, 0, 6, 5}, {3, 3, 3, 5}, {7, 0, 9, 2}};
    for (const TRect& r : rects) {
        Surface surface(6, 5);
        TBufferCanvas canvas(surface.Bits(), 6, 5, surface.Stride());
        canvas.FillRect(r, kOdd);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                // Pixels outside the rectangle must equal the surface's initial values.
                EXPECT_EQ(surface.Colour(x, y), inside ? kOdd : surface.Initial(x, y))
                    << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ": " << x << ", " << y;
            }
        // The surface's extra bytes must come through untouched.
        EXPECT_TRUE(surface.ExtrasUntouched());
    }
}

TEST(DrawingSurfaceBufferCanvas, SetsAndReadsSinglePixels) {
    Surface surface(4, 3);
    {
        TBufferCanvas canvas(surface.Bits(), 4, 3, surface.Stride());
        // Reads start from the surface's initial pixels.
        EXPECT_EQ(canvas.Pixels(2, 1), surface.Initial(2, 1));
        canvas.SetPixels(2, 1, kOdd);
        // Writes one step outside on each side are dropped, and reads outside answer CLR_INVALID.
        canvas.SetPixels(-1, 0, kOdd);
        canvas.SetPixels(4, 0, kOdd);
        canvas.SetPixels(0, 3, kOdd);
        EXPECT_EQ(canvas.Pixels(2, 1), kOdd);
        EXPECT_EQ(canvas.Pixels(4, 0), CLR_INVALID);
        EXPECT_EQ(canvas.Pixels(0, -1), CLR_INVALID);
    }
    // After the canvas is gone, only pixel (2, 1) differs from the initial surface.
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(surface.Colour(x, y), x == 2 && y == 1 ? kOdd : surface.Initial(x, y));
    EXPECT_TRUE(surface.ExtrasUntouched());
}

TEST(DrawingSurfaceBufferCanvas, CopyRectScalesAnotherCanvasIn) {
    TBitmap bitmap;
    // A 2 x 2 TBitmap of four colours serves as the source canvas.
    bitmap.SetSize(2, 2);
    const TColor colours[] = {kRed, kGreen, kBlue, kOdd};
    for (int i = 0; i < 4; ++i) bitmap.Canvas().SetPixels(i % 2, i / 2, colours[i]);
    Surface surface(7, 6, std::nullopt, 20);
    TBufferCanvas canvas(surface.Bits(), 7, 6, surface.Stride());
    // 2 x 2 onto the 4 x 4 square at (2, 1), and beyond the right edge.
    canvas.CopyRect(TRect{2, 1, 6, 5}, bitmap.Canvas(), TRect{0, 0, 2, 2});
    canvas.CopyRect(TRect{6, 5, 8, 7}, bitmap.Canvas(), TRect{0, 0, 2, 2});
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            TColor want = surface.Initial(x, y);
            // Inside the square, target (x, y) takes source pixel ((x - 2) / 2, (y - 1) / 2).
            if (x >= 2 && x < 6 && y >= 1 && y < 5) want = colours[(x - 2) / 2 + 2 * ((y - 1) / 2)];
            // The second copy is clipped to the single pixel (6, 5), which shows the source's
            // top-left red.
            if (x == 6 && y == 5) want = kRed;
            EXPECT_EQ(surface.Colour(x, y), want) << x << ", " << y;
        }
    EXPECT_TRUE(surface.ExtrasUntouched());
}

TEST(DrawingSurfaceBufferCanvas, ResolvesSystemColours) {
    Surface surface(3, 1);
    TBufferCanvas canvas(surface.Bits(), 3, 1, surface.Stride());
    // System colour values are resolved to the scheme's colours before drawing: button face is
    // 212, 208, 200 and highlight is 10, 36, 106.
    canvas.FillRect(TRect{0, 0, 1, 1}, SystemColour(COLOR_BTNFACE));
    canvas.SetPixels(1, 0, SystemColour(COLOR_HIGHLIGHT));
    EXPECT_EQ(surface.Colour(0, 0), MakeColour(212, 208, 200));
    EXPECT_EQ(surface.Colour(1, 0), MakeColour(10, 36, 106));
    EXPECT_EQ(surface.Colour(2, 0), surface.Initial(2, 0));
}

TEST(DrawingSurfaceBufferCanvas, RefusesBuffersItCannotDrawInto) {
    std::vector<std::uint8_t> pixels(64);
    const struct {
        void* Pixels;
        std::int32_t Width, Height, Stride;
    } cases[] = {{nullptr, 2, 2, 8}, {pixels.data(), 0, 2, 8},  {pixels.data(), 2, 0, 8},
                 {pixels.data(), -2, 2, 8}, {pixels.data(), 2, -2, 8}, {pixels.data(), 2, 2, 7},
                 {pixels.data(), 2, 2, -8}};
    // Each bad buffer makes the constructor throw InvalidBitmap: null pixels, a zero or negative
    // size, a stride below the 8 bytes of two 32-bit pixels, or a negative stride. The memory
    // stays zero.
    for (const auto& c : cases)
        ExpectError<EInvalidGraphic>([&] { TBufferCanvas canvas(c.Pixels, c.Width, c.Height, c.Stride); },
                                     EInvalidGraphic::InvalidBitmap);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(64, 0));
}

// --- system colours ---------------------------------------------------------------------

TEST(DrawingSurfaceSystemColours, AnswerTheStandardScheme) {
    const std::pair<std::int32_t, TColor> entries[] = {
        {COLOR_WINDOW, clWhite},
        {COLOR_WINDOWTEXT, clBlack},
        {COLOR_BTNFACE, MakeColour(212, 208, 200)},
        {COLOR_BTNSHADOW, MakeColour(128, 128, 128)},
        {COLOR_HIGHLIGHT, MakeColour(10, 36, 106)},
        {COLOR_HIGHLIGHTTEXT, clWhite},
        {COLOR_BACKGROUND, MakeColour(58, 110, 165)},
        {COLOR_3DDKSHADOW, MakeColour(64, 64, 64)},
        {COLOR_INFOBK, MakeColour(255, 255, 225)},
        {COLOR_GRADIENTACTIVECAPTION, MakeColour(166, 202, 240)},
        {COLOR_MENUBAR, MakeColour(212, 208, 200)},
    };
    // For each entry, GetSysColor and ColorToRGB of the system colour value agree.
    for (const auto& [index, colour] : entries) {
        EXPECT_EQ(GetSysColor(index), colour) << index;
        EXPECT_EQ(ColorToRGB(SystemColour(index)), colour) << index;
    }
    // Indices outside the scheme, 25 and 31 among them, answer black.
    for (const std::int32_t index : {-1, 25, 31, 255, 1000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(GetSysColor(index), clBlack) << index;
}

TEST(DrawingSurfaceSystemColours, ColorToRgbResolvesOnlyNegativeValuesByTheirLowByte) {
    // Ordinary colours pass through unchanged, even with bits above the colour bytes set.
    EXPECT_EQ(ColorToRGB(kOdd), kOdd);
    EXPECT_EQ(ColorToRGB(clWhite), clWhite);
    EXPECT_EQ(ColorToRGB(0x1FFFFFFF), 0x1FFFFFFF);
    EXPECT_EQ(ColorToRGB(0x20000000), 0x20000000);
    // System colour values resolve by their low byte: 0x100 | COLOR_WINDOW gives the window
    // colour.
    EXPECT_EQ(ColorToRGB(SystemColour(0x100 | COLOR_WINDOW)), clWhite);
    EXPECT_EQ(ColorToRGB(SystemColour(0x7F00 | COLOR_BTNFACE)), MakeColour(212, 208, 200));
    // A low byte with no scheme entry gives black, as 0xFFFFFFFF with low byte 255 does.
    EXPECT_EQ(ColorToRGB(SystemColour(200)), clBlack);
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0xFFFFFFFF)), clBlack);  // index 255
}

// --- the clipboard and DIB blocks ------------------------------------------------------

std::uint32_t Load32(const Bytes& bytes, std::size_t at) {
    // Little-endian. The top byte is widened before the shift by 24, so the shift is done in
    // unsigned arithmetic.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}
// Little-endian stores, matching the layout of BMP and DIB header fields.
void Store32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void Store16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The pixels stb_image reads from a file, as colours row by row from the top.
std::vector<TColor> StbColours(const Bytes& file, int& width, int& height) {
    // Three channels are requested, so pixels come back red, green, blue, with rows from the top.
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    // A failed read is reported and gives an empty list, which the callers' size checks then
    // catch.
    if (!pixels) {
        ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
        return {};
    }
    std::vector<TColor> colours;
    for (int i = 0; i < width * height; ++i)
        colours.push_back(MakeColour(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]));
    stbi_image_free(pixels);
    return colours;
}

class DrawingSurfaceClipboard : public ::testing::TestWithParam<FormatCase> {
protected:
    // Every test shares the clipboard, so each parameter leaves it empty.
    void TearDown() override { Clipboard().Clear(); }
};

TEST_P(DrawingSurfaceClipboard, ItsDibBlockIsABmpFileStbImageReadsToTheSamePixels) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    // Setting a bitmap without a palette offers CF_BITMAP and CF_DIB, but not CF_PALETTE.
    Clipboard().SetBitmap(DibOf(image), nullptr);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(Clipboard().HasFormat(CF_DIB));
    EXPECT_FALSE(Clipboard().HasFormat(CF_PALETTE));

    const Bytes block = Clipboard().DibBlock();
    // 4 bytes per table entry for indexed formats: 8 bytes at 1 bit, 1024 at 8 bits.
    const std::size_t table = c.BitCount <= 8 ? std::size_t{4} << c.BitCount : 0;
    const std::size_t rows = std::size_t(PaddedRowBytes(7, c.BitCount)) * 5;
    // Header, full table and padded rows, and nothing else; at 24 bits that is 40 + 0 + 24 x 5 =
    // 160 bytes.
    ASSERT_EQ(block.size(), 40 + table + rows);
    EXPECT_EQ(Load32(block, 0), 40u);
    EXPECT_EQ(Load32(block, 4), 7u);
    EXPECT_EQ(Load32(block, 8), 5u);  // bottom-up
    EXPECT_EQ(block[14], c.BitCount);
    EXPECT_EQ(Load32(block, 16), BI_RGB);
    // The rows in bottom-up order, the table as the bitmap's.
    const Bytes bottomUp = c.TopDown ? Flipped(image.Bits, 5) : image.Bits;
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const std::size_t bits = std::size_t(x) * c.BitCount;
            const std::size_t at = 40 + table + std::size_t(PaddedRowBytes(7, c.BitCount)) * y + bits / 8;
            // For packed formats only the pixel's own bits are compared, so padding bits in a
            // row's last byte are ignored; for wider pixels only the first byte is compared. x = 3
            // at 4 bits sits in byte 1 under mask 0x0F.
            const std::uint32_t mask = c.BitCount < 8 ? ((1u << c.BitCount) - 1) << (8 - c.BitCount - bits % 8) : 0xFF;
            ASSERT_EQ(block[at] & mask, bottomUp[at - 40 - table] & mask) << x << ", " << y;
        }
    if (table) {
        // The table in the block follows the header, entry for entry as in the image.
        EXPECT_EQ(std::memcmp(block.data() + 40, image.Info.bmiColors, table), 0);
    }

    const Bytes file = BmpFileFromDibBlock(block);
    // A BMP file is the block behind a 14-byte file header: 'BM', the file size, four zero bytes,
    // and the offset of the rows past header and table.
    ASSERT_EQ(file.size(), 14 + block.size());
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Load32(file, 2), file.size());
    EXPECT_EQ(Load32(file, 6), 0u);
    EXPECT_EQ(Load32(file, 10), 14 + 40 + table);
    int width = 0, height = 0;
    // stb_image reads the file independently and must see the image's colours.
    const std::vector<TColor> read = StbColours(file, width, height);
    ASSERT_EQ(width, 7);
    ASSERT_EQ(height, 5);
    ASSERT_EQ(read.size(), image.Colours.size());
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(read[std::size_t(y) * 7 + x], image.Colour(x, y)) << x << ", " << y;

    // The file read back gives the same block (naming the length of its
    // table), and the block the same pixels.
    Bytes named = block;
    // Only the colours-used field at offset 32 differs. The block read from the file names the
    // full table length, 1 << bits, where the clipboard's block holds 0.
    if (table) Store32(named, 32, 1u << c.BitCount);
    EXPECT_EQ(DibBlockFromBmpFile(file), named);
    Clipboard().SetDibBlock(DibBlockFromBmpFile(file));
    // A block set on the clipboard becomes a DIB section of its bit count with the same colours.
    // The clipboard then answers its own block as before.
    ASSERT_NE(Clipboard().Bitmap(), nullptr);
    EXPECT_TRUE(Clipboard().Bitmap()->IsDibSection);
    EXPECT_EQ(Clipboard().Bitmap()->BitCount, c.BitCount);
    ExpectColours(*Clipboard().Bitmap(), image);
    EXPECT_EQ(Clipboard().DibBlock(), block);

    // Clearing removes every format and leaves an empty block.
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_DIB));
    EXPECT_TRUE(Clipboard().DibBlock().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceClipboard, kEveryFormat);

TEST(DrawingSurfaceClipboard, HoldsOneBitmapAndOnePalette) {
    const TPaletteEntry entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    HBITMAP first = CreateBitmap(1, 1, 1, 32, nullptr);
    // The palette given with the bitmap is offered as CF_PALETTE; format 1 is not offered.
    Clipboard().SetBitmap(first, CreatePalette(0x300, entries, 2));
    EXPECT_EQ(Clipboard().Bitmap(), first);
    EXPECT_TRUE(Clipboard().HasFormat(CF_PALETTE));
    EXPECT_EQ(Clipboard().Palette()->Entries.size(), 2u);
    EXPECT_FALSE(Clipboard().HasFormat(1));
    // A new bitmap frees the old one and the palette (LeakSanitizer checks).
    HBITMAP second = MakeDib(2, 2, 24, false);
    Clipboard().SetBitmap(second, nullptr);
    EXPECT_EQ(Clipboard().Bitmap(), second);
    EXPECT_FALSE(Clipboard().HasFormat(CF_PALETTE));
    // A block that is not valid leaves the content alone.
    const Bytes bad(30, 0);
    ExpectError<EInvalidGraphic>([&] { Clipboard().SetDibBlock(bad); }, EInvalidGraphic::InvalidBitmap);
    // The invalid block throws InvalidBitmap, and the earlier bitmap stays.
    EXPECT_EQ(Clipboard().Bitmap(), second);
    Clipboard().Clear();
    EXPECT_EQ(Clipboard().Bitmap(), nullptr);
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    // A null bitmap has no block.
    EXPECT_TRUE(DibBlockOfBitmap(nullptr).empty());
}

// --- BMP files --------------------------------------------------------------------------

// A BMP file made by hand: a header of headerSize bytes (the first 40 as
// given, the rest zero), the extra bytes (masks, table), then the rows at
// the offset (by default right after the extras).
Bytes HandMadeBmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression, std::uint32_t colours, const Bytes& extra, const Bytes& rows,
                  std::uint32_t offset = 0) {
    // The whole header is zero-filled, so fields past the first 40 bytes of a longer header stay
    // zero.
    Bytes file(14 + headerSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    // Header size, width, height, one plane, bit count, compression and colours used go at their
    // BMP offsets. A negative height is stored as its two's-complement bytes.
    Store32(file, 14, headerSize);
    Store32(file, 18, static_cast<std::uint32_t>(width));
    Store32(file, 22, static_cast<std::uint32_t>(height));
    Store16(file, 26, 1);
    Store16(file, 28, bitCount);
    Store32(file, 30, compression);
    Store32(file, 46, colours);
    file.insert(file.end(), extra.begin(), extra.end());
    // A zero offset means the rows follow the extras directly.
    if (!offset) offset = static_cast<std::uint32_t>(file.size());
    // A larger offset leaves a gap of 0xEE bytes before the rows.
    file.resize(offset, 0xEE);
    file.insert(file.end(), rows.begin(), rows.end());
    // File size and offset are stored last, once the file is complete.
    Store32(file, 2, static_cast<std::uint32_t>(file.size()));
    Store32(file, 10, offset);
    return file;
}

// The three bit-field masks in red, green, blue order, as they follow a 40-byte header.
Bytes Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    Bytes masks(12);
    Store32(masks, 0, red);
    Store32(masks, 4, green);
    Store32(masks, 8, blue);
    return masks;
}

// Pixels of a 2 x 2 24-bit image, bottom row first: (1, 2, 3) (4, 5, 6) then
// (7, 8, 9) (10, 11, 12) as blue, green, red.
const Bytes kRows24 = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0};

TEST(DrawingSurfaceBmpFiles, LongerHeadersAreBroughtToTheShortForm) {
    for (const std::uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        // The same 2 x 2 rows under header sizes of 40, 52, 56, 108 and 124.
        const Bytes file = HandMadeBmp(headerSize, 2, 2, 24, BI_RGB, 0, {}, kRows24);
        const Bytes block = DibBlockFromBmpFile(file);
        // Whatever the header size, the block holds a 40-byte header followed by the rows.
        ASSERT_EQ(block.size(), 40 + kRows24.size()) << headerSize;
        EXPECT_EQ(Load32(block, 0), 40u);
        EXPECT_EQ(Load32(block, 4), 2u);
        EXPECT_EQ(Load32(block, 8), 2u);
        EXPECT_EQ(block[14], 24);
        EXPECT_EQ(Bytes(block.begin() + 40, block.end()), kRows24);
        HBITMAP bitmap = BitmapOfDibBlock(block);
        // The first stored row is the bottom one, so (1, 2, 3) is pixel (0, 1).
        EXPECT_EQ(ColourAt(*bitmap, 0, 1), MakeColour(1, 2, 3));   // bottom-left
        EXPECT_EQ(ColourAt(*bitmap, 1, 0), MakeColour(10, 11, 12));  // top-right
        DeleteObject(bitmap);
    }
}

TEST(DrawingSurfaceBmpFiles, PlainBitFieldsAreRead) {
    // 5-5-5 masks after a 40-byte header, and inside a 108-byte one.
    const Bytes rows16 = {0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03, 0x00, 0x00};
    for (const bool inside : {false, true}) {
        Bytes file = inside ? HandMadeBmp(108, 2, -2, 16, 3, 0, {}, rows16)
                            : HandMadeBmp(40, 2, -2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), rows16);
        if (inside) {
            const Bytes masks = Masks(0x7C00, 0x03E0, 0x001F);
            // Inside a 108-byte header the masks sit right after its first 40 bytes, at file
            // offset 54.
            std::copy(masks.begin(), masks.end(), file.begin() + 14 + 40);
        }
        const Bytes block = DibBlockFromBmpFile(file);
        // Masks equal to plain 5-5-5 are read as BI_RGB.
        EXPECT_EQ(Load32(block, 16), BI_RGB);
        EXPECT_EQ(static_cast<std::int32_t>(Load32(block, 8)), -2);  // top-down stays so
        HBITMAP bitmap = BitmapOfDibBlock(block);
        EXPECT_EQ(ColourAt(*bitmap, 0, 0), kBlue);
        EXPECT_EQ(ColourAt(*bitmap, 1, 0), kRed);
        EXPECT_EQ(ColourAt(*bitmap, 0, 1), kGreen);
        DeleteObject(bitmap);
    }
    const Bytes rows32 = {1, 2, 3, 0, 4, 5, 6, 0};
    // With plain 8-8-8 masks on 32 bits, the rows are carried over byte for byte.
    const Bytes block = DibBlockFromBmpFile(HandMadeBmp(40, 2, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), rows32));
    EXPECT_EQ(Bytes(block.begin() + 40, block.end()), rows32);
}

TEST(DrawingSurfaceBmpFiles, ShortTablesGapsAndTableHintsAreRead) {
    // 8 bits with three colours, the rows 6 bytes after the table.
    Bytes table(12);
    Store32(table, 0, 0x00102030);
    Store32(table, 4, 0x00405060);
    Store32(table, 8, 0x00708090);
    const Bytes rows = {2, 0, 1, 0};
    // The offset 14 + 40 + 12 + 6 leaves six gap bytes between the table and the rows.
    const Bytes block = DibBlockFromBmpFile(HandMadeBmp(40, 3, 1, 8, BI_RGB, 3, table, rows, 14 + 40 + 12 + 6));
    // The block drops the gap: the header, the three-entry table, and one 4-byte row holding 2 0 1
    // plus padding.
    ASSERT_EQ(block.size(), 40 + 12 + rows.size());
    // Colours used stays 3, so the table is not padded to 256 entries.
    EXPECT_EQ(Load32(block, 32), 3u);
    EXPECT_EQ(Bytes(block.begin() + 40, block.begin() + 52), table);
    EXPECT_EQ(Bytes(block.begin() + 52, block.end()), rows);
    HBITMAP bitmap = BitmapOfDibBlock(block);
    // Entry 2 is stored as 90 80 70 00, so red is 0x70, green 0x80 and blue 0x90.
    EXPECT_EQ(ColourAt(*bitmap, 0, 0), MakeColour(0x70, 0x80, 0x90));
    EXPECT_EQ(ColourAt(*bitmap, 1, 0), MakeColour(0x10, 0x20, 0x30));
    EXPECT_EQ(ColourAt(*bitmap, 2, 0), MakeColour(0x40, 0x50, 0x60));
    DeleteObject(bitmap);
    // A table given with 24 bits is skipped.
    const Bytes hinted = DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 24, BI_RGB, 2, Bytes(8, 0x99), kRows24));
    EXPECT_EQ(hinted.size(), 40 + kRows24.size());
    EXPECT_EQ(Load32(hinted, 32), 0u);
    EXPECT_EQ(Bytes(hinted.begin() + 40, hinted.end()), kRows24);
}

struct MalformedCase {
    const char* Name;
    Bytes File;
    bool FileOnly = false;  // a fault of the file header: the block alone is fine
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.Name; }

// A valid 8-bit 4 x 3 file with a full table; the cases change it.
Bytes ValidBmp() {
    // 256 entries whose colour bytes are i * 7 and whose fourth byte is 0, followed by three
    // 4-byte rows, every byte 5.
    Bytes table(1024);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(i * 7);
    return HandMadeBmp(40, 4, 3, 8, BI_RGB, 0, table, Bytes(12, 5));
}

// A copy of the file with one 4-byte or 2-byte little-endian field replaced.
Bytes Changed(Bytes file, std::size_t at, std::uint32_t value, int size = 4) {
    if (size == 4) {
        Store32(file, at, value);
    } else {
        Store16(file, at, static_cast<std::uint16_t>(value));
    }
    return file;
}

// A copy cut to size bytes.
Bytes Cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// Offsets in the file: header size 14, width 18, height 22, planes 26, bit
// count 28, compression 30, colours used 46; table at 54, rows at 1078.
std::vector<MalformedCase> MalformedFiles() {
    const Bytes valid = ValidBmp();
    const Bytes rows16 = Bytes(8, 0);
    // Bit-field bases: 5-5-5 masks on 16 bits and 8-8-8 masks on 32 bits, with the masks at
    // offsets 54, 58 and 62.
    const Bytes bmp16 = HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), rows16);
    const Bytes bmp32 = HandMadeBmp(40, 1, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), Bytes(4, 0));
    const Bytes bmp24 = HandMadeBmp(40, 2, 2, 24, BI_RGB, 0, {}, kRows24);
    // Every case is refused. FileOnly marks faults in the 14-byte file header, such as the
    // signature and the row offset. "Offset leaving too few rows" leaves 11 of the 12 row bytes.
    // "A table hint running past the end" asks for 200 entries, 800 bytes the file does not hold.
    return {
        {"empty", {}},
        {"a file header alone", Cut(valid, 14)},
        {"headers one byte short", Cut(valid, 53), true},
        {"signature BA", Changed(valid, 0, 'B' | 'A' << 8, 2), true},
        {"header size 0", Changed(valid, 14, 0)},
        {"header size 12", Changed(valid, 14, 12)},
        {"header size 64", Changed(valid, 14, 64)},
        {"header size 2^32 - 1", Changed(valid, 14, 0xFFFFFFFF)},
        {"a 124-byte header cut short", Cut(Changed(valid, 14, 124), 14 + 100)},
        {"width 0", Changed(valid, 18, 0)},
        {"width -4", Changed(valid, 18, static_cast<std::uint32_t>(-4))},
        {"height 0", Changed(valid, 22, 0)},
        {"height INT_MIN", Changed(valid, 22, 0x80000000u)},
        {"a huge width", Changed(valid, 18, 0x7FFFFFFF)},
        {"a huge height", Changed(valid, 22, 0x7FFFFFFF)},
        {"a huge negative height", Changed(valid, 22, static_cast<std::uint32_t>(-0x7FFFFFFF))},
        {"huge width and height", Changed(Changed(valid, 18, 100000), 22, 100000)},
        {"rows too long for 31 bits", Changed(Changed(bmp32, 18, 0x7FFFFFFF), 22, 1)},
        {"bit count 0", Changed(valid, 28, 0, 2)},
        {"bit count 2", Changed(valid, 28, 2, 2)},
        {"bit count 3", Changed(valid, 28, 3, 2)},
        {"bit count 64", Changed(valid, 28, 64, 2)},
        {"planes 0", Changed(valid, 26, 0, 2)},
        {"planes 2", Changed(valid, 26, 2, 2)},
        {"run-length 8", Changed(valid, 30, 1)},
        {"run-length 4", Changed(Changed(valid, 28, 4, 2), 30, 2)},
        {"JPEG", Changed(valid, 30, 4)},
        {"PNG", Changed(valid, 30, 5)},
        {"compression 2^32 - 1", Changed(valid, 30, 0xFFFFFFFF)},
        {"bit fields on 8 bits", Changed(valid, 30, 3)},
        {"bit fields on 24 bits", HandMadeBmp(40, 2, 2, 24, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), kRows24)},
        {"colours used 257", Changed(valid, 46, 257)},
        {"colours used 2^32 - 1", Changed(valid, 46, 0xFFFFFFFF)},
        {"colours used 3 at 1 bit", Changed(Changed(valid, 28, 1, 2), 46, 3)},
        {"a table hint of 300 at 24 bits", Changed(bmp24, 46, 300)},
        {"a table hint running past the end", Changed(bmp24, 46, 200)},
        {"the table cut short", Cut(valid, 14 + 40 + 100)},
        {"the rows one byte short", Cut(valid, valid.size() - 1)},
        {"no rows", Cut(valid, 14 + 40 + 1024)},
        {"offset 0", Changed(valid, 10, 0), true},
        {"offset 13", Changed(valid, 10, 13), true},
        {"offset inside the header", Changed(valid, 10, 20), true},
        {"offset inside the table", Changed(valid, 10, 14 + 40 + 4), true},
        {"offset past the end", Changed(valid, 10, static_cast<std::uint32_t>(valid.size() + 1)), true},
        {"offset 2^32 - 1", Changed(valid, 10, 0xFFFFFFFF), true},
        {"offset leaving too few rows", Changed(valid, 10, static_cast<std::uint32_t>(valid.size() - 11)), true},
        {"5-6-5 bit fields", Changed(Changed(bmp16, 54, 0xF800), 58, 0x07E0)},
        {"zero bit fields", Changed(Changed(Changed(bmp16, 54, 0), 58, 0), 62, 0)},
        {"bit fields cut off", Cut(bmp16, 14 + 40 + 8)},
        {"32-bit fields in the other order", Changed(Changed(bmp32, 54, 0xFF), 62, 0xFF0000)},
        {"32-bit fields on 16 bits", Changed(bmp32, 28, 16, 2)},
    };
}

class DrawingSurfaceMalformedBmp : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(DrawingSurfaceMalformedBmp, IsRefusedAsNotAValidBitmap) {
    const MalformedCase& c = GetParam();
    // DibBlockFromBmpFile must throw InvalidBitmap.
    ExpectError<EInvalidGraphic>([&] { DibBlockFromBmpFile(c.File); }, EInvalidGraphic::InvalidBitmap);
    // File-header faults, and files too short to hold a block, stop here.
    if (c.FileOnly || c.File.size() < 14) return;
    const Bytes block(c.File.begin() + 14, c.File.end());
    // The same bytes, taken as a block, are refused by every reader of blocks. DeleteObject frees
    // the bitmap if one comes back anyway.
    ExpectError<EInvalidGraphic>([&] { DeleteObject(BitmapOfDibBlock(block)); }, EInvalidGraphic::InvalidBitmap);
    ExpectError<EInvalidGraphic>([&] { BmpFileFromDibBlock(block); }, EInvalidGraphic::InvalidBitmap);
    ExpectError<EInvalidGraphic>([&] { Clipboard().SetDibBlock(block); }, EInvalidGraphic::InvalidBitmap);
    // A refused block leaves the clipboard empty.
    EXPECT_EQ(Clipboard().Bitmap(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceMalformedBmp, ::testing::ValuesIn(MalformedFiles()));

TEST(DrawingSurfaceMalformedBmp, TheFilesTheCasesStartFromAreValid) {
    // So that each case fails for its own change.
    // The block read states the size of its rows and the length of its table.
    const Bytes valid = ValidBmp();
    // The base file must be accepted, so every case fails by its own change.
    const Bytes block = DibBlockFromBmpFile(valid);
    Bytes named(valid.begin() + 14, valid.end());
    // The block fills in the rows' size, 12, at offset 20 and the table length, 256, at offset 32.
    Store32(named, 20, 12);
    Store32(named, 32, 256);
    EXPECT_EQ(block, named);
    DeleteObject(BitmapOfDibBlock(block));
    named.insert(named.begin(), valid.begin(), valid.begin() + 14);
    // Writing the block back gives the original file header in front of it.
    EXPECT_EQ(BmpFileFromDibBlock(block), named);
    // The other bases, and the valid file read as 4 and as 1 bit, must be accepted too.
    DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), Bytes(8, 0)));
    DibBlockFromBmpFile(HandMadeBmp(40, 1, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), Bytes(4, 0)));
    DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 24, BI_RGB, 0, {}, kRows24));
    DibBlockFromBmpFile(Changed(valid, 28, 4, 2));
    DibBlockFromBmpFile(Changed(valid, 28, 1, 2));
}

TEST(DrawingSurfaceMalformedBmp, RandomDamageIsRefusedOrReadWithinTheInput) {
    // Valid files of several kinds, damaged in their headers, sizes and
    // offsets. Whatever is accepted must be a consistent block no larger than
    // the file; everything else must be refused as not valid.
    Bytes table16(64);
    // Six bases: 8, 4 and 1 bits with tables, 5-5-5 bit fields, a 124-byte header, and 32-bit
    // masks inside a 108-byte header.
    for (std::size_t i = 0; i < table16.size(); ++i) table16[i] = static_cast<std::uint8_t>(i * 3);
    Bytes masked108 = HandMadeBmp(108, 2, 2, 32, 3, 0, {}, Bytes(16, 7));
    const Bytes plainMasks = Masks(0xFF0000, 0xFF00, 0xFF);
    // The masks go into the 108-byte header at file offset 54.
    std::copy(plainMasks.begin(), plainMasks.end(), masked108.begin() + 54);
    const std::vector<Bytes> bases = {
        ValidBmp(),
        HandMadeBmp(40, 5, -3, 4, BI_RGB, 0, table16, Bytes(12, 0x12)),
        HandMadeBmp(40, 9, 2, 1, BI_RGB, 2, Bytes(8, 0xFF), Bytes(8, 0xA5)),
        HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), Bytes(8, 0x33)),
        HandMadeBmp(124, 2, 2, 24, BI_RGB, 0, {}, kRows24),
        masked108,
    };
    // File offsets of the file size, row offset, header size, width, height, planes, bit count,
    // compression, image size and colours-used fields.
    const std::uint32_t fields[] = {2, 10, 14, 18, 22, 26, 28, 30, 34, 46};
    // Boundary values: zero, small counts, header sizes, table limits, and values near INT32_MAX
    // and UINT32_MAX.
    const std::uint32_t interesting[] = {0,          1,          2,          3,          4,          8,
                                         12,         16,         24,         32,         40,         52,
                                         108,        124,        255,        256,        257,        0x7FFF,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000,    0x7C00};
    // A fixed seed makes the rounds repeatable.
    std::mt19937 random(77);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes file = bases[random() % bases.size()];
        // One to three changes per round. Each is a random byte in the first 138 bytes, a chosen
        // field set to a boundary value, a cut, or a tail of random bytes.
        for (int change = 1 + random() % 3; change > 0; --change) {
            switch (random() % 4) {
                case 0:
                    file[random() % std::min<std::size_t>(file.size(), 14 + 124)] = static_cast<std::uint8_t>(random());
                    break;
                case 1: {
                    const std::uint32_t at = fields[random() % std::size(fields)];
                    const std::uint32_t value = interesting[random() % std::size(interesting)];
                    // Planes and bit count are 16-bit fields; the rest are 32-bit.
                    if (at == 26 || at == 28) {
                        Store16(file, at, static_cast<std::uint16_t>(value));
                    } else {
                        Store32(file, at, value);
                    }
                    break;
                }
                case 2: file.resize(random() % (file.size() + 1)); break;
                default: file.resize(file.size() + random() % 64, static_cast<std::uint8_t>(random())); break;
            }
            // Files are kept at 64 bytes or more so that every field write stays in range; the
            // zero padding counts as damage too.
            if (file.size() < 64) file.resize(64, 0);
        }
        try {
            const Bytes block = DibBlockFromBmpFile(file);
            ++accepted;
            // An accepted block never claims more than the file held after its 14-byte header.
            ASSERT_LE(block.size() + 14, file.size()) << "round " << round;
            const std::uint32_t bits = block[14] | block[15] << 8;
            const auto width = static_cast<std::int32_t>(Load32(block, 4));
            const auto height = static_cast<std::int32_t>(Load32(block, 8));
            // The table length is colours used when non-zero, otherwise the full 1 << bits; above
            // 8 bits there is no table.
            const std::size_t entries = bits <= 8 ? (Load32(block, 32) ? Load32(block, 32) : 1u << bits) : 0;
            // The block must be exactly header, table and padded rows. A 4-bit 5 x 3 block with 16
            // entries is 40 + 64 + 4 x 3 = 116 bytes.
            ASSERT_EQ(block.size(), 40 + 4 * entries +
                                        std::size_t(PaddedRowBytes(width, static_cast<std::uint16_t>(bits))) *
                                            std::size_t(height < 0 ? -std::int64_t{height} : height))
                << "round " << round;
            HBITMAP bitmap = BitmapOfDibBlock(block);
            ASSERT_NE(bitmap, nullptr);
            // The block taken from the bitmap carries the full table, so its size differs from the
            // accepted block's only by the missing entries.
            EXPECT_EQ(DibBlockOfBitmap(bitmap).size(), 40 + (bits <= 8 ? std::size_t{4} << bits : 0) +
                                                           block.size() - 40 - 4 * entries);
            DeleteObject(bitmap);
            EXPECT_EQ(BmpFileFromDibBlock(block).size(), 14 + block.size());
        } catch (const EInvalidGraphic& error) {
            ++refused;
            // Every refusal is InvalidBitmap, never another error.
            ASSERT_STREQ(error.Message().c_str(), EInvalidGraphic::InvalidBitmap) << "round " << round;
        }
    }
    // Both outcomes must occur often, so the damage reaches past the first checks.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

TEST(DrawingSurfaceClipboard, BlocksStayWholeWhileThreadsChangeTheContent) {
    // Several threads set and read blocks; every block read must be one of
    // those set (or empty), never a mix. AddressSanitizer watches the frees.
    std::vector<Bytes> blocks;
    // Blocks of 4-, 24- and 32-bit images serve as the known contents.
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{24}, std::uint16_t{32}}) {
        HBITMAP bitmap = DibOf(MakeImage(bits, false, 6, 4));
        blocks.push_back(DibBlockOfBitmap(bitmap));
        DeleteObject(bitmap);
    }
    std::atomic<int> torn = 0;
    std::vector<std::thread> threads;
    // Four threads run 300 steps each, and (i + t) % 4 interleaves set, clear and two reads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                switch ((i + t) % 4) {
                    // Each set picks one of the three blocks, varying with the step and the
                    // thread.
                    case 0: Clipboard().SetDibBlock(blocks[(i / 4 + t) % blocks.size()]); break;
                    case 1: Clipboard().Clear(); break;
                    default: {
                        const Bytes read = Clipboard().DibBlock();
                        // A read that is non-empty but matches none of the blocks counts as torn.
                        if (!read.empty() && std::find(blocks.begin(), blocks.end(), read) == blocks.end()) ++torn;
                        Clipboard().HasFormat(CF_DIB);
                    }
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    Clipboard().Clear();
}

// --- colour lookup ---------------------------------------------------------------------

TEST(DrawingSurfaceColourLookup, NearestTableIndexTakesTheLowestAmongEquals) {
    // Entries 1 and 2 are equal, so a colour nearest them must get index 1.
    const TRGBQuad table[] = {Quad(MakeColour(10, 0, 0)), Quad(MakeColour(30, 0, 0)), Quad(MakeColour(30, 0, 0)),
                              Quad(MakeColour(0, 0, 200)), Quad(clWhite)};
    const struct {
        TColor Colour;
        std::int32_t Count;
        std::int32_t Index;
    } cases[] = {{MakeColour(20, 0, 0), 5, 0},  {MakeColour(21, 0, 0), 5, 1}, {MakeColour(30, 0, 0), 5, 1},
                 {MakeColour(0, 0, 255), 5, 3}, {MakeColour(250, 250, 250), 5, 4}, {MakeColour(250, 250, 250), 4, 3},
                 {MakeColour(0, 0, 255), 3, 0}, {clBlack, 1, 0}};
    // Count limits the search to the first entries. Among four entries, which excludes white,
    // (250, 250, 250) is nearest (0, 0, 200), at 127500. Among three, pure blue is nearest (10, 0,
    // 0), at 65125. (20, 0, 0) ties between entries 0 and 1 and takes 0, while (21, 0, 0) is
    // nearer 30 and takes 1.
    for (const auto& c : cases)
        EXPECT_EQ(NearestTableIndex(table, c.Count, RawOfColour(c.Colour)), c.Index)
            << std::hex << c.Colour << std::dec << " among " << c.Count;
}

TEST(DrawingSurfaceColourLookup, TheEncodersMemoryNeverChangesTheAnswer) {
    // Many colours, repeated so that remembered ones are asked again and
    // colliding ones replace each other, against a search of the whole table.
    std::mt19937 random(99);
    // A 256-colour table for the indexed targets; each target keeps as many entries as its bit
    // count allows.
    std::vector<TColor> table(256);
    for (TColor& colour : table) colour = RandomColour(random);
    // 5000 colours drawn 40000 times, so many are asked again.
    std::vector<TColor> pool(5000);
    for (TColor& colour : pool) colour = RandomColour(random);
    for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}, std::uint16_t{16},
                                     std::uint16_t{24}, std::uint16_t{32}}) {
        HBITMAP target = MakeDib(1, 1, bits, false, table);
        // One encoder per target, kept across all calls so its remembered answers are reused.
        TValueEncoder encoder(*target);
        int mismatches = 0;
        std::vector<std::uint32_t> row(64), expected(64);
        for (int i = 0; i < 40000; ++i) {
            const TColor colour = pool[random() % pool.size()];
            // The value carries 0xAB in its top byte, which must not change the answer.
            if (encoder.Encode(RawOfColour(colour) | 0xAB000000u) != ModelEncode(*target, colour) && ++mismatches <= 5)
                ADD_FAILURE() << bits << " bits: " << std::hex << colour;
            // Every 64 colours, the same values are encoded in place as a row and compared with
            // the model.
            row[i % 64] = RawOfColour(colour);
            expected[i % 64] = ModelEncode(*target, colour);
            if (i % 64 == 63) {
                encoder.EncodeRow(row.data(), 64);
                if (row != expected && ++mismatches <= 5) ADD_FAILURE() << bits << " bits: a row differs";
            }
        }
        EXPECT_EQ(mismatches, 0) << bits;
        DeleteObject(target);
    }
}

TEST(DrawingSurfaceColourLookup, PalettesCopyTheirEntriesAndFindTheNearest) {
    // Four entries, with entries 1 and 3 equal.
    const TPaletteEntry entries[] = {{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 0, 250, 0}, {250, 0, 0, 0}};
    // The palette copies the four entries and keeps the version.
    HPALETTE palette = CreatePalette(0x300, entries, 4);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Version, 0x300);
    TPaletteEntry out[6] = {};
    // Asking for six answers the four there are; asking from index 3 answers the one left.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 6, out), 4);
    EXPECT_EQ(out[2].peBlue, 250);
    EXPECT_EQ(GetPaletteEntries(palette, 3, 6, out), 1);
    EXPECT_EQ(out[0].peRed, 250);
    // A start at or past the end, or negative, and a count of 0 all answer 0, as does a null
    // palette.
    for (const int start : {4, 5, 1000, INT32_MAX, -1})
        EXPECT_EQ(GetPaletteEntries(palette, start, 2, out), 0) << start;
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, out), 0);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 2, out), 0);
    // Red in the low byte; the lowest index wins ties.
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0x0000FF), 1);
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0xFF0000), 2);
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0x101010), 0);
    // No palette, or a palette without entries, gives -1.
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), -1);
    DeleteObject(palette);
    HPALETTE empty = CreatePalette(0x300, nullptr, 0);
    EXPECT_EQ(GetNearestPaletteIndex(empty, 0), -1);
    EXPECT_EQ(GetPaletteEntries(empty, 0, 2, out), 0);
    DeletePalette(empty);
}

TEST(DrawingSurfaceBitmap, ASizeThatCannotBeHadLeavesTheBitmapAsItWas) {
    // Rows that do not fit in 31 bits: nothing is allocated, nothing changes.
    for (TPixelFormat format : {TPixelFormat::pfDevice, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        // The 1- and 4-bit formats are not listed: there a row of INT32_MAX pixels takes 2^28 and
        // 2^30 bytes, which fit in 31 bits.
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(2, 2);
        bitmap.Canvas().SetPixels(1, 1, kRed);
        const HBITMAP handle = bitmap.Handle();
        // SetSize must throw EOutOfMemory; if it returns, a failure is added.
        try {
            bitmap.SetSize(INT32_MAX, 2);
            ADD_FAILURE() << "no error for " << BitsOf(format) << " bits";
        } catch (const EOutOfMemory&) {
        }
        // The handle, size and drawn pixel are the same as before the failed resize.
        EXPECT_EQ(bitmap.Handle(), handle);
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), kRed);
    }
}

}  // namespace
}  // namespace lumivane::test
