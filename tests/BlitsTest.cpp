// Block transfers of the drawing stand-in: the raster operations between
// colour and monochrome bitmaps, the colour rules, nearest-neighbour scaling
// and clipping, random transfers against a model of the rules, filling, the
// fourth byte of 32-bit targets, and drawing pixel memory (StretchDIBits).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "ParamNames.h"
#include "DrawingSupport.h"
#include "platform/drawing/Blits.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane::test {
namespace {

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

// One case per kind and raster operation; Expected holds the four raw values of the target row
// after the transfer: packed colours, indices or single bits.
struct RopCase {
    BlitKind Kind;
    std::uint32_t Rop;
    std::array<std::uint32_t, 4> Expected;
};

// Lets gtest describe each parameter; any operation that is not SRCCOPY, NOTSRCCOPY, SRCAND or
// SRCPAINT prints as SRCINVERT.
void PrintTo(const RopCase& c, std::ostream* out) {
    // Indexed by the BlitKind value, so this order must follow the enumeration.
    const char* kinds[] = {"colour to colour", "index to index", "colour to mono", "mono to colour", "mono to mono"};
    const char* rop = c.Rop == SRCCOPY      ? "SRCCOPY"
                      : c.Rop == NOTSRCCOPY ? "NOTSRCCOPY"
                      : c.Rop == SRCAND     ? "SRCAND"
                      : c.Rop == SRCPAINT   ? "SRCPAINT"
                                            : "SRCINVERT";
    *out << kinds[static_cast<int>(c.Kind)] << ", " << rop;
}

// Raw 32-bit values keep red in bits 16 to 23, so the raw 563412 of the source rows is this
// colour; kNearKey is one step away in blue, the raw 563413.
constexpr TColor kSourceKey = MakeColour(0x56, 0x34, 0x12);
constexpr TColor kNearKey = MakeColour(0x56, 0x34, 0x13);

struct BlitPair {
    HBITMAP Source;
    HBITMAP Dest;
};

// In the mono byte arrays the first byte holds the four pixels, most significant bit first:
// 11000000 gives 1 1 0 0 and 10100000 gives 1 0 1 0.
BlitPair MakePair(BlitKind kind) {
    const std::uint8_t monoSource[] = {0b11000000, 0};
    const std::uint8_t monoDest[] = {0b10100000, 0};
    switch (kind) {
        case BlitKind::ColourToColour:
            // A 24-bit DIB source onto a 32-bit device bitmap, both of four pixels in one row.
            return {RowBitmap(MakeDib(4, 1, 24, false), {0x563412, 0xFFFFFF, 0x000000, 0x563412}),
                    RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0xAA0FF0, 0xAA0FF0, 0xAA0FF0, 0x000000})};
        case BlitKind::IndexToIndex:
            // Both bitmaps use SixteenColours(), so an index copied raw keeps its colour.
            return {RowBitmap(MakeDib(4, 1, 4, true, SixteenColours()), {6, 15, 0, 6}),
                    RowBitmap(MakeDib(4, 1, 4, false, SixteenColours()), {10, 10, 10, 0})};
        case BlitKind::ColourToMono:
            return {RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0x563412, 0x563412, 0x563413, 0x563413}),
                    CreateBitmap(4, 1, 1, 1, monoDest)};
        case BlitKind::MonoToColour:
            return {CreateBitmap(4, 1, 1, 1, monoSource),
                    RowBitmap(CreateBitmap(4, 1, 1, 32, nullptr), {0xAA0FF0, 0x000000, 0xAA0FF0, 0xFFFFFF})};
        // MonoToMono also takes the default branch, though every enumerator already has its own
        // case.
        case BlitKind::MonoToMono:
        default: return {CreateBitmap(4, 1, 1, 1, monoSource), CreateBitmap(4, 1, 1, 1, monoDest)};
    }
}

class DrawingSurfaceRasterOps : public ::testing::TestWithParam<RopCase> {};

// Each source pixel is first turned into a value of the target's kind by the colour rule, and the
// raster operation then combines that value with the target's raw value bit by bit.
TEST_P(DrawingSurfaceRasterOps, CombineRawValuesAfterTheColourRules) {
    const RopCase& c = GetParam();
    const BlitPair pair = MakePair(c.Kind);
    Selected source(pair.Source);
    Selected dest(pair.Dest);
    // The colours that must not matter are set to something else.
    SetBkColor(source.Dc(), kSourceKey);
    // The source's text colour is set to a value that no expected result contains.
    SetTextColor(source.Dc(), MakeColour(9, 9, 9));
    // Only mono to colour reads the target's background; the other kinds get kNearKey, which would
    // turn the colour-to-mono X pixels into 1s if the target's background were taken as the key.
    SetBkColor(dest.Dc(), c.Kind == BlitKind::MonoToColour ? MakeColour(0x0F, 0xF0, 0x3C) : kNearKey);
    // Bits that are 0 become this text colour, C35A00, in the mono-to-colour case.
    SetTextColor(dest.Dc(), MakeColour(0xC3, 0x5A, 0x00));
    // Each 32-bit target pixel gets its own fourth byte, 0x70 to 0x73, so a transfer that writes
    // it or copies the source's 0xEE shows up below.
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

// Worked numbers: colour SRCAND 563412 & AA0FF0 gives 02 04 10; index SRCINVERT 6 ^ 10 = 12 and 15
// ^ 10 = 5; mono to colour maps 1 to 0FF03C and 0 to C35A00, so SRCAND gives 0FF03C & AA0FF0 =
// 0A0030, and NOTSRCCOPY inverts within 24 bits to F00FC3.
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
        RopCase{BlitKind::ColourToMono, SRCAND, {1, 0, 0, 0}}, RopCase{BlitKind::ColourToMono, SRCPAINT, {1, 1, 1, 0}},
        RopCase{BlitKind::ColourToMono, SRCINVERT, {0, 1, 1, 0}},
        RopCase{BlitKind::MonoToColour, SRCCOPY, {0x0FF03C, 0x0FF03C, 0xC35A00, 0xC35A00}},
        RopCase{BlitKind::MonoToColour, NOTSRCCOPY, {0xF00FC3, 0xF00FC3, 0x3CA5FF, 0x3CA5FF}},
        RopCase{BlitKind::MonoToColour, SRCAND, {0x0A0030, 0x000000, 0x820A00, 0xC35A00}},
        RopCase{BlitKind::MonoToColour, SRCPAINT, {0xAFFFFC, 0x0FF03C, 0xEB5FF0, 0xFFFFFF}},
        RopCase{BlitKind::MonoToColour, SRCINVERT, {0xA5FFCC, 0x0FF03C, 0x6955F0, 0x3CA5FF}},
        RopCase{BlitKind::MonoToMono, SRCCOPY, {1, 1, 0, 0}}, RopCase{BlitKind::MonoToMono, NOTSRCCOPY, {0, 0, 1, 1}},
        RopCase{BlitKind::MonoToMono, SRCAND, {1, 0, 0, 0}}, RopCase{BlitKind::MonoToMono, SRCPAINT, {1, 1, 1, 0}},
        RopCase{BlitKind::MonoToMono, SRCINVERT, {0, 1, 1, 0}}),
    ReadableParamName());

TEST(DrawingSurfaceColourRules, NewContextsMapMonochromeToWhiteAndBlack) {
    // Bits 1 0 onto colour: white (the background) and black (the text).
    const std::uint8_t bits[] = {0b10000000, 0};
    Selected mono(CreateBitmap(2, 1, 1, 1, bits));
    Selected colour(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x123456, 0x123456}));
    // With no colour set on either context, bit 1 becomes white and bit 0 black.
    ASSERT_TRUE(BitBlt(colour.Dc(), 0, 0, 2, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(colour.Bitmap()), (std::vector<std::uint32_t>{0xFFFFFF, 0x000000}));
    // And back: white is the source's background, so 1; black is 0.
    Selected back(CreateBitmap(2, 1, 1, 1, nullptr));
    // The target is preset to 0 1, the opposite of the expected 1 0, so a transfer that changed
    // nothing would fail.
    RowBitmap(back.Handle(), {0, 1});
    // Going back, the source context's background is still white, so white becomes 1 and black 0.
    ASSERT_TRUE(BitBlt(back.Dc(), 0, 0, 2, 1, colour.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(back.Bitmap()), (std::vector<std::uint32_t>{1, 0}));
}

TEST(DrawingSurfaceColourRules, ColourToMonochromeUsesTheSourceContextsBackground) {
    // The key is the source's background: first the white it starts with, then green; the green
    // set on the target has no effect.
    Selected colour(RowBitmap(MakeDib(3, 1, 24, true), {0xFFFFFF, 0x00FF00, 0x000000}));
    Selected mono(CreateBitmap(3, 1, 1, 1, nullptr));
    // The target's background colour does not count.
    SetBkColor(mono.Dc(), MakeColour(0, 255, 0));
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    // With the white key: white 1, green 0, black 0.
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{1, 0, 0}));
    SetBkColor(colour.Dc(), MakeColour(0, 255, 0));
    ASSERT_TRUE(BitBlt(mono.Dc(), 0, 0, 3, 1, colour.Dc(), 0, 0, SRCCOPY));
    // With the green key: white 0, green 1, black 0.
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{0, 1, 0}));
}

// Bit 1 takes the target's background, pure red, and bit 0 its text colour, pure blue; neither is
// in the table, so each goes to the nearest entry, 250,0,0 at index 1 and 0,0,250 at index 2,
// giving 1 2 1 for bits 1 0 1.
TEST(DrawingSurfaceColourRules, MonochromeOntoAnIndexedBitmapTakesTheNearestEntries) {
    const std::uint8_t bits[] = {0b10100000, 0};
    Selected mono(CreateBitmap(3, 1, 1, 1, bits));
    Selected indexed(MakeDib(3, 1, 8, false, {clBlack, MakeColour(250, 0, 0), MakeColour(0, 0, 250)}));
    SetBkColor(indexed.Dc(), MakeColour(255, 0, 0));
    SetTextColor(indexed.Dc(), MakeColour(0, 0, 255));
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 3, 1, mono.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(indexed.Bitmap()), (std::vector<std::uint32_t>{1, 2, 1}));
}

TEST(DrawingSurfaceColourRules, ColourToColourTakesTheNearestColourTheTargetHolds) {
    Selected source(RowBitmap(MakeDib(3, 1, 24, false), {0x0000F0, 0xF00000, 0x123456}));
    Selected indexed(MakeDib(3, 1, 4, true, {clBlack, MakeColour(255, 0, 0), MakeColour(0, 0, 255)}));
    ASSERT_TRUE(BitBlt(indexed.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, SRCCOPY));
    // Blue F0, red F0, and red 12 green 34 blue 56 (nearest black).
    EXPECT_EQ(RawRow(indexed.Bitmap()), (std::vector<std::uint32_t>{2, 1, 0}));
    Selected wide(MakeDib(3, 1, 16, false));
    ASSERT_TRUE(BitBlt(wide.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, SRCCOPY));
    // A 16-bit target keeps five bits per channel, red in bits 10 to 14, green 5 to 9 and blue 0
    // to 4: F0 >> 3 = 30, and 12, 34, 56 give 18 >> 3 = 2, 52 >> 3 = 6 and 86 >> 3 = 10.
    EXPECT_EQ(RawRow(wide.Bitmap()), (std::vector<std::uint32_t>{30, 30u << 10, (2u << 10) | (6u << 5) | 10u}));
}

// NOTSRCCOPY inverts only the 15 value bits: 0000 becomes 7FFF, and 7C1F, red and blue full,
// becomes 03E0, green full, with bit 15 staying 0.
TEST(DrawingSurfaceColourRules, NotSourceCopyOnFiveFiveFiveLeavesTheTopBitClear) {
    Selected source(RowBitmap(MakeDib(2, 1, 16, true), {0x0000, 0x7C1F}));
    Selected dest(MakeDib(2, 1, 16, false));
    ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, NOTSRCCOPY));
    EXPECT_EQ(RawRow(dest.Bitmap()), (std::vector<std::uint32_t>{0x7FFF, 0x03E0}));
}

// Every call here returns false, and the last check shows the target row untouched by all of them.
TEST(DrawingSurfaceColourRules, UnknownRasterOperationsAndEmptyExtentsDrawNothing) {
    Selected source(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x111111, 0x222222}));
    Selected dest(RowBitmap(CreateBitmap(2, 1, 1, 32, nullptr), {0x333333, 0x444444}));
    const std::uint32_t others[] = {0x00AA0029 /* keep the target */, 0x00F00021 /* pattern */, 0};
    // Only the five source operations are carried out; the others return false, including one that
    // would leave the target as it is.
    for (std::uint32_t rop : others) EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, rop)) << rop;
    // Zero or negative extents on either side are refused.
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 0, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, -1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, -2, 1, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, 2, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, nullptr, 0, 0, SRCCOPY));
    // The context from GetDC(nullptr) is refused as target and as source alike.
    HDC screen = GetDC(nullptr);
    EXPECT_FALSE(BitBlt(screen, 0, 0, 2, 1, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 2, 1, screen, 0, 0, SRCCOPY));
    ReleaseDC(nullptr, screen);
    HDC fresh = CreateCompatibleDC(nullptr);  // the stock bitmap is never drawn on
    EXPECT_FALSE(BitBlt(fresh, 0, 0, 1, 1, source.Dc(), 0, 0, SRCCOPY));
    // Reading a fresh context's stock bitmap gives clBlack.
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
    EXPECT_EQ(RawRow(dest.Bitmap()), (std::vector<std::uint32_t>{0x333333, 0x444444}));
}

// --- scaling and clipping -------------------------------------------------------------

// A target bitmap of one colour, 123456, its fourth bytes 0x3C.
HBITMAP PlainTarget(std::int32_t width, std::int32_t height) {
    // Every pixel holds raw 123456 with fourth byte 0x3C, so untouched pixels and any write to a
    // fourth byte can both be told apart.
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    // A failed allocation throws instead of returning null, which SetRaw would otherwise
    // dereference.
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            SetRaw(*bitmap, x, y, 0x123456);
            FourthByte(*bitmap, x, y) = 0x3C;
        }
    return bitmap;
}

struct ScaleCase {
    // Source and Target are extents along one axis; each case runs once as columns and once as
    // rows.
    std::int32_t Source;
    std::int32_t Target;
    std::vector<std::int32_t> Taken;  // the source column (row) of each target column (row)
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.Source << " to " << c.Target; }

class DrawingSurfaceScaling : public ::testing::TestWithParam<ScaleCase> {};

// Taken[X] is X * Source / Target in integer division: for 3 to 7, X = 5 gives 15 / 7 = 2; for 10
// to 4, X = 3 gives 30 / 4 = 7.
TEST_P(DrawingSurfaceScaling, TargetColumnXTakesSourceColumnXTimesWDivW) {
    const ScaleCase& c = GetParam();
    // One taken index per target column, or the loops below would read past Taken.
    ASSERT_EQ(static_cast<std::int32_t>(c.Taken.size()), c.Target);
    // Source rectangles start at 1 and targets at 2, with a margin around.
    {
        // Coded(x, y) is expected at each pixel of CodedBitmap, so every target value names the
        // source pixel it came from.
        Selected source(CodedBitmap(c.Source + 2, 1));
        // Target + 4 wide: the drawn area starts at column 2, leaving two margin columns on each
        // side.
        Selected dest(PlainTarget(c.Target + 4, 1));
        ASSERT_TRUE(StretchBlt(dest.Dc(), 2, 0, c.Target, 1, source.Dc(), 1, 0, c.Source, 1, SRCCOPY));
        // X runs from -2 to Target + 1, so both margins must still hold 123456.
        for (std::int32_t X = -2; X < c.Target + 2; ++X) {
            // The source rectangle starts at column 1, so target X reads column 1 + Taken[X].
            const std::uint32_t want = X < 0 || X >= c.Target ? 0x123456 : Coded(1 + c.Taken[X], 0);
            EXPECT_EQ(Raw(dest.Bitmap(), 2 + X, 0), want) << "column " << X;
        }
    }
    {
        // The same case along the vertical axis, with bitmaps one column wide.
        Selected source(CodedBitmap(1, c.Source + 2));
        Selected dest(PlainTarget(1, c.Target + 4));
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 2, 1, c.Target, source.Dc(), 0, 1, 1, c.Source, SRCCOPY));
        for (std::int32_t Y = -2; Y < c.Target + 2; ++Y) {
            const std::uint32_t want = Y < 0 || Y >= c.Target ? 0x123456 : Coded(0, 1 + c.Taken[Y]);
            EXPECT_EQ(Raw(dest.Bitmap(), 0, 2 + Y), want) << "row " << Y;
        }
    }
}

// Enlarging, shrinking, equal sizes, a one-pixel source and a one-pixel target; 10 to 4 takes 0,
// 10 / 4, 20 / 4 and 30 / 4, that is 0, 2, 5 and 7.
INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceScaling,
                         ::testing::Values(ScaleCase{3, 7, {0, 0, 0, 1, 1, 2, 2}}, ScaleCase{7, 3, {0, 2, 4}},
                                           ScaleCase{4, 10, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
                                           ScaleCase{10, 4, {0, 2, 5, 7}}, ScaleCase{2, 5, {0, 0, 0, 1, 1}},
                                           ScaleCase{5, 2, {0, 2}}, ScaleCase{5, 5, {0, 1, 2, 3, 4}},
                                           ScaleCase{1, 3, {0, 0, 0}}, ScaleCase{6, 1, {0}}),
                         ReadableParamName());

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
    // Every mismatch is counted but only the first five are reported, so a badly wrong transfer
    // does not flood the output.
    int mismatches = 0;
    for (std::int32_t py = 0; py < dest.Height; ++py)
        for (std::int32_t px = 0; px < dest.Width; ++px) {
            const std::int64_t X = px - x, Y = py - y;
            std::uint32_t want = 0x123456;
            if (X >= 0 && X < w && Y >= 0 && Y < h) {
                // X * sw / w is computed in 64 bits: in the huge-shrink cases sw is INT32_MAX and
                // X up to 5, which overflows 32 bits.
                const std::int64_t fromX = sx + X * sw / w, fromY = sy + Y * sh / h;
                // A target pixel inside the rectangle whose sample lies outside the source keeps
                // its old value.
                if (fromX >= 0 && fromX < source.Width && fromY >= 0 && fromY < source.Height)
                    want = Raw(source, static_cast<std::int32_t>(fromX), static_cast<std::int32_t>(fromY));
            }
            if (Raw(dest, px, py) != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << Raw(dest, px, py)
                              << " instead of " << want;
            // The fourth byte of every target pixel, drawn or not, must still be 0x3C.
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
    // The call must succeed even where nothing ends up drawn, as in the wholly outside cases.
    EXPECT_TRUE(
        StretchBlt(dest.Dc(), c.X, c.Y, c.W, c.H, source.Dc(), c.SourceX, c.SourceY, c.SourceW, c.SourceH, SRCCOPY));
    ExpectStretchedCopy(dest.Bitmap(), source.Bitmap(), c.X, c.Y, c.W, c.H, c.SourceX, c.SourceY, c.SourceW, c.SourceH);
}

// Each case must succeed and match the model; in "a huge enlargement" visible X reaches only 10
// and 10 * 4 / INT32_MAX = 0, so every drawn pixel shows source (0, 0); "ending just before the
// target" starts at INT32_MIN with width INT32_MAX and so ends at column -1.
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
                      ClipCase{"the source far right", 0, 0, 4, 4, INT32_MAX - 1, 0, 4, 4}),
    ReadableParamName());

TEST(DrawingSurfaceClipping, ASourcePartlyLeftLeavesTheFirstColumnsAlone) {
    // 3 x 1 from column -1 onto 6 columns: target X takes -1 + X / 2, so
    // columns 0 and 1 sample outside and stay as they were.
    Selected source(CodedBitmap(4, 1));
    Selected dest(PlainTarget(6, 1));
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 6, 1, source.Dc(), -1, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(RawRow(dest.Bitmap()),
              (std::vector<std::uint32_t>{0x123456, 0x123456, Coded(0, 0), Coded(0, 0), Coded(1, 0), Coded(1, 0)}));
}

// Source and target overlap in one bitmap; the result must be as if the whole source had been read
// before any write.
TEST(DrawingSurfaceClipping, ABitmapDrawnOntoItselfReadsTheOldPixels) {
    Selected s(RowBitmap(MakeDib(5, 1, 8, false), {1, 2, 3, 4, 5}));
    // Shifting right by one from the old values gives 1 1 2 3 4, where copying in place from left
    // to right would give 1 1 1 1 1.
    ASSERT_TRUE(BitBlt(s.Dc(), 1, 0, 4, 1, s.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(RawRow(s.Bitmap()), (std::vector<std::uint32_t>{1, 1, 2, 3, 4}));
    // Columns 0 to 3 are XORed with the old column to their right: 1 ^ 1 = 0, 1 ^ 2 = 3, 2 ^ 3 =
    // 1, 3 ^ 4 = 7; column 4 keeps 4.
    ASSERT_TRUE(BitBlt(s.Dc(), 0, 0, 4, 1, s.Dc(), 1, 0, SRCINVERT));
    EXPECT_EQ(RawRow(s.Bitmap()), (std::vector<std::uint32_t>{0, 3, 1, 7, 4}));
}

// --- random transfers against a model of the rules --------------------------------------

bool ModelSameValues(const TGdiBitmap& a, const TGdiBitmap& b) {
    // The model copies raw values only between bitmaps of equal bit count and mono flag whose
    // tables, up to 8 bits, agree entry by entry in their first three bytes.
    if (a.BitCount != b.BitCount || a.Monochrome != b.Monochrome) return false;
    // Above 8 bits there is no table, so equal bit counts and mono flags are enough.
    if (a.BitCount > 8) return true;
    for (std::uint32_t i = 0; i < (1u << a.BitCount); ++i)
        if (std::memcmp(&a.Colours[i], &b.Colours[i], 3) != 0) return false;
    return true;
}

// Value bits per format: every index bit up to 8 bits, 15 bits for 16-bit pixels, and 24 for 24
// and 32 bits, leaving the fourth byte outside.
std::uint32_t ValueMaskOf(const TGdiBitmap& bitmap) {
    return bitmap.BitCount <= 8 ? (1u << bitmap.BitCount) - 1 : bitmap.BitCount == 16 ? 0x7FFF : 0xFFFFFF;
}

// A bitmap of a random kind with random pixels (and fourth bytes); indexed
// ones take the shared table or one of their own.
HBITMAP RandomBitmap(std::mt19937& random, const std::vector<TColor>& sharedTable) {
    // Width and height each from 1 to 9.
    const std::int32_t width = 1 + random() % 9, height = 1 + random() % 9;
    HBITMAP bitmap = nullptr;
    // One case in eight gives a 1-bit device bitmap, one a 32-bit device bitmap, and six a DIB of
    // a random bit count.
    switch (random() % 8) {
        case 0: bitmap = CreateBitmap(width, height, 1, 1, nullptr); break;
        case 1: bitmap = CreateBitmap(width, height, 1, 32, nullptr); break;
        default: {
            const std::uint16_t bits[] = {1, 4, 8, 16, 24, 32};
            const std::uint16_t bitCount = bits[random() % 6];
            std::vector<TColor> table = sharedTable;
            // Half the DIBs get a table of their own, with channels drawn from 0, 85, 170 and 255,
            // so indexed pairs sometimes share values and sometimes need nearest-colour matching.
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
            // Masking keeps each random value within the pixel's value bits, so indices stay
            // inside the table.
            SetRaw(*bitmap, x, y, static_cast<std::uint32_t>(random()) & ValueMaskOf(*bitmap));
            if (bitmap->BitCount == 32) FourthByte(*bitmap, x, y) = static_cast<std::uint8_t>(random());
        }
    return bitmap;
}

TEST(DrawingSurfaceRandomBlits, AgreeWithTheRulesPixelByPixel) {
    // A fixed seed makes every round, and so any failure, repeat on each run.
    std::mt19937 random(20240611);
    std::vector<TColor> shared(256);
    for (TColor& colour : shared) colour = RandomColour(random);
    const std::uint32_t rops[] = {SRCCOPY, NOTSRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
    int failures = 0;
    // Pixels drawn by each rule, so that none goes untried.
    int rawCopies = 0, toMono = 0, fromMono = 0, nearest = 0;
    // Runs stop early once five pixels have failed, since the reports stop there anyway.
    for (int round = 0; round < 10000 && failures < 5; ++round) {
        Selected dest(RandomBitmap(random, shared));
        // One round in eight draws a bitmap onto itself; source and target then share one context,
        // so the key is the target's background.
        const bool onItself = random() % 8 == 0;
        std::unique_ptr<Selected> other(onItself ? nullptr : new Selected(RandomBitmap(random, shared)));
        const Selected& source = onItself ? dest : *other;
        const TColor sourceBackground = RandomColour(random), background = RandomColour(random),
                     text = RandomColour(random);
        if (!onItself) SetBkColor(source.Dc(), sourceBackground);
        SetBkColor(dest.Dc(), background);
        SetTextColor(dest.Dc(), text);
        const TColor sourceKey = onItself ? background : sourceBackground;
        // Offsets from -3 to 5 and extents from 1 to 12, so rectangles often cross the edges of
        // bitmaps up to 9 pixels wide.
        const std::int32_t x = static_cast<std::int32_t>(random() % 9) - 3,
                           y = static_cast<std::int32_t>(random() % 9) - 3;
        const std::int32_t w = 1 + random() % 12, h = 1 + random() % 12;
        const std::int32_t sx = static_cast<std::int32_t>(random() % 9) - 3,
                           sy = static_cast<std::int32_t>(random() % 9) - 3;
        const bool stretched = random() % 2;
        // Half the rounds stretch; the others keep the source extents equal to the target's.
        const std::int32_t sw = stretched ? 1 + random() % 12 : w, sh = stretched ? 1 + random() % 12 : h;
        const std::uint32_t rop = rops[random() % 5];

        // Both bitmaps are copied before the transfer, so the model reads the old source, which in
        // same-bitmap rounds is the target itself, and the old target values.
        const HBITMAP before = CopyBitmap(source.Handle());
        const HBITMAP old = CopyBitmap(dest.Handle());
        ASSERT_TRUE(StretchBlt(dest.Dc(), x, y, w, h, source.Dc(), sx, sy, sw, sh, rop));
        const TGdiBitmap& from = *before;
        TGdiBitmap& to = dest.Bitmap();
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
                        // Counts the rule the model picks, in its order: a raw copy first, then
                        // colour to mono, then mono to colour, then nearest colour.
                        ++(same ? rawCopies : to.Monochrome ? toMono : from.Monochrome ? fromMono : nearest);
                        // Mono to colour encodes the background for bit 1 and the text colour for
                        // bit 0 in the target's own values; colour to mono compares the source
                        // colour with the key.
                        std::uint32_t s = same              ? raw
                                          : to.Monochrome   ? (colour == sourceKey ? 1u : 0u)
                                          : from.Monochrome ? ModelEncode(to, raw ? background : text)
                                                            : ModelEncode(to, colour);
                        // The operation works on value bits only, so NOTSRCCOPY on an index or a
                        // 15-bit value never sets bits outside its range.
                        s &= mask;
                        const std::uint32_t d = want & mask;
                        want = rop == SRCCOPY      ? s
                               : rop == NOTSRCCOPY ? ~s & mask
                               : rop == SRCAND     ? (d & s)
                               : rop == SRCPAINT   ? (d | s)
                                                   : (d ^ s);
                    }
                }
                // For 32-bit targets the fourth byte must match the copy taken before the
                // transfer.
                const bool fourthKept = to.BitCount != 32 || FourthByte(to, px, py) == FourthByte(*old, px, py);
                if ((Raw(to, px, py) != want || !fourthKept) && ++failures <= 5)
                    ADD_FAILURE() << "round " << round << ", pixel (" << px << ", " << py << "): " << std::hex
                                  << Raw(to, px, py) << " instead of " << want
                                  << (fourthKept ? "" : ", fourth byte changed") << std::dec << "; " << from.BitCount
                                  << (from.Monochrome ? " mono" : "") << " to " << to.BitCount
                                  << (to.Monochrome ? " mono" : "") << ", rop " << std::hex << rop;
            }
        DeleteObject(before);
        DeleteObject(old);
    }
    EXPECT_EQ(failures, 0);
    // Each rule must have drawn over a thousand pixels across the rounds, so no rule goes untried.
    EXPECT_GT(rawCopies, 1000);
    EXPECT_GT(toMono, 1000);
    EXPECT_GT(fromMono, 1000);
    EXPECT_GT(nearest, 1000);
}

TEST(DrawingSurfaceFill, FillsTheClippedRectangleWithTheNearestColour) {
    const struct {
        std::int32_t X, Y, W, H;
    } rects[] = {{1, 1, 3, 2}, {-2, -3, 4, 5}, {4, 3, 10, 10}, {-1, 2, 100, 1}, {6, 0, 2, 2}, {0, 5, 2, 2}};
    // Rectangles inside, crossing the top-left corner, crossing the bottom-right, wider than the
    // bitmap, and wholly right or below it.
    for (const auto& r : rects) {
        Selected s(PlainTarget(6, 5));
        // Red AB, green CD, blue EF is the raw ABCDEF of a 32-bit target, so the exact colour must
        // land there.
        ASSERT_TRUE(FillRectangle(s.Dc(), r.X, r.Y, r.W, r.H, MakeColour(0xAB, 0xCD, 0xEF)));
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
                EXPECT_EQ(Raw(s.Bitmap(), x, y), inside ? 0xABCDEFu : 0x123456u) << x << ", " << y;
                EXPECT_EQ(FourthByte(s.Bitmap(), x, y), 0x3C);
            }
    }
    Selected indexed(MakeDib(3, 2, 4, true, {clBlack, MakeColour(0, 200, 0), clWhite}));
    // (10, 180, 20) is nearest the table's (0, 200, 0) at index 1; column 0 lies outside the fill
    // and keeps 0.
    ASSERT_TRUE(FillRectangle(indexed.Dc(), 1, 0, 2, 2, MakeColour(10, 180, 20)));
    EXPECT_EQ(RawRow(indexed.Bitmap(), 0), (std::vector<std::uint32_t>{0, 1, 1}));
    EXPECT_EQ(RawRow(indexed.Bitmap(), 1), (std::vector<std::uint32_t>{0, 1, 1}));
    Selected mono(CreateBitmap(9, 1, 1, 1, nullptr));
    // In a mono bitmap the near-white (240, 240, 240) gives 1, in columns 2 to 7 only.
    ASSERT_TRUE(FillRectangle(mono.Dc(), 2, 0, 6, 1, MakeColour(240, 240, 240)));
    EXPECT_EQ(RawRow(mono.Bitmap()), (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 1, 1, 1, 0}));
    // Empty or negative extents fill nothing and return false.
    EXPECT_FALSE(FillRectangle(mono.Dc(), 0, 0, 0, 1, clWhite));
    EXPECT_FALSE(FillRectangle(mono.Dc(), 0, 0, 1, -1, clWhite));
    HDC fresh = CreateCompatibleDC(nullptr);
    // A fresh context holding the stock bitmap is refused, and that bitmap still reads black.
    EXPECT_FALSE(FillRectangle(fresh, 0, 0, 1, 1, clWhite));
    EXPECT_EQ(GetPixel(fresh, 0, 0), clBlack);
    DeleteDC(fresh);
}

// For each operation a stretch past the edges, a self-copy, a fill, SetPixel and StretchDIBits all
// run on one target, and none may change any of its 0x3C fourth bytes.
TEST(DrawingSurfaceFourthByte, NoDrawingChangesTheFourthByteOfATarget) {
    Selected source(CodedBitmap(4, 4));
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) FourthByte(source.Bitmap(), x, y) = 0xEE;
    const std::uint32_t rops[] = {SRCCOPY, NOTSRCCOPY, SRCAND, SRCPAINT, SRCINVERT};
    for (std::uint32_t rop : rops) {
        Selected dest(PlainTarget(6, 5));
        // Starting at column -1 with 7 x 9 onto a 6 x 5 target, the rectangle crosses the left,
        // right and bottom edges.
        ASSERT_TRUE(StretchBlt(dest.Dc(), -1, 0, 7, 9, source.Dc(), 0, 0, 4, 4, rop));
        ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 6, 5, dest.Dc(), 1, 1, rop));
        ASSERT_TRUE(FillRectangle(dest.Dc(), 2, 2, 2, 2, clWhite));
        SetPixel(dest.Dc(), 5, 4, clWhite);
        TPlaneInfo info{};
        // A 4 x 4, 32-bit, uncompressed header with positive height, describing the source's own
        // pixel memory; 40 is the size of the header.
        info.bmiHeader = {40, 4, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        // StretchDIBits returns the number of source rows, 4 here.
        ASSERT_EQ(StretchDIBits(dest.Dc(), 0, 0, 3, 3, 0, 0, 4, 4, source.Bitmap().Memory, info, DIB_RGB_COLORS, rop),
                  4);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 6; ++x) EXPECT_EQ(FourthByte(dest.Bitmap(), x, y), 0x3C) << x << ", " << y;
    }
}

// --- drawing pixel memory ---------------------------------------------------------------

class DrawingSurfaceDibDraw : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DrawingSurfaceDibDraw, DrawsEveryPixelInItsColour) {
    const DibImage image = MakeImage(GetParam().BitCount, GetParam().TopDown, 5, 4);
    // Every colour of the image is distinct enough to check the sampling.
    Selected dest(PlainTarget(7, 6));
    // Drawn 1:1 at (1, 1); the result is the source height, 4.
    EXPECT_EQ(StretchDIBits(dest.Dc(), 1, 1, 5, 4, 0, 0, 5, 4, image.Bits.data(), image.Info, DIB_RGB_COLORS, SRCCOPY),
              4);
    // The one-pixel border around the drawn area keeps the plain 12, 34, 56.
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            EXPECT_EQ(ColourAt(dest.Bitmap(), x, y), inside ? image.Colour(x - 1, y - 1) : MakeColour(0x12, 0x34, 0x56))
                << x << ", " << y;
        }
    // Enlarged twice.
    Selected big(PlainTarget(10, 8));
    // Doubled in both directions, so target (x, y) shows image pixel (x / 2, y / 2), as 5 to 10
    // gives X * 5 / 10.
    EXPECT_EQ(StretchDIBits(big.Dc(), 0, 0, 10, 8, 0, 0, 5, 4, image.Bits.data(), image.Info, DIB_RGB_COLORS, SRCCOPY),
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
    // A bottom-up source rectangle at SourceY with Rows rows covers image rows from Height -
    // SourceY - Rows down from the top: 4 - 0 - 1 = 3 and 4 - 2 - 2 = 0, while {1, 2} gives 4 - 1
    // - 2 = 1, the same row as top-down.
    for (const auto& r : cases) {
        Selected dest(PlainTarget(3, r.Rows));
        // Source columns 1 to 3; the result must equal the number of rows drawn.
        EXPECT_EQ(StretchDIBits(dest.Dc(), 0, 0, 3, r.Rows, 1, r.SourceY, 3, r.Rows, image.Bits.data(), image.Info,
                                DIB_RGB_COLORS, SRCCOPY),
                  r.Rows);
        for (std::int32_t y = 0; y < r.Rows; ++y)
            for (std::int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(ColourAt(dest.Bitmap(), x, y), image.Colour(1 + x, r.FirstImageRow + y))
                    << "from row " << r.SourceY << ": " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceDibDraw, kEveryFormat, ReadableParamName());

TEST(DrawingSurfaceDibDraw, RefusesHeadersItCannotRead) {
    const DibImage image = MakeImage(8, false, 5, 4);
    Selected dest(PlainTarget(5, 4));
    const auto draw = [&](const TPlaneInfo& info, const void* bits, std::uint32_t usage = DIB_RGB_COLORS) {
        return StretchDIBits(dest.Dc(), 0, 0, 5, 4, 0, 0, 5, 4, bits, info, usage, SRCCOPY);
    };
    // Copies the image's header and applies one change to it, leaving image.Info itself intact for
    // the later draws.
    const auto with = [&](auto change) {
        TPlaneInfo info = image.Info;
        change(info.bmiHeader);
        return info;
    };
    // Each bad input makes StretchDIBits return 0: bit count 2, compression 1, width zero or
    // negative, height zero or INT32_MIN, 257 table entries, null bits and usage 1.
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biBitCount = 2; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biCompression = 1; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biWidth = 0; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biWidth = -5; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biHeight = 0; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biHeight = INT32_MIN; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(with([](TBitmapInfoHeader& h) { h.biClrUsed = 257; }), image.Bits.data()), 0);
    EXPECT_EQ(draw(image.Info, nullptr), 0);
    EXPECT_EQ(draw(image.Info, image.Bits.data(), 1), 0);
    // None of the refused draws touched the target.
    for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(RawRow(dest.Bitmap(), y), std::vector<std::uint32_t>(5, 0x123456));
    HDC fresh = CreateCompatibleDC(nullptr);
    // A fresh context with only its stock bitmap draws nothing and returns 0.
    EXPECT_EQ(StretchDIBits(fresh, 0, 0, 1, 1, 0, 0, 1, 1, image.Bits.data(), image.Info, DIB_RGB_COLORS, SRCCOPY), 0);
    DeleteDC(fresh);
}

}  // namespace
}  // namespace lumivane::test
