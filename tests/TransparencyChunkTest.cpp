// The transparency chunk: values, the on/off flag, the key colour as the
// pixel store shows it, setting a key colour, writing and copying.
#include <gtest/gtest.h>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"

namespace lumivane::test {
namespace {

Bytes PaletteImageWithValues(const Bytes& values, const Bytes& palette = kFourColours, std::uint8_t depth = 8) {
    return MinimalPng(HeaderData(4, 2, depth, 3), {MakeChunk("PLTE", palette), MakeChunk("tRNS", values)});
}

TChunktRNS& Transparency(TPNGObject& document) {
    auto* chunk = document.ChunkList.FirstOf<TChunktRNS>();
    if (!chunk) throw std::runtime_error("no tRNS chunk");
    return *chunk;
}

// --- palette images ---------------------------------------------------------

struct PaletteValuesCase {
    Bytes Values;
    bool KeyColourOnly;
    TColor Key;
};

void PrintTo(const PaletteValuesCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.Values); }

class PaletteValues : public ::testing::TestWithParam<PaletteValuesCase> {};

TEST_P(PaletteValues, GiveTheFlagAndTheKeyColour) {
    const auto& param = GetParam();
    auto document = LoadDocument(PaletteImageWithValues(param.Values));
    auto& transparency = Transparency(*document);
    EXPECT_EQ(transparency.KeyColourOnly, param.KeyColourOnly);
    EXPECT_EQ(transparency.KeyColour(), param.Key);
    // Values past the data read as opaque.
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(transparency.ValueBytes[i], i < param.Values.size() ? param.Values[i] : 255) << i;
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), param.Values);
}

INSTANTIATE_TEST_SUITE_P(Table, PaletteValues,
                         ::testing::Values(PaletteValuesCase{{255, 255, 0, 255}, true, Rgb(0, 0, 255)},
                                           // Exactly one value below 255, but a partial one: graded
                                           // transparency (the key is black, as no value is 0).
                                           PaletteValuesCase{{255, 128, 255}, false, 0},
                                           PaletteValuesCase{{255, 255, 1}, false, 0},
                                           // Two values below 255: graded transparency; the first 0 is the key.
                                           PaletteValuesCase{{0, 0}, false, Rgb(255, 0, 0)},
                                           PaletteValuesCase{{128, 0, 64}, false, Rgb(0, 255, 0)},
                                           PaletteValuesCase{{}, false, 0},
                                           PaletteValuesCase{{0}, true, Rgb(255, 0, 0)},
                                           PaletteValuesCase{{255, 255, 255, 0}, true, Rgb(255, 255, 255)},
                                           PaletteValuesCase{{255, 255, 255, 255}, false, 0}),
                         ReadableParamName());

TEST(TransparencyChunk, MoreValuesThanPaletteEntriesAreKept) {
    Bytes values(10, 255);
    values[9] = 17;
    auto document = LoadDocument(PaletteImageWithValues(values));
    EXPECT_FALSE(Transparency(*document).KeyColourOnly);  // one partial value is graded
    EXPECT_EQ(Transparency(*document).KeyColour(), 0);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), values);
}

TEST(TransparencyChunk, AZeroValuePastThePaletteHasNoEntry) {
    auto document = LoadDocument(PaletteImageWithValues({255, 255, 255, 255, 0}));
    ExpectError<EPngError>([&] { Transparency(*document).KeyColour(); }, PngMessages::NoSuchPaletteEntry);
}

TEST(TransparencyChunk, APaletteImageWithoutPaletteChunkHasABlackKey) {
    auto document = LoadDocument(MinimalPng(HeaderData(4, 2, 8, 3), {MakeChunk("tRNS", {255, 0})}));
    EXPECT_TRUE(Transparency(*document).KeyColourOnly);
    EXPECT_EQ(Transparency(*document).KeyColour(), 0);
}

TEST(TransparencyChunk, PaletteKeyIsTheGammaCorrectedEntry) {
    // Entry 1 is (1, 128, 4) in the file; gAMA 100000 makes it (21, 186, 39).
    const Bytes file = MinimalPng(
        HeaderData(4, 2, 8, 3),
        {MakeChunk("gAMA", kGamma100000), MakeChunk("PLTE", {9, 9, 9, 1, 128, 4}), MakeChunk("tRNS", {255, 0})});
    auto document = LoadDocument(file);
    EXPECT_EQ(Transparency(*document).KeyColour(), Rgb(21, 186, 39));
}

TEST(TransparencyChunk, MoreThan256BytesAreAnInvalidPalette) {
    auto accepted = LoadDocument(PaletteImageWithValues(Bytes(256, 255)));
    EXPECT_EQ(ChunkData(SaveDocument(*accepted), "tRNS"), Bytes(256, 255));
    ExpectError<EPNGInvalidPalette>([&] { LoadDocument(PaletteImageWithValues(Bytes(257, 255))); },
                                    PngMessages::InvalidPalette);
    ExpectError<EPNGInvalidPalette>(
        [&] { LoadDocument(MinimalPng(HeaderData(1, 1, 8, 2), {MakeChunk("tRNS", Bytes(300, 0))})); },
        PngMessages::InvalidPalette);
}

TEST(TransparencyChunk, AChunkKeptAfterAFailedReadIsHandledSafely) {
    // The loader keeps the failing chunk; its oversized data must not be
    // taken for values.
    const Bytes file = PaletteImageWithValues(Bytes(400, 0));
    TPNGObject document;
    TMemoryStream stream(file);
    EXPECT_THROW(document.ReadPng(stream), EPNGInvalidPalette);
    auto& transparency = Transparency(document);
    EXPECT_EQ(transparency.BodySize, 400);
    // The values were never taken (a new chunk's zeros): entry 0 is the key.
    EXPECT_EQ(transparency.ValueBytes[255], 0);
    EXPECT_EQ(transparency.KeyColour(), Rgb(255, 0, 0));
    const auto written = SplitChunks(PngFile({WrittenChunk(transparency)}));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Data, Bytes(400, 0));
}

TEST(TransparencyChunk, ABadChecksumIsACrcError) {
    const Bytes file = MinimalPng(HeaderData(1, 1, 8, 0), {MakeChunk("tRNS", {0, 1}, 0x100)});
    ExpectError<EPngInvalidCRC>([&] { LoadDocument(file); }, PngMessages::InvalidCrc);
}

// --- gray and RGB images ----------------------------------------------------

struct KeyCase {
    const char* Name;
    std::uint8_t ColourType;
    std::uint8_t BitDepth;
    Bytes Values;
    bool WithGamma;
    TColor Key;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.Name; }

class KeyColourOfSamples : public ::testing::TestWithParam<KeyCase> {};

// The key is the colour the store shows for the key samples.
TEST_P(KeyColourOfSamples, IsTheColourTheStoreShows) {
    const auto& param = GetParam();
    std::vector<Bytes> chunks;
    if (param.WithGamma) chunks.push_back(MakeChunk("gAMA", kGamma100000));
    chunks.push_back(MakeChunk("tRNS", param.Values));
    auto document = LoadDocument(MinimalPng(HeaderData(3, 3, param.BitDepth, param.ColourType), chunks));
    auto& transparency = Transparency(*document);
    EXPECT_TRUE(transparency.KeyColourOnly);
    EXPECT_EQ(transparency.KeyColour(), param.Key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyColourOfSamples,
    ::testing::Values(KeyCase{"Gray8", 0, 8, {0, 128}, false, Rgb(128, 128, 128)},
                      // 8-bit images use the low byte, as a decoder compares it.
                      KeyCase{"Gray8HighByteIgnored", 0, 8, {1, 7}, false, Rgb(7, 7, 7)},
                      // 16-bit samples keep their high byte in the store.
                      KeyCase{"Gray16", 0, 16, {0x80, 0x00}, false, Rgb(128, 128, 128)},
                      KeyCase{"Gray16LowByteIgnored", 0, 16, {0x00, 0xFF}, false, 0},
                      KeyCase{"Gray16White", 0, 16, {0xFF, 0xFF}, false, Rgb(255, 255, 255)},
                      // Low-depth levels are expanded like the gray ramp.
                      KeyCase{"Gray1", 0, 1, {0, 1}, false, Rgb(255, 255, 255)},
                      KeyCase{"Gray2", 0, 2, {0, 2}, false, Rgb(170, 170, 170)},
                      KeyCase{"Gray4", 0, 4, {0, 5}, false, Rgb(85, 85, 85)},
                      // A level beyond the depth is masked, as a decoder does.
                      KeyCase{"Gray4OutOfRange", 0, 4, {0, 0x15}, false, Rgb(85, 85, 85)},
                      KeyCase{"Gray8Gamma", 0, 8, {0, 128}, true, Rgb(186, 186, 186)},
                      KeyCase{"Gray4Gamma", 0, 4, {0, 15}, true, Rgb(255, 255, 255)},
                      KeyCase{"Gray2Gamma", 0, 2, {0, 0}, true, 0},
                      KeyCase{"Rgb8", 2, 8, {0, 255, 0, 0, 0, 16}, false, Rgb(255, 0, 16)},
                      KeyCase{"Rgb16", 2, 16, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}, false, Rgb(0x12, 0xAB, 0)},
                      KeyCase{"Rgb8Gamma", 2, 8, {0, 1, 0, 128, 0, 4}, true, Rgb(21, 186, 39)},
                      KeyCase{"Rgb16Gamma", 2, 16, {1, 0, 128, 0, 254, 0}, true, Rgb(21, 186, 255)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TransparencyChunk, ImagesWithAlphaHaveNoKeyAndKeepTheFlag) {
    for (std::uint8_t colourType : {4, 6}) {
        auto document = LoadDocument(MinimalPng(HeaderData(2, 2, 8, colourType), {MakeChunk("tRNS", {0, 0})}));
        auto& transparency = Transparency(*document);
        EXPECT_FALSE(transparency.KeyColourOnly);
        EXPECT_EQ(transparency.KeyColour(), 0);
        EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{0, 0}));
    }
}

struct WrittenKeyCase {
    const char* Name;
    std::uint8_t ColourType;
    std::uint8_t BitDepth;
    Bytes Read;
    Bytes Written;
};

void PrintTo(const WrittenKeyCase& c, std::ostream* out) { *out << c.Name; }

class WrittenKey : public ::testing::TestWithParam<WrittenKeyCase> {};

// A key read from the file is written in the form the image samples are
// written in, so that it keeps marking the same pixels: as read by a
// document that keeps the file's samples, and in the store's form (the
// table) by one that keeps only its store.
TEST_P(WrittenKey, FollowsTheWrittenSamples) {
    const auto& param = GetParam();
    const Bytes file = MinimalPng(HeaderData(5, 2, param.BitDepth, param.ColourType), {MakeChunk("tRNS", param.Read)});
    EXPECT_EQ(ChunkData(SaveDocument(*LoadDocument(file)), "tRNS"), param.Read);
    auto document = LoadStoreOnly(file);
    const Bytes saved = SaveDocument(*document);
    EXPECT_EQ(ChunkData(saved, "tRNS"), param.Written);
    // Saving again writes the same, and the values themselves are unchanged.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), param.Written);
    EXPECT_TRUE(std::equal(param.Read.begin(), param.Read.end(), Transparency(*document).ValueBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrittenKey,
    ::testing::Values(
        // 2-bit gray is written at depth 4, each level p as 5p.
        WrittenKeyCase{"Gray2Level0", 0, 2, {0, 0}, {0, 0}}, WrittenKeyCase{"Gray2Level1", 0, 2, {0, 1}, {0, 5}},
        WrittenKeyCase{"Gray2Level2", 0, 2, {0, 2}, {0, 10}}, WrittenKeyCase{"Gray2Level3", 0, 2, {0, 3}, {0, 15}},
        // Out-of-range keys mark no pixel and stay out of range.
        WrittenKeyCase{"Gray2Level4", 0, 2, {0, 4}, {0, 20}},
        WrittenKeyCase{"Gray2Large", 0, 2, {0x10, 0x00}, {0x50, 0x00}},
        WrittenKeyCase{"Gray2Huge", 0, 2, {0xFF, 0xFF}, {0xFF, 0xFF}}, WrittenKeyCase{"Gray2OneByte", 0, 2, {3}, {3}},
        // 16-bit samples are written as their high byte followed by 0.
        WrittenKeyCase{"Gray16", 0, 16, {0x12, 0x34}, {0x12, 0x00}},
        WrittenKeyCase{"Gray16White", 0, 16, {0xFF, 0xFF}, {0xFF, 0x00}},
        WrittenKeyCase{"Rgb16", 2, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x12, 0, 0x56, 0, 0x9A, 0}},
        WrittenKeyCase{"Rgb16Short", 2, 16, {0x12, 0x34, 0x56}, {0x12, 0, 0x56}},
        WrittenKeyCase{"Gray16Long", 0, 16, {0x12, 0x34, 0x56, 0x78}, {0x12, 0, 0x56, 0x78}},
        // Everything else is written as read.
        WrittenKeyCase{"Gray1", 0, 1, {0, 1}, {0, 1}}, WrittenKeyCase{"Gray4", 0, 4, {0, 9}, {0, 9}},
        WrittenKeyCase{"Gray8", 0, 8, {0x12, 0x34}, {0x12, 0x34}},
        WrittenKeyCase{"Rgb8", 2, 8, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        WrittenKeyCase{"Gray8OneByte", 0, 8, {7}, {7}}, WrittenKeyCase{"Gray8Empty", 0, 8, {}, {}},
        WrittenKeyCase{"Palette2", 3, 2, {0, 1, 2}, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TransparencyChunk, TwoBitGrayKeyIsWrittenWithTheDepthTheHeaderDeclares) {
    // Kept at depth 2 (every pixel fits), the key is written as read.
    const auto kept =
        SplitChunks(SaveDocument(*LoadDocument(MinimalPng(HeaderData(5, 2, 2, 0), {MakeChunk("tRNS", {0, 2})}))));
    EXPECT_EQ(kept[0].Data[8], 2);
    EXPECT_EQ(FindChunk(kept, "tRNS")->Data, (Bytes{0, 2}));

    // A document that keeps only its store writes depth 4.
    auto document = LoadStoreOnly(MinimalPng(HeaderData(5, 2, 2, 0), {MakeChunk("tRNS", {0, 2})}));
    const auto chunks = SplitChunks(SaveDocument(*document));
    EXPECT_EQ(chunks[0].Data[8], 4);
    EXPECT_EQ(FindChunk(chunks, "tRNS")->Data, (Bytes{0, 10}));
    // The key still names the same gray.
    EXPECT_EQ(Transparency(*document).KeyColour(), Rgb(170, 170, 170));

    // A copy, made before or after the header was written, writes the same.
    TPNGObject copy;
    copy.CopyDocument(*document);
    EXPECT_EQ(ChunkData(SaveDocument(copy), "tRNS"), (Bytes{0, 10}));
    auto unsaved = LoadStoreOnly(MinimalPng(HeaderData(5, 2, 2, 0), {MakeChunk("tRNS", {0, 2})}));
    TPNGObject earlyCopy;
    earlyCopy.CopyDocument(*unsaved);
    EXPECT_EQ(ChunkData(SaveDocument(earlyCopy), "tRNS"), (Bytes{0, 10}));
}

// --- setting a key colour ---------------------------------------------------

TEST(SetKeyColour, OnAPaletteMarksTheFirstMatchingEntry) {
    Bytes palette(8 * 3, 0x40);
    palette[5 * 3] = 10, palette[5 * 3 + 1] = 20, palette[5 * 3 + 2] = 30;
    palette[7 * 3] = 10, palette[7 * 3 + 1] = 20, palette[7 * 3 + 2] = 30;
    auto document = LoadDocument(PaletteImageWithValues({0, 0}, palette));
    auto& transparency = Transparency(*document);
    EXPECT_FALSE(transparency.KeyColourOnly);
    transparency.SetKeyColour(Rgb(10, 20, 30));
    EXPECT_TRUE(transparency.KeyColourOnly);
    EXPECT_EQ(transparency.BodySize, 6);
    EXPECT_EQ(transparency.KeyColour(), Rgb(10, 20, 30));
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{255, 255, 255, 255, 255, 0}));
}

TEST(SetKeyColour, OnAPaletteWithoutTheColourMarksEntryZero) {
    auto document = LoadDocument(PaletteImageWithValues({255, 255, 128}));
    Transparency(*document).SetKeyColour(Rgb(1, 2, 3));
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{0}));
    EXPECT_EQ(Transparency(*document).KeyColour(), Rgb(255, 0, 0));
}

// The zeroed table entries past the palette are no colours of the image:
// black on a four-colour palette without black marks entry 0, never entry 4.
TEST(SetKeyColour, OnAPaletteSearchesOnlyThePalettesEntries) {
    auto document = LoadDocument(PaletteImageWithValues({255}));
    auto& transparency = Transparency(*document);
    transparency.SetKeyColour(0);
    EXPECT_EQ(transparency.BodySize, 1);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{0}));
    EXPECT_LE(transparency.BodySize, document->ChunkList.FirstOf<TChunkPLTE>()->EntryCount);

    // The last palette entry is still found.
    transparency.SetKeyColour(Rgb(255, 255, 255));
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{255, 255, 255, 0}));
}

TEST(SetKeyColour, OnAPaletteImageWithoutPaletteChunkSearchesTheWholeTable) {
    auto document = LoadDocument(MinimalPng(HeaderData(4, 2, 8, 3), {MakeChunk("tRNS", {255})}));
    TRGBQuad& entry = document->HeaderChunk()->PlaneInfo.bmiColors[200];
    entry.rgbRed = 9, entry.rgbGreen = 8, entry.rgbBlue = 7;
    Transparency(*document).SetKeyColour(Rgb(9, 8, 7));
    EXPECT_EQ(Transparency(*document).BodySize, 201);
    Bytes expected(201, 255);
    expected[200] = 0;
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), expected);
}

TEST(SetKeyColour, OnRgbAndGrayStoresEightBitSamples) {
    auto rgb = LoadDocument(MinimalPng(HeaderData(2, 2, 8, 2), {MakeChunk("tRNS", {1, 2, 3, 4, 5, 6})}));
    Transparency(*rgb).SetKeyColour(Rgb(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(Transparency(*rgb).KeyColour(), Rgb(0xAA, 0xBB, 0xCC));
    EXPECT_EQ(ChunkData(SaveDocument(*rgb), "tRNS"), (Bytes{0, 0xAA, 0, 0xBB, 0, 0xCC}));

    auto gray = LoadDocument(MinimalPng(HeaderData(2, 2, 8, 0), {MakeChunk("tRNS", {7})}));
    Transparency(*gray).SetKeyColour(Rgb(0x44, 0x55, 0x66));
    EXPECT_EQ(Transparency(*gray).KeyColour(), Rgb(0x44, 0x44, 0x44));
    EXPECT_EQ(ChunkData(SaveDocument(*gray), "tRNS"), (Bytes{0, 0x44}));
}

// A key that was set, not read, is an 8-bit value: it is written as set and
// reported as set, whatever the image's depth.
TEST(SetKeyColour, OnOtherDepthsKeepsTheSetValue) {
    auto gray16 = LoadDocument(MinimalPng(HeaderData(2, 2, 16, 0), {MakeChunk("tRNS", {1, 2})}));
    Transparency(*gray16).SetKeyColour(Rgb(0x44, 0, 0));
    EXPECT_EQ(Transparency(*gray16).KeyColour(), Rgb(0x44, 0x44, 0x44));
    EXPECT_EQ(ChunkData(SaveDocument(*gray16), "tRNS"), (Bytes{0, 0x44}));

    auto gray2 = LoadDocument(MinimalPng(HeaderData(5, 2, 2, 0), {MakeChunk("tRNS", {0, 1})}));
    Transparency(*gray2).SetKeyColour(Rgb(3, 0, 0));
    EXPECT_EQ(ChunkData(SaveDocument(*gray2), "tRNS"), (Bytes{0, 3}));
}

TEST(SetKeyColour, OnImagesWithAlphaKeepsTheLength) {
    auto document = LoadDocument(MinimalPng(HeaderData(2, 2, 8, 6), {MakeChunk("tRNS", {9, 9, 9})}));
    auto& transparency = Transparency(*document);
    transparency.SetKeyColour(Rgb(1, 2, 3));
    EXPECT_TRUE(transparency.KeyColourOnly);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), (Bytes{0, 0, 0}));
}

// --- copying and the missing header -----------------------------------------

TEST(TransparencyChunk, CopyTakesValuesFlagAndDataAndRefusesOtherClasses) {
    auto document = LoadDocument(PaletteImageWithValues({255, 0, 255}));
    const auto& source = Transparency(*document);
    TChunktRNS copy(document.get());
    copy.CopyFrom(source);
    EXPECT_TRUE(copy.KeyColourOnly);
    EXPECT_TRUE(std::equal(source.ValueBytes, source.ValueBytes + 256, copy.ValueBytes));
    EXPECT_EQ(copy.BodySize, 3);
    EXPECT_EQ(copy.KeyColour(), Rgb(0, 255, 0));

    TChunkPLTE palette(document.get());
    ExpectError<EPngError>([&] { copy.CopyFrom(palette); }, PngMessages::ChunksNotCompatible);
    TChunk plain(document.get());
    ExpectError<EPngError>([&] { copy.CopyFrom(plain); }, PngMessages::ChunksNotCompatible);
    EXPECT_EQ(copy.BodySize, 3);
    EXPECT_EQ(copy.TypeCode, MakeChunkType("tRNS"));
}

TEST(TransparencyChunk, ACopiedDocumentWritesTheSameValues) {
    for (const Bytes& file : {PaletteImageWithValues({255, 0, 100}),
                              MinimalPng(HeaderData(3, 3, 8, 2), {MakeChunk("tRNS", {0, 1, 0, 2, 0, 3})})}) {
        auto source = LoadDocument(file);
        TPNGObject copy;
        copy.CopyDocument(*source);
        EXPECT_EQ(ChunkData(SaveDocument(copy), "tRNS"), ChunkData(file, "tRNS"));
        EXPECT_EQ(Transparency(copy).KeyColour(), Transparency(*source).KeyColour());
    }
}

TEST(TransparencyChunk, WithoutAHeaderChunkTheValuesMeanNothing) {
    TPNGObject document;
    auto* transparency = new TChunktRNS(&document);
    document.ChunkList.Append(transparency);
    ExpectError<EPNGHeaderNotPresent>(
        [&] {
            ReadChunkBody(*transparency, "tRNS", {0, 1});
        },
        PngMessages::HeaderNotPresent);
    ExpectError<EPNGHeaderNotPresent>([&] { transparency->KeyColour(); }, PngMessages::HeaderNotPresent);
    ExpectError<EPNGHeaderNotPresent>([&] { transparency->SetKeyColour(Rgb(1, 2, 3)); }, PngMessages::HeaderNotPresent);
    EXPECT_FALSE(transparency->KeyColourOnly);
    // Writing needs no header: the values go out as they stand (the failed
    // read took none, so they are still a new chunk's zeros).
    EXPECT_EQ(SplitChunks(PngFile({WrittenChunk(*transparency)}))[0].Data, (Bytes{0, 0}));
}

// --- PngSuite ---------------------------------------------------------------

// All transparency data comes back as read; a document that keeps only its
// store writes key samples of 16-bit images as their high byte and 0.
TEST(TransparencySuite, SavedTransparencyIsLibpngsAsTheSamplesAreWritten) {
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        const Bytes file = ReadFileBytes(path);
        const LibpngImage reference = DecodeWithLibpng(file);
        ASSERT_TRUE(reference.Ok) << path;
        if (reference.Transparency.empty() && FindChunk(SplitChunks(file), "tRNS") == nullptr) continue;
        SCOPED_TRACE(path.filename().string());
        Bytes expected = reference.Transparency;
        if (reference.BitDepth == 16)
            for (std::size_t i = 1; i < expected.size(); i += 2) expected[i] = 0;
        EXPECT_EQ(ChunkData(SaveDocument(*LoadDocument(file)), "tRNS"), reference.Transparency);
        auto document = LoadStoreOnly(file);
        EXPECT_EQ(ChunkData(SaveDocument(*document), "tRNS"), expected);
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace lumivane::test

namespace lumivane::test {
namespace {

// --- the key through the gamma maps -------------------------------------------

// For each pixel of a truecolour image decoded by libpng: does it equal the
// transparency key?
std::vector<bool> KeyedPixels(const LibpngImage& image) {
    std::vector<bool> keyed;
    const std::size_t sampleBytes = image.BitDepth == 16 ? 2 : 1;
    const Bytes& key = image.Transparency;
    for (const Bytes& row : image.Rows) {
        for (std::size_t at = 0; at + 3 * sampleBytes <= row.size(); at += 3 * sampleBytes) {
            bool same = true;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t sample =
                    sampleBytes == 2 ? (row[at + 2 * c] << 8) | row[at + 2 * c + 1] : row[at + c];
                same = same && sample == ((std::uint32_t{key[2 * c]} << 8) | key[2 * c + 1]);
            }
            keyed.push_back(same);
        }
    }
    return keyed;
}

// Pixels whose colour differs from the key's in the file but not once the
// gamma map has read both: the store cannot tell them apart.
std::size_t PixelsMergingWithTheKey(const LibpngImage& image, const TPNGObject& document) {
    std::size_t merged = 0;
    const std::size_t sampleBytes = image.BitDepth == 16 ? 2 : 1;
    const std::size_t high = 0;  // the store keeps the high byte of 16-bit samples
    const Bytes& key = image.Transparency;
    for (const Bytes& row : image.Rows) {
        for (std::size_t at = 0; at + 3 * sampleBytes <= row.size(); at += 3 * sampleBytes) {
            bool sameInStore = true, sameInFile = true;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t stored = sampleBytes == 2 ? row[at + 2 * c + high] : row[at + c];
                const std::uint8_t keyStored = sampleBytes == 2 ? key[2 * c] : key[2 * c + 1];
                sameInStore = sameInStore && document.GammaMap[stored] == document.GammaMap[keyStored];
                const std::uint32_t sample =
                    sampleBytes == 2 ? (row[at + 2 * c] << 8) | row[at + 2 * c + 1] : row[at + c];
                sameInFile = sameInFile && sample == ((std::uint32_t{key[2 * c]} << 8) | key[2 * c + 1]);
            }
            merged += sameInStore && !sameInFile;
        }
    }
    return merged;
}

struct ResavedKeyCase {
    std::string Name;
    Bytes File;
    // Opaque pixels the store cannot tell from the key: in each of the three
    // PngSuite images one fefefe pixel, which the map sends to ffffff.
    std::size_t Merged;
};

void PrintTo(const ResavedKeyCase& c, std::ostream* out) { *out << c.Name; }

class ResavedKey : public ::testing::TestWithParam<ResavedKeyCase> {};

TEST_P(ResavedKey, StillMarksThePixelsItMarked) {
    const auto& param = GetParam();
    const LibpngImage before = DecodeWithLibpng(param.File);
    ASSERT_TRUE(before.Ok) << before.Error;
    ASSERT_TRUE(before.HasGamma);
    // A document keeping the file's samples writes them and the key as read:
    // no pixel joins the key. One that keeps only its store writes samples
    // and key through the gamma maps.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "samples kept" : "store only");
        auto document = keep ? LoadDocument(param.File) : LoadStoreOnly(param.File);
        const LibpngImage after = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(after.Ok) << after.Error;
        const std::vector<bool> keyedBefore = KeyedPixels(before), keyedAfter = KeyedPixels(after);
        ASSERT_EQ(keyedBefore.size(), keyedAfter.size());
        std::size_t lost = 0, gained = 0, transparent = 0;
        for (std::size_t i = 0; i < keyedBefore.size(); ++i) {
            transparent += keyedBefore[i];
            lost += keyedBefore[i] && !keyedAfter[i];
            gained += !keyedBefore[i] && keyedAfter[i];
        }
        EXPECT_GT(transparent, 0u);
        EXPECT_EQ(lost, 0u) << "transparent pixels turned opaque";
        if (keep) {
            EXPECT_EQ(gained, 0u);
            EXPECT_EQ(after.Transparency, before.Transparency);
            EXPECT_EQ(after.Rows, before.Rows);
            continue;
        }
        // Only pixels the store holds in the key's colour can join it.
        EXPECT_EQ(gained, PixelsMergingWithTheKey(before, *document));
        EXPECT_EQ(gained, param.Merged);
    }
}

// An 8-bit truecolour image with a gamma chunk whose map sends both 254 and
// 255 to 255: the key fefefe, its pixels, a white pixel that merges with them
// in the store, and pixels that do not.
Bytes KeyAtTheTopOfTheMap() {
    const Bytes row0 = {254, 254, 254, 255, 255, 255, 10, 20, 30, 254, 254, 253};
    const Bytes row1 = {254, 254, 254, 0, 0, 0, 128, 128, 128, 253, 253, 253};
    return PngFile({MakeChunk("IHDR", HeaderData(4, 2, 8, 2)), MakeChunk("gAMA", kGamma100000),
                    MakeChunk("tRNS", {0, 254, 0, 254, 0, 254}), MakeChunk("IDAT", RawImageData({row0, row1})),
                    MakeChunk("IEND", {})});
}

std::vector<ResavedKeyCase> ResavedKeyCases() {
    std::vector<ResavedKeyCase> cases;
    for (const auto& [name, merged] :
         std::vector<std::pair<std::string, std::size_t>>{{"tbrn2c08", 1}, {"tbbn2c16", 1}, {"tbgn2c16", 1}})
        cases.push_back({name, ReadFileBytes(PngSuiteDir() / (name + ".png")), merged});
    cases.push_back({"KeyAtTheTopOfTheMap", KeyAtTheTopOfTheMap(), 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(, ResavedKey, ::testing::ValuesIn(ResavedKeyCases()),
                         [](const auto& info) { return info.param.Name; });

TEST(ResavedKeyWithoutGamma, IsWrittenAsRead) {
    for (const std::uint8_t depth : {8, 16}) {
        const Bytes key = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        const Bytes file = MinimalPng(HeaderData(3, 2, depth, 2), {MakeChunk("tRNS", key)});
        EXPECT_EQ(ChunkData(SaveDocument(*LoadDocument(file)), "tRNS"), key) << int{depth};
        // A document that keeps only its store writes 16-bit key samples as
        // their high byte and 0, as it writes the image's samples.
        const Bytes expected = depth == 16 ? Bytes{0x12, 0, 0x56, 0, 0x9A, 0} : key;
        EXPECT_EQ(ChunkData(SaveDocument(*LoadStoreOnly(file)), "tRNS"), expected) << int{depth};
    }
}

}  // namespace
}  // namespace lumivane::test
