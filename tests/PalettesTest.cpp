// Logical palettes: copies of their entries, entries read by range, and the
// nearest entry to a colour.
#include <gtest/gtest.h>

#include <climits>

#include "DrawingSupport.h"
#include "platform/drawing/Palettes.h"

namespace lumivane::test {
namespace {

TEST(DrawingSurfaceColourLookup, PalettesCopyTheirEntriesAndFindTheNearest) {
    const TPaletteEntry entries[] = {{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 0, 250, 0}, {250, 0, 0, 0}};
    HPALETTE palette = CreatePalette(0x300, entries, 4);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->Version, 0x300);
    TPaletteEntry out[6] = {};
    EXPECT_EQ(GetPaletteEntries(palette, 0, 6, out), 4);
    EXPECT_EQ(out[2].peBlue, 250);
    EXPECT_EQ(GetPaletteEntries(palette, 3, 6, out), 1);
    EXPECT_EQ(out[0].peRed, 250);
    for (const int start : {4, 5, 1000, INT32_MAX, -1})
        EXPECT_EQ(GetPaletteEntries(palette, start, 2, out), 0) << start;
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, out), 0);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 2, out), 0);
    // Red in the low byte; the lowest index wins ties.
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0x0000FF), 1);
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0xFF0000), 2);
    EXPECT_EQ(GetNearestPaletteIndex(palette, 0x101010), 0);
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), -1);
    DeleteObject(palette);
    HPALETTE empty = CreatePalette(0x300, nullptr, 0);
    EXPECT_EQ(GetNearestPaletteIndex(empty, 0), -1);
    EXPECT_EQ(GetPaletteEntries(empty, 0, 2, out), 0);
    DeletePalette(empty);
}

}  // namespace
}  // namespace lumivane::test
