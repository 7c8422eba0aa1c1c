// Palette, transparency, text and time chunks together with the image data:
// the key colour matches the pixels the store shows, and images saved through
// the library keep their pixels and go on marking the same pixels
// transparent.
#include <gtest/gtest.h>

#include "ChunkTestHelpers.h"
#include "PngRows.h"

namespace lumivane::test {
namespace {

// Samples packed most significant bits first at the depth (16-bit samples
// big-endian).
Bytes PackRow(const std::vector<std::uint32_t>& samples, int depth) {
    Bytes row;
    if (depth == 16) {
        for (auto s : samples) {
            row.push_back(static_cast<std::uint8_t>(s >> 8));
            row.push_back(static_cast<std::uint8_t>(s));
        }
        return row;
    }
    row.assign((samples.size() * static_cast<std::size_t>(depth) + 7) / 8, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t bit = i * static_cast<std::size_t>(depth);
        row[bit / 8] |= static_cast<std::uint8_t>(samples[i] << (8 - depth - bit % 8));
    }
    return row;
}

// Every sample of a libpng decode, row after row.
std::vector<std::uint32_t> SamplesOf(const LibpngImage& image) {
    const int channels = ChannelCount(image.ColourType);
    const std::size_t perRow = std::size_t{image.Width} * static_cast<std::size_t>(channels);
    std::vector<std::uint32_t> samples;
    for (const auto& row : image.Rows) {
        for (std::size_t i = 0; i < perRow; ++i) {
            if (image.BitDepth == 16) {
                samples.push_back((std::uint32_t{row[2 * i]} << 8) | row[2 * i + 1]);
            } else {
                const std::size_t bit = i * static_cast<std::size_t>(image.BitDepth);
                const unsigned top = (1u << image.BitDepth) - 1;
                samples.push_back((row[bit / 8] >> (8 - image.BitDepth - bit % 8)) & top);
            }
        }
    }
    return samples;
}

// The colour the pixel store shows at a pixel.
TColor StoreColourAt(const TPNGObject& document, int x, int y) {
    const TChunkIHDR* header = document.HeaderChunk();
    const std::uint8_t* row = document.RowPointer(y);
    const int bits = header->StoreBitCount();
    if (bits == 24) return Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    int index = 0;
    if (bits == 8) index = row[x];
    if (bits == 4) index = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
    const TRGBQuad& entry = header->PlaneInfo.bmiColors[index];
    return Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
}

struct StoreKeyCase {
    const char* Name;
    std::uint8_t ColourType;
    int Depth;
    std::vector<std::uint32_t> Samples;  // of pixel 0 (the key), then three others
    bool WithGamma;
};

void PrintTo(const StoreKeyCase& c, std::ostream* out) { *out << c.Name; }

class KeyColourAndStore : public ::testing::TestWithParam<StoreKeyCase> {};

// The key colour is the colour of the pixels it marks, as the store shows
// them, and of no other pixel.
TEST_P(KeyColourAndStore, MatchOnTheMarkedPixelsOnly) {
    const auto& param = GetParam();
    const std::size_t channels = param.ColourType == 2 ? 3 : 1;
    const std::vector<std::uint32_t> keySamples(param.Samples.begin(),
                                                param.Samples.begin() + static_cast<std::ptrdiff_t>(channels));
    const Bytes key = PackRow(keySamples, 16);
    std::vector<Bytes> chunks;
    if (param.WithGamma) chunks.push_back(MakeChunk("gAMA", kGamma100000));
    chunks.push_back(MakeChunk("tRNS", key));
    chunks.push_back(MakeChunk("IDAT", RawImageData({PackRow(param.Samples, param.Depth)})));
    chunks.push_back(MakeChunk("IEND", {}));
    chunks.insert(chunks.begin(),
                  MakeChunk("IHDR", HeaderData(4, 1, static_cast<std::uint8_t>(param.Depth), param.ColourType)));
    auto document = LoadDocument(PngFile(chunks));
    const TColor keyColour = document->ChunkList.FirstOf<TChunktRNS>()->KeyColour();
    EXPECT_EQ(StoreColourAt(*document, 0, 0), keyColour);
    for (int x = 1; x < 4; ++x) EXPECT_NE(StoreColourAt(*document, x, 0), keyColour) << x;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyColourAndStore,
    ::testing::Values(
        StoreKeyCase{"Gray1", 0, 1, {1, 0, 0, 0}, false}, StoreKeyCase{"Gray2", 0, 2, {2, 0, 1, 3}, false},
        StoreKeyCase{"Gray2Gamma", 0, 2, {1, 0, 2, 3}, true}, StoreKeyCase{"Gray4", 0, 4, {5, 0, 15, 6}, false},
        StoreKeyCase{"Gray4Gamma", 0, 4, {9, 0, 15, 6}, true}, StoreKeyCase{"Gray8", 0, 8, {128, 0, 127, 255}, false},
        StoreKeyCase{"Gray8Gamma", 0, 8, {128, 0, 120, 255}, true},
        StoreKeyCase{"Gray16", 0, 16, {0x8012, 0x7F12, 0x0012, 0xFFFF}, false},
        StoreKeyCase{"Gray16Gamma", 0, 16, {0x8012, 0x7812, 0x0012, 0xFFFF}, true},
        StoreKeyCase{"Rgb8", 2, 8, {10, 20, 30, 10, 20, 31, 0, 0, 0, 30, 20, 10}, false},
        StoreKeyCase{"Rgb8Gamma", 2, 8, {10, 20, 30, 10, 20, 31, 0, 0, 0, 30, 20, 10}, true},
        StoreKeyCase{
            "Rgb16", 2, 16, {0x1234, 0x5678, 0x9ABC, 0x1334, 0x5678, 0x9ABC, 0, 0, 0, 0x9ABC, 0x5678, 0x1234}, false},
        StoreKeyCase{"Rgb16Gamma",
                     2,
                     16,
                     {0x1234, 0x5678, 0x9ABC, 0x1334, 0x5678, 0x9ABC, 0, 0, 0, 0x9ABC, 0x5678, 0x1234},
                     true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(KeyColourAndStore, APaletteKeyIsTheColourOfItsEntrysPixels) {
    const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(4, 1, 8, 3)), MakeChunk("gAMA", kGamma100000),
                                MakeChunk("PLTE", {1, 2, 3, 40, 50, 60, 7, 8, 9}), MakeChunk("tRNS", {255, 0}),
                                MakeChunk("IDAT", RawImageData({{1, 0, 2, 1}})), MakeChunk("IEND", {})});
    auto document = LoadDocument(file);
    const TColor keyColour = document->ChunkList.FirstOf<TChunktRNS>()->KeyColour();
    EXPECT_EQ(StoreColourAt(*document, 0, 0), keyColour);
    EXPECT_EQ(StoreColourAt(*document, 3, 0), keyColour);
    EXPECT_NE(StoreColourAt(*document, 1, 0), keyColour);
    EXPECT_NE(StoreColourAt(*document, 2, 0), keyColour);
}

// A 2-bit gray image is saved at its own depth with its key as read; a
// document that keeps only its store saves it at depth 4, each level p as
// 5p, and its key goes with it and marks the same pixels.
TEST(KeyRoundTrip, TwoBitGrayKeyMarksTheSamePixelsAfterSaving) {
    const std::vector<std::uint32_t> levels = {0, 1, 2, 3, 2, 2, 1, 0, 3};
    for (std::uint32_t key = 0; key < 4; ++key) {
        SCOPED_TRACE(key);
        const Bytes file =
            PngFile({MakeChunk("IHDR", HeaderData(9, 2, 2, 0)), MakeChunk("tRNS", {0, static_cast<std::uint8_t>(key)}),
                     MakeChunk("IDAT", RawImageData({PackRow(levels, 2), PackRow(levels, 2)})), MakeChunk("IEND", {})});
        const LibpngImage original = DecodeWithLibpng(file);
        const LibpngImage kept = DecodeWithLibpng(SaveDocument(*LoadDocument(file)));
        ASSERT_TRUE(kept.Ok) << kept.Error;
        EXPECT_EQ(kept.BitDepth, 2);
        EXPECT_EQ(kept.Transparency, original.Transparency);
        EXPECT_EQ(kept.Rows, original.Rows);

        auto document = LoadStoreOnly(file);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok) << saved.Error;
        EXPECT_EQ(saved.BitDepth, 4);
        ASSERT_EQ(saved.Transparency, (Bytes{0, static_cast<std::uint8_t>(5 * key)}));
        const auto samples = SamplesOf(saved);
        ASSERT_EQ(samples.size(), 2 * levels.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i], 5 * levels[i % levels.size()]);
            EXPECT_EQ(samples[i] == 5 * key, levels[i % levels.size()] == key);
        }
    }
}

// 16-bit samples and their key are saved as read. A document that keeps
// only its store saves samples as their high byte and 0, and so the key:
// the saved key marks every pixel that the store shows in the key colour.
// (The gamma chunk is left out: through its maps the samples themselves
// change.)
TEST(KeyRoundTrip, SixteenBitKeysMarkThePixelsOfTheKeyColour) {
    for (const char* name : {"tbbn2c16.png", "tbgn2c16.png", "tbwn0g16.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = DropChunks(ReadFileBytes(PngSuiteDir() / name), {"gAMA"});
        const LibpngImage original = DecodeWithLibpng(file);
        const LibpngImage kept = DecodeWithLibpng(SaveDocument(*LoadDocument(file)));
        ASSERT_TRUE(kept.Ok) << kept.Error;
        EXPECT_EQ(kept.Transparency, original.Transparency);
        EXPECT_EQ(kept.Rows, original.Rows);

        auto document = LoadStoreOnly(file);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok) << saved.Error;
        const auto before = SamplesOf(original);
        const auto after = SamplesOf(saved);
        ASSERT_EQ(before.size(), after.size());
        for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i] & 0xFF00) << i;
        Bytes expectedKey = original.Transparency;
        for (std::size_t i = 1; i < expectedKey.size(); i += 2) expectedKey[i] = 0;
        EXPECT_EQ(saved.Transparency, expectedKey);

        // Pixel by pixel: marked after saving exactly when its high bytes
        // were the key's.
        const std::size_t channels = original.ColourType == 2 ? 3 : 1;
        int marked = 0;
        for (std::size_t at = 0; at < before.size(); at += channels) {
            bool wasKey = true, isKey = true;
            for (std::size_t c = 0; c < channels; ++c) {
                const std::uint32_t keyHigh = original.Transparency[2 * c];
                const std::uint32_t savedKey =
                    (std::uint32_t{saved.Transparency[2 * c]} << 8) | saved.Transparency[2 * c + 1];
                wasKey = wasKey && (before[at + c] >> 8) == keyHigh;
                isKey = isKey && after[at + c] == savedKey;
            }
            EXPECT_EQ(isKey, wasKey) << at;
            marked += isKey;
        }
        EXPECT_GT(marked, 0);
    }
}

// Palette images keep their palette indices; with the gamma chunk dropped,
// palette and transparency data come back byte for byte as well.
TEST(PaletteRoundTrip, PngSuitePaletteImagesKeepTheirPixels) {
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        const Bytes file = ReadFileBytes(path);
        const LibpngImage original = DecodeWithLibpng(file);
        if (original.ColourType != 3) continue;
        SCOPED_TRACE(path.filename().string());
        for (const Bytes& input : {file, DropChunks(file, {"gAMA"})}) {
            auto document = LoadDocument(input);
            const Bytes savedFile = SaveDocument(*document);
            const LibpngImage saved = DecodeWithLibpng(savedFile);
            ASSERT_TRUE(saved.Ok) << saved.Error;
            EXPECT_EQ(saved.ColourType, 3);
            EXPECT_EQ(saved.Interlace, original.Interlace);
            EXPECT_EQ(SamplesOf(saved), SamplesOf(original));
            EXPECT_EQ(saved.Transparency, original.Transparency);
        }
        const Bytes withoutGamma = DropChunks(file, {"gAMA"});
        auto document = LoadDocument(withoutGamma);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        EXPECT_EQ(saved.Palette, original.Palette);
        ++checked;
    }
    EXPECT_GE(checked, 50);
}

// The text and time files keep their pixels next to their texts.
TEST(TextRoundTrip, TextAndTimeFilesKeepTheirPixels) {
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        const std::string name = path.filename().string();
        if (!name.starts_with("ct") && !name.starts_with("cm")) continue;
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(path);
        auto document = LoadDocument(file);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok) << saved.Error;
        EXPECT_EQ(SamplesOf(saved), SamplesOf(DecodeWithLibpng(file)));
        ++checked;
    }
    EXPECT_EQ(checked, 11);
}

}  // namespace
}  // namespace lumivane::test
