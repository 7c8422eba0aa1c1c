// The packers that turn store rows into PNG lines, in both families.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/RowPackers.h"

namespace lumivane::test {
namespace {

using Line = std::vector<std::uint8_t>;

// The packers of a document's format, ready to pack rows of its store.
class Packing {
public:
    Packing(std::uint32_t width, std::uint8_t bitDepth, std::uint8_t colourType, std::uint32_t height = 1)
        : Document(NewDocument(width, height, bitDepth, colourType)) {
        FFormat.Width = static_cast<std::int32_t>(width);
        FFormat.LineBytes = RowDataSize(FFormat.Width, colourType, bitDepth);
        FFormat.ColourType = colourType;
        FFormat.BitDepth = bitDepth;
        FFormat.ColourMap = Document->InverseGammaMap;
        FPackers = ChooseRowPackers(colourType, bitDepth);
    }

    std::uint8_t* Row(std::int32_t y = 0) { return Document->RowPointer(y); }
    std::uint8_t* Alpha(std::int32_t y = 0) { return Document->AlphaRowPointer(y); }

    // Packs image row y with the line packer; the line has one spare byte
    // after its LineBytes that must stay untouched.
    Line PackLine(std::int32_t y = 0) {
        EXPECT_NE(FPackers.Row, nullptr);
        Line out(FFormat.LineBytes + 1, 0x5C);
        if (FPackers.Row) FPackers.Row(FFormat, Row(y), out.data(), Alpha(y));
        EXPECT_EQ(out.back(), 0x5C) << "written past the line";
        out.pop_back();
        return out;
    }

    Line PackPass(int pass, std::int32_t y = 0) {
        const std::int32_t lineBytes =
            RowDataSize(Adam7PassWidth(pass, FFormat.Width), FFormat.ColourType, FFormat.BitDepth);
        EXPECT_NE(FPackers.Pass, nullptr);
        Line out(lineBytes + 1, 0xA3);
        if (FPackers.Pass) FPackers.Pass(FFormat, pass, Row(y), out.data(), Alpha(y));
        EXPECT_EQ(out.back(), 0xA3) << "written past the line";
        out.pop_back();
        return out;
    }

    std::unique_ptr<TPNGObject> Document;

private:
    TRowFormat FFormat;
    TRowPackers FPackers;
};

// PNG line bytes of the given samples at a bit depth: 16-bit samples
// big-endian, samples below 8 bits packed from the top, spare bits 0.
Line LineOfSamples(const std::vector<std::uint16_t>& samples, int depth) {
    Line line;
    if (depth >= 8) {
        for (auto s : samples) {
            if (depth == 16) line.push_back(static_cast<std::uint8_t>(s >> 8));
            line.push_back(static_cast<std::uint8_t>(s));
        }
        return line;
    }
    line.assign((samples.size() * depth + 7) / 8, 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        line[i * depth / 8] |= static_cast<std::uint8_t>(samples[i] << (8 - depth - i * depth % 8));
    return line;
}

int SamplesPerPixel(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// The samples of the pixels of one pass out of a whole row of samples.
std::vector<std::uint16_t> PassSamples(const std::vector<std::uint16_t>& row, int colourType, int pass) {
    const int n = SamplesPerPixel(colourType);
    const std::size_t width = row.size() / n;
    std::vector<std::uint16_t> out;
    for (std::size_t x = Adam7ColumnStart[pass]; x < width; x += Adam7ColumnStep[pass])
        out.insert(out.end(), row.begin() + x * n, row.begin() + (x + 1) * n);
    return out;
}

TEST(RowPackers, TruecolourBytesAreWrittenRedFirst) {
    for (int family = 0; family < 2; ++family) {
        SCOPED_TRACE(family ? "pass packer" : "line packer");
        Packing rgb8(1, 8, 2);
        rgb8.Row()[0] = 10, rgb8.Row()[1] = 20, rgb8.Row()[2] = 30;  // stored blue, green, red
        EXPECT_EQ(family ? rgb8.PackPass(0) : rgb8.PackLine(), (Line{30, 20, 10}));

        Packing rgb16(1, 16, 2);
        rgb16.Row()[0] = 10, rgb16.Row()[1] = 20, rgb16.Row()[2] = 30;
        EXPECT_EQ(family ? rgb16.PackPass(0) : rgb16.PackLine(), (Line{30, 0, 20, 0, 10, 0}));

        Packing gray16(1, 16, 0);
        gray16.Row()[0] = 171;
        EXPECT_EQ(family ? gray16.PackPass(0) : gray16.PackLine(), (Line{171, 0}));

        Packing grayAlpha16(1, 16, 4);
        grayAlpha16.Row()[0] = 171, grayAlpha16.Alpha()[0] = 99;
        EXPECT_EQ(family ? grayAlpha16.PackPass(0) : grayAlpha16.PackLine(), (Line{171, 0, 99, 0}));

        Packing rgba16(1, 16, 6);
        rgba16.Row()[0] = 10, rgba16.Row()[1] = 20, rgba16.Row()[2] = 30, rgba16.Alpha()[0] = 77;
        EXPECT_EQ(family ? rgba16.PackPass(0) : rgba16.PackLine(), (Line{30, 0, 20, 0, 10, 0, 77, 0}));
    }
}

TEST(RowPackers, AlphaIsWrittenWithoutTheGammaMap) {
    for (int family = 0; family < 2; ++family) {
        Packing rgba(1, 8, 6);
        for (int i = 0; i < 256; ++i) rgba.Document->InverseGammaMap[i] = static_cast<std::uint8_t>(255 - i);
        rgba.Row()[0] = 10, rgba.Row()[1] = 20, rgba.Row()[2] = 30, rgba.Alpha()[0] = 128;
        EXPECT_EQ(family ? rgba.PackPass(0) : rgba.PackLine(), (Line{225, 235, 245, 128}));
    }
}

struct FormatCase {
    std::uint8_t ColourType;
    std::uint8_t BitDepth;
};

const FormatCase kFormats[] = {{0, 1}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 4}, {3, 8},
                               {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

std::string FormatName(const FormatCase& f) {
    return "Type" + std::to_string(f.ColourType) + "Depth" + std::to_string(f.BitDepth);
}

class PackerFormats : public ::testing::TestWithParam<FormatCase> {};

// With a gamma map that moves every value, truecolour samples come out
// mapped in both families and at both depths (16-bit truecolour with alpha
// in the Adam7 passes included); gray, alpha and palette samples do not.
TEST_P(PackerFormats, BothFamiliesWriteTheExpectedSamples) {
    const FormatCase f = GetParam();
    std::mt19937 random(f.ColourType * 100 + f.BitDepth);
    for (std::uint32_t width : {1u, 2u, 3u, 5u, 8u, 9u, 10u, 17u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        Packing packing(width, f.BitDepth, f.ColourType);
        for (int i = 0; i < 256; ++i) packing.Document->InverseGammaMap[i] = static_cast<std::uint8_t>(i ^ 0x5A);
        FillStoreRandomly(*packing.Document, random);
        const auto expected = ExpectedSamples(*packing.Document)[0];
        EXPECT_EQ(packing.PackLine(), LineOfSamples(expected, f.BitDepth));
        for (int pass = 0; pass < 7; ++pass) {
            if (Adam7PassWidth(pass, static_cast<std::int32_t>(width)) == 0) continue;
            EXPECT_EQ(packing.PackPass(pass), LineOfSamples(PassSamples(expected, f.ColourType, pass), f.BitDepth))
                << "pass " << pass;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PackerFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return FormatName(info.param); });

TEST(RowPackers, IdentityMapKeepsStoredTruecolourValues) {
    // Without a gamma chunk a truecolour sample is the stored byte itself.
    const FormatCase truecolour[] = {{2, 8}, {2, 16}, {6, 8}, {6, 16}};
    for (const FormatCase& f : truecolour) {
        SCOPED_TRACE(FormatName(f));
        Packing packing(4, f.BitDepth, f.ColourType);
        std::mt19937 random(7);
        FillStoreRandomly(*packing.Document, random);
        const Line line = packing.PackLine();
        const int step = f.BitDepth / 8;
        const int pixelBytes = (f.ColourType == 2 ? 3 : 4) * step;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(line[x * pixelBytes], packing.Row()[3 * x + 2]);
            EXPECT_EQ(line[x * pixelBytes + step], packing.Row()[3 * x + 1]);
            EXPECT_EQ(line[x * pixelBytes + 2 * step], packing.Row()[3 * x]);
        }
    }
}

TEST(RowPackers, IndexedPassPacksBitsFromTheTop) {
    // 1 bit, 10 pixels, pass 0 takes pixels 0 and 8: bit 7 is pixel 0, bit 6
    // pixel 8, the rest 0 although every pixel is 1.
    Packing oneBit(10, 1, 3);
    oneBit.Row()[0] = 0xFF;
    oneBit.Row()[1] = 0xC0;
    EXPECT_EQ(oneBit.PackPass(0), (Line{0xC0}));
    oneBit.Row()[1] = 0x40;  // pixel 8 is 0, pixel 9 is 1
    EXPECT_EQ(oneBit.PackPass(0), (Line{0x80}));

    // 4 bits, 3 pixels A, B, C; pass 5 (columns 1, 3, ...) holds pixel 1 in
    // the high nibble and 0 in the low one.
    Packing fourBit(3, 4, 0);
    fourBit.Row()[0] = 0xAB;
    fourBit.Row()[1] = 0xC0;
    EXPECT_EQ(fourBit.PackPass(5), (Line{0xB0}));
    EXPECT_EQ(fourBit.PackPass(6), (Line{0xAB, 0xC0}));
}

TEST(RowPackers, IndexedPassReadsNoPixelBeyondTheWidth) {
    // The padding bits after the last pixel are set; no pass line shows them.
    Packing oneBit(10, 1, 0);
    auto* row = oneBit.Row();
    row[0] = 0x00;
    row[1] = 0x3F;  // pixels 8 and 9 are 0, the padding bits 1
    row[2] = row[3] = 0xFF;
    for (int pass = 0; pass < 7; ++pass) {
        for (std::uint8_t byte : oneBit.PackPass(pass)) EXPECT_EQ(byte, 0) << "pass " << pass;
    }
}

TEST(RowPackers, IndexedLineIsTheStoredRow) {
    // 8-bit palette: exactly the width's bytes are copied.
    Packing palette(5, 8, 3);
    const Line stored = {3, 1, 4, 1, 5};
    std::copy(stored.begin(), stored.end(), palette.Row());
    palette.Row()[5] = 9;  // padding
    EXPECT_EQ(palette.PackLine(), stored);
    // 4 bits: the row's bytes as they are, spare low bits included.
    Packing nibbles(3, 4, 3);
    nibbles.Row()[0] = 0x12;
    nibbles.Row()[1] = 0x3F;
    EXPECT_EQ(nibbles.PackLine(), (Line{0x12, 0x3F}));
}

// The packer table, row by row: each format of the standard packs a
// 3-pixel row into the expected line and pass-5 line (the middle pixel),
// and every other format has no packer at all. The store row holds the
// bytes 0x9C, 0x5A, 0x31, 0xE7, 0x28, 0x6B, 0xD4, 0x83, 0x1F; alpha 0xA1,
// 0xB2, 0xC3. The map reverses every value, so mapped samples show.
TEST(RowPackers, ThePackerTableGivesEachFormatsBytes) {
    struct Expected {
        std::uint8_t ColourType, BitDepth;
        bool HasPackers;
        Line Whole;  // the line of the row
        Line Pass5;  // the line of pass 5 (column 1 only)
    };
    const Expected table[] = {
        // 1 bit: pixels 1, 0, 0 from 0x9C; pass 5 takes pixel 1 (0).
        {0, 1, true, {0x9C}, {0x00}},
        // 4 bits: pixels 9, C, 5; pass 5 takes C into the high nibble.
        {0, 4, true, {0x9C, 0x5A}, {0xC0}},
        {0, 8, true, {0x9C, 0x5A, 0x31}, {0x5A}},
        {0, 16, true, {0x9C, 0, 0x5A, 0, 0x31, 0}, {0x5A, 0}},
        {3, 1, true, {0x9C}, {0x00}},
        {3, 4, true, {0x9C, 0x5A}, {0xC0}},
        {3, 8, true, {0x9C, 0x5A, 0x31}, {0x5A}},
        {3, 16, true, {0x9C, 0, 0x5A, 0, 0x31, 0}, {0x5A, 0}},
        // Truecolour: stored blue, green, red, written mapped red first.
        {2, 8, true, {0xCE, 0xA5, 0x63, 0x94, 0xD7, 0x18, 0xE0, 0x7C, 0x2B}, {0x94, 0xD7, 0x18}},
        {2,
         16,
         true,
         {0xCE, 0, 0xA5, 0, 0x63, 0, 0x94, 0, 0xD7, 0, 0x18, 0, 0xE0, 0, 0x7C, 0, 0x2B, 0},
         {0x94, 0, 0xD7, 0, 0x18, 0}},
        // Gray with alpha: gray, then alpha, neither mapped.
        {4, 8, true, {0x9C, 0xA1, 0x5A, 0xB2, 0x31, 0xC3}, {0x5A, 0xB2}},
        {4, 16, true, {0x9C, 0, 0xA1, 0, 0x5A, 0, 0xB2, 0, 0x31, 0, 0xC3, 0}, {0x5A, 0, 0xB2, 0}},
        {6,
         8,
         true,
         {0xCE, 0xA5, 0x63, 0xA1, 0x94, 0xD7, 0x18, 0xB2, 0xE0, 0x7C, 0x2B, 0xC3},
         {0x94, 0xD7, 0x18, 0xB2}},
        {6,
         16,
         true,
         {0xCE, 0, 0xA5, 0, 0x63, 0, 0xA1, 0, 0x94, 0, 0xD7, 0, 0x18, 0, 0xB2, 0, 0xE0, 0, 0x7C, 0, 0x2B, 0, 0xC3, 0},
         {0x94, 0, 0xD7, 0, 0x18, 0, 0xB2, 0}},
        // Depth 2 from the 4-bit store pixels 9, 12, 5: palette indices by
        // their low two bits (1, 0, 1), gray levels 5p as p (1, 2, 1).
        {0, 2, true, {0x64}, {0x80}},
        {3, 2, true, {0x44}, {0x00}},
        // No packer: odd depths, sub-byte depths with colour, and colour
        // types 1, 5, 7.
        {0, 3, false, {}, {}},
        {2, 4, false, {}, {}},
        {4, 4, false, {}, {}},
        {6, 1, false, {}, {}},
        {1, 8, false, {}, {}},
        {5, 8, false, {}, {}},
        {7, 8, false, {}, {}},
    };
    const Line stored = {0x9C, 0x5A, 0x31, 0xE7, 0x28, 0x6B, 0xD4, 0x83, 0x1F};
    const Line alpha = {0xA1, 0xB2, 0xC3};
    std::uint8_t reversed[256];
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<std::uint8_t>(255 - i);
    for (const auto& e : table) {
        SCOPED_TRACE(std::to_string(e.ColourType) + "/" + std::to_string(e.BitDepth));
        const TRowPackers packers = ChooseRowPackers(e.ColourType, e.BitDepth);
        if (!e.HasPackers) {
            EXPECT_EQ(packers.Row, nullptr);
            EXPECT_EQ(packers.Pass, nullptr);
            continue;
        }
        ASSERT_NE(packers.Row, nullptr);
        ASSERT_NE(packers.Pass, nullptr);
        TRowFormat format;
        format.Width = 3;
        format.LineBytes = RowDataSize(3, e.ColourType, e.BitDepth);
        format.ColourType = e.ColourType;
        format.BitDepth = e.BitDepth;
        format.ColourMap = reversed;
        Line whole(e.Whole.size(), 0xEE), pass(e.Pass5.size(), 0xEE);
        packers.Row(format, stored.data(), whole.data(), alpha.data());
        packers.Pass(format, 5, stored.data(), pass.data(), alpha.data());
        EXPECT_EQ(whole, e.Whole);
        EXPECT_EQ(pass, e.Pass5);
    }
}

}  // namespace
}  // namespace lumivane::test
