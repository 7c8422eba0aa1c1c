// Conversions between bitmaps and device-independent pixel memory:
// GetDIBits and CreateDIBitmap in every format and row order, scan lines
// counted from the bottom, 5-bit levels, the colour tables chosen for
// indexed targets, and ConvertBitmap between every pair of bit counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ParamNames.h"
#include "DrawingSupport.h"
#include "platform/drawing/DibConversion.h"

namespace lumivane::test {
namespace {

// --- device-independent pixels in and out ----------------------------------------------

class DrawingSurfaceDibRoundTrip : public ::testing::TestWithParam<FormatCase> {};

// For each format the image is read back twice, into a bottom-up and then a top-down buffer. When
// the asked order matches the image's own, the rows come out as they are; otherwise its five rows
// come out flipped.
TEST_P(DrawingSurfaceDibRoundTrip, GetDIBitsGivesThePixelsInEitherRowOrder) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    HBITMAP bitmap = DibOf(image);
    for (const bool topDown : {false, true}) {
        TPlaneInfo info{};
        // A negative height asks for top-down rows. Width, height and bit count match the image,
        // so the rows and their padding have exactly the size of image.Bits.
        info.bmiHeader = {40, 7, topDown ? -5 : 5, 1, c.BitCount, BI_RGB, 0, 0, 0, 0, 0};
        // Row padding is left as it is found: zero here, as in the image.
        std::vector<std::uint8_t> bits(image.Bits.size(), 0);
        // Eight guard bytes of 0xCD follow the rows, so the next check fails if GetDIBits writes
        // even one byte past the five rows.
        bits.resize(image.Bits.size() + 8, 0xCD);
        // The return value is the number of scan lines copied, here all five.
        ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 5, bits.data(), info, DIB_RGB_COLORS), 5);
        EXPECT_EQ(std::vector<std::uint8_t>(bits.begin() + std::ptrdiff_t(image.Bits.size()), bits.end()),
                  std::vector<std::uint8_t>(8, 0xCD));  // nothing past the rows
        // The guard bytes are dropped before the whole buffer is compared with the image.
        bits.resize(image.Bits.size());
        EXPECT_EQ(bits, topDown == c.TopDown ? image.Bits : Flipped(image.Bits, 5))
            << (topDown ? "top-down" : "bottom-up");
        // Only indexed formats carry a table. sizeof(TRGBQuad) << BitCount covers 2 to the
        // BitCount entries, e.g. 4 << 8 = 1024 bytes for 256 entries at 8 bits.
        if (c.BitCount <= 8) {
            EXPECT_EQ(std::memcmp(info.bmiColors, image.Info.bmiColors, sizeof(TRGBQuad) << c.BitCount), 0);
        }
    }
    DeleteObject(bitmap);
}

TEST_P(DrawingSurfaceDibRoundTrip, CreateDIBitmapAndBackKeepEveryColour) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    HDC screen = GetDC(nullptr);
    // CBM_INIT makes CreateDIBitmap fill the new bitmap from image.Bits through image.Info. The
    // screen DC is released before any check on the result.
    HBITMAP device =
        CreateDIBitmap(screen, image.Info.bmiHeader, CBM_INIT, image.Bits.data(), image.Info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(device, nullptr);
    // Whatever the source format, the result is a plain 32-bit device bitmap, not a DIB section.
    EXPECT_FALSE(device->IsDibSection);
    EXPECT_EQ(device->BitCount, 32);
    ExpectColours(*device, image);

    // Back at the image's own format: the same colours, and for direct
    // colours the same bytes.
    TPlaneInfo info{};
    info.bmiHeader = image.Info.bmiHeader;
    std::vector<std::uint8_t> bits(image.Bits.size());
    ASSERT_EQ(GetDIBits(nullptr, device, 0, 5, bits.data(), info, DIB_RGB_COLORS), 5);
    // The copy keeps the image's other fields but takes the header and table that GetDIBits filled
    // in, so ExpectColours reads the returned bits through the returned table.
    DibImage back = image;
    back.Info = info;
    back.Bits = bits;
    ExpectColours(back.View(), image);
    // Only 16, 24 and 32 bits are compared byte for byte; indexed formats are checked through
    // their colours alone.
    if (c.BitCount >= 16) {
        EXPECT_EQ(bits, image.Bits);
    }
    DeleteObject(device);

    // Without CBM_INIT the pixels are black.
    HBITMAP blank = CreateDIBitmap(nullptr, image.Info.bmiHeader, 0, nullptr, image.Info, DIB_RGB_COLORS);
    // With no init flag, no bits and no DC, the call still succeeds with the header's size.
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Height, 5);
    // Row 4 is the last of the five rows; all seven of its raw values are 0.
    EXPECT_EQ(RawRow(*blank, 4), std::vector<std::uint32_t>(7, 0));
    DeleteObject(blank);
}

// kEveryFormat supplies each case's bit count and row order, and ReadableParamName turns them into
// test names.
INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceDibRoundTrip, kEveryFormat, ReadableParamName());

// On a 2 by 4 coded bitmap, each case asks for Lines scan lines from Start and lists the bitmap
// rows that land in memory, first to last.
TEST(DrawingSurfaceDibRoundTrip, ScanLinesAreCountedFromTheBottomOfABottomUpBlock) {
    Selected coded(CodedBitmap(2, 4));
    const struct {
        bool TopDown;
        std::uint32_t Start, Lines;
        std::vector<std::int32_t> Rows;  // bitmap rows (from the top) in memory order
    } cases[] = {
        {false, 1, 2, {2, 1}},       {true, 1, 2, {1, 2}}, {false, 3, 5, {0}}, {true, 3, 5, {3}},
        {false, 0, 4, {3, 2, 1, 0}}, {true, 0, 1, {0}},    {false, 4, 1, {}},  {true, 0, 0, {}},
    };
    for (const auto& c : cases) {
        TPlaneInfo info{};
        // Two 32-bit pixels make an 8-byte row with no padding, so four rows fill the 32-byte
        // buffer.
        info.bmiHeader = {40, 2, c.TopDown ? -4 : 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<std::uint8_t> bits(4 * 8, 0xCD);
        // The return value is the number of rows actually copied, not the number asked for.
        EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), c.Start, c.Lines, bits.data(), info, DIB_RGB_COLORS),
                  static_cast<std::int32_t>(c.Rows.size()));
        // Bytes past the copied rows must stay 0xCD.
        std::vector<std::uint8_t> expected(4 * 8, 0xCD);
        for (std::size_t i = 0; i < c.Rows.size(); ++i)
            for (std::int32_t x = 0; x < 2; ++x) {
                const std::uint32_t value = Coded(x, c.Rows[i]);
                // Coded's low three bytes are written low byte first as the pixel's first three
                // bytes.
                for (int b = 0; b < 3; ++b) expected[8 * i + 4 * x + b] = static_cast<std::uint8_t>(value >> (8 * b));
                expected[8 * i + 4 * x + 3] = 0;  // a fresh device bitmap's fourth byte
            }
        EXPECT_EQ(bits, expected) << (c.TopDown ? "top-down" : "bottom-up") << " from " << c.Start << ", " << c.Lines
                                  << " lines";
    }
}

// Each refused call returns 0 and leaves the buffer untouched.
TEST(DrawingSurfaceDibRoundTrip, GetDIBitsRefusesWhatItCannotFill) {
    Selected coded(CodedBitmap(2, 4));
    std::vector<std::uint8_t> bits(64, 0xCD);
    // get builds a 2 by 4 bottom-up 32-bit header and lets change alter one field. It then reads
    // all four lines of the coded bitmap unless another target or bitmap is given.
    const auto get = [&](auto change, void* target = nullptr, HBITMAP bitmap = nullptr) {
        TPlaneInfo info{};
        info.bmiHeader = {40, 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        change(info.bmiHeader);
        return GetDIBits(nullptr, bitmap ? bitmap : coded.Handle(), 0, 4, target ? target : bits.data(), info,
                         DIB_RGB_COLORS);
    };
    // A width of 3 differs from the bitmap's 2, bit count 2 is not among the formats, and
    // compression 3 is not BI_RGB.
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biWidth = 3; }), 0);
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biBitCount = 2; }), 0);
    EXPECT_EQ(get([](TBitmapInfoHeader& h) { h.biCompression = 3; }), 0);
    TPlaneInfo info{};
    info.bmiHeader = {40, 2, 4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // A null bitmap, a null target and a usage of 1 instead of DIB_RGB_COLORS are each refused
    // too.
    EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 4, bits.data(), info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), 0, 4, nullptr, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, coded.Handle(), 0, 4, bits.data(), info, 1), 0);
    // All 64 bytes are still 0xCD after every refusal.
    EXPECT_EQ(bits, std::vector<std::uint8_t>(64, 0xCD));
}

// Expand5 turns a 5-bit level c into c << 3 | c >> 2, so the top bits of the level fill the low
// bits of the byte.
TEST(DrawingSurfaceDibRoundTrip, FiveBitLevelsExpandAsCShiftedThreeOrCShiftedTwo) {
    // Anchors of the expansion, then every level in every channel.
    const std::pair<std::uint32_t, std::uint8_t> anchors[] = {{0, 0},    {1, 8},    {2, 16},  {15, 123},
                                                              {16, 132}, {30, 247}, {31, 255}};
    // For example, 15 gives 120 | 3 = 123, 16 gives 128 | 4 = 132 and 31 gives 248 | 7 = 255.
    for (const auto& [level, byte] : anchors) EXPECT_EQ(Expand5(level), byte) << level;

    HBITMAP wide = MakeDib(32, 1, 16, false);
    // Bits 10 to 14 hold x, bits 5 to 9 hold 31 - x and bits 0 to 4 hold x * 7 % 32. Since 7 and
    // 32 share no factor, the last field also runs through all 32 levels.
    for (std::int32_t x = 0; x < 32; ++x)
        SetRaw(*wide, x, 0,
               static_cast<std::uint32_t>(x) << 10 | static_cast<std::uint32_t>(31 - x) << 5 | (x * 7 % 32));
    TPlaneInfo info{};
    info.bmiHeader = {40, 32, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> bits(96);
    ASSERT_EQ(GetDIBits(nullptr, wide, 0, 1, bits.data(), info, DIB_RGB_COLORS), 1);
    // 24-bit pixels are stored blue, green, red, so byte 0 takes the low field, byte 1 the middle
    // one and byte 2 the high one.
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
    // Traced for 0x081018: 0x08 >> 3 = 1, 0x10 >> 3 = 2 and 0x18 >> 3 = 3 give 1 << 10 | 2 << 5 |
    // 3 = 0x0443, stored low byte first as 0x43, 0x04.
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + 6),
              (std::vector<std::uint8_t>{0x00, 0x7E, 0x43, 0x04, 0xFF, 0x03}));
    DeleteObject(colours);
}

// --- colour tables and conversions ------------------------------------------------------

// A 32-bit device bitmap of the colours, row by row from the top.
HBITMAP ColourBitmap(std::int32_t width, const std::vector<TColor>& colours) {
    // The height is the count divided by the width, so callers pass whole rows. Colour i goes to
    // column i % width of row i / width.
    const auto height = static_cast<std::int32_t>(colours.size()) / width;
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    // A failed CreateBitmap throws instead of handing null to the test.
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::size_t i = 0; i < colours.size(); ++i)
        SetRaw(*bitmap, static_cast<std::int32_t>(i % width), static_cast<std::int32_t>(i / width),
               RawOfColour(colours[i]));
    return bitmap;
}

// ChooseColourTable scans rows from the top, left to right, and gives each new colour the next
// entry.
TEST(DrawingSurfaceColourTables, TakeTheDistinctColoursInTheOrderTheyFirstOccur) {
    // Rows from the top, left to right; repeats take no entry.
    HBITMAP bitmap = ColourBitmap(3, {kOdd, kBlue, kOdd, kGreen, kBlue, kRed});
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{8}}) {
        TRGBQuad table[256];
        // The 0x77 fill shows that entries past the found colours are overwritten with black, not
        // left as they were.
        std::memset(table, 0x77, sizeof table);
        ChooseColourTable(*bitmap, bits, table);
        std::vector<TColor> expected = {kOdd, kBlue, kGreen, kRed};
        expected.resize(std::size_t{1} << bits, clBlack);  // padded with black
        EXPECT_EQ(TableColours(table, std::size_t{1} << bits), expected) << bits;
    }
    DeleteObject(bitmap);

    // Four pixels of only two colours still fit a 1-bit table, green first because it comes first.
    HBITMAP two = ColourBitmap(2, {kGreen, kGreen, kRed, kGreen});
    TRGBQuad table[256];
    ChooseColourTable(*two, 1, table);
    EXPECT_EQ(TableColours(table, 2), (std::vector<TColor>{kGreen, kRed}));
    DeleteObject(two);
}

TEST(DrawingSurfaceColourTables, TooManyColoursGiveTheFixedTables) {
    TRGBQuad table[256];
    HBITMAP three = ColourBitmap(3, {kRed, kGreen, kBlue});
    // Three colours do not fit in 1 bit, which gives black then white.
    ChooseColourTable(*three, 1, table);
    EXPECT_EQ(TableColours(table, 2), (std::vector<TColor>{clBlack, clWhite}));
    DeleteObject(three);

    std::vector<TColor> seventeen;
    // Red runs from 0 to 16 while green and blue stay fixed: 17 distinct colours, one more than 4
    // bits can hold.
    for (int i = 0; i < 17; ++i) seventeen.push_back(MakeColour(static_cast<std::uint8_t>(i), 1, 2));
    HBITMAP many = ColourBitmap(17, seventeen);
    ChooseColourTable(*many, 4, table);
    // The platform's 16 standard colours.
    EXPECT_EQ(
        TableColours(table, 16),
        (std::vector<TColor>{
            clBlack, MakeColour(128, 0, 0), MakeColour(0, 128, 0), MakeColour(128, 128, 0), MakeColour(0, 0, 128),
            MakeColour(128, 0, 128), MakeColour(0, 128, 128), MakeColour(192, 192, 192), MakeColour(128, 128, 128),
            kRed, kGreen, MakeColour(255, 255, 0), kBlue, MakeColour(255, 0, 255), MakeColour(0, 255, 255), clWhite}));
    DeleteObject(many);

    std::vector<TColor> lots;
    // For i = 256 the red byte wraps to 0, but green is 128 there, so the colour still differs
    // from i = 0 and all 257 are distinct.
    for (int i = 0; i < 257; ++i)
        lots.push_back(MakeColour(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 9));
    HBITMAP full = ColourBitmap(257, lots);
    ChooseColourTable(*full, 8, table);
    // Every colour of the 6 x 6 x 6 cube of levels 0, 51, ..., 255, then a
    // rising gray ramp from black to white.
    const std::vector<TColor> entries = TableColours(table, 256);
    std::vector<TColor> cube(entries.begin(), entries.begin() + 216), expectedCube;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                expectedCube.push_back(MakeColour(static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                                  static_cast<std::uint8_t>(51 * b)));
    // Both lists are sorted before comparing, so only the set of the first 216 entries is checked,
    // not their order.
    std::sort(cube.begin(), cube.end());
    std::sort(expectedCube.begin(), expectedCube.end());
    EXPECT_EQ(cube, expectedCube);
    EXPECT_EQ(entries[216], clBlack);
    EXPECT_EQ(entries[255], clWhite);
    // The 40 entries from 216 to 255 are grays with equal channels, each brighter than the one
    // before.
    for (int i = 217; i < 256; ++i) {
        EXPECT_EQ(RedOf(entries[i]), GreenOf(entries[i])) << i;
        EXPECT_EQ(RedOf(entries[i]), BlueOf(entries[i])) << i;
        EXPECT_GT(RedOf(entries[i]), RedOf(entries[i - 1])) << i;
    }
    DeleteObject(full);
}

// One conversion case: the source image's bit count and row order, and the bit count asked of
// ConvertBitmap.
struct ConvertCase {
    FormatCase Source;
    std::uint16_t Target;
};

// gtest calls PrintTo to show a failing case's parameter.
void PrintTo(const ConvertCase& c, std::ostream* out) {
    PrintTo(c.Source, out);
    *out << " to " << c.Target << " bits";
}

// Six source bit counts, two row orders and six targets give 72 cases, same-count pairs included.
std::vector<ConvertCase> EveryConversion() {
    std::vector<ConvertCase> cases;
    for (const std::uint16_t source : {1, 4, 8, 16, 24, 32})
        for (const bool topDown : {false, true})
            for (const std::uint16_t target : {1, 4, 8, 16, 24, 32}) cases.push_back({{source, topDown}, target});
    return cases;
}

class DrawingSurfaceConversion : public ::testing::TestWithParam<ConvertCase> {};

// The result is expected to be a bottom-up DIB section at the target bit count. Which colours
// survive depends on whether the image's distinct colours fit the target.
TEST_P(DrawingSurfaceConversion, KeepsTheColoursTheTargetCanHold) {
    const ConvertCase& c = GetParam();
    const DibImage image = MakeImage(c.Source.BitCount, c.Source.TopDown, 5, 4);
    HBITMAP source = DibOf(image);
    HBITMAP converted = ConvertBitmap(source, c.Target);
    ASSERT_NE(converted, nullptr);
    EXPECT_TRUE(converted->IsDibSection);
    EXPECT_FALSE(converted->TopDown);
    EXPECT_EQ(converted->BitCount, c.Target);

    std::vector<TColor> distinct;
    for (TColor colour : image.Colours)
        if (std::find(distinct.begin(), distinct.end(), colour) == distinct.end()) distinct.push_back(colour);
    const bool sameBits = c.Target == c.Source.BitCount;
    // Direct targets always fit; an indexed target fits when there are at most 2 to its bit count
    // colours, e.g. 16 for 4 bits.
    const bool fits = c.Target > 8 || distinct.size() <= (std::size_t{1} << c.Target);
    // At the same indexed bit count, the source table and raw index values are expected unchanged.
    if (c.Target <= 8 && sameBits) {
        // The own table, and the raw values as they were.
        EXPECT_EQ(std::memcmp(converted->Colours, source->Colours, sizeof(TRGBQuad) << c.Target), 0);
        for (std::int32_t y = 0; y < 4; ++y) EXPECT_EQ(RawRow(*converted, y), RawRow(*source, y));
    } else if (c.Target <= 8 && fits) {
        std::vector<TColor> expected = distinct;
        expected.resize(std::size_t{1} << c.Target, clBlack);
        EXPECT_EQ(TableColours(converted->Colours, std::size_t{1} << c.Target), expected);
    }
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) {
            const TColor want = image.Colour(x, y), got = ColourAt(*converted, x, y);
            // Going to 16 bits from another count cuts each channel to five bits and expands it
            // again, e.g. 200 >> 3 = 25 and 25 << 3 | 25 >> 2 = 206.
            if (c.Target == 16 && c.Source.BitCount != 16) {
                EXPECT_EQ(got, MakeColour(Expand5(RedOf(want) >> 3), Expand5(GreenOf(want) >> 3),
                                          Expand5(BlueOf(want) >> 3)));
            } else if (fits) {
                EXPECT_EQ(got, want) << x << ", " << y;
            } else {
                // One of the nearest entries of the fixed table.
                std::int32_t best = INT32_MAX;
                for (TColor entry : TableColours(converted->Colours, std::size_t{1} << c.Target))
                    best = std::min(best, Distance(entry, want));
                // Only the distance is compared, so any of several equally near entries is
                // accepted.
                EXPECT_EQ(Distance(got, want), best) << x << ", " << y;
            }
        }
    // From 32 to 32 bits the fourth byte is expected to carry over, as 0x80 + x in each pixel of
    // row 2.
    if (c.Target == 32 && c.Source.BitCount == 32) {
        for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(FourthByte(*converted, x, 2), 0x80 + x);
    }
    DeleteObject(converted);
    DeleteObject(source);
}

INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceConversion, ::testing::ValuesIn(EveryConversion()), ReadableParamName());

// A null source and bit counts of 2 and 0 each make ConvertBitmap return null.
TEST(DrawingSurfaceConversion, RefusesNullHandlesAndOddBitCounts) {
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    EXPECT_EQ(ConvertBitmap(nullptr, 8), nullptr);
    EXPECT_EQ(ConvertBitmap(bitmap, 2), nullptr);
    EXPECT_EQ(ConvertBitmap(bitmap, 0), nullptr);
    DeleteObject(bitmap);
}

}  // namespace
}  // namespace lumivane::test
