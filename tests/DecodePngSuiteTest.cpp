// Every PngSuite image decoded into the pixel store and compared with
// libpng's decode of the same file, reduced to the store's form; every broken
// PngSuite image refused with its proper error kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "TestSupport.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

// The gamma map a display gamma of 2.2 gives for a gAMA value, computed
// here independently of the codec (double precision, ties to even).
void OracleGammaMap(std::uint32_t g, std::uint8_t (&map)[256]) {
    const double exponent = 1.0 / ((g / 100000.0) * 2.2);
    for (int i = 0; i < 256; ++i) {
        const double value = i == 0 ? 0.0 : std::pow(i / 255.0, exponent) * 255.0;
        map[i] = static_cast<std::uint8_t>(std::nearbyint(value));
    }
}

// The map the decoder must have used for the colour samples: the identity,
// recomputed by every well-formed, non-zero gAMA chunk that comes before
// both the palette and the image data.
void ExpectedGammaMap(const Bytes& file, std::uint8_t (&map)[256]) {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<std::uint8_t>(i);
    bool late = false;
    for (const auto& chunk : SplitChunks(file)) {
        if (chunk.Type == "PLTE" || chunk.Type == "IDAT") late = true;
        if (chunk.Type != "gAMA" || late || chunk.Data.size() != 4) continue;
        const std::uint32_t g = LoadBigEndian32(chunk.Data.data());
        if (g != 0) OracleGammaMap(g, map);
    }
}

// Sample x of a packed row of the given depth (1, 2, 4 or 8 bits).
unsigned PackedSample(const std::uint8_t* row, std::int64_t x, unsigned depth) {
    const std::int64_t bit = x * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

std::uint16_t ExpectedBitCount(int colourType, int depth) {
    if (colourType == 2 || colourType == 6) return 24;
    if (depth == 2) return 4;
    if (depth == 16) return 8;
    return static_cast<std::uint16_t>(depth);
}

class PngSuiteImage : public ::testing::TestWithParam<fs::path> {};

TEST_P(PngSuiteImage, MatchesLibpngDecode) {
    const Bytes file = ReadFileBytes(GetParam());
    const LibpngImage reference = DecodeWithLibpng(file);
    ASSERT_TRUE(reference.Ok) << reference.Error;

    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(file));
    const TChunkIHDR* header = document->HeaderChunk();
    const std::int32_t width = document->PixelWidth();
    const std::int32_t height = document->PixelHeight();
    ASSERT_EQ(static_cast<std::uint32_t>(width), reference.Width);
    ASSERT_EQ(static_cast<std::uint32_t>(height), reference.Height);
    const int colourType = reference.ColourType;
    const int depth = reference.BitDepth;

    // The palette-independent parts of the bitmap description.
    const std::uint16_t bitCount = ExpectedBitCount(colourType, depth);
    const auto& info = header->PlaneInfo.bmiHeader;
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, width);
    EXPECT_EQ(info.biHeight, height);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, bitCount);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, 0u);
    EXPECT_EQ(info.biClrUsed, 0u);
    EXPECT_EQ(info.biClrImportant, 0u);
    EXPECT_EQ(header->RowStride, static_cast<std::int32_t>(((bitCount * width + 31) & ~31) / 8));
    EXPECT_EQ(header->UsesColourTable, colourType == 0 || colourType == 3 || colourType == 4);
    EXPECT_EQ(document->InterlaceMode, reference.Interlace);
    const bool hasAlpha = colourType == 4 || colourType == 6;
    EXPECT_EQ(document->AlphaRowPointer(0) != nullptr, hasAlpha);

    std::uint8_t gamma[256];
    ExpectedGammaMap(file, gamma);
    EXPECT_EQ(0, std::memcmp(document->GammaMap, gamma, 256)) << "gamma map";

    // The gray ramp of gray images: entry i holds level i x 255 / (n - 1)
    // through the gamma map.
    if (colourType == 0 || colourType == 4) {
        const unsigned entries = 1u << bitCount;
        for (unsigned i = 0; i < entries; ++i) {
            const auto& entry = header->PlaneInfo.bmiColors[i];
            const std::uint8_t level = gamma[i * 255 / (entries - 1)];
            EXPECT_EQ(entry.rgbBlue, level) << "ramp entry " << i;
            EXPECT_EQ(entry.rgbGreen, level) << "ramp entry " << i;
            EXPECT_EQ(entry.rgbRed, level) << "ramp entry " << i;
            EXPECT_EQ(entry.rgbReserved, 0) << "ramp entry " << i;
        }
    }

    int mismatches = 0;
    for (std::int32_t y = 0; y < height && mismatches < 10; ++y) {
        const std::uint8_t* source = reference.Rows[static_cast<std::size_t>(y)].data();
        const std::uint8_t* row = document->RowPointer(y);
        const std::uint8_t* alpha = document->AlphaRowPointer(y);
        auto fail = [&](std::int32_t x, const char* what, unsigned got, unsigned want) {
            ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << got << ", want " << want;
            ++mismatches;
        };
        std::int64_t pixelBits = std::int64_t{bitCount} * width;
        for (std::int32_t x = 0; x < width; ++x) {
            switch (colourType) {
                case 0:
                case 3:
                    if (depth == 16) {
                        if (row[x] != source[2 * x]) fail(x, "gray", row[x], source[2 * x]);
                    } else if (depth == 2) {
                        const unsigned sample = PackedSample(source, x, 2);
                        const unsigned want = colourType == 0 ? 5 * sample : sample;
                        const unsigned got = PackedSample(row, x, 4);
                        if (got != want) fail(x, "2-bit sample", got, want);
                    } else {
                        const unsigned got = PackedSample(row, x, static_cast<unsigned>(depth));
                        const unsigned want = PackedSample(source, x, static_cast<unsigned>(depth));
                        if (got != want) fail(x, "sample", got, want);
                    }
                    break;
                case 4: {
                    const int size = depth / 4;  // bytes per pixel
                    if (row[x] != source[size * x]) fail(x, "gray", row[x], source[size * x]);
                    if (alpha[x] != source[size * x + size / 2]) fail(x, "alpha", alpha[x], source[size * x + size / 2]);
                    break;
                }
                case 2:
                case 6: {
                    const int channels = colourType == 2 ? 3 : 4;
                    const int sampleBytes = depth / 8;
                    const std::uint8_t* s = source + x * channels * sampleBytes;
                    for (int c = 0; c < 3; ++c) {
                        const unsigned want = gamma[s[(2 - c) * sampleBytes]];
                        if (row[3 * x + c] != want) fail(x, "colour", row[3 * x + c], want);
                    }
                    if (colourType == 6 && alpha[x] != s[3 * sampleBytes]) fail(x, "alpha", alpha[x], s[3 * sampleBytes]);
                    break;
                }
                default: FAIL() << "unexpected colour type";
            }
        }
        // Row padding: zero, except that a whole-row copy of a packed PNG row
        // brings the padding bits of its last byte along.
        std::int64_t firstPadding = pixelBits;
        if (reference.Interlace == 0 && bitCount < 8 && depth != 2) firstPadding = (pixelBits + 7) / 8 * 8;
        if (reference.Interlace == 0 && depth == 2) firstPadding = (std::int64_t{width} * 2 + 7) / 8 * 16;
        for (std::int64_t bit = firstPadding; bit < std::int64_t{header->RowStride} * 8; ++bit) {
            if ((row[bit / 8] >> (7 - bit % 8)) & 1) {
                fail(static_cast<std::int32_t>(bit), "padding bit", 1, 0);
                break;
            }
        }
    }
}

std::string FileNameOf(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteImage, ::testing::ValuesIn(PngSuiteFiles(false)), FileNameOf);

// The kind of error each broken PngSuite image must raise.
const std::map<std::string, std::function<void(const Bytes&)>>& BrokenExpectations() {
    static const auto expect = [](auto kind) {
        return [](const Bytes& file) {
            EXPECT_THROW(LoadDocument(file), decltype(kind));
        };
    };
    static const std::map<std::string, std::function<void(const Bytes&)>> table = {
        {"xc1n0g08.png", expect(EPngInvalidIHDR{""})},        // colour type 1
        {"xc9n2c08.png", expect(EPngInvalidIHDR{""})},        // colour type 9
        {"xcrn0g04.png", expect(EPNGInvalidFileHeader{""})},  // signature with CR LF mangled
        {"xcsn0g01.png", expect(EPngInvalidCRC{""})},         // damaged IDAT checksum
        {"xd0n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 0
        {"xd3n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 3
        {"xd9n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 99
        {"xdtn0g01.png", expect(EPNGNoImageData{""})},        // no IDAT chunk
        {"xhdn0g08.png", expect(EPngInvalidCRC{""})},         // damaged IHDR checksum
        {"xlfn0g04.png", expect(EPNGInvalidFileHeader{""})},  // signature with LF mangled
        {"xs1n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 1 damaged
        {"xs2n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 2 damaged
        {"xs4n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 4 damaged
        {"xs7n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 7 damaged
    };
    return table;
}

TEST(PngSuiteBroken, EveryBrokenImageFailsWithItsKind) {
    const auto files = PngSuiteFiles(true);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto found = BrokenExpectations().find(path.filename().string());
        ASSERT_NE(found, BrokenExpectations().end()) << "no expectation for this file";
        found->second(ReadFileBytes(path));
    }
    EXPECT_EQ(files.size(), BrokenExpectations().size());
}

// The broken images are refused by libpng as well, so the table above does
// not merely repeat what the decoder happens to do.
TEST(PngSuiteBroken, LibpngRefusesThemToo) {
    for (const auto& path : PngSuiteFiles(true)) {
        EXPECT_FALSE(DecodeWithLibpng(ReadFileBytes(path)).Ok) << path.filename().string();
    }
}

}  // namespace
}  // namespace lumivane::test
