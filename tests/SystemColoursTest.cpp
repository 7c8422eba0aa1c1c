// The system colours: the standard scheme, and ColorToRGB resolving only
// negative values, by their low byte.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "DrawingSupport.h"
#include "platform/drawing/SystemColours.h"

namespace lumivane::test {
namespace {

TEST(DrawingSurfaceSystemColours, AnswerTheStandardScheme) {
    // Each entry pairs a system colour index with the colour the standard scheme must answer for
    // it, so one loop checks both lookups against the same table.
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
    for (const auto& [index, colour] : entries) {
        EXPECT_EQ(GetSysColor(index), colour) << index;
        // SystemColour turns the index into the negative value that ColorToRGB resolves, so this
        // second check goes through ColorToRGB and must agree with the direct lookup.
        EXPECT_EQ(ColorToRGB(SystemColour(index)), colour) << index;
    }
    // Indices outside the scheme, both ends of the 32-bit range included, all fall back to black
    // rather than failing.
    for (const std::int32_t index : {-1, 25, 31, 255, 1000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(GetSysColor(index), clBlack) << index;
}

TEST(DrawingSurfaceSystemColours, ColorToRgbResolvesOnlyNegativeValuesByTheirLowByte) {
    EXPECT_EQ(ColorToRGB(kOdd), kOdd);
    EXPECT_EQ(ColorToRGB(clWhite), clWhite);
    // Both values are positive, so they come back unchanged whatever high bits they carry.
    EXPECT_EQ(ColorToRGB(0x1FFFFFFF), 0x1FFFFFFF);
    EXPECT_EQ(ColorToRGB(0x20000000), 0x20000000);
    // Bits above the low byte are ignored: 0x100 | COLOR_WINDOW resolves as COLOR_WINDOW alone,
    // giving white.
    EXPECT_EQ(ColorToRGB(SystemColour(0x100 | COLOR_WINDOW)), clWhite);
    EXPECT_EQ(ColorToRGB(SystemColour(0x7F00 | COLOR_BTNFACE)), MakeColour(212, 208, 200));
    // 200 is negative once wrapped by SystemColour, but its low byte has no entry in the scheme,
    // so it resolves to black.
    EXPECT_EQ(ColorToRGB(SystemColour(200)), clBlack);
    EXPECT_EQ(ColorToRGB(static_cast<TColor>(0xFFFFFFFF)), clBlack);  // index 255
}

}  // namespace
}  // namespace lumivane::test
