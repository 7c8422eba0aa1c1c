// Row unpacking into the pixel store: the byte values of each format, the
// widening of 2-bit samples, Adam7 placement in tiny images, gamma on colour
// but never on alpha, and every format, size, filter and interlace method
// written by libpng and decoded as libpng decodes it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "DecodeOracle.h"
#include "TestSupport.h"
#include "png/PngCodec.h"
#include "png/imagedata/RowFilters.h"
#include "png/kernels/Paeth.h"

namespace lumivane::test {
namespace {

// A document holding a header chunk of one format, and an image data chunk
// prepared as the decoder prepares it, to call the unpackers directly.
struct UnpackRig {
    TPNGObject Document;
    TChunkIHDR* Header;
    TChunkIDAT Chunk{&Document};

    UnpackRig(std::uint32_t width, std::uint8_t colourType, std::uint8_t bitDepth) {
        Document.ResetGammaMaps();
        Header = new TChunkIHDR(&Document);
        Document.ChunkList.Append(Header);
        Header->HeaderFields = {width, 1, bitDepth, colourType, 0, 0, 0};
        Chunk.LinkedHeader = Header;
        Chunk.CodecWidth = static_cast<std::int32_t>(width);
        Chunk.LineBytes = RowDataSize(static_cast<std::int32_t>(width), colourType, bitDepth);
    }
};

struct RowCase {
    const char* Name;
    std::uint8_t ColourType, BitDepth;
    std::uint32_t Width;
    Bytes Source;
    Bytes Pixels;  // expected store bytes
    Bytes Alpha;   // expected alpha bytes (none for formats without alpha)
};

// Runs the non-interlaced unpacker the decoder would pick and, with pass 6
// (every column of odd rows), the pass unpacker: both must give the store
// bytes of the table.
TEST(RowUnpack, StoresEachFormatsBytes) {
    const std::vector<RowCase> cases = {
        {"RGB 8", 2, 8, 1, {10, 20, 30}, {30, 20, 10}, {}},
        {"RGB 16", 2, 16, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x9A, 0x56, 0x12}, {}},
        {"RGBA 8", 6, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 7, 6, 5}, {4, 8}},
        {"RGBA 16", 6, 16, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x01}, {0x9A, 0x56, 0x12}, {0xFF}},
        {"gray + alpha 8", 4, 8, 2, {0x80, 0x11, 0x7F, 0xEE}, {0x80, 0x7F}, {0x11, 0xEE}},
        {"gray + alpha 16", 4, 16, 1, {0x80, 0xFF, 0x00, 0xFF}, {0x80}, {0x00}},
        {"gray 16", 0, 16, 3, {0xAB, 0xCD, 0x01, 0x02, 0xFF, 0x00}, {0xAB, 0x01, 0xFF}, {}},
        // 2-bit gray levels 3, 2, 1, 0 become 15, 10, 5, 0; palette indices
        // keep their values.
        {"gray 2", 0, 2, 4, {0xE4}, {0xFA, 0x50}, {}},
        {"palette 2", 3, 2, 4, {0xE4}, {0x32, 0x10}, {}},
        {"gray 2, two bytes", 0, 2, 8, {0x1B, 0xFF}, {0x05, 0xAF, 0xFF, 0xFF}, {}},
        {"gray 1", 0, 1, 8, {0xA5}, {0xA5}, {}},
        {"palette 4", 3, 4, 4, {0x12, 0x34}, {0x12, 0x34}, {}},
        {"palette 8", 3, 8, 3, {7, 8, 9}, {7, 8, 9}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        for (bool pass : {false, true}) {
            UnpackRig rig(test.Width, test.ColourType, test.BitDepth);
            Bytes pixels(test.Pixels.size() + 8, 0), alpha(test.Width + 8, 0);
            if (!pass) {
                const auto unpack = rig.Chunk.ChooseRowUnpacker();
                ASSERT_NE(unpack, nullptr);
                (rig.Chunk.*unpack)(test.Source.data(), pixels.data(), alpha.data());
            } else {
                const auto unpack = rig.Chunk.ChoosePassUnpacker();
                ASSERT_NE(unpack, nullptr);
                (rig.Chunk.*unpack)(6, test.Source.data(), pixels.data(), alpha.data());
            }
            EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(test.Pixels.size())),
                      test.Pixels)
                << (pass ? "pass unpacker" : "row unpacker");
            if (!test.Alpha.empty()) {
                EXPECT_EQ(Bytes(alpha.begin(), alpha.begin() + static_cast<std::ptrdiff_t>(test.Alpha.size())),
                          test.Alpha);
            }
            // Nothing beyond the row's pixels and alpha.
            for (std::size_t i = test.Pixels.size(); i < pixels.size(); ++i) EXPECT_EQ(pixels[i], 0) << i;
            for (std::size_t i = test.Alpha.empty() ? 0 : test.Width; i < alpha.size(); ++i)
                EXPECT_EQ(alpha[i], 0) << i;
        }
    }
}

TEST(RowUnpack, NamedUnpackersWidenTwoBitGrayButNotPaletteIndices) {
    UnpackRig rig(4, 0, 2);
    const Bytes source = {0xE4};
    Bytes gray(2), index(2), grayPass(2, 0), indexPass(2, 0);
    rig.Chunk.UnpackGray2(source.data(), gray.data(), nullptr);
    rig.Chunk.UnpackIndexed2(source.data(), index.data(), nullptr);
    rig.Chunk.UnpackGray2Pass(6, source.data(), grayPass.data(), nullptr);
    rig.Chunk.UnpackIndexed2Pass(6, source.data(), indexPass.data(), nullptr);
    EXPECT_EQ(gray, (Bytes{0xFA, 0x50}));
    EXPECT_EQ(grayPass, (Bytes{0xFA, 0x50}));
    EXPECT_EQ(index, (Bytes{0x32, 0x10}));
    EXPECT_EQ(indexPass, (Bytes{0x32, 0x10}));
}

TEST(RowUnpack, ColourGoesThroughTheGammaMapAlphaNever) {
    for (std::uint8_t depth : {8, 16}) {
        SCOPED_TRACE(depth);
        UnpackRig rig(3, 6, depth);
        for (int i = 0; i < 256; ++i) rig.Document.GammaMap[i] = static_cast<std::uint8_t>(255 - i);
        Bytes source;
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) {
                source.push_back(static_cast<std::uint8_t>(40 * x + 10 * c));
                if (depth == 16) source.push_back(0x77);
            }
        Bytes pixels(9), alpha(3), passPixels(9, 0), passAlpha(3, 0);
        const auto unpack = rig.Chunk.ChooseRowUnpacker();
        (rig.Chunk.*unpack)(source.data(), pixels.data(), alpha.data());
        (rig.Chunk.*rig.Chunk.ChoosePassUnpacker())(6, source.data(), passPixels.data(), passAlpha.data());
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(pixels[3 * x], 255 - (40 * x + 20));  // blue
            EXPECT_EQ(pixels[3 * x + 1], 255 - (40 * x + 10));
            EXPECT_EQ(pixels[3 * x + 2], 255 - 40 * x);  // red
            EXPECT_EQ(alpha[x], 40 * x + 30);
        }
        EXPECT_EQ(passPixels, pixels);
        EXPECT_EQ(passAlpha, alpha);
    }
}

// The store bytes of one row of a byte-oriented format, straight from the
// layout rules (identity gamma map).
void ReferenceUnpack(int colourType, int depth, std::uint32_t width, const Bytes& source, Bytes& pixels, Bytes& alpha) {
    const int sampleBytes = depth / 8;
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* s = source.data() + x * static_cast<std::uint32_t>(channels * sampleBytes);
        if (colourType == 2 || colourType == 6) {
            pixels[3 * x] = s[2 * sampleBytes];
            pixels[3 * x + 1] = s[sampleBytes];
            pixels[3 * x + 2] = s[0];
            if (colourType == 6) alpha[x] = s[3 * sampleBytes];
        } else {
            pixels[x] = s[0];
            if (colourType == 4) alpha[x] = s[sampleBytes];
        }
    }
}

// Every byte-oriented unpacker, including those the decoder picks for the
// identity map (no table lookups, vector code for long rows), against the
// layout rules, for every width, writing nothing past the row.
TEST(RowUnpack, ByteFormatsMatchTheLayoutForEveryWidth) {
    struct Format {
        std::uint8_t ColourType, BitDepth;
        TChunkIDAT::TRowUnpacker Named;
    };
    const Format formats[] = {{2, 8, &TChunkIDAT::UnpackRgb8},       {2, 16, &TChunkIDAT::UnpackRgb16},
                              {6, 8, &TChunkIDAT::UnpackRgba8},      {6, 16, &TChunkIDAT::UnpackRgba16},
                              {4, 8, &TChunkIDAT::UnpackGrayAlpha8}, {4, 16, &TChunkIDAT::UnpackGrayAlpha16},
                              {0, 16, &TChunkIDAT::UnpackGray16}};
    std::mt19937 random(5);
    for (const auto& format : formats) {
        for (std::uint32_t width = 0; width <= 70; ++width) {
            SCOPED_TRACE(std::to_string(format.ColourType) + "/" + std::to_string(format.BitDepth) + " width " +
                         std::to_string(width));
            UnpackRig rig(width, format.ColourType, format.BitDepth);
            Bytes source(static_cast<std::size_t>(rig.Chunk.LineBytes));
            for (auto& b : source) b = static_cast<std::uint8_t>(random());
            const std::size_t pixelBytes = format.ColourType == 2 || format.ColourType == 6 ? 3 * width : width;
            const Bytes blankPixels(pixelBytes + 32, 0xCC), blankAlpha(width + 32, 0xCC);
            Bytes wantPixels = blankPixels, wantAlpha = blankAlpha;
            ReferenceUnpack(format.ColourType, format.BitDepth, width, source, wantPixels, wantAlpha);
            for (auto unpack : {rig.Chunk.ChooseRowUnpacker(), format.Named}) {
                Bytes pixels = blankPixels, alpha = blankAlpha;
                (rig.Chunk.*unpack)(source.data(), pixels.data(), alpha.data());
                ASSERT_EQ(pixels, wantPixels);
                ASSERT_EQ(alpha, wantAlpha);
            }
        }
    }
}

// --- Adam7 placement in tiny images --------------------------------------------------

std::unique_ptr<TPNGObject> LoadRaw(const Bytes& header, const Bytes& raw) {
    return LoadDocument(
        PngFile({MakeChunk("IHDR", header), MakeChunk("IDAT", ZlibCompress(raw)), MakeChunk("IEND", {})}));
}

TEST(Adam7, OneByOneImageReadsExactlyOneRow) {
    // Pass 0 alone has a pixel; the other passes carry no filter byte.
    const auto document = LoadRaw(HeaderData(1, 1, 8, 0, 1), {0, 0xAB});
    EXPECT_EQ(document->RowPointer(0)[0], 0xAB);
}

TEST(Adam7, EmptyPassesConsumeNoData) {
    // Width 3: pass 1 (column 4) is empty although its rows exist; pass 2
    // (column 0, step 4) has rows of one pixel from height 5 on.
    // 3 x 5 gray: pass 0 (0,0); pass 2 (0,4); pass 3 (2,0) and (2,4);
    // pass 4 rows 2: (0,2), (2,2); pass 5 rows 0, 2, 4: (1,y); pass 6 rows 1, 3: all.
    const Bytes raw = {0, 1,                           // pass 0
                       0, 2,                           // pass 2
                       0, 3,  0,  4,                   // pass 3: rows 0 and 4
                       0, 5,  6,                       // pass 4: row 2, columns 0 and 2
                       0, 7,  0,  8,  0, 9,            // pass 5: column 1 of rows 0, 2, 4
                       0, 10, 11, 12, 0, 13, 14, 15};  // pass 6: rows 1 and 3
    const auto document = LoadRaw(HeaderData(3, 5, 8, 0, 1), raw);
    const std::uint8_t expected[5][3] = {{1, 7, 3}, {10, 11, 12}, {5, 8, 6}, {13, 14, 15}, {2, 9, 4}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(document->RowPointer(y)[x], expected[y][x]) << x << ", " << y;
}

TEST(Adam7, PaddingBitsOfPassRowsStayOutOfTheStore) {
    // 1-bit gray, 3 x 1: passes 0, 3 and 5 each carry one pixel in the top
    // bit of a byte whose seven padding bits are all set.
    const auto document = LoadRaw(HeaderData(3, 1, 1, 0, 1), {0, 0xFF, 0, 0x7F, 0, 0xFF});
    // Pixel 0 = 1, pixel 2 = 0, pixel 1 = 1.
    EXPECT_EQ(document->RowPointer(0)[0], 0xC0);
    EXPECT_EQ(document->RowPointer(0)[1], 0);
    EXPECT_EQ(document->HeaderChunk()->RowStride, 4);
    EXPECT_EQ(document->RowPointer(0)[2] | document->RowPointer(0)[3], 0);
}

TEST(Adam7, FourBitPaletteOfWidthOneFillsOnlyTheHighNibble) {
    // Height 8: rows 0 (pass 0), 4 (pass 2), 2 and 6 (pass 4), odd rows (pass 6).
    Bytes raw;
    const int rowsInOrder[] = {0, 4, 2, 6, 1, 3, 5, 7};
    for (int y : rowsInOrder) {
        raw.push_back(0);
        raw.push_back(static_cast<std::uint8_t>((y + 1) << 4 | 0x0F));
    }
    const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(1, 8, 4, 3, 1)), MakeChunk("PLTE", Bytes(16 * 3, 0x40)),
                                MakeChunk("IDAT", ZlibCompress(raw)), MakeChunk("IEND", {})});
    const auto document = LoadDocument(file);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(document->RowPointer(y)[0], (y + 1) << 4) << y;
        EXPECT_EQ(document->RowPointer(y)[1], 0) << y;
    }
}

TEST(Adam7, InterlacedTwoBitGrayEqualsTheSequentialImage) {
    const auto sequential = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn0g02.png"));
    const auto interlaced = LoadDocument(ReadFileBytes(PngSuiteDir() / "basi0g02.png"));
    const TChunkIHDR* a = sequential->HeaderChunk();
    const TChunkIHDR* b = interlaced->HeaderChunk();
    ASSERT_EQ(a->PixelRowsSize(), b->PixelRowsSize());
    EXPECT_EQ(0, std::memcmp(a->PixelRows, b->PixelRows, a->PixelRowsSize()));
}

// The image data of a gray 8-bit Adam7 image, every row filtered with the
// given type (forward filters transcribed from the PNG standard).
Bytes FilteredAdam7Data(const std::vector<Bytes>& image, int filter) {
    const std::int32_t height = static_cast<std::int32_t>(image.size());
    const std::int32_t width = static_cast<std::int32_t>(image[0].size());
    Bytes data;
    for (int pass = 0; pass < 7; ++pass) {
        const auto passWidth = static_cast<std::size_t>(Adam7PassWidth(pass, width));
        if (passWidth == 0) continue;
        Bytes previous(passWidth, 0), raw(passWidth);
        for (std::int32_t y = Adam7RowStart[pass]; y < height; y += Adam7RowStep[pass]) {
            for (std::size_t i = 0; i < passWidth; ++i)
                raw[i] = image[static_cast<std::size_t>(y)][Adam7ColumnStart[pass] + i * Adam7ColumnStep[pass]];
            data.push_back(static_cast<std::uint8_t>(filter));
            for (std::size_t i = 0; i < raw.size(); ++i) {
                const int left = i ? raw[i - 1] : 0, above = previous[i], upperLeft = i ? previous[i - 1] : 0;
                int predictor = 0;
                if (filter == 1) predictor = left;
                if (filter == 2) predictor = above;
                if (filter == 3) predictor = (left + above) / 2;
                if (filter == 4)
                    predictor = PaethPredictor(static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(above),
                                               static_cast<std::uint8_t>(upperLeft));
                data.push_back(static_cast<std::uint8_t>(raw[i] - predictor));
            }
            previous = raw;
        }
    }
    return data;
}

TEST(Adam7, EveryPassStartsFromAnAllZeroRowAbove) {
    // With Up (and the others) the first row of each pass must be taken
    // against zeros, not against the last row of the pass before.
    std::mt19937 random(77);
    for (std::int32_t width = 1; width <= 12; ++width) {
        for (std::int32_t height = 1; height <= 12; ++height) {
            std::vector<Bytes> image(static_cast<std::size_t>(height), Bytes(static_cast<std::size_t>(width)));
            for (auto& row : image)
                for (auto& b : row) b = static_cast<std::uint8_t>(random());
            for (int filter = 0; filter <= 4; ++filter) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", filter " +
                             std::to_string(filter));
                const auto document =
                    LoadRaw(HeaderData(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 0, 1),
                            FilteredAdam7Data(image, filter));
                for (std::int32_t y = 0; y < height; ++y)
                    ASSERT_EQ(Bytes(document->RowPointer(y), document->RowPointer(y) + width),
                              image[static_cast<std::size_t>(y)])
                        << "row " << y;
            }
        }
    }
}

// --- gray ramp --------------------------------------------------------------------

TEST(GrayRamp, SpreadsTheLevelsEvenly) {
    struct Case {
        std::uint8_t Depth;
        unsigned Entries;
    };
    for (const Case c : {Case{1, 2}, Case{2, 16}, Case{4, 16}, Case{8, 256}, Case{16, 256}}) {
        SCOPED_TRACE(int{c.Depth});
        const Bytes raw(1 + PackedRowBytes(1, 0, c.Depth), 0);
        const auto document = LoadRaw(HeaderData(1, 1, c.Depth, 0), raw);
        const auto& colours = document->HeaderChunk()->PlaneInfo.bmiColors;
        for (unsigned i = 0; i < c.Entries; ++i) EXPECT_EQ(colours[i].rgbRed, i * 255 / (c.Entries - 1)) << i;
        for (unsigned i = c.Entries; i < 256; ++i) EXPECT_EQ(colours[i].rgbRed, 0) << i;
    }
    // 1 bit: black and white; 4 bits: steps of 17; 2 bits: the widened
    // levels 0, 5, 10 and 15 show as 0, 85, 170 and 255.
    const auto two = LoadRaw(HeaderData(4, 1, 2, 0), {0, 0x1B});
    const auto& colours = two->HeaderChunk()->PlaneInfo.bmiColors;
    const std::uint8_t* row = two->RowPointer(0);
    const unsigned levels[] = {static_cast<unsigned>(row[0] >> 4), static_cast<unsigned>(row[0] & 15),
                               static_cast<unsigned>(row[1] >> 4), static_cast<unsigned>(row[1] & 15)};
    EXPECT_EQ(colours[levels[0]].rgbGreen, 0);
    EXPECT_EQ(colours[levels[1]].rgbGreen, 85);
    EXPECT_EQ(colours[levels[2]].rgbGreen, 170);
    EXPECT_EQ(colours[levels[3]].rgbGreen, 255);
}

TEST(GrayRamp, FollowsAGammaChunkBeforeTheImageData) {
    const Bytes gamma = {0, 0, 0xC3, 0x50};  // 50000
    const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(1, 1, 4, 0)), MakeChunk("gAMA", gamma),
                                MakeChunk("IDAT", ZlibCompress({0, 0x10})), MakeChunk("IEND", {})});
    const auto document = LoadDocument(file);
    std::uint8_t map[256];
    OracleGammaMap(50000, map);
    const auto& colours = document->HeaderChunk()->PlaneInfo.bmiColors;
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(colours[i].rgbBlue, map[i * 17]) << i;
    EXPECT_NE(colours[1].rgbBlue, 17);
}

// --- every format, size, filter and interlace method written by libpng --------------

struct FormatCase {
    int ColourType, BitDepth;
};

class LibpngWritten : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LibpngWritten, DecodesAsLibpngDoes) {
    const auto [colourType, depth] = GetParam();
    std::mt19937 random(static_cast<unsigned>(colourType * 100 + depth));
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {2, 9}, {5, 5}, {8, 8}, {13, 17}, {33, 7}};
    const int filterSets[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                              PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    for (const auto& [width, height] : sizes) {
        for (int interlace : {0, 1}) {
            for (int filters : filterSets) {
                LibpngWriteSpec spec;
                spec.Width = width;
                spec.Height = height;
                spec.BitDepth = depth;
                spec.ColourType = colourType;
                spec.Interlace = interlace;
                spec.Filters = filters;
                // Smooth rows with noise, so that every filter has work.
                const std::size_t rowBytes = PackedRowBytes(width, colourType, depth);
                for (std::uint32_t y = 0; y < height; ++y) {
                    Bytes row(rowBytes);
                    for (std::size_t i = 0; i < rowBytes; ++i)
                        row[i] = static_cast<std::uint8_t>(i * 3 + y * 5 + (random() % 7));
                    spec.Rows.push_back(row);
                }
                if (colourType == 3) spec.Palette = Bytes(3u << depth, 0x80);
                if ((colourType == 2 || colourType == 6) && filters == PNG_ALL_FILTERS) spec.GammaValue = 50000;
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", interlace " +
                             std::to_string(interlace) + ", filters " + std::to_string(filters));
                const Bytes file = EncodeWithLibpng(spec);
                std::unique_ptr<TPNGObject> document;
                ASSERT_NO_THROW(document = LoadDocument(file));
                ExpectDecodedLikeLibpng(file, *document);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, LibpngWritten,
                         ::testing::Values(FormatCase{0, 1}, FormatCase{0, 2}, FormatCase{0, 4}, FormatCase{0, 8},
                                           FormatCase{0, 16}, FormatCase{2, 8}, FormatCase{2, 16}, FormatCase{3, 1},
                                           FormatCase{3, 2}, FormatCase{3, 4}, FormatCase{3, 8}, FormatCase{4, 8},
                                           FormatCase{4, 16}, FormatCase{6, 8}, FormatCase{6, 16}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return "type" + std::to_string(info.param.ColourType) + "_depth" +
                                    std::to_string(info.param.BitDepth);
                         });

}  // namespace
}  // namespace lumivane::test
