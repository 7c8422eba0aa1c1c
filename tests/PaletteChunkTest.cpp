// The palette chunk: entry count, colour table through the gamma maps,
// writing back, copying and entry lookup.
#include <gtest/gtest.h>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"

namespace lumivane::test {
namespace {

// A palette of n entries whose every component differs: entry i is
// (i, 255 - i, 7i mod 256).
Bytes PaletteData(int entries) {
    // Three bytes per entry, so 16 entries give 48 bytes; the cast wraps 7i, so entry 37's blue is
    // 259 - 256 = 3 and entry 15 is (15, 240, 105).
    Bytes data;
    for (int i = 0; i < entries; ++i) {
        data.push_back(static_cast<std::uint8_t>(i));
        data.push_back(static_cast<std::uint8_t>(255 - i));
        data.push_back(static_cast<std::uint8_t>(7 * i));
    }
    return data;
}

// A 3 x 2 image of colour type 3 at the given depth; chunks in before are placed ahead of the
// palette, which is how the gamma tests put gAMA first.
Bytes PaletteImage(const Bytes& paletteData, std::uint8_t bitDepth = 8, const std::vector<Bytes>& before = {}) {
    std::vector<Bytes> chunks = before;
    chunks.push_back(MakeChunk("PLTE", paletteData));
    return MinimalPng(HeaderData(3, 2, bitDepth, 3), chunks);
}

// The tests read colours from the header's colour table, not from the palette chunk, since that
// table is where loading puts them.
const TRGBQuad* ColourTable(const TPNGObject& document) { return document.HeaderChunk()->PlaneInfo.bmiColors; }

// Size is the byte count of the palette data, Valid whether loading it must succeed.
struct PaletteSizeCase {
    int Size;
    bool Valid;
};

// Names each case by its byte count in gtest's output.
void PrintTo(const PaletteSizeCase& c, std::ostream* out) { *out << c.Size << " bytes"; }

class PaletteSize : public ::testing::TestWithParam<PaletteSizeCase> {};

TEST_P(PaletteSize, IsAcceptedOnlyInWholeEntriesUpTo256) {
    const auto [size, valid] = GetParam();
    Bytes data(static_cast<std::size_t>(size));
    // Bytes i * 13 + 1 (1, 14, 27, ...) so a colour copied into the wrong component or entry shows
    // up.
    for (int i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13 + 1);
    const Bytes file = PaletteImage(data);
    if (!valid) {
        ExpectError<EPNGInvalidPalette>([&] { LoadDocument(file); }, PngMessages::InvalidPalette);
        return;
    }
    auto document = LoadDocument(file);
    auto* palette = document->ChunkList.FirstOf<TChunkPLTE>();
    ASSERT_NE(palette, nullptr);
    // Whole entries only: 765 bytes give 255 entries, 0 bytes give none.
    EXPECT_EQ(palette->EntryCount, size / 3);
    const TRGBQuad* colours = ColourTable(*document);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        if (i < size / 3) {
            EXPECT_EQ(colours[i].rgbRed, data[3 * i]);
            EXPECT_EQ(colours[i].rgbGreen, data[3 * i + 1]);
            EXPECT_EQ(colours[i].rgbBlue, data[3 * i + 2]);
        } else {
            // Entries the palette does not describe stay as the store left them.
            EXPECT_EQ(colours[i].rgbRed | colours[i].rgbGreen | colours[i].rgbBlue, 0);
        }
        // The reserved byte is zero for described and undescribed entries alike.
        EXPECT_EQ(colours[i].rgbReserved, 0);
    }
    // Without a gamma chunk the palette is written back as read.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "PLTE"), data);
}

// Accepted are whole entries from 0 to 256 (0 to 768 bytes); refused are sizes that are not a
// multiple of three (1, 5, 767) and more than 256 entries (771, 1024).
INSTANTIATE_TEST_SUITE_P(Sizes, PaletteSize,
                         ::testing::Values(PaletteSizeCase{0, true}, PaletteSizeCase{3, true},
                                           PaletteSizeCase{48, true}, PaletteSizeCase{765, true},
                                           PaletteSizeCase{768, true}, PaletteSizeCase{771, false},
                                           PaletteSizeCase{1, false}, PaletteSizeCase{5, false},
                                           PaletteSizeCase{767, false}, PaletteSizeCase{1024, false}),
                         ReadableParamName());

// A one-bit image indexes only two entries, yet all sixteen are kept; entry 15 is (15, 240, 105).
TEST(PaletteChunk, SixteenEntriesInAOneBitImageAllLoad) {
    auto document = LoadDocument(PaletteImage(PaletteData(16), 1));
    EXPECT_EQ(document->ChunkList.FirstOf<TChunkPLTE>()->EntryCount, 16);
    EXPECT_EQ(ColourTable(*document)[15].rgbRed, 15);
    EXPECT_EQ(ColourTable(*document)[15].rgbGreen, 240);
    EXPECT_EQ(ColourTable(*document)[15].rgbBlue, 105);
}

// Colour type 2 still fills the table; entry 2 of PaletteData is (2, 253, 14).
TEST(PaletteChunk, PaletteInATrueColourImageStillFillsTheTable) {
    const Bytes file = MinimalPng(HeaderData(2, 2, 8, 2), {MakeChunk("PLTE", PaletteData(3))});
    auto document = LoadDocument(file);
    EXPECT_EQ(ColourTable(*document)[2].rgbGreen, 253);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "PLTE"), PaletteData(3));
}

TEST(PaletteChunk, EntryAtGivesTheTableEntryAsALittleEndianWord) {
    auto document = LoadDocument(PaletteImage({0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0}));
    const auto* palette = document->ChunkList.FirstOf<TChunkPLTE>();
    // Red lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and the top byte is zero.
    EXPECT_EQ(palette->EntryAt(0), 0x00112233u);
    EXPECT_EQ(palette->EntryAt(1), 0x00A0B0C0u);
    // Any index at or past EntryCount is refused, here 2 and 255 with two entries.
    ExpectError<EPngError>([&] { palette->EntryAt(2); }, PngMessages::NoSuchPaletteEntry);
    ExpectError<EPngError>([&] { palette->EntryAt(255); }, PngMessages::NoSuchPaletteEntry);
}

TEST(PaletteChunk, EntryAtCoversAFullPaletteAndNothingOfAnEmptyOne) {
    auto full = LoadDocument(PaletteImage(PaletteData(256)));
    // Entry 255 is (255, 0, 1785 mod 256 = 249), so the word is 0x00FF00F9.
    EXPECT_EQ(full->ChunkList.FirstOf<TChunkPLTE>()->EntryAt(255), (255u << 16) | (0u << 8) | ((7u * 255) & 255));

    // An empty palette loads, since 0 bytes is a whole number of entries, but then no index is
    // valid.
    auto empty = LoadDocument(PaletteImage({}));
    const auto* palette = empty->ChunkList.FirstOf<TChunkPLTE>();
    for (int index : {0, 1, 255})
        ExpectError<EPngError>([&] { palette->EntryAt(static_cast<std::uint8_t>(index)); },
                               PngMessages::NoSuchPaletteEntry);
}

// gAMA 100000 maps 1 to 21, 128 to 186 and both 254 and 255 to 255; the
// inverse map gives back 1, 128 and 255.
TEST(PaletteChunk, GammaBeforeThePaletteCorrectsTheTableAndSavingInvertsIt) {
    // Two entries, (1, 128, 254) and (0, 255, 4); the gamma chunk holds 100000, and entry 1 maps
    // to (0, 255, 39).
    const Bytes data = {1, 128, 254, 0, 255, 4};
    const Bytes gamma = MakeChunk("gAMA", {0x00, 0x01, 0x86, 0xA0});
    auto document = LoadDocument(PaletteImage(data, 8, {gamma}));
    const TRGBQuad* colours = ColourTable(*document);
    EXPECT_EQ(colours[0].rgbRed, 21);
    EXPECT_EQ(colours[0].rgbGreen, 186);
    EXPECT_EQ(colours[0].rgbBlue, 255);
    EXPECT_EQ(colours[1].rgbRed, 0);
    EXPECT_EQ(colours[1].rgbGreen, 255);
    EXPECT_EQ(colours[1].rgbBlue, 39);
    // Entries nobody changed are written as read; a changed one goes
    // through the inverse map.
    const Bytes saved = SaveDocument(*document);
    // 254 and 255 both map to 255, so the original bytes must be kept for unchanged entries; the
    // inverse map alone would write 254 back as 255.
    EXPECT_EQ(ChunkData(saved, "PLTE"), data);
    // The gamma chunk itself is written as read.
    EXPECT_EQ(ChunkData(saved, "gAMA"), (Bytes{0x00, 0x01, 0x86, 0xA0}));
    document->HeaderChunk()->PlaneInfo.bmiColors[1].rgbRed = 186;
    // Only entry 1 was touched: its 186 goes back to 128 and its 39 back to 4, while entry 0 keeps
    // its 254.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "PLTE"), (Bytes{1, 128, 254, 128, 255, 4}));

    // A document that keeps only its store saves every entry through the
    // inverse map.
    auto storeOnly = LoadStoreOnly(PaletteImage(data, 8, {gamma}));
    // Here every entry takes the inverse map, so entry 0's 254 comes back as 255.
    EXPECT_EQ(ChunkData(SaveDocument(*storeOnly), "PLTE"), (Bytes{1, 128, 255, 0, 255, 4}));
}

// The gamma chunk is met only after the palette has filled the table, so the colours keep their
// file values.
TEST(PaletteChunk, GammaAfterThePaletteLeavesTheTableAlone) {
    const Bytes data = {1, 128, 254};
    const Bytes file =
        MinimalPng(HeaderData(3, 2, 8, 3), {MakeChunk("PLTE", data), MakeChunk("gAMA", {0x00, 0x01, 0x86, 0xA0})});
    auto document = LoadDocument(file);
    EXPECT_EQ(ColourTable(*document)[0].rgbRed, 1);
    EXPECT_EQ(ColourTable(*document)[0].rgbGreen, 128);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "PLTE"), data);
}

TEST(PaletteChunk, ABadChecksumIsACrcError) {
    // The last argument shifts the chunk's CRC by 1 so it no longer matches the data.
    const Bytes file = MinimalPng(HeaderData(3, 2, 8, 3), {MakeChunk("PLTE", PaletteData(2), 1)});
    ExpectError<EPngInvalidCRC>([&] { LoadDocument(file); }, PngMessages::InvalidCrc);
}

// Five bytes are not a whole number of entries; the earlier two entries, (0, 255, 0) and (1, 254,
// 7), and the untouched zero entry 2 must survive.
TEST(PaletteChunk, AFailedReadChangesNeitherCountNorColours) {
    auto document = LoadDocument(PaletteImage(PaletteData(2)));
    auto* palette = document->ChunkList.FirstOf<TChunkPLTE>();
    ExpectError<EPNGInvalidPalette>([&] { ReadChunkBody(*palette, "PLTE", Bytes(5, 0x77)); },
                                    PngMessages::InvalidPalette);
    EXPECT_EQ(palette->EntryCount, 2);
    EXPECT_EQ(ColourTable(*document)[1].rgbRed, 1);
    EXPECT_EQ(ColourTable(*document)[1].rgbGreen, 254);
    EXPECT_EQ(ColourTable(*document)[2].rgbRed, 0);
}

TEST(PaletteChunk, CopyTakesTheCountAndRefusesOtherChunkClasses) {
    auto document = LoadDocument(PaletteImage(PaletteData(5)));
    const auto& source = *document->ChunkList.FirstOf<TChunkPLTE>();
    TChunkPLTE copy(document.get());
    copy.CopyFrom(source);
    EXPECT_EQ(copy.EntryCount, 5);
    // Only the count travels: the data is rebuilt from the table when written.
    EXPECT_EQ(copy.BodySize, 0);

    // Refusing a gamma chunk and a plain chunk must also leave the count as it was.
    TChunkgAMA gamma(document.get());
    ExpectError<EPngError>([&] { copy.CopyFrom(gamma); }, PngMessages::ChunksNotCompatible);
    EXPECT_EQ(copy.EntryCount, 5);
    TChunk plain(document.get());
    ExpectError<EPngError>([&] { copy.CopyFrom(plain); }, PngMessages::ChunksNotCompatible);
}

// The gamma chunk holds 45455, so the source's table differs from the file bytes and the copy must
// write the table's colours.
TEST(PaletteChunk, ACopiedDocumentWritesTheSamePalette) {
    const Bytes data = PaletteData(17);
    auto source = LoadDocument(PaletteImage(data, 8, {MakeChunk("gAMA", {0x00, 0x00, 0xB1, 0x8F})}));
    TPNGObject copy;
    copy.CopyDocument(*source);
    EXPECT_EQ(copy.ChunkList.FirstOf<TChunkPLTE>()->EntryCount, 17);
    // The copy's maps are the identity, and its table the corrected colours:
    // it writes the corrected colours.
    const TRGBQuad* colours = ColourTable(*source);
    Bytes corrected;
    for (int i = 0; i < 17; ++i) {
        corrected.push_back(colours[i].rgbRed);
        corrected.push_back(colours[i].rgbGreen);
        corrected.push_back(colours[i].rgbBlue);
    }
    EXPECT_EQ(ChunkData(SaveDocument(copy), "PLTE"), corrected);

    // Without gamma the table equals the file bytes, so the copy writes them unchanged.
    auto plain = LoadDocument(PaletteImage(data));
    TPNGObject plainCopy;
    plainCopy.CopyDocument(*plain);
    EXPECT_EQ(ChunkData(SaveDocument(plainCopy), "PLTE"), data);
}

// A palette chunk needs the header chunk: its colours live in the store.
TEST(PaletteChunk, WithoutAHeaderChunkEveryOperationReportsTheMissingHeader) {
    // Neither document has a header chunk: one is empty, the other starts with a text chunk.
    TPNGObject emptyDocument;
    TPNGObject textFirst;
    textFirst.ChunkList.Append(new TChunktEXt(&textFirst));
    for (TPNGObject* document : {&emptyDocument, &textFirst}) {
        auto* palette = new TChunkPLTE(document);
        document->ChunkList.Append(palette);
        ExpectError<EPNGHeaderNotPresent>([&] { ReadChunkBody(*palette, "PLTE", PaletteData(2)); },
                                          PngMessages::HeaderNotPresent);
        // The failed read leaves the count at zero.
        EXPECT_EQ(palette->EntryCount, 0);
        ExpectError<EPNGHeaderNotPresent>([&] { WrittenChunk(*palette); }, PngMessages::HeaderNotPresent);
        // With a count of 1, index 0 is in range, so the error seen is the missing header and not
        // a missing entry.
        palette->EntryCount = 1;
        ExpectError<EPNGHeaderNotPresent>([&] { palette->EntryAt(0); }, PngMessages::HeaderNotPresent);
    }
}

// --- PngSuite ---------------------------------------------------------------

bool GammaComesBeforePalette(const Bytes& file) {
    // Chunks are scanned in file order; whichever of gAMA and PLTE comes first decides, and a file
    // with neither gives false.
    for (const auto& chunk : SplitChunks(file)) {
        if (chunk.Type == "gAMA") return true;
        if (chunk.Type == "PLTE") return false;
    }
    return false;
}

TEST(PaletteSuite, ColourTablesAreLibpngsPalettesThroughTheGammaMap) {
    int checked = 0, corrected = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        const Bytes file = ReadFileBytes(path);
        const LibpngImage reference = DecodeWithLibpng(file);
        ASSERT_TRUE(reference.Ok) << path;
        if (reference.ColourType != 3) continue;
        SCOPED_TRACE(path.filename().string());

        // Identity maps unless a gamma chunk precedes the palette, so the same comparisons serve
        // both kinds of file.
        std::uint8_t gamma[256], inverse[256];
        for (int i = 0; i < 256; ++i) gamma[i] = inverse[i] = static_cast<std::uint8_t>(i);
        const bool withGamma = reference.HasGamma && GammaComesBeforePalette(file);
        if (withGamma) {
            ComputeGammaMaps(reference.GammaInt, gamma, inverse);
            ++corrected;
        }

        auto document = LoadDocument(file);
        const auto* palette = document->ChunkList.FirstOf<TChunkPLTE>();
        ASSERT_NE(palette, nullptr);
        // libpng's palette must have exactly three bytes per entry the document counts.
        ASSERT_EQ(static_cast<std::size_t>(palette->EntryCount) * 3, reference.Palette.size());
        const TRGBQuad* colours = ColourTable(*document);
        for (int i = 0; i < palette->EntryCount; ++i) {
            EXPECT_EQ(colours[i].rgbRed, gamma[reference.Palette[3 * i]]) << i;
            EXPECT_EQ(colours[i].rgbGreen, gamma[reference.Palette[3 * i + 1]]) << i;
            EXPECT_EQ(colours[i].rgbBlue, gamma[reference.Palette[3 * i + 2]]) << i;
            const std::uint32_t word = palette->EntryAt(static_cast<std::uint8_t>(i));
            // The word's top byte past bit 16 is red, which must match the table.
            EXPECT_EQ(word >> 16, colours[i].rgbRed);
        }

        // Saved, the palette is written as read; a document that keeps
        // only its store writes it back through the inverse map.
        const Bytes saved = SaveDocument(*document);
        EXPECT_EQ(ChunkData(saved, "PLTE"), reference.Palette);
        Bytes expectedPalette = reference.Palette;
        // With identity maps this is the file's palette itself.
        for (auto& component : expectedPalette) component = inverse[gamma[component]];
        EXPECT_EQ(ChunkData(SaveDocument(*LoadStoreOnly(file)), "PLTE"), expectedPalette);
        if (!reference.Transparency.empty()) {
            EXPECT_EQ(ChunkData(saved, "tRNS"), reference.Transparency);
        }
        ++checked;
    }
    // Minimum counts keep the test from passing when few or no palette files are found.
    EXPECT_GE(checked, 50);
    EXPECT_GE(corrected, 10);
}

TEST(PaletteSuite, WithoutGammaPaletteAndTransparencyComeBackByteForByte) {
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        // Without gAMA the table equals the file bytes, so the saved chunks must match exactly.
        const Bytes file = DropChunks(ReadFileBytes(path), {"gAMA"});
        const auto inputChunks = SplitChunks(file);
        const ChunkView* palette = FindChunk(inputChunks, "PLTE");
        // Byte 9 of the header data is the colour type; a palette chunk in a true-colour image is
        // skipped.
        if (!palette || inputChunks[0].Data[9] != 3) continue;
        SCOPED_TRACE(path.filename().string());
        auto document = LoadDocument(file);
        const auto savedChunks = SplitChunks(SaveDocument(*document));
        ASSERT_NE(FindChunk(savedChunks, "PLTE"), nullptr);
        EXPECT_EQ(FindChunk(savedChunks, "PLTE")->Data, palette->Data);
        const ChunkView* transparency = FindChunk(inputChunks, "tRNS");
        // tRNS must be present after saving exactly when it was present in the input.
        ASSERT_EQ(FindChunk(savedChunks, "tRNS") != nullptr, transparency != nullptr);
        if (transparency) {
            EXPECT_EQ(FindChunk(savedChunks, "tRNS")->Data, transparency->Data);
        }
        ++checked;
    }
    EXPECT_GE(checked, 50);
}

}  // namespace
}  // namespace lumivane::test
