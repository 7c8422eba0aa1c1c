// TBufferCanvas: drawing straight into a caller's 32-bit buffer, clipped,
// touching neither the fourth bytes nor the padding, scaling another canvas
// in, resolving system colours, and refusing buffers it cannot draw into.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "ChunkTestHelpers.h"
#include "DrawingSupport.h"
#include "RenderSupport.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/SystemColours.h"

namespace lumivane::test {
namespace {

// Fills the rectangle on a 6 x 5 canvas: exactly its part on the canvas
// changes, and nothing around the rows.
void ExpectFillsExactlyTheClippedRectangle(const TRect& r) {
    // Initial gives each pixel's value before any drawing, so every pixel the fill must leave
    // alone is checked against its own starting value, not one shared background.
    Surface surface(6, 5);
    TBufferCanvas canvas(surface.Bits(), 6, 5, surface.Stride());
    canvas.FillRect(r, kOdd);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x) {
            // Rectangles are half-open, so Right and Bottom are excluded: {1, 1, 4, 3} covers x 1
            // to 3 and y 1 to 2, six pixels, and a zero-width rectangle covers none.
            const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
            // The message prints the rectangle as well as the pixel, because the same helper runs
            // for many rectangles.
            EXPECT_EQ(surface.Colour(x, y), inside ? kOdd : surface.Initial(x, y))
                << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ": " << x << ", " << y;
        }
    // Only the colour bytes of the pixels inside the clipped area may change; this checks that
    // every other byte of the caller's buffer kept its value.
    EXPECT_TRUE(surface.ExtrasUntouched());
}

TEST(DrawingSurfaceBufferCanvas, FillsExactlyTheClippedRectangle) {
    // The cases are: wholly inside; overhanging the top, left and bottom; starting on the last
    // pixel and overhanging; exactly the canvas; zero width; and wholly to the right, since x 7 is
    // past width 6.
    const TRect rects[] = {{1, 1, 4, 3}, {-2, -2, 2, 10}, {5, 4, 9, 9}, {0, 0, 6, 5}, {3, 3, 3, 5}, {7, 0, 9, 2}};
    for (const TRect& r : rects) ExpectFillsExactlyTheClippedRectangle(r);
}

TEST(DrawingSurfaceBufferCanvas, RectanglesSpanningThePlaneAreMeasuredAndFilledIn64Bits) {
    constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    // The true width is 4294967295, which does not fit in 32 bits, so the expected value is worked
    // out in 64-bit arithmetic.
    EXPECT_EQ((TRect{kMin, kMin, kMax, kMax}.Width()), std::int64_t{kMax} - kMin);
    EXPECT_EQ((TRect{kMin, kMin, kMax, kMax}.Height()), std::int64_t{kMax} - kMin);
    // A reversed rectangle gives a negative width of -4294967295, not zero.
    EXPECT_EQ((TRect{kMax, 0, kMin, 0}.Width()), std::int64_t{kMin} - kMax);
    // Clipped to 6 x 5, these cover the whole canvas, rows 2 to 3, and columns 0 to 2 of every
    // row.
    for (const TRect& r : {TRect{kMin, kMin, kMax, kMax}, TRect{kMin, 2, kMax, 4}, TRect{-1, kMin, 3, kMax}})
        ExpectFillsExactlyTheClippedRectangle(r);
}

TEST(DrawingSurfaceBufferCanvas, DrawNearTheEndOfThePlaneDrawsWhatLiesOnTheCanvas) {
    // An image whose right and bottom edges would lie past the last position:
    // its rectangle ends there, and nothing of it lands on the canvas.
    auto document = LoadDocument(RuleFile(4, 4, 8, 2, [](std::uint32_t x, std::uint32_t y) {
        // Red is the source x and green the source y, so each drawn pixel shows which image pixel
        // it came from.
        return PixelSamples{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9};
    }));
    Surface surface(6, 5);
    TBufferCanvas canvas(surface.Bits(), 6, 5, surface.Stride());
    // Adding the image's width of 4 to either coordinate would go past INT32_MAX.
    canvas.Draw(INT32_MAX - 1, INT32_MAX - 2, *document);
    canvas.Draw(INT32_MAX, 0, *document);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x) EXPECT_EQ(surface.Colour(x, y), surface.Initial(x, y)) << x << ", " << y;
    // Drawn at the corner, it shows as usual.
    canvas.Draw(-2, -1, *document);
    // Drawn at (-2, -1), canvas pixel (0, 0) comes from image pixel (2, 1).
    EXPECT_EQ(surface.Colour(0, 0), MakeColour(2, 1, 9));
    // Canvas (1, 2) comes from image (1 + 2, 2 + 1) = (3, 3).
    EXPECT_EQ(surface.Colour(1, 2), MakeColour(3, 3, 9));
    // Canvas (2, 0) would need image x 4, which is past the 4-pixel-wide image, so it keeps its
    // value.
    EXPECT_EQ(surface.Colour(2, 0), surface.Initial(2, 0));
}

TEST(DrawingSurfaceBufferCanvas, SetsAndReadsSinglePixels) {
    Surface surface(4, 3);
    {
        // The canvas lives in its own scope, so the loop below reads the buffer after the canvas
        // is gone and sees only what reached the buffer.
        TBufferCanvas canvas(surface.Bits(), 4, 3, surface.Stride());
        EXPECT_EQ(canvas.Pixels(2, 1), surface.Initial(2, 1));
        canvas.SetPixels(2, 1, kOdd);
        // Each of these writes is one step past an edge: x -1, x equal to the width, and y equal
        // to the height. All of them are ignored.
        canvas.SetPixels(-1, 0, kOdd);
        canvas.SetPixels(4, 0, kOdd);
        canvas.SetPixels(0, 3, kOdd);
        EXPECT_EQ(canvas.Pixels(2, 1), kOdd);
        EXPECT_EQ(canvas.Pixels(4, 0), CLR_INVALID);
        EXPECT_EQ(canvas.Pixels(0, -1), CLR_INVALID);
    }
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(surface.Colour(x, y), x == 2 && y == 1 ? kOdd : surface.Initial(x, y));
    EXPECT_TRUE(surface.ExtrasUntouched());
}

TEST(DrawingSurfaceBufferCanvas, CopyRectScalesAnotherCanvasIn) {
    TBitmap bitmap;
    bitmap.SetSize(2, 2);
    const TColor colours[] = {kRed, kGreen, kBlue, kOdd};
    // i % 2 gives x and i / 2 gives y, so the colours fill the bitmap row by row.
    for (int i = 0; i < 4; ++i) bitmap.Canvas().SetPixels(i % 2, i / 2, colours[i]);
    Surface surface(7, 6, std::nullopt, 20);
    TBufferCanvas canvas(surface.Bits(), 7, 6, surface.Stride());
    // 2 x 2 onto the 4 x 4 square at (2, 1), and beyond the right edge.
    canvas.CopyRect(TRect{2, 1, 6, 5}, bitmap.Canvas(), TRect{0, 0, 2, 2});
    // The destination runs from (6, 5) to (8, 7), so only its top-left pixel is on the canvas, and
    // that pixel still gets source (0, 0). Clipping keeps the scale; it does not squeeze the
    // source into the part that is visible.
    canvas.CopyRect(TRect{6, 5, 8, 7}, bitmap.Canvas(), TRect{0, 0, 2, 2});
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            TColor want = surface.Initial(x, y);
            // For example, (5, 4) gives column (5 - 2) / 2 = 1 and row (4 - 1) / 2 = 1, which is
            // colours[3].
            if (x >= 2 && x < 6 && y >= 1 && y < 5) want = colours[(x - 2) / 2 + 2 * ((y - 1) / 2)];
            if (x == 6 && y == 5) want = kRed;
            EXPECT_EQ(surface.Colour(x, y), want) << x << ", " << y;
        }
    EXPECT_TRUE(surface.ExtrasUntouched());
}

TEST(DrawingSurfaceBufferCanvas, ResolvesSystemColours) {
    Surface surface(3, 1);
    TBufferCanvas canvas(surface.Bits(), 3, 1, surface.Stride());
    canvas.FillRect(TRect{0, 0, 1, 1}, SystemColour(COLOR_BTNFACE));
    canvas.SetPixels(1, 0, SystemColour(COLOR_HIGHLIGHT));
    // The system colours are turned into plain colour values before they are written, so the
    // buffer holds ordinary colour values, not the system colour codes.
    EXPECT_EQ(surface.Colour(0, 0), MakeColour(212, 208, 200));
    EXPECT_EQ(surface.Colour(1, 0), MakeColour(10, 36, 106));
    EXPECT_EQ(surface.Colour(2, 0), surface.Initial(2, 0));
}

TEST(DrawingSurfaceBufferCanvas, RefusesBuffersItCannotDrawInto) {
    std::vector<std::uint8_t> pixels(64);
    const struct {
        void* Pixels;
        std::int32_t Width, Height, Stride;
    } cases[] = {{nullptr, 2, 2, 8},        {pixels.data(), 0, 2, 8},  {pixels.data(), 2, 0, 8},
                 {pixels.data(), -2, 2, 8}, {pixels.data(), 2, -2, 8}, {pixels.data(), 2, 2, 7},
                 {pixels.data(), 2, 2, -8}};
    for (const auto& c : cases)
        ExpectError<EInvalidGraphic>([&] { TBufferCanvas canvas(c.Pixels, c.Width, c.Height, c.Stride); },
                                     EInvalidGraphic::InvalidBitmap);
    // The buffer is still all zeros, so each failing constructor rejected its arguments before
    // writing anything.
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(64, 0));
}

}  // namespace
}  // namespace lumivane::test
