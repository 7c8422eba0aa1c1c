// Documents built from bitmaps and turned into bitmaps: the format and chunk
// order chosen, pixels that arrive as libpng reads them back, transparency
// carried both ways, bitmaps that cannot be converted leaving the document
// alone, and the clipboard operations.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <random>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "RenderSupport.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/Clipboard.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

// --- bitmaps with known pixels ---------------------------------------------------

struct BitmapCase {
    // Bits per pixel of the DIB: 1, 4 and 8 use a colour table, 16, 24 and 32 hold colours in the
    // pixel bytes.
    std::uint16_t BitCount;
    // Set for a bitmap stored top row first, which the header marks with a negative height.
    bool TopDown;
};

// Names a case in failure messages and parameter names, as "8 top-down" or "24 bottom-up".
void PrintTo(const BitmapCase& c, std::ostream* out) { *out << c.BitCount << (c.TopDown ? " top-down" : " bottom-up"); }

// A DIB section of random pixels (and a random colour table).
HBITMAP RandomBitmap(const BitmapCase& c, std::int32_t width, std::int32_t height, std::mt19937& random) {
    TPlaneInfo info{};
    // The height is negated for a top-down bitmap; the rest of the header asks for uncompressed
    // pixels of the case's bit count.
    info.bmiHeader = {40, width, c.TopDown ? -height : height, 1, c.BitCount, BI_RGB, 0, 0, 0, 0, 0};
    // Every colour table entry gets a random colour, even those an index of the bit count cannot
    // reach, with the fourth byte 0.
    for (auto& entry : info.bmiColors)
        entry = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                 static_cast<std::uint8_t>(random()), 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) throw std::runtime_error("no DIB section");
    // Every byte of the pixel memory is random, bits past the width in a row included, so a
    // conversion that reads those bits would show up as a wrong colour.
    const std::size_t size = std::size_t(PaddedRowBytes(width, c.BitCount)) * std::size_t(height);
    for (std::size_t i = 0; i < size; ++i) static_cast<std::uint8_t*>(bits)[i] = static_cast<std::uint8_t>(random());
    return bitmap;
}

// The colour of a bitmap pixel read straight from its memory.
TColor BitmapColour(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    // A bottom-up bitmap stores its last row first, so image row y sits at stored row Height - 1 -
    // y; for height 7, row 0 is stored row 6.
    const std::uint8_t* row =
        bitmap.Memory + std::size_t(bitmap.TopDown ? y : bitmap.Height - 1 - y) * std::size_t(bitmap.Stride);
    const auto entry = [&](unsigned index) {
        const TRGBQuad& q = bitmap.Colours[index];
        return MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue);
    };
    switch (bitmap.BitCount) {
        // The leftmost pixel is the high bit: x = 10 reads byte 1 and shifts it right by 5.
        case 1: return entry((row[x / 8] >> (7 - x % 8)) & 1);
        // An even x takes the high nibble, an odd x the low one.
        case 4: return entry((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
        case 8: return entry(row[x]);
        case 16: {
            // A little-endian word of three 5-bit fields, red in bits 10 to 14; five widens a
            // field by repeating its top bits, so 31 gives 255 and 16 gives 132.
            const unsigned word = row[2 * x] | (row[2 * x + 1] << 8);
            const auto five = [](unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); };
            return MakeColour(five((word >> 10) & 31), five((word >> 5) & 31), five(word & 31));
        }
        // Blue, green, red in memory order.
        case 24: return MakeColour(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        // Any other count is read as 32-bit: blue, green, red and a fourth byte that is ignored.
        default: return MakeColour(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
}

// The colour libpng reads for a pixel of a file this codec wrote.
TColor LibpngColour(const LibpngImage& image, std::uint32_t x, std::uint32_t y) {
    const Bytes& row = image.Rows[y];
    // Colour type 2 rows hold red, green, blue bytes; every other image here is read as palette
    // indices packed from the high bit down.
    if (image.ColourType == 2) return MakeColour(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    const unsigned bit = x * image.BitDepth;
    // At bit depth 4, x = 3 starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, masked to 15.
    const unsigned index = (row[bit / 8] >> (8 - image.BitDepth - bit % 8)) & ((1u << image.BitDepth) - 1);
    return MakeColour(image.Palette[3 * index], image.Palette[3 * index + 1], image.Palette[3 * index + 2]);
}

// --- building from bitmaps ---------------------------------------------------------

class BuildFromBitmaps : public ::testing::TestWithParam<BitmapCase> {};

// Each case gets its own seed from the bit count and the row order, so the random pixels differ
// between cases but repeat from run to run.
TEST_P(BuildFromBitmaps, SavesAFileLibpngReadsToTheBitmapsColours) {
    const BitmapCase& c = GetParam();
    std::mt19937 random(c.BitCount * 2 + c.TopDown);
    HBITMAP bitmap = RandomBitmap(c, 13, 7, random);
    TPNGObject document;
    // No transparency, so the key colour 0 has no effect.
    document.BuildFromBitmap(bitmap, false, 0);

    // Bitmaps of 1, 4 and 8 bits become palette images at the same depth; 16, 24 and 32 bits
    // become 8-bit RGB.
    const bool palette = c.BitCount < 16;
    EXPECT_EQ(document.PixelWidth(), 13);
    EXPECT_EQ(document.PixelHeight(), 7);  // a top-down bitmap too
    const THeaderFields& h = document.HeaderChunk()->HeaderFields;
    EXPECT_EQ(h.ColourType, palette ? 3 : 2);
    EXPECT_EQ(h.BitDepth, palette ? c.BitCount : 8);
    if (palette) {
        // One palette entry per possible index, 16 for a 4-bit bitmap, whether or not the pixels
        // use them.
        EXPECT_EQ(document.ChunkList.FirstOf<TChunkPLTE>()->EntryCount, 1 << c.BitCount);
    }

    const Bytes file = SaveDocument(document);
    EXPECT_EQ(ChunkTypes(file), palette ? (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"})
                                        : (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const LibpngImage image = DecodeWithLibpng(file);
    ASSERT_TRUE(image.Ok) << image.Error;
    ASSERT_EQ(image.BitDepth, palette ? c.BitCount : 8);
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 13; ++x)
            ASSERT_EQ(LibpngColour(image, x, y), BitmapColour(*bitmap, x, y)) << x << ", " << y;
    DeleteObject(bitmap);
}

// Six bit counts, each stored bottom-up and top-down.
INSTANTIATE_TEST_SUITE_P(Formats, BuildFromBitmaps,
                         ::testing::Values(BitmapCase{1, false}, BitmapCase{1, true}, BitmapCase{4, false},
                                           BitmapCase{4, true}, BitmapCase{8, false}, BitmapCase{8, true},
                                           BitmapCase{16, false}, BitmapCase{16, true}, BitmapCase{24, false},
                                           BitmapCase{24, true}, BitmapCase{32, false}, BitmapCase{32, true}),
                         ReadableParamName());

TEST(BuildFromBitmap, ReplacesEveryChunkButKeepsTheSettings) {
    // A loaded file with gamma, text and time chunks and its own settings.
    Bytes gamma(4);
    StoreBigEndian32(gamma.data(), 100000);
    auto document =
        LoadDocument(MinimalPng(HeaderData(4, 4, 8, 6), {MakeChunk("gAMA", gamma)},
                                {MakeChunk("tEXt", AsBytes("Title\0x")), MakeChunk("tIME", {7, 208, 1, 2, 3, 4, 5})}));
    // Settings of the document, as opposed to chunks of the file, which the rebuild must keep.
    document->RowFilters = kRowFilterPaeth;
    document->DeflateLevel = 9;
    document->SetDataChunkLimit(100000);
    // The gamma chunk has made the map not the identity, so the identity check after the rebuild
    // shows it was reset.
    ASSERT_NE(document->GammaMap[100], 100);

    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    // Only IHDR, IDAT and IEND remain; the gamma, text and time chunks go, and with the gamma
    // chunk the gamma map.
    document->TakeFrom(&bitmap);
    EXPECT_EQ(document->ChunkList.ItemCount, 3);
    EXPECT_EQ(ChunkTypes(SaveDocument(*document)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(document->RowFilters, kRowFilterPaeth);
    EXPECT_EQ(document->DeflateLevel, 9);
    EXPECT_EQ(document->DataChunkLimit(), 100000u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(document->GammaMap[i], i);
    EXPECT_EQ(document->ReadPixel(2, 1), clWhite);  // a new bitmap is white
}

TEST(BuildFromBitmap, ATransparentRgbBitmapGetsAKeyColourChunk) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(4, 3);
    bitmap.Canvas().SetPixels(1, 1, MakeColour(10, 20, 30));
    bitmap.SetTransparent(true);
    bitmap.SetTransparentColor(MakeColour(10, 20, 30));
    TPNGObject document;
    document.TakeFrom(&bitmap);
    const Bytes file = SaveDocument(document);
    EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    // The key colour chunk of an RGB image holds three 16-bit big-endian samples: red 10 becomes
    // 0, 10.
    EXPECT_EQ(ChunkData(file, "tRNS"), (Bytes{0, 10, 0, 20, 0, 30}));
    EXPECT_EQ(document.TransparencyKind(), tkKeyColour);
    EXPECT_EQ(document.KeyColour(), MakeColour(10, 20, 30));
}

TEST(BuildFromBitmap, ATransparentEightBitBitmapMarksItsKeyEntry) {
    std::mt19937 random(5);
    HBITMAP bitmap = RandomBitmap({8, false}, 5, 5, random);
    // The key is read from entry 5 before entries 0 to 4 are overwritten with fixed colours.
    const TRGBQuad key = bitmap->Colours[5];
    for (int i = 0; i < 5; ++i) bitmap->Colours[i] = {1, 2, static_cast<std::uint8_t>(i), 0};
    TPNGObject document;
    document.BuildFromBitmap(bitmap, true, MakeColour(key.rgbRed, key.rgbGreen, key.rgbBlue));
    const Bytes file = SaveDocument(document);
    EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    // Entries before the key get 255, the key entry 0, and the chunk ends at the key entry rather
    // than covering all 256.
    EXPECT_EQ(ChunkData(file, "tRNS"), (Bytes{255, 255, 255, 255, 255, 0}));
    DeleteObject(bitmap);
}

TEST(BuildFromBitmap, ABitmapThatCannotBeConvertedLeavesTheDocumentAsItWas) {
    const Bytes original = ReadFileBytes(PngSuiteDir() / "basn6a08.png");
    auto document = LoadDocument(original);
    // The saved bytes before the failures; every refused call must leave them unchanged.
    const Bytes before = SaveDocument(*document);

    TGdiBitmap noWidth;
    noWidth.Height = 4;
    noWidth.BitCount = 24;
    // Its pixel memory stays null while width, height, bit count and stride look valid.
    TGdiBitmap noPixels;  // a bitmap whose pixel memory cannot be read
    noPixels.Width = noPixels.Height = 4;
    noPixels.BitCount = 24;
    noPixels.Stride = 12;
    TGdiBitmap oddBits = noPixels;
    // A bit count the DIB cases above never use.
    oddBits.BitCount = 2;
    // A null handle, a zero width, unreadable memory and an odd bit count all fail with the
    // out-of-resources error.
    ExpectError<EPNGOutMemory>([&] { document->BuildFromBitmap(nullptr, false, 0); }, PngMessages::OutOfResources);
    ExpectError<EPNGOutMemory>([&] { document->BuildFromBitmap(&noWidth, false, 0); }, PngMessages::OutOfResources);
    ExpectError<EPNGOutMemory>([&] { document->BuildFromBitmap(&noPixels, true, 0); }, PngMessages::OutOfResources);
    ExpectError<EPNGOutMemory>([&] { document->BuildFromBitmap(&oddBits, false, 0); }, PngMessages::OutOfResources);
    // 65536 in either direction is refused as too large, while 1 in the other direction keeps the
    // bitmap small.
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        HBITMAP wide = CreateBitmap(width, height, 1, 1, nullptr);
        ASSERT_NE(wide, nullptr);
        ExpectError<EPNGSizeExceeds>([&] { document->BuildFromBitmap(wide, false, 0); }, PngMessages::SizeExceeds);
        DeleteObject(wide);
    }
    TBitmap empty;
    // A TBitmap that was never given a size is refused the same way.
    ExpectError<EPNGOutMemory>([&] { document->TakeFrom(&empty); }, PngMessages::OutOfResources);
    EXPECT_EQ(SaveDocument(*document), before);
}

// --- documents into bitmaps and back ---------------------------------------------------

class BitmapRoundTrip : public ::testing::TestWithParam<fs::path> {};

TEST_P(BitmapRoundTrip, KeepsEveryPixelAndAnOnOffTransparency) {
    auto document = LoadDocument(ReadFileBytes(GetParam()));
    TBitmap bitmap;
    bitmap.TakeFrom(document.get());
    ASSERT_EQ(bitmap.Width(), document->PixelWidth());
    ASSERT_EQ(bitmap.Height(), document->PixelHeight());
    // Indexed by the store's bit count: 1, 4 and 8 expect the matching bitmap format, the other
    // counts up to 8 expect the device format, and 24 is handled apart.
    const TPixelFormat formats[] = {TPixelFormat::pfDevice, TPixelFormat::pf1bit,   TPixelFormat::pfDevice,
                                    TPixelFormat::pfDevice, TPixelFormat::pf4bit,   TPixelFormat::pfDevice,
                                    TPixelFormat::pfDevice, TPixelFormat::pfDevice, TPixelFormat::pf8bit};
    const std::uint16_t storeBits = document->HeaderChunk()->StoreBitCount();
    EXPECT_EQ(bitmap.PixelFormat(), storeBits == 24 ? TPixelFormat::pf24bit : formats[storeBits]);

    const TTransparencyKind kind = document->TransparencyKind();
    // Only key colour transparency reaches the bitmap; images with alpha arrive as opaque pixels.
    EXPECT_EQ(bitmap.Transparent(), kind == tkKeyColour);  // alpha images arrive opaque
    if (kind == tkKeyColour) {
        EXPECT_EQ(bitmap.TransparentColor(), document->KeyColour());
    }

    TPNGObject copy;
    copy.TakeFrom(&bitmap);
    // Back from the bitmap, a key colour image keeps its key and every other kind becomes opaque.
    EXPECT_EQ(copy.TransparencyKind(), kind == tkKeyColour ? tkKeyColour : tkOpaque);
    bool keyShown = false;
    for (std::int32_t y = 0; y < document->PixelHeight(); ++y)
        for (std::int32_t x = 0; x < document->PixelWidth(); ++x) {
            const TColor colour = document->ReadPixel(x, y);
            // The copy's key colour is compared only when some pixel actually shows the key
            // colour.
            keyShown |= kind == tkKeyColour && colour == document->KeyColour();
            ASSERT_EQ(bitmap.Canvas().Pixels(x, y), colour) << x << ", " << y;
            ASSERT_EQ(copy.ReadPixel(x, y), colour) << x << ", " << y;
        }
    if (keyShown) {
        EXPECT_EQ(copy.KeyColour(), document->KeyColour());
    }
    // The copy holds no chunk the bitmap could not have given it.
    for (const auto& type : ChunkTypes(SaveDocument(copy)))
        EXPECT_TRUE(type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND") << type;
}

// Every PngSuite file, each named by its file stem.
INSTANTIATE_TEST_SUITE_P(PngSuite, BitmapRoundTrip, ::testing::ValuesIn(PngSuiteFiles(false)),
                         [](const auto& info) { return info.param.stem().string(); });

TEST(CopyToGraphic, IntoAnotherDocumentMakesAnEqualDocument) {
    // A 5 x 3 palette image at bit depth 4 whose indices x + y reach at most 6, within the seven
    // entries, with partial transparency and a physical size chunk.
    auto document = LoadDocument(RuleFile(
        5, 3, 4, 3, [](std::uint32_t x, std::uint32_t y) { return PixelSamples{static_cast<std::uint8_t>(x + y)}; },
        {PaletteChunk(
             {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}, {{10, 11, 12}}, {{13, 14, 15}}, {{16, 17, 18}}, {{19, 20, 21}}}),
         MakeChunk("tRNS", {255, 0, 128}), MakeChunk("pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1})}));
    TPNGObject copy;
    document->CopyToGraphic(copy);
    // Copying into another document keeps every chunk, so both save to the same bytes.
    EXPECT_EQ(SaveDocument(copy), SaveDocument(*document));
}

// A persistent object that is neither a bitmap nor a document, for the refused conversions.
class TSomethingElse : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TSomethingElse"; }
};

TEST(CopyToGraphic, RefusesWhatItCannotConvert) {
    TPNGObject empty;
    TBitmap bitmap;
    // Refused both from an empty document and toward an unknown class; the message names the
    // source class and the target class.
    ExpectError<EConvertError>([&] { empty.CopyToGraphic(bitmap); }, "Cannot assign a TPNGObject to a TBitmap");
    TSomethingElse other;
    auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn2c08.png"));
    ExpectError<EConvertError>([&] { document->CopyToGraphic(other); },
                               "Cannot assign a TPNGObject to a TSomethingElse");
    ExpectError<EConvertError>([&] { document->TakeFrom(&other); }, "Cannot assign a TSomethingElse to a TPNGObject");
    // The refused TakeFrom left the loaded 32-pixel-wide image in place.
    EXPECT_EQ(document->PixelWidth(), 32);
}

// --- clipboard -------------------------------------------------------------------------

PixelSamples ClipboardRgba(std::uint32_t x, std::uint32_t y) {
    // Alpha is 255 in column 0 and x * 60 + y elsewhere, so most pixels are partly transparent;
    // (2, 1) has alpha 121.
    return {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 50 + 3), 200,
            static_cast<std::uint8_t>(x == 0 ? 255 : x * 60 + y)};
}

// What the image shows drawn on a new (white) bitmap.
TColor OverWhite(std::int32_t x, std::int32_t y) {
    const PixelSamples p = ClipboardRgba(x, y);
    // The blend of the pixel over white by its alpha, which is what export must show.
    return BlendColour(MakeColour(p.S0, p.S1, p.S2), clWhite, p.S3);
}

TEST(Clipboard, ExportGivesTheRenderedImageAndImportTakesItBack) {
    auto document = LoadDocument(RuleFile(5, 4, 8, 6, ClipboardRgba));
    TClipboardFormat format = 0;
    HBITMAP data = nullptr;
    HPALETTE palette = nullptr;
    document->ExportClipboardFormat(format, data, palette);
    // Export gives a plain bitmap of the image drawn over white, not its alpha.
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->Width, 5);
    ASSERT_EQ(data->Height, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) ASSERT_EQ(BitmapColour(*data, x, y), OverWhite(x, y)) << x << ", " << y;

    TPNGObject imported;
    imported.ImportClipboardFormat(format, data, palette);
    // The bitmap holds no alpha, so import builds an opaque RGB image of the blended colours.
    EXPECT_EQ(imported.HeaderChunk()->HeaderFields.ColourType, 2);
    EXPECT_FALSE(imported.IsTransparent());
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) ASSERT_EQ(imported.ReadPixel(x, y), OverWhite(x, y));
    DeleteObject(data);
    DeleteObject(palette);
}

TEST(Clipboard, ThroughTheProcessClipboard) {
    auto document = LoadDocument(RuleFile(5, 4, 8, 6, ClipboardRgba));
    Clipboard().Assign(*document);
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    TPNGObject imported;
    Clipboard().AssignTo(imported);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 5; ++x) ASSERT_EQ(imported.ReadPixel(x, y), OverWhite(x, y));
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    // With the clipboard empty, AssignTo finds no format it knows.
    ExpectError<EInvalidGraphic>([&] { Clipboard().AssignTo(imported); }, EInvalidGraphic::UnknownClipboardFormat);
}

TEST(Clipboard, TheExportedImageIsABmpFileOtherReadersRead) {
    auto document = LoadDocument(RuleFile(5, 4, 8, 6, ClipboardRgba));
    Clipboard().Assign(*document);
    // The DIB block the clipboard holds, wrapped as a BMP file for a reader outside this codebase.
    const Bytes file = BmpFileFromDibBlock(Clipboard().DibBlock());
    Clipboard().Clear();
    int width = 0, height = 0, channels = 0;
    // Three channels are asked for, so each pixel arrives as red, green, blue and rows come top
    // first.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    ASSERT_EQ(width, 5);
    ASSERT_EQ(height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const stbi_uc* p = pixels + 3 * (y * 5 + x);
            EXPECT_EQ(MakeColour(p[0], p[1], p[2]), OverWhite(x, y)) << x << ", " << y;
        }
    stbi_image_free(pixels);
}

TEST(Clipboard, ImportRefusesOtherFormatsAndKeepsTheDocument) {
    auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn2c08.png"));
    const Bytes before = SaveDocument(*document);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    // Only CF_BITMAP is taken; a DIB format and a null bitmap both fail before the document
    // changes.
    ExpectError<EInvalidGraphic>([&] { document->ImportClipboardFormat(CF_DIB, bitmap, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    ExpectError<EInvalidGraphic>([&] { document->ImportClipboardFormat(CF_BITMAP, nullptr, nullptr); },
                                 EInvalidGraphic::UnknownClipboardFormat);
    EXPECT_EQ(SaveDocument(*document), before);
    DeleteObject(bitmap);
}

TEST(Clipboard, AnEmptyDocumentExportsNoBitmap) {
    TPNGObject empty;
    TClipboardFormat format = 0;
    // A non-null start value shows that export really writes null for an empty document instead of
    // leaving the argument as it was.
    HBITMAP data = reinterpret_cast<HBITMAP>(1);
    HPALETTE palette = nullptr;
    empty.ExportClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(palette, nullptr);
}

}  // namespace
}  // namespace lumivane::test
