// Plain pixel buffers: the export of every valid PngSuite image in every
// buffer format against libpng's simplified reader, caller strides, the
// import of random buffers read back by libpng, round trips, and the sizes
// and layouts that are refused.
#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <random>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "DecodeOracle.h"

namespace lumivane::test {
namespace {

const TBufferFormat kFormats[] = {bfRGBA8, bfRGB8, bfBGRA8, bfGray8, bfGrayAlpha8};

const char* FormatName(TBufferFormat format) {
    switch (format) {
        case bfRGBA8: return "RGBA8";
        case bfRGB8: return "RGB8";
        case bfBGRA8: return "BGRA8";
        case bfGray8: return "GRAY8";
        case bfGrayAlpha8: return "GA8";
        case bfRGBA16: return "RGBA16";
        case bfRGB16: return "RGB16";
        case bfGray16: return "GRAY16";
        case bfGrayAlpha16: return "GA16";
    }
    return "?";
}

bool FormatHasAlpha(TBufferFormat format) { return format == bfRGBA8 || format == bfBGRA8 || format == bfGrayAlpha8; }

// Index of the alpha byte within a pixel of the format.
int AlphaIndex(TBufferFormat format) { return format == bfGrayAlpha8 ? 1 : 3; }

// The colour bytes of a pixel of the format for a colour.
Bytes ColourBytes(TBufferFormat format, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    switch (format) {
        case bfRGBA8:
        case bfRGB8: return {red, green, blue};
        case bfBGRA8: return {blue, green, red};
        default: return {GrayOfColour(red, green, blue)};
    }
}

// --- libpng's simplified reader ------------------------------------------------------

struct SimplifiedImage {
    bool Ok = false;
    std::string Error;
    std::uint32_t Width = 0, Height = 0;
    Bytes Pixels;  // in the asked format, rows without gaps
};

SimplifiedImage Failed(const char* message) {
    SimplifiedImage result;
    result.Error = message;
    return result;
}

png_uint_32 LibpngFormat(TBufferFormat format, bool withAlpha) {
    switch (format) {
        case bfRGBA8: return PNG_FORMAT_RGBA;
        case bfBGRA8: return PNG_FORMAT_BGRA;
        case bfGrayAlpha8: return PNG_FORMAT_GA;
        case bfRGB8: return withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        default: return withAlpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
    }
}

// Finishes a begun read in the format. An image with alpha (an alpha
// channel or a transparency chunk) read into a format without alpha would
// be blended over the buffer's bytes, so it is read with alpha and the
// alpha left out: the colours the image holds.
SimplifiedImage FinishSimplifiedRead(png_image& image, TBufferFormat format) {
    SimplifiedImage result;
    const bool withAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = LibpngFormat(format, withAlpha);
    Bytes read(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) {
        result.Error = image.message;
        return result;
    }
    result.Ok = true;
    result.Width = image.width;
    result.Height = image.height;
    const int readBytes = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    const int keptBytes = BufferPixelBytes(format);
    result.Pixels.resize(std::size_t{image.width} * image.height * static_cast<std::size_t>(keptBytes));
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i)
        std::memcpy(&result.Pixels[i * keptBytes], &read[i * readBytes], static_cast<std::size_t>(keptBytes));
    return result;
}

SimplifiedImage ReadFileWithSimplifiedApi(const fs::path& path, TBufferFormat format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return Failed(image.message);
    return FinishSimplifiedRead(image, format);
}

SimplifiedImage ReadBytesWithSimplifiedApi(const Bytes& file, TBufferFormat format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return Failed(image.message);
    return FinishSimplifiedRead(image, format);
}

// --- export ---------------------------------------------------------------------------

Bytes Export(const TPNGObject& document, TBufferFormat format) {
    Bytes pixels(std::size_t(document.PixelWidth()) * document.PixelHeight() * BufferPixelBytes(format));
    document.ExportPixels(pixels.data(), format);
    return pixels;
}

// What the export of one file is checked against, and how far it departs
// from libpng where the store's key colour marks pixels libpng keeps.
struct KeyDepartures {
    std::int64_t Pixels = 0;
    int BitDepth = 0;
};

// Checks the export of the loaded file in the format: equal to libpng for a
// file without a gamma chunk; for a file with one, colours equal to
// ReadPixel's and alpha equal to libpng's (16-bit alpha channels: their
// high byte). Pixels that are transparent in the export because their
// stored colour equals KeyColour while libpng keeps them opaque are counted
// into departures; any other difference fails.
void ExpectExportLikeReference(const fs::path& path, const Bytes& file, const TPNGObject& document,
                               TBufferFormat format, KeyDepartures& departures) {
    SCOPED_TRACE(FormatName(format));
    const SimplifiedImage reference = ReadFileWithSimplifiedApi(path, format);
    ASSERT_TRUE(reference.Ok) << reference.Error;
    ASSERT_EQ(reference.Width, static_cast<std::uint32_t>(document.PixelWidth()));
    ASSERT_EQ(reference.Height, static_cast<std::uint32_t>(document.PixelHeight()));
    const Bytes ours = Export(document, format);
    const std::vector<ChunkView> chunks = SplitChunks(file);
    if (!FindChunk(chunks, "gAMA")) {
        EXPECT_EQ(ours, reference.Pixels);
        return;
    }

    const LibpngImage raw = DecodeWithLibpng(file);
    ASSERT_TRUE(raw.Ok) << raw.Error;
    const int n = BufferPixelBytes(format);
    const bool sixteenBitAlpha = raw.BitDepth == 16 && (raw.ColourType == 4 || raw.ColourType == 6);
    const bool keyed = (raw.ColourType == 0 || raw.ColourType == 2) && FindChunk(chunks, "tRNS");
    const TColor key = document.KeyColour();
    int failures = 0;
    for (std::int32_t y = 0; y < document.PixelHeight() && failures < 10; ++y) {
        for (std::int32_t x = 0; x < document.PixelWidth() && failures < 10; ++x) {
            const std::size_t at = (std::size_t(y) * document.PixelWidth() + x) * n;
            const TColor colour = document.ReadPixel(x, y);
            const Bytes wantColour = ColourBytes(format, RedOf(colour), GreenOf(colour), BlueOf(colour));
            const Bytes gotColour(ours.begin() + at, ours.begin() + at + wantColour.size());
            if (gotColour != wantColour) {
                ADD_FAILURE() << "colour at (" << x << ", " << y << ")";
                ++failures;
            }
            if (!FormatHasAlpha(format)) continue;
            std::uint8_t wantAlpha = reference.Pixels[at + AlphaIndex(format)];
            if (sixteenBitAlpha) {
                const int samples = raw.ColourType == 4 ? 2 : 4;
                wantAlpha = raw.Rows[y][(std::size_t(x) * samples + samples - 1) * 2];
            }
            const std::uint8_t gotAlpha = ours[at + AlphaIndex(format)];
            if (gotAlpha == wantAlpha) continue;
            if (keyed && gotAlpha == 0 && wantAlpha == 255 && colour == key) {
                if (format == bfRGBA8) ++departures.Pixels;
                continue;
            }
            ADD_FAILURE() << "alpha at (" << x << ", " << y << "): " << int(gotAlpha) << ", want " << int(wantAlpha);
            ++failures;
        }
    }
    departures.BitDepth = raw.BitDepth;
}

TEST(PixelBuffers, ExportOfEveryPngSuiteImageInEveryFormatMatchesLibpng) {
    std::map<std::string, KeyDepartures> departures;
    for (const auto& path : PngSuiteFiles(false)) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadFileBytes(path);
        const auto document = LoadDocument(file);
        KeyDepartures fileDepartures;
        for (const TBufferFormat format : kFormats)
            ExpectExportLikeReference(path, file, *document, format, fileDepartures);
        if (fileDepartures.Pixels) departures[path.filename().string()] = fileDepartures;
    }
    std::int64_t sixteenBit = 0, eightBit = 0;
    for (const auto& [name, counted] : departures) {
        std::cout << "[ key colour ] " << name << ": " << counted.Pixels
                  << " pixels transparent here, opaque in libpng\n";
        (counted.BitDepth == 16 ? sixteenBit : eightBit) += counted.Pixels;
    }
    std::cout << "[ key colour ] 16-bit images: " << sixteenBit << " pixels; 8-bit and less: " << eightBit << "\n";
    RecordProperty("SixteenBitKeyDepartures", std::to_string(sixteenBit));
}

TEST(PixelBuffers, GrayOfColourIsLibpngsGray) {
    // Random colours, plus rows of equal samples and of one sample alone.
    constexpr std::uint32_t kSide = 256;
    std::mt19937 random(12);
    LibpngWriteSpec spec;
    spec.Width = spec.Height = kSide;
    spec.ColourType = 2;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        Bytes row(3 * kSide);
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const auto v = static_cast<std::uint8_t>(x);
            switch (y) {
                case 0: row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v; break;
                case 1: row[3 * x] = v, row[3 * x + 1] = 0, row[3 * x + 2] = 0; break;
                case 2: row[3 * x] = 0, row[3 * x + 1] = v, row[3 * x + 2] = 0; break;
                case 3: row[3 * x] = 0, row[3 * x + 1] = 0, row[3 * x + 2] = v; break;
                default:
                    for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint8_t>(random());
            }
        }
        spec.Rows.push_back(row);
    }
    const Bytes file = EncodeWithLibpng(spec);
    const SimplifiedImage reference = ReadBytesWithSimplifiedApi(file, bfGray8);
    ASSERT_TRUE(reference.Ok) << reference.Error;
    const Bytes ours = Export(*LoadDocument(file), bfGray8);
    int failures = 0;
    for (std::uint32_t y = 0; y < kSide && failures < 10; ++y) {
        for (std::uint32_t x = 0; x < kSide && failures < 10; ++x) {
            const std::uint8_t* rgb = &spec.Rows[y][3 * x];
            const std::uint8_t want = reference.Pixels[y * kSide + x];
            if (GrayOfColour(rgb[0], rgb[1], rgb[2]) != want || ours[y * kSide + x] != want) {
                ADD_FAILURE() << "colour " << int(rgb[0]) << ", " << int(rgb[1]) << ", " << int(rgb[2]) << ": libpng "
                              << int(want) << ", ours " << int(GrayOfColour(rgb[0], rgb[1], rgb[2]));
                ++failures;
            }
        }
    }
}

// Images of every store format: the export with a stride writes exactly the
// rows the export without one writes, and nothing in the gaps.
TEST(PixelBuffers, ExportHonoursTheStrideAndLeavesTheGapsAlone) {
    const char* names[] = {"basn0g01.png", "basn0g02.png", "basn0g04.png", "basn3p04.png", "basn2c08.png",
                           "basn4a08.png", "basn6a08.png", "tbrn2c08.png", "s01i3p01.png", "s39i3p04.png"};
    constexpr std::uint8_t kSentinel = 0xA5;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / name));
        const std::int32_t width = document->PixelWidth(), height = document->PixelHeight();
        for (const TBufferFormat format : kFormats) {
            SCOPED_TRACE(FormatName(format));
            const Bytes packed = Export(*document, format);
            const std::size_t rowBytes = std::size_t(width) * BufferPixelBytes(format);
            for (const std::size_t gap : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
                const std::size_t stride = rowBytes + gap;
                Bytes buffer(stride * height + 32, kSentinel);
                document->ExportPixels(buffer.data(), format, static_cast<std::ptrdiff_t>(stride));
                for (std::int32_t y = 0; y < height; ++y) {
                    ASSERT_EQ(0, std::memcmp(&buffer[y * stride], &packed[y * rowBytes], rowBytes)) << "row " << y;
                    for (std::size_t i = rowBytes; i < stride; ++i)
                        ASSERT_EQ(buffer[y * stride + i], kSentinel) << "gap byte " << i << " of row " << y;
                }
                for (std::size_t i = stride * height; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kSentinel);
            }
        }
    }
}

TEST(PixelBuffers, RefusedExportsWriteNothing) {
    constexpr std::uint8_t kSentinel = 0x5A;
    const auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn6a08.png"));  // 32 x 32
    Bytes buffer(32 * 32 * 4 + 64, kSentinel);
    const Bytes untouched = buffer;
    ExpectError<EPngInvalidIHDR>([&] { document->ExportPixels(buffer.data(), bfRGBA8, 127); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPngInvalidIHDR>([&] { document->ExportPixels(buffer.data(), bfRGBA8, -128); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPngInvalidIHDR>([&] { document->ExportPixels(buffer.data(), bfRGB8, PTRDIFF_MAX / 2); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPngInvalidIHDR>([&] { document->ExportPixels(buffer.data(), static_cast<TBufferFormat>(9)); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPNGOutMemory>([&] { document->ExportPixels(nullptr, bfRGBA8); }, PngMessages::OutOfResources);
    TPNGObject empty;
    ExpectError<EPNGHeaderNotPresent>([&] { empty.ExportPixels(buffer.data(), bfRGBA8); },
                                      PngMessages::HeaderNotPresent);

    // A header changed after its store was built.
    auto changed = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn6a08.png"));
    changed->HeaderChunk()->HeaderFields.Width = 31;
    ExpectError<EPngInvalidIHDR>([&] { changed->ExportPixels(buffer.data(), bfRGBA8); }, PngMessages::InvalidIhdr);
    EXPECT_EQ(buffer, untouched);
}

// A palette pixel whose entry the palette chunk lacks is refused as
// ReadPixel refuses it, before any byte is written, in every format.
TEST(PixelBuffers, PaletteIndexPastThePaletteChunkIsNoEntry) {
    struct Case {
        std::uint8_t BitDepth;
        int Entries;
        std::uint8_t BadIndex;
    };
    const Case cases[] = {{8, 3, 3}, {8, 200, 255}, {4, 2, 15}, {2, 3, 3}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.BitDepth) << " bits, " << c.Entries << " entries");
        Bytes palette;
        for (int i = 0; i < c.Entries; ++i) palette.insert(palette.end(), {std::uint8_t(i), 7, 9});
        // Five pixels on each of three rows; the bad one is the last pixel
        // of the last row, the others index entry 0.
        constexpr std::uint32_t kWidth = 5, kHeight = 3;
        std::vector<Bytes> rows(kHeight, Bytes(PackedRowBytes(kWidth, 3, c.BitDepth), 0));
        const unsigned bit = (kWidth - 1) * c.BitDepth;
        rows.back()[bit / 8] |= static_cast<std::uint8_t>(c.BadIndex << (8 - c.BitDepth - bit % 8));
        const Bytes file =
            PngFile({MakeChunk("IHDR", HeaderData(kWidth, kHeight, c.BitDepth, 3)), MakeChunk("PLTE", palette),
                     MakeChunk("IDAT", RawImageData(rows)), MakeChunk("IEND", {})});
        const auto document = LoadDocument(file);
        ExpectError<EPngError>([&] { document->ReadPixel(kWidth - 1, kHeight - 1); }, PngMessages::NoSuchPaletteEntry);
        for (const TBufferFormat format : kFormats) {
            Bytes buffer(kWidth * kHeight * 4, 0x77);
            ExpectError<EPngError>([&] { document->ExportPixels(buffer.data(), format); },
                                   PngMessages::NoSuchPaletteEntry);
            EXPECT_EQ(buffer, Bytes(kWidth * kHeight * 4, 0x77)) << FormatName(format);
        }
        // Within the palette, the same image exports.
        document->WritePixel(kWidth - 1, kHeight - 1, MakeColour(0, 7, 9));
        const Bytes rgba = Export(*document, bfRGBA8);
        EXPECT_EQ(Bytes(rgba.end() - 4, rgba.end()), (Bytes{0, 7, 9, 255}));
    }
}

// --- import ------------------------------------------------------------------------------

struct ImportCase {
    TBufferFormat Format;
    std::int32_t Width, Height;
    std::int32_t Gap;  // stride minus row bytes
    std::uint8_t InterlaceMode;
    std::uint8_t RowFilters;
};

void PrintTo(const ImportCase& c, std::ostream* out) {
    *out << FormatName(c.Format) << " " << c.Width << "x" << c.Height << " gap " << c.Gap << " interlace "
         << int(c.InterlaceMode) << " filters " << int(c.RowFilters);
}

class PixelBufferImport : public ::testing::TestWithParam<ImportCase> {};

// The PNG samples libpng must read for pixel x of a buffer row.
Bytes FileSamples(TBufferFormat format, const std::uint8_t* pixel) {
    switch (format) {
        case bfRGBA8: return {pixel[0], pixel[1], pixel[2], pixel[3]};
        case bfBGRA8: return {pixel[2], pixel[1], pixel[0], pixel[3]};
        case bfRGB8: return {pixel[0], pixel[1], pixel[2]};
        case bfGray8: return {pixel[0]};
        default: return {pixel[0], pixel[1]};
    }
}

int ColourTypeOf(TBufferFormat format) {
    switch (format) {
        case bfRGBA8:
        case bfBGRA8: return 6;
        case bfRGB8: return 2;
        case bfGray8: return 0;
        default: return 4;
    }
}

TEST_P(PixelBufferImport, SavedImageIsReadByLibpngAndExportsTheSameBuffer) {
    const ImportCase c = GetParam();
    const std::int32_t n = BufferPixelBytes(c.Format);
    const std::size_t rowBytes = std::size_t(c.Width) * n, stride = rowBytes + c.Gap;
    std::mt19937 random(static_cast<unsigned>(c.Width * 131 + c.Height * 7 + c.Format));
    Bytes buffer(stride * c.Height);
    for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());

    TPNGObject document;
    document.InterlaceMode = c.InterlaceMode;
    document.RowFilters = c.RowFilters;
    document.ImportPixels(buffer.data(), c.Format, c.Width, c.Height, static_cast<std::ptrdiff_t>(stride));
    ASSERT_EQ(document.PixelWidth(), c.Width);
    ASSERT_EQ(document.PixelHeight(), c.Height);
    EXPECT_EQ(document.HeaderChunk()->HeaderFields.BitDepth, 8);
    EXPECT_EQ(document.HeaderChunk()->HeaderFields.ColourType, ColourTypeOf(c.Format));
    EXPECT_EQ(document.TransparencyKind(), FormatHasAlpha(c.Format) ? tkAlpha : tkOpaque);

    // Saved, the file holds header, image data and end, and libpng reads the
    // buffer's samples from it.
    const Bytes file = SaveDocument(document);
    std::vector<std::string> types = ChunkTypes(file);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
    const LibpngImage read = DecodeWithLibpng(file);
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Width, static_cast<std::uint32_t>(c.Width));
    EXPECT_EQ(read.Height, static_cast<std::uint32_t>(c.Height));
    EXPECT_EQ(read.BitDepth, 8);
    EXPECT_EQ(read.ColourType, ColourTypeOf(c.Format));
    EXPECT_EQ(read.Interlace, c.InterlaceMode);
    for (std::int32_t y = 0; y < c.Height; ++y) {
        Bytes want;
        for (std::int32_t x = 0; x < c.Width; ++x) {
            const Bytes samples = FileSamples(c.Format, &buffer[y * stride + std::size_t(x) * n]);
            want.insert(want.end(), samples.begin(), samples.end());
        }
        ASSERT_EQ(read.Rows[y], want) << "row " << y;
    }

    // Exported again, in place and after loading the saved file, the
    // buffer's pixels come back.
    const auto loaded = LoadDocument(file);
    for (const TPNGObject* source : {&document, loaded.get()}) {
        Bytes exported(buffer.size(), 0);
        source->ExportPixels(exported.data(), c.Format, static_cast<std::ptrdiff_t>(stride));
        for (std::int32_t y = 0; y < c.Height; ++y)
            ASSERT_EQ(0, std::memcmp(&exported[y * stride], &buffer[y * stride], rowBytes)) << "row " << y;
    }
}

std::vector<ImportCase> ImportCases() {
    std::vector<ImportCase> cases;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1},  {3, 2},  {5, 7},  {6, 1},  {7, 3},
                                                           {13, 5}, {17, 4}, {33, 9}, {64, 2}, {129, 3}};
    for (const TBufferFormat format : kFormats) {
        int i = 0;
        for (const auto& [width, height] : sizes) {
            cases.push_back({format, width, height, i % 3 == 0 ? 0 : i, static_cast<std::uint8_t>(i % 4 == 3),
                             static_cast<std::uint8_t>(1u << (i % 5))});
            ++i;
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PixelBufferImport, ::testing::ValuesIn(ImportCases()), ReadableParamName());

// Sizes and layouts a header cannot hold, or a buffer cannot have, raise the
// header's error kinds (or the missing buffer's) and leave the document as it
// was; the buffer is far too small for any of the sizes, so reading it
// before the checks would be caught by the address sanitizer.
TEST(PixelBuffers, RefusedImportsLeaveTheDocumentAsItWas) {
    struct Case {
        const char* What;
        TBufferFormat Format;
        std::int32_t Width, Height;
        std::ptrdiff_t Stride;
        bool NullBuffer;
        int Kind;  // 0 EPngInvalidIHDR, 1 EPNGSizeExceeds, 2 EPNGOutMemory
    };
    const Case cases[] = {
        {"zero width", bfRGBA8, 0, 1, 0, false, 0},
        {"zero height", bfGray8, 1, 0, 0, false, 0},
        {"negative width", bfRGBA8, -1, 1, 0, false, 1},
        {"negative height", bfRGB8, 1, -7, 0, false, 1},
        {"most negative width", bfRGBA8, INT32_MIN, 1, 0, false, 1},
        {"width above 65535", bfRGBA8, 65536, 1, 0, false, 1},
        {"height above 65535", bfGrayAlpha8, 1, 65536, 0, false, 1},
        {"width x height x 4 beyond 32 bits", bfRGBA8, 65536, 65536, 0, false, 1},
        {"largest sizes with a stride beyond the address space", bfBGRA8, 65535, 65535, PTRDIFF_MAX / 2, false, 0},
        {"stride shorter than a row", bfRGBA8, 4, 2, 15, false, 0},
        {"negative stride", bfRGB8, 4, 2, -12, false, 0},
        {"no such format", static_cast<TBufferFormat>(9), 2, 2, 0, false, 0},
        {"no buffer", bfRGBA8, 2, 2, 0, true, 2},
    };
    const Bytes original = ReadFileBytes(PngSuiteDir() / "basn3p08.png");
    auto document = LoadDocument(original);
    const Bytes before = SaveDocument(*document);
    const std::vector<std::uint8_t> tiny(16, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto import = [&] {
            document->ImportPixels(c.NullBuffer ? nullptr : tiny.data(), c.Format, c.Width, c.Height, c.Stride);
        };
        switch (c.Kind) {
            case 0: ExpectError<EPngInvalidIHDR>(import, PngMessages::InvalidIhdr); break;
            case 1: ExpectError<EPNGSizeExceeds>(import, PngMessages::SizeExceeds); break;
            default: ExpectError<EPNGOutMemory>(import, PngMessages::OutOfResources); break;
        }
        EXPECT_EQ(SaveDocument(*document), before);
        EXPECT_EQ(document->PixelWidth(), 32);
    }
}

// Import replaces whatever the document held: palette, transparency and
// gamma chunks go, and the gamma maps become the identity.
TEST(PixelBuffers, ImportReplacesEveryChunkAndTheGammaMaps) {
    auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "tbrn2c08.png"));  // gAMA, tRNS
    ASSERT_NE(document->GammaMap[128], 128);
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 70, 80};
    document->ImportPixels(pixels.data(), bfGrayAlpha8, 2, 2);
    EXPECT_EQ(document->ChunkList.ItemCount, 3);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(document->GammaMap[i], i);
        ASSERT_EQ(document->InverseGammaMap[i], i);
    }
    EXPECT_EQ(document->ReadPixel(1, 1), MakeColour(70, 70, 70));
    EXPECT_EQ(document->AlphaRowPointer(1)[1], 80);
    EXPECT_EQ(ChunkTypes(SaveDocument(*document)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

// The README's example: load, get RGBA, change it, put it back, save; libpng
// reads the change.
TEST(PixelBuffers, LoadChangeAndSaveThroughAnRgbaBuffer) {
    TempDir folder;
    fs::copy_file(PngSuiteDir() / "basn2c08.png", folder / "in.png");

    TPNGObject document;
    document.ReadPngFile((folder / "in.png").string());
    const std::int32_t width = document.PixelWidth(), height = document.PixelHeight();
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    document.ExportPixels(rgba.data(), bfRGBA8);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 3] /= 2;  // half as opaque
    document.ImportPixels(rgba.data(), bfRGBA8, width, height);
    document.WritePngFile((folder / "out.png").string());

    const SimplifiedImage read = ReadFileWithSimplifiedApi(folder / "out.png", bfRGBA8);
    ASSERT_TRUE(read.Ok) << read.Error;
    EXPECT_EQ(read.Pixels, rgba);
    EXPECT_EQ(read.Pixels[3], 127);
}

// --- 16-bit formats ----------------------------------------------------------------

// What libpng reads at full depth with the palette and low-depth gray
// expanded, the key turned into alpha and gray spread to red, green and
// blue, as 16-bit values: 8-bit and smaller samples scaled to 65535.
std::vector<std::uint16_t> FullDepthRgba(const LibpngImage& raw, bool withAlpha) {
    std::vector<std::uint16_t> out;
    const int channels = ChannelCount(raw.ColourType);
    const std::uint32_t top = raw.BitDepth == 16 ? 65535 : (1u << raw.BitDepth) - 1;
    auto sample = [&](std::uint32_t y, std::uint32_t index) -> std::uint32_t {
        const Bytes& row = raw.Rows[y];
        if (raw.BitDepth == 16) return std::uint32_t{row[2 * index]} << 8 | row[2 * index + 1];
        if (raw.BitDepth == 8) return row[index];
        const std::uint32_t perByte = 8 / raw.BitDepth, bit = index % perByte;
        return (row[index / perByte] >> (8 - raw.BitDepth * (bit + 1))) & top;
    };
    auto scale = [&](std::uint32_t v) { return static_cast<std::uint16_t>(v * 65535 / top); };
    const Bytes& t = raw.Transparency;
    for (std::uint32_t y = 0; y < raw.Height; ++y) {
        for (std::uint32_t x = 0; x < raw.Width; ++x) {
            std::uint16_t rgba[4] = {0, 0, 0, 65535};
            if (raw.ColourType == 3) {
                const std::uint32_t index = sample(y, x);
                for (int c = 0; c < 3; ++c) rgba[c] = static_cast<std::uint16_t>(raw.Palette[3 * index + c] * 257);
                if (index < t.size()) rgba[3] = static_cast<std::uint16_t>(t[index] * 257);
            } else {
                std::uint32_t values[4];
                for (int c = 0; c < channels; ++c) values[c] = sample(y, x * channels + c);
                const int colours = channels >= 3 ? 3 : 1;
                for (int c = 0; c < 3; ++c) rgba[c] = scale(values[colours == 3 ? c : 0]);
                if (channels == 2 || channels == 4) rgba[3] = scale(values[channels - 1]);
                if ((raw.ColourType == 0 || raw.ColourType == 2) && t.size() >= std::size_t(2 * colours)) {
                    bool key = true;
                    for (int c = 0; c < colours; ++c)
                        key = key && values[c] == (std::uint32_t{t[2 * c]} << 8 | t[2 * c + 1]);
                    if (key) rgba[3] = 0;
                }
            }
            out.insert(out.end(), rgba, rgba + (withAlpha ? 4 : 3));
        }
    }
    return out;
}

std::vector<std::uint16_t> ExportWide(const TPNGObject& document, TBufferFormat format) {
    std::vector<std::uint16_t> pixels(std::size_t(document.PixelWidth()) * document.PixelHeight() *
                                      BufferPixelBytes(format) / 2);
    document.ExportPixels(pixels.data(), format);
    return pixels;
}

// Every PngSuite image whose samples the export gives as the file has them:
// those without a gamma chunk, and those that keep their samples (16-bit,
// truecolour under a gamma map). Gray formats are checked on gray images.
TEST(PixelBuffers, SixteenBitExportOfPngSuiteEqualsLibpngAtFullDepth) {
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = ReadFileBytes(path);
        const auto document = LoadDocument(file);
        if (FindChunk(SplitChunks(file), "gAMA") && document->ExactPixelBytes() == 0) continue;
        const LibpngImage raw = DecodeWithLibpng(file);
        ASSERT_TRUE(raw.Ok) << raw.Error;
        ++checked;
        EXPECT_EQ(ExportWide(*document, bfRGBA16), FullDepthRgba(raw, true));
        EXPECT_EQ(ExportWide(*document, bfRGB16), FullDepthRgba(raw, false));
        if (raw.ColourType != 0 && raw.ColourType != 4) continue;
        const std::vector<std::uint16_t> rgba = FullDepthRgba(raw, true);
        std::vector<std::uint16_t> gray, grayAlpha;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            gray.push_back(rgba[i]);
            grayAlpha.insert(grayAlpha.end(), {rgba[i], rgba[i + 3]});
        }
        EXPECT_EQ(ExportWide(*document, bfGray16), gray);
        EXPECT_EQ(ExportWide(*document, bfGrayAlpha16), grayAlpha);
    }
    EXPECT_GT(checked, 60);
}

// A written pixel exports as its store values x 257 (alpha too: the pixel
// no longer shows what loading made of it); the others keep theirs.
TEST(PixelBuffers, SixteenBitExportOfAChangedPixelIsItsStoreValue) {
    const auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn6a16.png"));
    const std::vector<std::uint16_t> before = ExportWide(*document, bfRGBA16);
    document->WritePixel(3, 2, MakeColour(0x12, 0x34, 0x56));
    const std::vector<std::uint16_t> after = ExportWide(*document, bfRGBA16);
    const std::size_t at = (2 * std::size_t(document->PixelWidth()) + 3) * 4;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i >= at && i < at + 4) continue;
        ASSERT_EQ(after[i], before[i]) << i;
    }
    EXPECT_EQ(after[at + 3], (before[at + 3] >> 8) * 257);
    EXPECT_EQ(after[at], 0x1212);
    EXPECT_EQ(after[at + 1], 0x3434);
    EXPECT_EQ(after[at + 2], 0x5656);
}

// Each 16-bit format imported with a stride gap becomes colour type 6, 2, 0
// or 4 at depth 16; libpng reads the buffer's values from the saved file and
// the export gives them back (also on a document that does not keep exact
// samples, where the store's high bytes are saved).
TEST(PixelBuffers, SixteenBitImportRoundTripsThroughLibpng) {
    const std::pair<TBufferFormat, int> formats[] = {{bfRGBA16, 6}, {bfRGB16, 2}, {bfGray16, 0}, {bfGrayAlpha16, 4}};
    std::mt19937 random(16);
    for (const auto& [format, colourType] : formats) {
        SCOPED_TRACE(FormatName(format));
        const std::int32_t width = 7, height = 5, samples = BufferPixelBytes(format) / 2;
        const std::size_t rowValues = std::size_t(width) * samples + 3;  // a gap of 3 values
        std::vector<std::uint16_t> buffer(rowValues * height);
        for (auto& value : buffer) value = static_cast<std::uint16_t>(random());
        for (const bool keep : {true, false}) {
            TPNGObject document;
            document.KeepExactSamples = keep;
            document.InterlaceMode = keep ? 1 : 0;
            document.ImportPixels(buffer.data(), format, width, height, std::ptrdiff_t(rowValues * 2));
            const LibpngImage read = DecodeWithLibpng(SaveDocument(document));
            ASSERT_TRUE(read.Ok) << read.Error;
            EXPECT_EQ(read.BitDepth, 16);
            EXPECT_EQ(read.ColourType, colourType);
            std::vector<std::uint16_t> exported(buffer.size(), 0);
            document.ExportPixels(exported.data(), format, std::ptrdiff_t(rowValues * 2));
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t i = 0; i < width * samples; ++i) {
                    const std::uint16_t value = buffer[y * rowValues + i];
                    const std::uint16_t want = keep ? value : static_cast<std::uint16_t>(value & 0xFF00);
                    const Bytes& row = read.Rows[y];
                    ASSERT_EQ(row[2 * i] << 8 | row[2 * i + 1], want) << y << "," << i;
                    ASSERT_EQ(exported[y * rowValues + i], keep ? value : (value >> 8) * 257) << y << "," << i;
                }
                // The gap is not written.
                for (std::size_t i = std::size_t(width) * samples; i < rowValues; ++i)
                    ASSERT_EQ(exported[y * rowValues + i], 0);
            }
        }
    }
}

// The checks of the 8-bit formats apply: a stride shorter than a row and a
// null buffer are refused before anything is written or replaced.
TEST(PixelBuffers, SixteenBitFormatsAreCheckedLikeTheOthers) {
    auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn6a16.png"));
    std::vector<std::uint16_t> buffer(32 * 32 * 4, 7);
    ExpectError<EPngInvalidIHDR>([&] { document->ExportPixels(buffer.data(), bfRGBA16, 32 * 8 - 1); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPNGOutMemory>([&] { document->ExportPixels(nullptr, bfGray16); }, PngMessages::OutOfResources);
    ExpectError<EPngInvalidIHDR>([&] { document->ImportPixels(buffer.data(), bfRGB16, 4, 4, 4 * 6 - 2); },
                                 PngMessages::InvalidIhdr);
    ExpectError<EPNGSizeExceeds>([&] { document->ImportPixels(buffer.data(), bfGrayAlpha16, 65536, 1); },
                                 PngMessages::SizeExceeds);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(document->PixelWidth(), 32);
    EXPECT_EQ(document->HeaderChunk()->HeaderFields.BitDepth, 16);
}

}  // namespace
}  // namespace lumivane::test
