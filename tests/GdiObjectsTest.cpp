// The drawing stand-in's bitmaps and device contexts: row sizes, the bitmaps
// CreateBitmap, compatible bitmaps and DIB sections make, GetObjectA, a
// bitmap selected into one context at a time, the contexts' colours,
// SetPixel's nearest colour, copies, and bitmaps over a caller's memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "DrawingSupport.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane::test {
namespace {

struct RowBytesCase {
    std::int32_t Width;
    std::uint16_t BitCount;
    std::int32_t Bytes;
};

// Each row holds Width times BitCount bits, rounded up to a whole 32-bit word. For example, 33
// one-bit pixels take 33 bits, which need 5 bytes and pad to 8, and 5 pixels at 24 bits take 15
// bytes, padded to 16. A width of zero or less gives 0. A width of INT32_MAX gives 0 at 32 bits,
// where the row is too large. At 1 bit the same width rounds up to 2^31 bits, which is 268435456
// bytes.
TEST(DrawingSurfaceObjects, RowsArePaddedToFourBytes) {
    const RowBytesCase cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {3, 4, 4},
        {8, 4, 4},
        {9, 4, 8},
        {5, 8, 8},
        {4, 8, 4},
        {3, 16, 8},
        {2, 16, 4},
        {1, 24, 4},
        {5, 24, 16},
        {3, 32, 12},
        {0, 24, 0},
        {-1, 8, 0},
        {INT32_MAX, 32, 0},
        {INT32_MAX, 1, 268435456},
    };
    for (const RowBytesCase& c : cases)
        EXPECT_EQ(PaddedRowBytes(c.Width, c.BitCount), c.Bytes) << c.Width << " x " << c.BitCount;
    // Every count from 0 to 33 is tried, so any value outside 1, 4, 8, 16, 24 and 32 that were
    // wrongly accepted would show up here.
    for (std::uint32_t bits = 0; bits <= 33; ++bits)
        EXPECT_EQ(IsBitmapBitCount(bits), bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
            << bits;
}

// The 0xEE bytes sit in the padding, so rows that were read at the wrong stride would pick them up
// as pixels.
TEST(DrawingSurfaceObjects, CreateBitmapTakesRowsPaddedToTwoBytes) {
    // 3 x 2 at 8 bits: rows of 3 bytes padded to 4; 10 x 2 at 1 bit: 2 bytes.
    const std::uint8_t bytes8[] = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    HBITMAP eight = CreateBitmap(3, 2, 1, 8, bytes8);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(RawRow(*eight, 0), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(RawRow(*eight, 1), (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_FALSE(eight->Monochrome);
    DeleteObject(eight);

    // One-bit rows are read from the most significant bit down. The first byte gives
    // 1,0,1,1,0,0,0,0, and the top two bits of the second byte give the final 0,1. The rest of
    // that byte is padding.
    const std::uint8_t bytes1[] = {0b10110000, 0b01000000, 0b00000001, 0b10000000};
    HBITMAP mono = CreateBitmap(10, 2, 1, 1, bytes1);
    ASSERT_NE(mono, nullptr);
    EXPECT_TRUE(mono->Monochrome);
    EXPECT_EQ(RawRow(*mono, 0), (std::vector<std::uint32_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(RawRow(*mono, 1), (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
    // In a monochrome bitmap, raw 1 reads back as white and raw 0 as black.
    EXPECT_EQ(ColourAt(*mono, 0, 0), clWhite);
    EXPECT_EQ(ColourAt(*mono, 1, 0), clBlack);
    DeleteObject(mono);

    // Without bits: black.
    HBITMAP plain = CreateBitmap(2, 2, 1, 24, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RawRow(*plain, 1), (std::vector<std::uint32_t>{0, 0}));
    DeleteObject(plain);
}

// Each case is refused with nullptr: a width or height of zero or less, any plane count other than
// 1, a bit count outside the valid set, or a width whose padded row size comes out as 0.
TEST(DrawingSurfaceObjects, CreateBitmapRefusesWhatItCannotMake) {
    const struct {
        std::int32_t Width, Height;
        std::uint32_t Planes, Bits;
    } cases[] = {{0, 1, 1, 32}, {1, 0, 1, 32}, {-4, 4, 1, 8}, {4, -4, 1, 8},        {4, 4, 2, 8},
                 {4, 4, 1, 2},  {4, 4, 1, 0},  {4, 4, 1, 64}, {INT32_MAX, 1, 1, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(CreateBitmap(c.Width, c.Height, c.Planes, c.Bits, nullptr), nullptr)
            << c.Width << " x " << c.Height << ", " << c.Planes << " planes, " << c.Bits << " bits";
}

TEST(DrawingSurfaceObjects, CompatibleBitmapsFollowTheContext) {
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
    for (const auto& c : before) {
        HBITMAP bitmap = CreateCompatibleBitmap(c.Context, 3, 2);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->BitCount, c.Bits);
        EXPECT_EQ(bitmap->Monochrome, c.Monochrome);
        EXPECT_FALSE(bitmap->IsDibSection);
        // A new compatible bitmap starts with every sample zero.
        EXPECT_EQ(RawRow(*bitmap, 1), (std::vector<std::uint32_t>{0, 0, 0}));
        DeleteObject(bitmap);
    }
    // Once the context holds a colour bitmap, compatible bitmaps come out at 32 bits, even though
    // the selected one is 8 bits.
    HBITMAP colour = MakeDib(2, 2, 8, false);
    HBITMAP previous = SelectObject(memory, colour);
    HBITMAP compatible = CreateCompatibleBitmap(memory, 3, 2);
    ASSERT_NE(compatible, nullptr);
    EXPECT_EQ(compatible->BitCount, 32);
    DeleteObject(compatible);
    // The stock bitmap goes back in before the DIB is deleted, because DeleteObject refuses a
    // bitmap that is still selected.
    SelectObject(memory, previous);
    DeleteObject(colour);
    DeleteDC(memory);
    // ReleaseDC on the screen context reports 1.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// A top-down DIB reports a negative bmHeight. bmBits points at the pixel memory for DIB sections
// and is null for bitmaps made with CreateBitmap.
TEST(DrawingSurfaceObjects, GetObjectDescribesSizeAndBitsPerPixel) {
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
    for (const auto& c : cases) {
        TBitmapDescription d{};
        // On success, GetObjectA returns the number of bytes it wrote, which is the whole
        // description.
        ASSERT_EQ(GetObjectA(c.Bitmap, sizeof d, &d), static_cast<std::int32_t>(sizeof d));
        EXPECT_EQ(d.bmWidth, 5);
        EXPECT_EQ(d.bmHeight, c.Height);
        EXPECT_EQ(d.bmBitsPixel, c.Bits);
        EXPECT_EQ(d.bmBits, c.HasBits ? static_cast<void*>(c.Bitmap->Memory) : nullptr);
        DeleteObject(c.Bitmap);
    }
    TBitmapDescription d{};
    HBITMAP any = CreateBitmap(1, 1, 1, 8, nullptr);
    // A buffer one byte short, a null buffer or a null handle each make GetObjectA return 0.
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

    EXPECT_EQ(SelectObject(first, a), StockBitmap());
    // A nullptr result means the selection was refused. The second context keeps its stock bitmap.
    EXPECT_EQ(SelectObject(second, a), nullptr);  // taken by the first context
    EXPECT_EQ(second->Selected, StockBitmap());
    // The refused delete leaves the bitmap in place, so the SetPixel through the first context
    // still works.
    EXPECT_FALSE(DeleteObject(a));  // selected: refused, still usable
    EXPECT_EQ(SetPixel(first, 1, 1, MakeColour(1, 2, 3)), MakeColour(1, 2, 3));
    EXPECT_EQ(SelectObject(first, b), a);  // gives a back
    EXPECT_EQ(SelectObject(second, a), StockBitmap());
    // The pixel written through the first context is read back through the second, so the bitmap's
    // memory moved over with it.
    EXPECT_EQ(GetPixel(second, 1, 1), MakeColour(1, 2, 3));
    // The stock bitmap can be in any number of contexts, and is never freed.
    EXPECT_EQ(SelectObject(second, StockBitmap()), a);
    EXPECT_EQ(SelectObject(first, StockBitmap()), b);
    // DeleteObject reports success for the stock bitmap, yet it stays usable: the next GetPixel
    // still reads black from it.
    EXPECT_TRUE(DeleteObject(StockBitmap()));
    EXPECT_EQ(GetPixel(first, 0, 0), clBlack);
    // Freeing a context lets go of its bitmap.
    EXPECT_EQ(SelectObject(first, a), StockBitmap());
    // DeleteDC clears the bitmap's SelectedInto, and only then can DeleteObject succeed.
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_EQ(a->SelectedInto, nullptr);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_FALSE(DeleteObject(static_cast<HBITMAP>(nullptr)));

    // The screen holds no bitmap: nothing is selected into it.
    HDC screen = GetDC(nullptr);
    HBITMAP c = CreateBitmap(2, 2, 1, 32, nullptr);
    // The screen context refuses any selection, and pixel reads and writes on it give CLR_INVALID.
    EXPECT_EQ(SelectObject(screen, c), nullptr);
    EXPECT_EQ(c->SelectedInto, nullptr);
    EXPECT_EQ(GetPixel(screen, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(screen, 0, 0, clWhite), CLR_INVALID);
    EXPECT_TRUE(DeleteObject(c));
    ReleaseDC(nullptr, screen);
}

// The background colour starts white and the text colour black. Each setter returns the colour it
// replaces, and a null context gives CLR_INVALID.
TEST(DrawingSurfaceObjects, ContextColoursStartWhiteOnBlackAndReturnThePreviousOne) {
    HDC context = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetBkColor(context), clWhite);
    EXPECT_EQ(SetBkColor(context, MakeColour(1, 2, 3)), clWhite);
    EXPECT_EQ(SetBkColor(context, MakeColour(4, 5, 6)), MakeColour(1, 2, 3));
    EXPECT_EQ(GetBkColor(context), MakeColour(4, 5, 6));
    EXPECT_EQ(SetTextColor(context, MakeColour(7, 8, 9)), clBlack);
    EXPECT_EQ(SetTextColor(context, clWhite), MakeColour(7, 8, 9));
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
    for (const auto& c : cases) {
        Selected s(c.Bitmap);
        // Pixel (2, 1) is the last column of the bottom row. Checking (1, 1) and (2, 0) afterwards
        // shows that only one packed sample changed, which matters for the 1-bit and 4-bit rows,
        // where neighbours share a byte.
        EXPECT_EQ(SetPixel(s.Dc(), 2, 1, c.Asked), c.Set) << c.Bitmap->BitCount;
        EXPECT_EQ(Raw(s.Bitmap(), 2, 1), c.Raw) << c.Bitmap->BitCount;
        EXPECT_EQ(GetPixel(s.Dc(), 2, 1), c.Set);
        EXPECT_EQ(Raw(s.Bitmap(), 1, 1), 0u);  // the neighbours are left alone
        EXPECT_EQ(Raw(s.Bitmap(), 2, 0), 0u);
    }
    // Outside the bitmap, and on the stock bitmap.
    Selected s(CreateBitmap(3, 2, 1, 32, nullptr));
    // Each point lies one step past an edge of the 3 x 2 bitmap.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 2}}) {
        EXPECT_EQ(SetPixel(s.Dc(), x, y, clWhite), CLR_INVALID);
        EXPECT_EQ(GetPixel(s.Dc(), x, y), CLR_INVALID);
    }
    // A fresh context holds only the stock bitmap. Writes to it are refused with CLR_INVALID,
    // while reads give black.
    HDC fresh = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SetPixel(fresh, 0, 0, clWhite), CLR_INVALID);
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
}

TEST(DrawingSurfaceObjects, SetPixelKeepsTheFourthByte) {
    Selected s(CreateBitmap(2, 1, 1, 32, nullptr));
    // In a 32-bit pixel, SetPixel writes the three colour bytes only, so the 0x9C set in the
    // fourth byte must survive the write.
    FourthByte(s.Bitmap(), 1, 0) = 0x9C;
    SetPixel(s.Dc(), 1, 0, MakeColour(1, 2, 3));
    EXPECT_EQ(Raw(s.Bitmap(), 1, 0), 0x010203u);
    EXPECT_EQ(FourthByte(s.Bitmap(), 1, 0), 0x9C);
}

TEST(DrawingSurfaceObjects, CopyBitmapKeepsKindTableAndPixels) {
    HBITMAP original = MakeDib(5, 3, 4, true, SixteenColours());
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 5; ++x) SetRaw(*original, x, y, static_cast<std::uint32_t>(x * 3 + y));
    HBITMAP copy = CopyBitmap(original);
    ASSERT_NE(copy, nullptr);
    // The copy gets its own memory but keeps the DIB kind, the top-down order and the whole colour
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
    // These are 4 x 3 pixels at 32 bits in rows 20 bytes apart, so each row has 4 unused bytes.
    // The copy's stride drops to 4 * 4 = 16.
    HBITMAP over = CreateBitmapOverMemory(pixels.data(), 4, 3, 20);
    ASSERT_NE(over, nullptr);
    HBITMAP copied = CopyBitmap(over);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->Stride, 16);
    EXPECT_TRUE(copied->OwnsMemory);
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Raw(*copied, x, y), Raw(*over, x, y));
            // In the caller's buffer, pixel (x, y) starts at byte 20y + 4x, so its fourth byte is
            // at 20y + 4x + 3. The copy keeps that byte too.
            EXPECT_EQ(FourthByte(*copied, x, y), pixels[20 * y + 4 * x + 3]);
        }
    DeleteObject(copied);
    DeleteObject(over);
    // Deleting a bitmap made over the caller's memory leaves that buffer untouched.
    EXPECT_EQ(pixels[21], 21);  // the caller's memory outlives the bitmap
}

TEST(DrawingSurfaceObjects, BitmapsOverMemoryNeedAUsableBuffer) {
    std::uint8_t pixels[64] = {};
    EXPECT_EQ(CreateBitmapOverMemory(nullptr, 2, 2, 8), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 0, 2, 8), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 2, 0, 8), nullptr);
    // A stride of 7 is too small for 2 pixels of 4 bytes each. INT32_MAX gives a row size that
    // cannot be used.
    EXPECT_EQ(CreateBitmapOverMemory(pixels, 2, 2, 7), nullptr);
    EXPECT_EQ(CreateBitmapOverMemory(pixels, INT32_MAX, 1, INT32_MAX), nullptr);
    HBITMAP bitmap = CreateBitmapOverMemory(pixels, 2, 2, 8);
    ASSERT_NE(bitmap, nullptr);
    TBitmapDescription d{};
    GetObjectA(bitmap, sizeof d, &d);
    // Bitmaps over memory read as 32-bit and top-down (negative height), and bmBits is the
    // caller's pointer.
    EXPECT_EQ(d.bmHeight, -2);
    EXPECT_EQ(d.bmBitsPixel, 32);
    EXPECT_EQ(d.bmBits, static_cast<void*>(pixels));
    DeleteObject(bitmap);
}

}  // namespace
}  // namespace lumivane::test
