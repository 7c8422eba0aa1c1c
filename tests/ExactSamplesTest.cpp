// Lossless loading and saving: the samples, palette entries, transparency key
// and bit depth a file was read with come back in the saved file (decoded by
// libpng at full depth), for every PngSuite image, the photos and generated
// images of every format the pixel store cannot hold exactly; pixels changed
// since loading are written from the store; replacing the image drops the
// kept samples; KeepExactSamples off saves as the store alone allows.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "DecodeOracle.h"
#include "EncodeSupport.h"
#include "TestSupport.h"
#include "frontend/ClearingPass.h"
#include "platform/Streams.h"
#include "platform/drawing/Bitmap.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {
namespace {

// Header, samples, palette and transparency chunk of the saved file are
// those of the original; the interlace method is the one asked for.
void ExpectSameImage(const LibpngImage& original, const Bytes& saved, int interlace) {
    const LibpngImage written = DecodeWithLibpng(saved);
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Width, original.Width);
    EXPECT_EQ(written.Height, original.Height);
    EXPECT_EQ(written.BitDepth, original.BitDepth);
    EXPECT_EQ(written.ColourType, original.ColourType);
    EXPECT_EQ(written.Interlace, interlace);
    EXPECT_TRUE(written.Rows == original.Rows) << "samples differ";
    EXPECT_EQ(written.Palette, original.Palette);
    EXPECT_EQ(written.Transparency, original.Transparency);
}

// Loads the file, saves it as read and with interlacing switched, and checks
// both against the original.
void ExpectLosslessRoundTrips(const Bytes& file, std::uint32_t threads = 0) {
    const LibpngImage original = DecodeWithLibpng(file);
    ASSERT_TRUE(original.Ok) << original.Error;
    auto document = LoadDocument(file);
    if (threads) document->DeflateThreads = threads;
    document->DeflateLevel = 1;
    for (int interlace : {original.Interlace, 1 - original.Interlace}) {
        SCOPED_TRACE("interlace " + std::to_string(interlace));
        document->InterlaceMode = static_cast<std::uint8_t>(interlace);
        ExpectSameImage(original, SaveDocument(*document), interlace);
    }
}

std::string FileNameOf(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// --- every valid PngSuite image (the threaded run of the suite saves them on
// four threads in small segments) ---------------------------------------------

class LosslessSuiteImage : public ::testing::TestWithParam<fs::path> {};

TEST_P(LosslessSuiteImage, SavedFileDecodesToTheOriginal) { ExpectLosslessRoundTrips(ReadFileBytes(GetParam())); }

INSTANTIATE_TEST_SUITE_P(PngSuite, LosslessSuiteImage, ::testing::ValuesIn(PngSuiteFiles(false)), FileNameOf);

// --- the photos, on one and four threads ---------------------------------------

class LosslessPhoto : public ::testing::TestWithParam<fs::path> {};

TEST_P(LosslessPhoto, SavedFileDecodesToTheOriginalOnOneAndFourThreads) {
    const Bytes file = ReadFileBytes(GetParam());
    for (std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ExpectLosslessRoundTrips(file, threads);
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, LosslessPhoto, ::testing::ValuesIn(PhotoFiles()), FileNameOf);

// --- generated images ---------------------------------------------------------

struct Generated {
    int ColourType;
    int BitDepth;
    std::uint32_t Gamma;  // gAMA value x 100000, 0 for none
};

LibpngWriteSpec RandomImage(const Generated& g, std::mt19937& random, std::uint32_t width = 13,
                            std::uint32_t height = 11) {
    LibpngWriteSpec spec;
    spec.Width = width;
    spec.Height = height;
    spec.BitDepth = g.BitDepth;
    spec.ColourType = g.ColourType;
    spec.GammaValue = g.Gamma;
    const std::size_t rowBytes = PackedRowBytes(width, g.ColourType, g.BitDepth);
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row(rowBytes);
        for (auto& b : row) b = static_cast<std::uint8_t>(random());
        spec.Rows.push_back(row);
    }
    if (g.ColourType == 3) {
        // Indices may take every value of the depth: the palette has them all.
        for (int i = 0; i < (1 << g.BitDepth) * 3; ++i) spec.Palette.push_back(static_cast<std::uint8_t>(random()));
    }
    return spec;
}

TEST(LosslessGenerated, EveryDepthAndGammaComesBackAsWritten) {
    std::mt19937 random(17);
    const Generated cases[] = {
        {0, 16, 0},      {4, 16, 0},     {2, 16, 0},     {6, 16, 0},     {0, 16, 45455}, {4, 16, 220000},
        {2, 16, 100000}, {6, 16, 70000}, {2, 8, 45455},  {6, 8, 220000}, {2, 8, 100000}, {4, 8, 45455},
        {0, 8, 30000},   {3, 8, 45455},  {3, 4, 220000}, {3, 2, 0},      {3, 2, 45455},  {0, 2, 0},
        {0, 2, 45455},   {0, 4, 45455},  {0, 1, 0},      {3, 1, 100000},
    };
    for (const Generated& g : cases) {
        SCOPED_TRACE("colour type " + std::to_string(g.ColourType) + ", depth " + std::to_string(g.BitDepth) +
                     ", gamma " + std::to_string(g.Gamma));
        for (int interlace : {0, 1}) {
            LibpngWriteSpec spec = RandomImage(g, random);
            spec.Interlace = interlace;
            ExpectLosslessRoundTrips(EncodeWithLibpng(spec));
        }
    }
}

// The samples of pixel (x, y) of a libpng row at 16 bits per sample.
std::vector<std::uint16_t> PixelSamples(const LibpngImage& image, std::uint32_t x, std::uint32_t y) {
    const int channels = ChannelCount(image.ColourType);
    const int bytes = image.BitDepth / 8;
    if (bytes == 0) {
        // One sample of fewer than 8 bits, packed from the high bits.
        const std::uint32_t bit = x * static_cast<std::uint32_t>(image.BitDepth);
        const int value = (image.Rows[y][bit / 8] >> (8 - image.BitDepth - bit % 8)) & ((1 << image.BitDepth) - 1);
        return {static_cast<std::uint16_t>(value)};
    }
    std::vector<std::uint16_t> samples;
    for (int c = 0; c < channels; ++c) {
        const std::uint8_t* p = image.Rows[y].data() + (x * channels + c) * bytes;
        samples.push_back(static_cast<std::uint16_t>(bytes == 2 ? p[0] << 8 | p[1] : p[0]));
    }
    return samples;
}

// Written pixels are saved from the store (the colour's bytes, 16-bit
// samples as the byte followed by 0, colours of an image with a gamma chunk
// through the inverse map); every other pixel keeps its samples.
TEST(LosslessGenerated, WritePixelChangesExactlyTheWrittenPixels) {
    std::mt19937 random(3);
    for (const Generated& g : {Generated{2, 16, 0}, Generated{6, 16, 45455}, Generated{2, 8, 45455}}) {
        SCOPED_TRACE("colour type " + std::to_string(g.ColourType) + ", depth " + std::to_string(g.BitDepth));
        const Bytes file = EncodeWithLibpng(RandomImage(g, random));
        const LibpngImage original = DecodeWithLibpng(file);
        ASSERT_TRUE(original.Ok);
        auto document = LoadDocument(file);
        const std::uint32_t written[][2] = {{0, 0}, {5, 3}, {12, 10}};
        const TColor colour = MakeColour(0x12, 0x34, 0x56);
        for (const auto& p : written) document->WritePixel(p[0], p[1], colour);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok);
        ASSERT_EQ(saved.BitDepth, original.BitDepth);
        for (std::uint32_t y = 0; y < original.Height; ++y) {
            for (std::uint32_t x = 0; x < original.Width; ++x) {
                bool isWritten = false;
                for (const auto& p : written) isWritten |= p[0] == x && p[1] == y;
                const auto samples = PixelSamples(saved, x, y);
                if (!isWritten) {
                    ASSERT_EQ(samples, PixelSamples(original, x, y)) << x << "," << y;
                    continue;
                }
                const std::uint8_t bytes[] = {0x12, 0x34, 0x56};
                for (int c = 0; c < 3; ++c) {
                    const std::uint8_t value = document->InverseGammaMap[bytes[c]];
                    EXPECT_EQ(samples[c], g.BitDepth == 16 ? value << 8 : value) << x << "," << y;
                }
                // A changed pixel is written from the store in full: its
                // alpha keeps the high byte.
                if (g.ColourType == 6) {
                    EXPECT_EQ(samples[3], PixelSamples(original, x, y)[3] & 0xFF00);
                }
            }
        }
    }
}

// A 16-bit RGBA image whose alphas are 0 in runs (so that the pass's
// windows of three alpha bytes see zeros), with some alphas 0x00FF (held as
// 0 by the store) among them: only the pixels whose 16-bit alpha is 0 lose
// their colour, and they get colour 0 in full.
TEST(LosslessClearingPass, SixteenBitAlphaDecidesWhatIsTransparent) {
    std::mt19937 random(5);
    for (int colourType : {6, 4}) {
        SCOPED_TRACE("colour type " + std::to_string(colourType));
        LibpngWriteSpec spec = RandomImage({colourType, 16, 0}, random, 12, 6);
        const int channels = ChannelCount(colourType);
        auto alphaAt = [&](std::uint32_t x, std::uint32_t y) {
            return spec.Rows[y].data() + (x * channels + channels - 1) * 2;
        };
        for (std::uint32_t y = 0; y < spec.Height; ++y) {
            for (std::uint32_t x = 0; x < spec.Width; ++x) {
                std::uint8_t* a = alphaAt(x, y);
                // Columns 3..11 transparent in rows 1..4, except a few whose
                // alpha is 0x00FF; column 0..2 visible.
                if (y >= 1 && y <= 4 && x >= 3) {
                    const bool faint = (x + y) % 4 == 0;
                    a[0] = 0;
                    a[1] = faint ? 0xFF : 0;
                }
            }
        }
        const Bytes file = EncodeWithLibpng(spec);
        const LibpngImage original = DecodeWithLibpng(file);
        ASSERT_TRUE(original.Ok);
        auto document = LoadDocument(file);
        ClearTransparentPixels(*document);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok);
        // The pass's rule: pixel x of row y is cleared when its alpha and
        // those of row pixels 3k, 3k + 1, 3k + 2 (k = (x + 1) / 3, read on
        // into the next row) are all 0; at 16 bits all are in columns 3..11
        // of one row here or run into the next transparent row's column 0.
        auto zero = [&](std::uint32_t x, std::uint32_t y) {
            y += x / spec.Width;
            x %= spec.Width;
            if (y >= spec.Height) return false;
            return PixelSamples(original, x, y)[channels - 1] == 0;
        };
        int cleared = 0;
        for (std::uint32_t y = 0; y < original.Height; ++y) {
            for (std::uint32_t x = 0; x < original.Width; ++x) {
                const std::uint32_t k = (x + 1) / 3;
                const bool clear =
                    x >= 1 && y >= 1 && zero(x, y) && zero(3 * k, y) && zero(3 * k + 1, y) && zero(3 * k + 2, y);
                auto expected = PixelSamples(original, x, y);
                if (clear) {
                    ++cleared;
                    for (int c = 0; c + 1 < channels; ++c) expected[c] = 0;
                }
                ASSERT_EQ(PixelSamples(saved, x, y), expected) << x << "," << y;
            }
        }
        EXPECT_GT(cleared, 3);
    }
}

// --- replacing the image, and the switch ---------------------------------------

TEST(LosslessDocument, ReplacingTheImageDropsTheKeptSamples) {
    std::mt19937 random(9);
    const Bytes file = EncodeWithLibpng(RandomImage({6, 16, 0}, random));
    auto document = LoadDocument(file);
    EXPECT_EQ(document->ExactPixelBytes(), 8);
    ASSERT_NE(document->ExactRowPointer(0), nullptr);
    // A loaded image refuses new sizes: the store and its kept samples stay.
    EXPECT_ANY_THROW(document->ChangeWidth(7));
    EXPECT_ANY_THROW(document->ChangeHeight(5));
    EXPECT_EQ(document->ExactPixelBytes(), 8);

    // An imported buffer is the image now.
    const std::uint8_t rgba[] = {1, 2, 3, 4};
    document->ImportPixels(rgba, bfRGBA8, 1, 1);
    EXPECT_EQ(document->ExactPixelBytes(), 0);
    EXPECT_EQ(document->ExactRowPointer(0), nullptr);

    // Taken from a bitmap, the image is the bitmap's.
    document = LoadDocument(file);
    TBitmap bitmap;
    bitmap.TakeFrom(document.get());
    document->TakeFrom(&bitmap);
    EXPECT_EQ(document->ExactPixelBytes(), 0);

    // A copy is the same image and keeps them; a copy of a document with
    // none has none.
    auto source = LoadDocument(file);
    TPNGObject copy;
    copy.TakeFrom(source.get());
    EXPECT_EQ(copy.ExactPixelBytes(), 8);
    ExpectSameImage(DecodeWithLibpng(file), SaveDocument(copy), 0);
    copy.TakeFrom(document.get());
    EXPECT_EQ(copy.ExactPixelBytes(), 0);
}

TEST(LosslessDocument, KeepExactSamplesOffSavesWhatTheStoreHolds) {
    std::mt19937 random(11);
    for (const Generated& g : {Generated{6, 16, 0}, Generated{3, 2, 0}, Generated{2, 8, 45455}}) {
        SCOPED_TRACE("colour type " + std::to_string(g.ColourType) + ", depth " + std::to_string(g.BitDepth));
        const Bytes file = EncodeWithLibpng(RandomImage(g, random));
        TPNGObject document;
        EXPECT_TRUE(document.KeepExactSamples);
        document.KeepExactSamples = false;
        TMemoryStream stream(file);
        document.ReadPng(stream);
        EXPECT_EQ(document.ExactPixelBytes(), 0);
        TPNGObject copy;
        copy.CopyDocument(document);
        EXPECT_FALSE(copy.KeepExactSamples);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(document));
        ASSERT_TRUE(saved.Ok);
        // What the store holds, written as the encoder always wrote it.
        EXPECT_EQ(DecodedSamples(saved), ExpectedSamples(document));
        EXPECT_EQ(saved.BitDepth, g.BitDepth == 2 ? 4 : g.BitDepth);
    }
}

// A 2-bit image stays at depth 2 while its store values fit (a palette
// index changed to another of the four entries); once a gray level is not
// one of 0, 5, 10, 15 it is written at depth 4.
TEST(LosslessDocument, TwoBitImageGoesToDepthFourOnlyWhenAValueNoLongerFits) {
    std::mt19937 random(13);
    auto palette = LoadDocument(EncodeWithLibpng(RandomImage({3, 2, 0}, random, 5, 3)));
    std::uint8_t* indices = palette->RowPointer(1);
    indices[0] = static_cast<std::uint8_t>(3 << 4 | (indices[0] & 15));
    const LibpngImage savedPalette = DecodeWithLibpng(SaveDocument(*palette));
    ASSERT_TRUE(savedPalette.Ok);
    EXPECT_EQ(savedPalette.BitDepth, 2);
    EXPECT_EQ(PixelSamples(savedPalette, 0, 1)[0], 3);

    auto gray = LoadDocument(EncodeWithLibpng(RandomImage({0, 2, 0}, random, 5, 3)));
    EXPECT_EQ(DecodeWithLibpng(SaveDocument(*gray)).BitDepth, 2);
    std::uint8_t* levels = gray->RowPointer(1);
    levels[0] = static_cast<std::uint8_t>(7 << 4 | (levels[0] & 15));
    const LibpngImage savedGray = DecodeWithLibpng(SaveDocument(*gray));
    ASSERT_TRUE(savedGray.Ok);
    EXPECT_EQ(savedGray.BitDepth, 4);
    EXPECT_EQ(PixelSamples(savedGray, 0, 1)[0], 7);
}

}  // namespace
}  // namespace lumivane::test
