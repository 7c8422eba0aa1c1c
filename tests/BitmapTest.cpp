// TBitmap: new bitmaps white in every format, resizing, pixel formats that
// keep the colours they can, the transparent colour, handles taken over and
// given up, copies, assignment refused, the clipboard formats, and sizes that
// cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "ChunkTestHelpers.h"
#include "DrawingSupport.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/Clipboard.h"
#include "platform/drawing/Palettes.h"

namespace lumivane::test {
namespace {

// Every pixel format with the bits per pixel of its bitmaps.
const struct {
    // pfDevice bitmaps report 32 bits and both pf15bit and pf16bit report 16, so a bit count alone
    // cannot name a format; the table is only searched from format to bits.
    TPixelFormat Format;
    std::uint16_t Bits;
} kEveryPixelFormat[] = {
    {TPixelFormat::pfDevice, 32}, {TPixelFormat::pf1bit, 1},   {TPixelFormat::pf4bit, 4},   {TPixelFormat::pf8bit, 8},
    {TPixelFormat::pf15bit, 16},  {TPixelFormat::pf16bit, 16}, {TPixelFormat::pf24bit, 24}, {TPixelFormat::pf32bit, 32},
};

// Linear search of kEveryPixelFormat; a format missing from the table records a non-fatal failure
// and yields 0, so a caller computing 1 << BitsOf(...) gets 1 rather than undefined behaviour.
std::uint16_t BitsOf(TPixelFormat format) {
    for (const auto& entry : kEveryPixelFormat)
        if (entry.Format == format) return entry.Bits;
    ADD_FAILURE() << "a pixel format missing from the table";
    return 0;
}

// Expects every pixel of the bitmap in [left, right) x [top, bottom) to be white.
void ExpectWhite(const TBitmap& bitmap, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // Reads through the raw handle with ColourAt rather than through the canvas, so the bitmap
    // must have a non-null handle; each failing pixel reports its x and y.
    for (std::int32_t y = top; y < bottom; ++y)
        for (std::int32_t x = left; x < right; ++x)
            EXPECT_EQ(ColourAt(*bitmap.Handle(), x, y), clWhite) << x << ", " << y;
}

// For each format, setting the pixel format alone allocates nothing; the handle appears only once
// a positive size is set, and its pixels start white.
TEST(DrawingSurfaceBitmap, NewBitmapsAreWhiteInEveryFormat) {
    for (const auto& [format, bits] : kEveryPixelFormat) {
        SCOPED_TRACE(bits);
        TBitmap bitmap;
        EXPECT_EQ(bitmap.Handle(), nullptr);
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(bitmap.Handle(), nullptr);  // no pixels yet
        bitmap.SetSize(5, 3);
        ASSERT_NE(bitmap.Handle(), nullptr);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        TBitmapDescription d{};
        // The return value of GetObjectA is not checked; because d is value-initialised, a failed
        // call shows up as zero width, height and bit count in the expectations below.
        GetObjectA(bitmap.Handle(), sizeof d, &d);
        EXPECT_EQ(d.bmWidth, 5);
        EXPECT_EQ(d.bmHeight, 3);  // bottom-up
        EXPECT_EQ(d.bmBitsPixel, bits);
        // Only pfDevice yields a device-dependent bitmap; every other format, pf32bit included
        // despite its equal bit count, must yield a DIB section.
        EXPECT_EQ(bitmap.Handle()->IsDibSection, format != TPixelFormat::pfDevice);
        ExpectWhite(bitmap, 0, 0, 5, 3);
        // (4, 2) is the bottom-right pixel of the 5 x 3 bitmap, read through the canvas as well as
        // through the raw handle.
        EXPECT_EQ(bitmap.Canvas().Pixels(4, 2), clWhite);
    }
}

// For every format a 3 x 3 pattern is drawn, then the bitmap is grown and shrunk; the kept area
// must hold its old colours and every new pixel must be white.
TEST(DrawingSurfaceBitmap, ResizingKeepsTheCommonAreaAndWhitensTheRest) {
    for (const auto& [format, bits] : kEveryPixelFormat) {
        SCOPED_TRACE(bits);
        // Colours every format holds exactly with its default table.
        const std::vector<TColor> colours = format == TPixelFormat::pf1bit
                                                ? std::vector<TColor>{clBlack, clWhite, clBlack}
                                                : std::vector<TColor>{kRed, kGreen, kBlue, clBlack};
        // Picks the pattern colour as (x + 2y) mod count: with the four colours, (1, 1) gives 3,
        // clBlack, and (2, 0) gives 2, kBlue; with the three mono colours, (1, 1) gives 3 mod 3 =
        // 0, clBlack.
        const auto colourAt = [&](std::int32_t x, std::int32_t y) { return colours[(x + 2 * y) % colours.size()]; };
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(3, 3);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 3; ++x) bitmap.Canvas().SetPixels(x, y, colourAt(x, y));

        // Growing from 3 x 3 to 5 x 4 keeps the top-left 3 x 3; the two ExpectWhite calls cover
        // the new right strip and the new bottom row, overlapping at the corner.
        bitmap.SetSize(5, 4);
        EXPECT_EQ(bitmap.Width(), 5);
        EXPECT_EQ(bitmap.Height(), 4);
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(ColourAt(*bitmap.Handle(), x, y), colourAt(x, y));
        ExpectWhite(bitmap, 3, 0, 5, 4);
        ExpectWhite(bitmap, 0, 3, 5, 4);

        // Width and height change in two separate calls, narrowing to 2 columns while the height
        // grows to 6, so the kept area is 2 x 3 and rows 3 to 5 are new.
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
        // After the resizes the canvas's context must hold the current handle, so the SetPixels
        // just above reached the new pixels and not a freed bitmap.
        EXPECT_EQ(bitmap.Canvas().Handle()->Selected, bitmap.Handle());
        // A 1-bit bitmap cannot show kRed, and the expectation there is clBlack.
        EXPECT_EQ(ColourAt(*bitmap.Handle(), 1, 5), format == TPixelFormat::pf1bit ? clBlack : kRed);
    }
}

// Each case draws a 2 x 2 picture at 24 bits, converts it to an indexed format so that the table
// is built from the picture, then resizes.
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
        // Drawing at 24 bits first means the later switch to an indexed format has real colours to
        // build a table from, not a default table.
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(2, 2);
        // i % 2 and i / 2 walk the 2 x 2 picture in row order, so i = 3 is (1, 1).
        for (std::int32_t i = 0; i < 4; ++i) bitmap.Canvas().SetPixels(i % 2, i / 2, c.Colours[i]);
        bitmap.SetPixelFormat(c.Format);
        // Table size is 2 to the power of the bit count: 2, 16 or 256 entries.
        const std::size_t entries = std::size_t{1} << BitsOf(c.Format);
        std::vector<TColor> table;
        // Expected table: the distinct colours in first-seen order, padded with clBlack; for
        // pf1bit {white, black, black, white} gives {clWhite, clBlack}, white at index 0 where the
        // default table has it at 1.
        for (TColor colour : c.Colours)
            if (std::find(table.begin(), table.end(), colour) == table.end()) table.push_back(colour);
        table.resize(entries, clBlack);
        // ASSERT stops this case if the conversion built a different table, since the resize
        // checks below rely on that table.
        ASSERT_EQ(TableColours(bitmap.Handle()->Colours, entries), table);

        // The resize must keep the table as it was and fill new pixels with whatever index holds
        // white in this table, not a fixed index.
        bitmap.SetSize(4, 3);
        EXPECT_EQ(TableColours(bitmap.Handle()->Colours, entries), table);
        for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(ColourAt(*bitmap.Handle(), i % 2, i / 2), c.Colours[i]);
        ExpectWhite(bitmap, 2, 0, 4, 3);
        ExpectWhite(bitmap, 0, 2, 4, 3);
    }
}

TEST(DrawingSurfaceBitmap, NegativeAndZeroSizesEmptyTheBitmap) {
    TBitmap bitmap;
    // A negative width becomes 0 while the height keeps its value; with either side zero there is
    // no handle.
    bitmap.SetSize(-3, 4);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    bitmap.SetSize(2, 2);
    ASSERT_NE(bitmap.Handle(), nullptr);
    bitmap.SetHeight(-1);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    // Without a handle, TransparentColor falls back to clBlack.
    EXPECT_EQ(bitmap.TransparentColor(), clBlack);
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clBlack);  // the canvas holds the stock bitmap
    bitmap.Canvas().SetPixels(0, 0, clWhite);          // and draws nothing
    // Width and height are set one at a time; the handle is only checked once both are positive,
    // and the new pixels come out white.
    bitmap.SetWidth(3);
    bitmap.SetHeight(1);
    ASSERT_NE(bitmap.Handle(), nullptr);
    ExpectWhite(bitmap, 0, 0, 3, 1);
}

TEST(DrawingSurfaceBitmap, SetPixelFormatKeepsTheColoursThatFit) {
    // Six pixels over a 3 x 2 bitmap with five distinct colours, kOdd appearing twice; five
    // colours fit a 16-entry table, so the 4-bit step can keep them all.
    const std::vector<TColor> colours = {kOdd, kRed, clWhite, MakeColour(1, 2, 3), kBlue, kOdd};
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(3, 2);
    for (std::size_t i = 0; i < colours.size(); ++i)
        bitmap.Canvas().SetPixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3), colours[i]);
    // The order goes down to 4 bits, up, down to 8 and back up; every step must keep all six
    // colours exactly, so each indexed step needs a table built from the picture's colours.
    for (TPixelFormat format : {TPixelFormat::pf4bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit,
                                TPixelFormat::pfDevice, TPixelFormat::pf24bit}) {
        bitmap.SetPixelFormat(format);
        EXPECT_EQ(bitmap.PixelFormat(), format);
        // The handle's bit count must match the table, so pfDevice shows 32.
        EXPECT_EQ(bitmap.Handle()->BitCount, BitsOf(format));
        for (std::size_t i = 0; i < colours.size(); ++i)
            EXPECT_EQ(bitmap.Canvas().Pixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3)),
                      colours[i])
                << BitsOf(format) << ", pixel " << i;
    }
    // Five bits per channel; then two colours: the nearest of black and white.
    bitmap.SetPixelFormat(TPixelFormat::pf15bit);
    // The expectation takes kOdd as red 17, green 34, blue 51 and drops three low bits of each
    // channel: 17 >> 3 = 2, 34 >> 3 = 4, 51 >> 3 = 6, widened back with Expand5.
    EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), MakeColour(Expand5(17 >> 3), Expand5(34 >> 3), Expand5(51 >> 3)));
    // kRed comes through the five-bit reduction unchanged.
    EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), kRed);
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    // Converting to 1 bit gives a black-and-white table, black at index 0 and white at 1.
    EXPECT_EQ(TableColours(bitmap.Handle()->Colours, 2), (std::vector<TColor>{clBlack, clWhite}));
    // Only the clWhite pixel at (2, 0) stays white; kOdd, kRed, MakeColour(1, 2, 3), kBlue and the
    // second kOdd all become black.
    const std::vector<TColor> mono = {clBlack, clBlack, clWhite, clBlack, clBlack, clBlack};
    for (std::size_t i = 0; i < mono.size(); ++i)
        EXPECT_EQ(bitmap.Canvas().Pixels(static_cast<std::int32_t>(i % 3), static_cast<std::int32_t>(i / 3)), mono[i]);
}

TEST(DrawingSurfaceBitmap, TheTransparentColourIsTheBottomLeftPixelUntilSet) {
    TBitmap bitmap;
    EXPECT_FALSE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentColor(), clBlack);  // empty
    bitmap.SetSize(3, 2);
    // With no colour set, the transparent colour is read from the bottom-left pixel (0, Height -
    // 1), here (0, 1) of a 3 x 2 bitmap, which is white.
    EXPECT_EQ(bitmap.TransparentColor(), clWhite);
    bitmap.Canvas().SetPixels(0, 1, kOdd);
    EXPECT_EQ(bitmap.TransparentColor(), kOdd);  // read while the canvas holds the bitmap
    bitmap.SetSize(3, 4);
    EXPECT_EQ(bitmap.TransparentColor(), clWhite);  // the bottom-left pixel is a new one
    // Once set explicitly, the transparent colour stops following the bottom-left pixel, as the
    // kRed drawn at (0, 3) shows.
    bitmap.SetTransparentColor(kBlue);
    bitmap.Canvas().SetPixels(0, 3, kRed);
    EXPECT_EQ(bitmap.TransparentColor(), kBlue);
    bitmap.SetTransparent(true);
    EXPECT_TRUE(bitmap.Transparent());
    // The bitmap stays usable: the context used for reading let go of it.
    EXPECT_EQ(bitmap.Handle()->SelectedInto, bitmap.Canvas().Handle());
}

TEST(DrawingSurfaceBitmap, SetHandleTakesOverSizeAndFormat) {
    // Every handle is made before the loop and handed over in turn; a 32-bit device bitmap maps to
    // pfDevice, and a 16-bit DIB made with true as its fourth argument maps to pf15bit.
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
        // The handle's bit count is printed on failure to tell the cases apart.
        EXPECT_EQ(bitmap.PixelFormat(), c.Format) << c.Handle->BitCount;
        // Drawing through the canvas after each SetHandle must reach the adopted handle's own
        // pixels, so the canvas follows every new handle.
        bitmap.Canvas().SetPixels(2, 1, clWhite);
        EXPECT_EQ(ColourAt(*c.Handle, 2, 1), clWhite);
    }
    // A null handle leaves the bitmap with no handle and a size of 0 x 0.
    bitmap.SetHandle(nullptr);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(DrawingSurfaceBitmap, ReleaseHandleGivesUpABitmapTheCallerCanFree) {
    TBitmap bitmap;
    bitmap.SetSize(4, 4);
    bitmap.Canvas().SetPixels(1, 1, kGreen);
    // ReleaseHandle gives the handle to the caller: it must come back deselected from any context,
    // the bitmap becomes empty, and the pixel drawn earlier stays in the handle.
    HBITMAP handle = bitmap.ReleaseHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->SelectedInto, nullptr);
    EXPECT_EQ(bitmap.Handle(), nullptr);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_EQ(ColourAt(*handle, 1, 1), kGreen);
    bitmap.Canvas().SetPixels(1, 1, kRed);  // no longer reaches the handle
    EXPECT_EQ(ColourAt(*handle, 1, 1), kGreen);
    // A second release has nothing to hand over and returns null.
    EXPECT_EQ(bitmap.ReleaseHandle(), nullptr);
    // The caller now holds the handle and deletes it; the test expects that deletion to succeed.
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
    // The copy starts with a 7 x 7 bitmap of its own, so TakeFrom must replace its size and
    // format, not merge into them.
    copy.SetSize(7, 7);
    copy.TakeFrom(&original);
    ASSERT_NE(copy.Handle(), nullptr);
    // A different handle: TakeFrom duplicates the pixels rather than sharing the original's
    // bitmap.
    EXPECT_NE(copy.Handle(), original.Handle());
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.Height(), 2);
    EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf8bit);
    // The transparent flag and the explicitly set transparent colour carry over along with the
    // pixels.
    EXPECT_TRUE(copy.Transparent());
    EXPECT_EQ(copy.TransparentColor(), kOdd);
    EXPECT_EQ(copy.Canvas().Pixels(2, 1), kBlue);
    // Drawing on the copy must leave the original's pixel kBlue, proving the two are independent.
    copy.Canvas().SetPixels(2, 1, kRed);
    EXPECT_EQ(original.Canvas().Pixels(2, 1), kBlue);
    TBitmap other;
    // CopyToGraphic copies the other way round, with the source pushing into the target it is
    // given.
    original.CopyToGraphic(other);
    EXPECT_EQ(other.Canvas().Pixels(2, 1), kBlue);
    TBitmap empty;
    // Taking from an empty bitmap empties the copy as well.
    copy.TakeFrom(&empty);
    EXPECT_EQ(copy.Handle(), nullptr);
}

// A persistent object that knows no bitmaps.
class TStranger : public TPersistent {
public:
    // This class name appears in the error messages expected below.
    const char* ClassName() const noexcept override { return "TStranger"; }
};

TEST(DrawingSurfaceBitmap, AssigningFromNilOrToAStrangerIsRefused) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    const HBITMAP handle = bitmap.Handle();
    // Each of the three refusals must throw EConvertError and leave the bitmap as it was, checked
    // afterwards by its handle and width.
    ExpectError<EConvertError>([&] { bitmap.TakeFrom(nullptr); }, "Cannot assign a nil to a TBitmap");
    TStranger stranger;
    ExpectError<EConvertError>([&] { bitmap.TakeFrom(&stranger); }, "Cannot assign a TStranger to a TBitmap");
    // In this direction the message names the target's class instead of the source's.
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
    // format, data and palette are out-parameters that SaveToClipboardFormat fills.
    TClipboardFormat format = 0;
    HBITMAP data = nullptr;
    HPALETTE palette = nullptr;
    bitmap.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    // The saved data is a handle of its own, distinct from the bitmap's.
    EXPECT_NE(data, bitmap.Handle());
    ASSERT_NE(palette, nullptr);
    // A 4-bit bitmap yields a 16-entry palette.
    ASSERT_EQ(palette->Entries.size(), 16u);
    // Each palette entry must carry the red, green and blue of the table entry at the same index.
    for (int i = 0; i < 16; ++i) {
        const TRGBQuad& q = bitmap.Handle()->Colours[i];
        EXPECT_EQ(MakeColour(palette->Entries[i].peRed, palette->Entries[i].peGreen, palette->Entries[i].peBlue),
                  MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }

    TBitmap loaded;
    loaded.LoadFromClipboardFormat(CF_BITMAP, data, palette);
    EXPECT_NE(loaded.Handle(), data);  // a copy: the data stays the caller's
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(loaded.Canvas().Pixels(0, 0), kRed);
    // Pixel (1, 1) was never drawn, so its white survives the round trip.
    EXPECT_EQ(loaded.Canvas().Pixels(1, 1), clWhite);
    // Loading copied the data, so the caller still deletes both data and palette itself.
    EXPECT_TRUE(DeleteObject(data));
    EXPECT_TRUE(DeleteObject(palette));

    TBitmap direct;
    direct.SetPixelFormat(TPixelFormat::pf24bit);
    direct.SetSize(1, 1);
    // A 24-bit bitmap has no table, so no palette is produced; format, data and palette are reused
    // from the first save.
    direct.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_TRUE(DeleteObject(data));
    TBitmap empty;
    // Saving a bitmap that has no handle produces no data.
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(data, nullptr);

    HBITMAP some = CreateBitmap(1, 1, 1, 32, nullptr);
    // Only CF_BITMAP with a non-null handle is accepted; CF_DIB or a null handle throws
    // EInvalidGraphic with the UnknownClipboardFormat message.
    ExpectError<EInvalidGraphic>([&] { loaded.LoadFromClipboardFormat(CF_DIB, some, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    ExpectError<EInvalidGraphic>([&] { loaded.LoadFromClipboardFormat(CF_BITMAP, nullptr, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    EXPECT_EQ(loaded.Canvas().Pixels(0, 0), kRed);  // unchanged
    // This handle was never adopted by a bitmap, so the test deletes it.
    DeleteObject(some);
}

TEST(DrawingSurfaceBitmap, ASizeThatCannotBeHadLeavesTheBitmapAsItWas) {
    // Rows that do not fit in 31 bits: nothing is allocated, nothing changes.
    for (TPixelFormat format : {TPixelFormat::pfDevice, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(2, 2);
        bitmap.Canvas().SetPixels(1, 1, kRed);
        const HBITMAP handle = bitmap.Handle();
        try {
            // At 8 bits a row of INT32_MAX pixels is already 2^31 - 1 bytes, and more at wider
            // formats; at 4 bits it would be about 2^30 bytes, so pf1bit and pf4bit are not among
            // the formats tried.
            bitmap.SetSize(INT32_MAX, 2);
            // Reaching this line means SetSize returned without EOutOfMemory; any other exception
            // escapes the catch and fails the test.
            ADD_FAILURE() << "no error for " << BitsOf(format) << " bits";
        } catch (const EOutOfMemory&) {
        }
        // After the refusal the old handle, its size and its drawn pixel must all still be in
        // place.
        EXPECT_EQ(bitmap.Handle(), handle);
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), kRed);
    }
}

}  // namespace
}  // namespace lumivane::test
