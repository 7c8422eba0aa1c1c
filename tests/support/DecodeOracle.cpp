// The decoder's oracle (see DecodeOracle.h).
#include "DecodeOracle.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <stdexcept>

#include "LibpngCallbacks.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {

// The map starts as the identity. Each gAMA chunk with 4 bytes of data and a nonzero value that
// comes before the first PLTE or IDAT is passed to OracleGammaMap in file order. Later, short or
// zero ones are ignored.
void ExpectedGammaMap(const Bytes& file, std::uint8_t (&map)[256]) {
    for (int i = 0; i < 256; ++i) map[i] = static_cast<std::uint8_t>(i);
    bool late = false;
    for (const auto& chunk : SplitChunks(file)) {
        // Once set, late never clears, so a gAMA after any PLTE or IDAT is skipped.
        if (chunk.Type == "PLTE" || chunk.Type == "IDAT") late = true;
        if (chunk.Type != "gAMA" || late || chunk.Data.size() != 4) continue;
        const std::uint32_t g = LoadBigEndian32(chunk.Data.data());
        if (g != 0) OracleGammaMap(g, map);
    }
}

namespace {

// Sample x of a packed row of the given depth (1, 2, 4 or 8 bits).
unsigned PackedSample(const std::uint8_t* row, std::int64_t x, unsigned depth) {
    const std::int64_t bit = x * depth;
    // Samples are packed from the most significant bit. For depth 2 and x = 5, bit 10 lies in byte
    // 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// The store's bits per pixel for each PNG format, written out rather than
// worked out by a second copy of the codec's rule: gray and palette images
// keep 1, 4 and 8 bits, 2-bit ones widen to 4, 16-bit samples keep their high
// byte, gray + alpha keeps the gray byte and colour is blue, green, red.
std::uint16_t ExpectedBitCount(int colourType, int depth) {
    static const struct {
        int ColourType, Depth;
        std::uint16_t Bits;
    } table[] = {
        {0, 1, 1},  {0, 2, 4},   {0, 4, 4}, {0, 8, 8}, {0, 16, 8},  //
        {2, 8, 24}, {2, 16, 24},                                    //
        {3, 1, 1},  {3, 2, 4},   {3, 4, 4}, {3, 8, 8},              //
        {4, 8, 8},  {4, 16, 8},                                     //
        {6, 8, 24}, {6, 16, 24},
    };
    // Only the 15 combinations listed are known; any other fails the test and returns 0.
    for (const auto& entry : table)
        if (entry.ColourType == colourType && entry.Depth == depth) return entry.Bits;
    ADD_FAILURE() << "no store format for colour type " << colourType << " at depth " << depth;
    return 0;
}

}  // namespace

// libpng decodes the same file as the reference. The document must then match it in size, bitmap
// header, row stride, colour table use, interlace, alpha plane, gamma map, gray ramp, every pixel
// and the zeroed row padding.
void ExpectDecodedLikeLibpng(const Bytes& file, const TPNGObject& document) {
    const LibpngImage reference = DecodeWithLibpng(file);
    ASSERT_TRUE(reference.Ok) << reference.Error;
    const TChunkIHDR* header = document.HeaderChunk();
    const std::int32_t width = document.PixelWidth();
    const std::int32_t height = document.PixelHeight();
    ASSERT_EQ(static_cast<std::uint32_t>(width), reference.Width);
    ASSERT_EQ(static_cast<std::uint32_t>(height), reference.Height);
    const int colourType = reference.ColourType;
    const int depth = reference.BitDepth;

    // The palette-independent parts of the bitmap description.
    const std::uint16_t bitCount = ExpectedBitCount(colourType, depth);
    // A zero from ExpectedBitCount means an unknown format, and the checks below would be
    // meaningless.
    ASSERT_NE(bitCount, 0);
    const auto& info = header->PlaneInfo.bmiHeader;
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, width);
    EXPECT_EQ(info.biHeight, height);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, bitCount);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, 0u);
    EXPECT_EQ(info.biXPelsPerMeter, 0);
    EXPECT_EQ(info.biYPelsPerMeter, 0);
    EXPECT_EQ(info.biClrUsed, 0u);
    EXPECT_EQ(info.biClrImportant, 0u);
    // The stride rounds the row's bits up to a multiple of 32. For example, 4 bits times width 9
    // is 36 bits, which becomes 64 bits, or 8 bytes.
    EXPECT_EQ(header->RowStride, static_cast<std::int32_t>(((bitCount * width + 31) & ~31) / 8));
    EXPECT_EQ(header->UsesColourTable, colourType == 0 || colourType == 3 || colourType == 4);
    EXPECT_EQ(document.InterlaceMode, reference.Interlace);
    const bool hasAlpha = colourType == 4 || colourType == 6;
    // Only the colour types with alpha (4 and 6) get an alpha plane.
    EXPECT_EQ(document.AlphaRowPointer(0) != nullptr, hasAlpha);

    std::uint8_t gamma[256];
    ExpectedGammaMap(file, gamma);
    EXPECT_EQ(0, std::memcmp(document.GammaMap, gamma, 256)) << "gamma map";

    // The gray ramp: entry i holds level i x 255 / (n - 1) through the map.
    if (colourType == 0 || colourType == 4) {
        // With 2-bit gray stored at 4 bits there are 16 entries, so entry i maps level i * 17. At
        // 8 bits there are 256 entries and the step is 1.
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

    // Checking stops after ten mismatches so one broken image does not flood the log.
    int mismatches = 0;
    for (std::int32_t y = 0; y < height && mismatches < 10; ++y) {
        const std::uint8_t* source = reference.Rows[static_cast<std::size_t>(y)].data();
        const std::uint8_t* row = document.RowPointer(y);
        const std::uint8_t* alpha = document.AlphaRowPointer(y);
        auto fail = [&](std::int64_t x, const char* what, unsigned got, unsigned want) {
            ADD_FAILURE() << what << " at (" << x << ", " << y << "): got " << got << ", want " << want;
            ++mismatches;
        };
        for (std::int32_t x = 0; x < width; ++x) {
            switch (colourType) {
                case 0:
                case 3:
                    if (depth == 16) {
                        // For 16-bit samples the store keeps the first, high byte of each
                        // big-endian pair.
                        if (row[x] != source[2 * x]) fail(x, "gray", row[x], source[2 * x]);
                    } else if (depth == 2) {
                        // Gray levels widen to 5p, palette indices stay p.
                        const unsigned sample = PackedSample(source, x, 2);
                        // Multiplying by 5 spreads gray levels 0..3 over the 4-bit range, so 3
                        // becomes 15. Palette indices keep their value.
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
                    // An 8-bit gray + alpha pixel is 2 bytes and a 16-bit one is 4. size / 2 lands
                    // on the alpha sample's high byte.
                    const int size = depth / 4;  // bytes per pixel
                    if (row[x] != source[size * x]) fail(x, "gray", row[x], source[size * x]);
                    const unsigned wantAlpha = source[size * x + size / 2];
                    if (alpha[x] != wantAlpha) fail(x, "alpha", alpha[x], wantAlpha);
                    break;
                }
                case 2:
                case 6: {
                    const int channels = colourType == 2 ? 3 : 4;
                    const int sampleBytes = depth / 8;
                    const std::uint8_t* s = source + x * channels * sampleBytes;
                    for (int c = 0; c < 3; ++c) {
                        // The store is blue, green, red, so c = 0 reads the third source sample.
                        // Colour passes through the gamma map, while alpha does not.
                        const unsigned want = gamma[s[(2 - c) * sampleBytes]];
                        if (row[3 * x + c] != want) fail(x, "colour", row[3 * x + c], want);
                    }
                    if (colourType == 6 && alpha[x] != s[3 * sampleBytes])
                        fail(x, "alpha", alpha[x], s[3 * sampleBytes]);
                    break;
                }
                default: FAIL() << "unexpected colour type";
            }
        }
        // Row padding stays zero, except that a whole-row copy of a packed
        // PNG row brings the padding bits of its last byte along.
        const std::int64_t pixelBits = std::int64_t{bitCount} * width;
        std::int64_t firstPadding = pixelBits;
        // Interlaced rows, and 8-bit-or-wider stores, pad right after the pixels. A copied 1- or
        // 4-bit row brings its last byte, so padding starts at the next byte boundary.
        if (reference.Interlace == 0 && bitCount < 8 && depth != 2) firstPadding = (pixelBits + 7) / 8 * 8;
        // A 2-bit row widened to 4 bits covers twice its bytes. For width 3, the 6 bits round to 1
        // byte, and padding starts at bit 16 rather than 12.
        if (reference.Interlace == 0 && depth == 2) firstPadding = (std::int64_t{width} * 2 + 7) / 8 * 16;
        for (std::int64_t bit = firstPadding; bit < std::int64_t{header->RowStride} * 8; ++bit) {
            if ((row[bit / 8] >> (7 - bit % 8)) & 1) {
                // Only the first stray bit of a row is reported.
                fail(bit, "padding bit", 1, 0);
                break;
            }
        }
    }
}

namespace {

// Runs libpng's writer; false when libpng reports an error. Nothing with a
// destructor lives in this frame, so libpng's longjmp skips none.
bool RunLibpngWriter(const LibpngWriteSpec& spec, Bytes* out, png_color* palette, int paletteSize, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps here on any error after this point, and both structures are destroyed before
    // reporting failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, spec.Width, spec.Height, spec.BitDepth, spec.ColourType, spec.Interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (spec.ColourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, paletteSize);
    // Zero means no gAMA chunk, and zero filters leave libpng's own filter choice.
    if (spec.GammaValue) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(spec.GammaValue));
    if (spec.Filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.Filters);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The palette bytes are regrouped into png_color triples, with a trailing partial triple dropped.
// The row pointers are gathered here, so the vectors with destructors stay out of the frame that
// libpng may longjmp through.
Bytes EncodeWithLibpng(const LibpngWriteSpec& spec) {
    Bytes out;
    std::vector<png_color> palette(spec.Palette.size() / 3);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {spec.Palette[3 * i], spec.Palette[3 * i + 1], spec.Palette[3 * i + 2]};
    std::vector<png_bytep> rows;
    // libpng's row type is non-const although the writer only reads the rows.
    for (const auto& row : spec.Rows) rows.push_back(const_cast<png_bytep>(row.data()));
    if (!RunLibpngWriter(spec, &out, palette.data(), static_cast<int>(palette.size()), rows.data()))
        throw std::runtime_error("libpng could not write the test image");
    return out;
}

}  // namespace lumivane::test
