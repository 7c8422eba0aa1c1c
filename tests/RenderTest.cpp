// Drawing documents onto canvases: opaque images scaled to the rectangle,
// key-colour images showing the background where the scaled image has the
// key colour, alpha images blended over the background by the formula
// (source x a + old x (255 - a) + 255) >> 8, scaled the same way.
#include <gtest/gtest.h>

#include <cstring>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "EncodeSupport.h"
#include "RenderSupport.h"
#include "platform/drawing/Bitmap.h"
#include "png/Crc.h"
#include "png/PngCodec.h"
#include "png/render/Drawing.h"

namespace lumivane::test {
namespace {

// Wraps the surface's own pixel memory, size and stride in a buffer canvas, so the document
// renders straight into the memory that the checks read back afterwards. The canvas lives only for
// this one call.
void Draw(const TPNGObject& document, Surface& surface, const TRect& rect) {
    TBufferCanvas canvas(surface.Bits(), surface.Width(), surface.Height(), surface.Stride());
    document.Render(canvas, rect);
}

// Copies the header's pixel store, PixelRowsSize bytes from PixelRows. The key-colour test uses it
// to prove that drawing leaves the decoded image unchanged.
Bytes StoreBytes(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    return Bytes(header->PixelRows, header->PixelRows + header->PixelRowsSize());
}

// The image pixel that nearest-neighbour scaling puts at (X, Y) of a W x H
// rectangle, for a w x h image.
std::int32_t Scaled(std::int32_t X, std::int32_t extent, std::int32_t imageExtent) {
    // The product is formed in 64 bits so that a large offset times a large image side cannot
    // overflow 32 bits, and the division truncates. Example: a 3-pixel-wide image in a
    // 7-pixel-wide rectangle maps offset 4 to 4 * 3 / 7 = 1.
    return static_cast<std::int32_t>(std::int64_t{X} * imageExtent / extent);
}

// Checks every pixel of the surface: inside the rectangle what expected says
// for the image pixel scaling maps there and the pixel's starting colour;
// outside it the starting colour.
template <class TExpected>
void ExpectDrawn(const Surface& surface, const TRect& rect, std::int32_t w, std::int32_t h, TExpected expected) {
    // Every differing pixel is counted, but only the first five are reported, so one bad drawing
    // does not flood the output.
    int mismatches = 0;
    for (std::int32_t y = 0; y < surface.Height(); ++y)
        for (std::int32_t x = 0; x < surface.Width(); ++x) {
            // The rectangle is half open, and only surface pixels are visited, so any part of the
            // rectangle that lies off the surface is never checked.
            const bool inside = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom;
            const TColor want = inside ? expected(Scaled(x - rect.Left, rect.Width(), w),
                                                  Scaled(y - rect.Top, rect.Height(), h), surface.Initial(x, y))
                                       : surface.Initial(x, y);
            // The counter is raised only when the colour differs, because the && short-circuits,
            // so it counts mismatches and nothing else.
            if (surface.Colour(x, y) != want && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << surface.Colour(x, y)
                              << " instead of " << want;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(surface.ExtrasUntouched());
}

// --- the blending formula -----------------------------------------------------

enum class AlphaSource { Rgba, GrayAlpha, GradedPalette };

// One row of the blending table: how the alpha is stored, the image colour, and the colour the
// surface starts with.
struct BlendCase {
    AlphaSource Source;
    // The GrayAlpha file takes its gray from the red channel only, so cases for that source use
    // equal channels.
    TColor Image;  // gray for GrayAlpha
    TColor Background;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// when a check fails.
void PrintTo(const BlendCase& c, std::ostream* out) {
    *out << "source " << int(c.Source) << " image " << std::hex << c.Image << " over " << c.Background;
}

// A 256 x 1 image of one colour whose pixel x has alpha x.
Bytes AllAlphasFile(const BlendCase& c) {
    const std::uint8_t r = RedOf(c.Image), g = GreenOf(c.Image), b = BlueOf(c.Image);
    switch (c.Source) {
        case AlphaSource::Rgba:
            // Colour type 6 at 8 bits holds red, green, blue and alpha samples. Alpha is taken
            // from the column, so columns 0 to 255 carry every alpha once.
            return RuleFile(256, 1, 8, 6, [&](std::uint32_t x, std::uint32_t) {
                return PixelSamples{r, g, b, static_cast<std::uint8_t>(x)};
            });
        case AlphaSource::GrayAlpha:
            // Colour type 4 holds a gray sample and an alpha sample, so only the red byte of the
            // image colour reaches the file.
            return RuleFile(256, 1, 8, 4, [&](std::uint32_t x, std::uint32_t) {
                return PixelSamples{r, static_cast<std::uint8_t>(x)};
            });
        case AlphaSource::GradedPalette: {
            // Every entry has the colour; entry i has alpha i, pixel x index x.
            Bytes values(256);
            for (int i = 0; i < 256; ++i) values[i] = static_cast<std::uint8_t>(i);
            // Colour type 3 with 256 identical palette entries; the tRNS values give entry i alpha
            // i. The alpha therefore comes from the palette, not from the pixel data.
            return RuleFile(
                256, 1, 8, 3, [](std::uint32_t x, std::uint32_t) { return PixelSamples{static_cast<std::uint8_t>(x)}; },
                {PaletteChunk(std::vector<std::array<std::uint8_t, 3>>(256, {r, g, b})), MakeChunk("tRNS", values)});
        }
    }
    return {};
}

class BlendFormula : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendFormula, HoldsForEveryAlpha) {
    const BlendCase& c = GetParam();
    auto document = LoadDocument(AllAlphasFile(c));
    // The loop below only means something if the loader classifies all three sources as alpha
    // images, so a wrong kind stops the test here.
    ASSERT_EQ(document->TransparencyKind(), tkAlpha);
    Surface surface(256, 1, c.Background);
    Draw(*document, surface, TRect{0, 0, 256, 1});
    // Pixel a was stored with alpha a, so the column index is also the alpha that BlendChannel
    // must reproduce for each channel.
    for (int a = 0; a < 256; ++a) {
        const TColor want = MakeColour(BlendChannel(RedOf(c.Image), RedOf(c.Background), a),
                                       BlendChannel(GreenOf(c.Image), GreenOf(c.Background), a),
                                       BlendChannel(BlueOf(c.Image), BlueOf(c.Background), a));
        ASSERT_EQ(surface.Colour(a, 0), want) << "alpha " << a;
    }
    EXPECT_TRUE(surface.ExtrasUntouched());
}

// Each source gets extreme black and white pairs and two middle pairs. The fifth pair, with
// unequal channels, is left out for GrayAlpha, because that file could only carry its red channel.
std::vector<BlendCase> BlendCases() {
    std::vector<BlendCase> cases;
    for (AlphaSource source : {AlphaSource::Rgba, AlphaSource::GrayAlpha, AlphaSource::GradedPalette}) {
        cases.push_back({source, MakeColour(0, 0, 0), MakeColour(255, 255, 255)});
        cases.push_back({source, MakeColour(255, 255, 255), MakeColour(0, 0, 0)});
        cases.push_back({source, MakeColour(77, 77, 77), MakeColour(240, 60, 5)});
        cases.push_back({source, MakeColour(200, 200, 200), MakeColour(17, 17, 17)});
        if (source != AlphaSource::GrayAlpha)
            cases.push_back({source, MakeColour(10, 130, 250), MakeColour(240, 60, 5)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, BlendFormula, ::testing::ValuesIn(BlendCases()), ReadableParamName());

TEST(BlendFormula, EndsAndMiddleHaveTheirKnownValues) {
    // Full alpha gives the source, none the background; half way rounds
    // 0 over 255 down to 127 and 255 over 0 up to 128.
    auto blackOverWhite = LoadDocument(AllAlphasFile({AlphaSource::Rgba, MakeColour(0, 0, 0), clWhite}));
    Surface white(256, 1, clWhite);
    Draw(*blackOverWhite, white, TRect{0, 0, 256, 1});
    EXPECT_EQ(white.Colour(255, 0), clBlack);
    EXPECT_EQ(white.Colour(0, 0), clWhite);
    // With the formula, (0 x 128 + 255 x 127 + 255) >> 8 = 32640 >> 8 = 127.
    EXPECT_EQ(white.Colour(128, 0), MakeColour(127, 127, 127));

    auto whiteOverBlack = LoadDocument(AllAlphasFile({AlphaSource::Rgba, clWhite, clBlack}));
    Surface black(256, 1, clBlack);
    Draw(*whiteOverBlack, black, TRect{0, 0, 256, 1});
    // Here (255 x 128 + 0 x 127 + 255) >> 8 = 32895 >> 8 = 128. At alpha 255, (65025 + 255) >> 8
    // gives exactly 255.
    EXPECT_EQ(black.Colour(128, 0), MakeColour(128, 128, 128));
    EXPECT_EQ(black.Colour(255, 0), clWhite);
    EXPECT_EQ(black.Colour(0, 0), clBlack);
}

TEST(BlendFormula, GrayWithAlphaBlendsTheGrayItShows) {
    // With a gamma chunk the gray of a gray-with-alpha image is shown
    // corrected, and blended as shown.
    Bytes gamma(4);
    // The gAMA payload is one big-endian 32-bit number, as PNG stores it.
    StoreBigEndian32(gamma.data(), 100000);
    auto document = LoadDocument(RuleFile(256, 1, 8, 4,
                                          [](std::uint32_t x, std::uint32_t) {
                                              // The gray equals the column and alpha is fixed at
                                              // 128, so column v checks the corrected value of
                                              // gray v.
                                              return PixelSamples{static_cast<std::uint8_t>(x), 128};
                                          },
                                          {MakeChunk("gAMA", gamma)}));
    // The helper computes the tables independently for the same gAMA value, so the test does not
    // reuse the renderer's own tables.
    const GammaTables tables = ExpectedGammaTables(100000);
    const TColor background = MakeColour(3, 90, 250);
    Surface surface(256, 1, background);
    Draw(*document, surface, TRect{0, 0, 256, 1});
    for (int v = 0; v < 256; ++v) {
        const std::uint8_t shown = tables.Forward[v];
        ASSERT_EQ(surface.Colour(v, 0), BlendColour(MakeColour(shown, shown, shown), background, 128)) << v;
    }
    EXPECT_NE(tables.Forward[100], 100);  // the check above is not the raw gray
}

// --- alpha images, scaled ------------------------------------------------------

PixelSamples SmallRgba(std::uint32_t x, std::uint32_t y) {
    // Samples wrap on the uint8 casts. For example, pixel (2, 1) gets alpha 120 + 50 + 90 = 260,
    // stored as 4. Column 1 always has alpha 0, so it must leave the background as it was.
    return {static_cast<std::uint8_t>(40 * x + 7), static_cast<std::uint8_t>(90 * y + 20),
            static_cast<std::uint8_t>(x * y * 30 + 200), static_cast<std::uint8_t>(x == 1 ? 0 : 60 * x + 50 * y + 90)};
}

// Only the colour channels are kept; callers take the alpha from S3 separately.
TColor SmallRgbaColour(std::int32_t x, std::int32_t y) {
    const PixelSamples p = SmallRgba(x, y);
    return MakeColour(p.S0, p.S1, p.S2);
}

struct ScaleCase {
    std::int32_t ImageWidth, ImageHeight;
    TRect Rect;
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.ImageWidth << "x" << c.ImageHeight << " into (" << c.Rect.Left << ", " << c.Rect.Top << ", "
         << c.Rect.Right << ", " << c.Rect.Bottom << ")";
}

// All of these cases are drawn on a 12 x 8 surface. The last two overhang its edges, so clipping
// is checked alongside scaling.
const ScaleCase kScaleCases[] = {
    {3, 2, {2, 1, 9, 6}},    // enlarged by odd factors
    {3, 2, {0, 0, 6, 4}},    // twice the size: fills the whole rectangle
    {5, 4, {4, 2, 6, 5}},    // shrunk
    {4, 3, {0, 0, 4, 3}},    // own size
    {4, 3, {-2, -1, 6, 5}},  // partly outside the surface
    {4, 3, {9, 5, 15, 9}},   // running off the bottom right
};

class ScaledBlending : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaledBlending, BlendsEachPixelWithTheImagePixelScaledOntoIt) {
    const ScaleCase& c = GetParam();
    auto document = LoadDocument(RuleFile(c.ImageWidth, c.ImageHeight, 8, 6, SmallRgba));
    Surface surface(12, 8);
    Draw(*document, surface, c.Rect);
    // Each inside pixel must be the image pixel that scaling maps onto it, blended over the
    // starting colour with that pixel's own alpha.
    ExpectDrawn(surface, c.Rect, c.ImageWidth, c.ImageHeight, [](std::int32_t x, std::int32_t y, TColor old) {
        return BlendColour(SmallRgbaColour(x, y), old, SmallRgba(x, y).S3);
    });
}

INSTANTIATE_TEST_SUITE_P(Table, ScaledBlending, ::testing::ValuesIn(kScaleCases), ReadableParamName());

class GradedPalette : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(GradedPalette, TakesEachPixelsIndexAtItsDepth) {
    // Indices of 1, 2 and 4 bits come from their bits and nibbles; entry 0
    // is invisible, entry 1 half blended, the others by their values.
    const std::uint8_t depth = GetParam();
    // The depths 1, 2, 4 and 8 give 2, 4, 16 and 256 palette entries, one for every index the
    // depth can hold.
    const int entries = 1 << depth;
    std::vector<std::array<std::uint8_t, 3>> colours;
    Bytes values;
    for (int i = 0; i < entries; ++i) {
        colours.push_back({static_cast<std::uint8_t>(i * 13 + 5), static_cast<std::uint8_t>(250 - i * 7),
                           static_cast<std::uint8_t>(i * 31)});
        // Entry 7, for example, gets (7 x 37) % 256 = 3. Only entries 0 and 1 are fixed, at 0 and
        // 128.
        values.push_back(static_cast<std::uint8_t>(i == 0 ? 0 : i == 1 ? 128 : (i * 37) % 256));
    }
    const auto index = [&](std::uint32_t x, std::uint32_t y) {
        // Eleven pixels per row leave the last byte partly filled at every depth below 8, for
        // example 22 bits at depth 2. Adding y shifts the pattern from row to row.
        return static_cast<std::uint8_t>((x * 3 + y) % entries);
    };
    auto document = LoadDocument(RuleFile(11, 3, depth, 3,
                                          [&](std::uint32_t x, std::uint32_t y) { return PixelSamples{index(x, y)}; },
                                          {PaletteChunk(colours), MakeChunk("tRNS", values)}));
    // A palette with a tRNS chunk that holds values other than 0 and 255 must be treated as alpha
    // rather than as a key colour.
    ASSERT_EQ(document->TransparencyKind(), tkAlpha);
    Surface surface(13, 4);
    // The rectangle is the image's own 11 x 3 size, moved by one pixel, so scaling is the identity
    // and row 0, column 0 and column 12 keep their starting colours.
    const TRect rect{1, 1, 12, 4};
    Draw(*document, surface, rect);
    ExpectDrawn(surface, rect, 11, 3, [&](std::int32_t x, std::int32_t y, TColor old) {
        const auto& c = colours[index(x, y)];
        return BlendColour(MakeColour(c[0], c[1], c[2]), old, values[index(x, y)]);
    });
}

INSTANTIATE_TEST_SUITE_P(Depths, GradedPalette, ::testing::Values(1, 2, 4, 8), ReadableParamName());

TEST(GradedPalette, AnIndexPastThePaletteRaisesAndLeavesTheCanvasAlone) {
    // Two entries, but pixel (3, 0) uses index 3.
    auto document =
        LoadDocument(RuleFile(4, 2, 2, 3,
                              [](std::uint32_t x, std::uint32_t y) {
                                  // Depth 2 can hold index 3, so the file is well formed, but the
                                  // palette has only two entries.
                                  return PixelSamples{static_cast<std::uint8_t>(x == 3 && y == 0 ? 3 : x % 2)};
                              },
                              {PaletteChunk({{{10, 20, 30}}, {{40, 50, 60}}}), MakeChunk("tRNS", {0, 128})}));
    Surface surface(6, 3);
    // Rendering must throw EPngError with the NoSuchPaletteEntry message.
    ExpectError<EPngError>([&] { Draw(*document, surface, TRect{0, 0, 6, 3}); }, PngMessages::NoSuchPaletteEntry);
    // An empty rectangle makes every pixel "outside", so this demands that nothing at all was
    // written before the throw.
    ExpectDrawn(surface, TRect{}, 4, 2, [](std::int32_t, std::int32_t, TColor old) { return old; });
}

// --- opaque images ---------------------------------------------------------------

struct OpaqueCase {
    const char* Name;
    std::uint8_t BitDepth, ColourType;
};

void PrintTo(const OpaqueCase& c, std::ostream* out) { *out << c.Name; }

class OpaqueImage : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(OpaqueImage, FillsTheWholeRectangleScaled) {
    const OpaqueCase& c = GetParam();
    // Sub-byte depths are limited to their 2^depth levels. At 8 and 16 bits the samples stay
    // within 0 to 255.
    const int levels = c.BitDepth >= 8 ? 256 : 1 << c.BitDepth;
    const auto sample = [&](std::uint32_t x, std::uint32_t y, int k) {
        // Each channel k is offset by 101 so that the three channels differ at the same pixel.
        return static_cast<std::uint8_t>((x * 5 + y * 3 + k * 101) % levels);
    };
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < levels; ++i)
        palette.push_back(
            {static_cast<std::uint8_t>(i * 9), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 77)});
    // Only colour type 3 gets a palette chunk; the other types are written with no extra chunks.
    const std::vector<Bytes> extra =
        c.ColourType == 3 ? std::vector<Bytes>{PaletteChunk(palette)} : std::vector<Bytes>{};
    auto document = LoadDocument(RuleFile(
        7, 5, c.BitDepth, c.ColourType,
        [&](std::uint32_t x, std::uint32_t y) {
            // Three samples are always passed; the gray and palette expectations below read only
            // the first.
            return PixelSamples{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)};
        },
        extra));
    ASSERT_EQ(document->TransparencyKind(), tkOpaque);
    const auto colourAt = [&](std::int32_t x, std::int32_t y) {
        if (c.ColourType == 2) return MakeColour(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2));
        if (c.ColourType == 3) {
            const auto& e = palette[sample(x, y, 0)];
            return MakeColour(e[0], e[1], e[2]);
        }
        // Gray is stretched to the full 0 to 255 range. At depth 2, for example, sample 2 gives 2
        // x 255 / 3 = 170. At 8 and 16 bits the divisor is 255, so the sample is used unchanged.
        const auto level = static_cast<std::uint8_t>(sample(x, y, 0) * 255 / (levels - 1));
        return MakeColour(level, level, level);
    };
    // Enlarged to the whole surface, shrunk inside it, and partly off the left and bottom edges.
    for (const TRect rect : {TRect{0, 0, 16, 11}, TRect{3, 2, 7, 5}, TRect{-3, 4, 13, 12}}) {
        Surface surface(16, 11);
        Draw(*document, surface, rect);
        ExpectDrawn(surface, rect, 7, 5, [&](std::int32_t x, std::int32_t y, TColor) { return colourAt(x, y); });
    }
}

// The test names come from each case's Name field rather than from an index.
INSTANTIATE_TEST_SUITE_P(Formats, OpaqueImage,
                         ::testing::Values(OpaqueCase{"rgb8", 8, 2}, OpaqueCase{"rgb16", 16, 2},
                                           OpaqueCase{"gray1", 1, 0}, OpaqueCase{"gray2", 2, 0},
                                           OpaqueCase{"gray4", 4, 0}, OpaqueCase{"gray8", 8, 0},
                                           OpaqueCase{"gray16", 16, 0}, OpaqueCase{"palette2", 2, 3},
                                           OpaqueCase{"palette8", 8, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- key colour -----------------------------------------------------------------------

struct KeyCase {
    const char* Name;
    Bytes File;
    // The colour of image pixel (x, y) and whether it is the key colour.
    std::function<TColor(std::int32_t, std::int32_t)> Colour;
    // The colour that must let the background show, and that KeyColour() must report.
    TColor Key;
};

// A palette image whose entry 1 is fully transparent; entry 3 has the same
// colour as entry 1 and shows the background too.
KeyCase PaletteKeyCase() {
    // Entry 1 is the only entry with tRNS alpha 0. Entry 3 repeats its colour, and the check
    // compares colours, so entry 3 must show the background as well.
    const std::vector<std::array<std::uint8_t, 3>> palette{
        {{200, 10, 10}}, {{0, 128, 255}}, {{30, 220, 40}}, {{0, 128, 255}}, {{90, 90, 90}}};
    // With 6 x 5 pixels, (x + 2y) % 5 reaches all five entries.
    const auto index = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + 2 * y) % 5); };
    return {"palette",
            RuleFile(6, 5, 8, 3, [=](std::uint32_t x, std::uint32_t y) { return PixelSamples{index(x, y)}; },
                     {PaletteChunk(palette), MakeChunk("tRNS", {255, 0, 255, 255, 255})}),
            [=](std::int32_t x, std::int32_t y) {
                const auto& e = palette[index(x, y)];
                return MakeColour(e[0], e[1], e[2]);
            },
            MakeColour(0, 128, 255)};
}

KeyCase RgbKeyCase() {
    const auto colour = [](std::uint32_t x, std::uint32_t y) {
        // Non-key pixels have blue 57 + x, so 57 to 62, never 56. Near misses of the key must
        // still be drawn.
        return (x + y) % 3 == 0 ? MakeColour(12, 34, 56) : MakeColour(12, 34, static_cast<std::uint8_t>(57 + x));
    };
    return {"rgb",
            RuleFile(6, 5, 8, 2,
                     [=](std::uint32_t x, std::uint32_t y) {
                         const TColor c = colour(x, y);
                         return PixelSamples{RedOf(c), GreenOf(c), BlueOf(c)};
                     },
                     {MakeChunk("tRNS", {0, 12, 0, 34, 0, 56})}),
            colour, MakeColour(12, 34, 56)};
}

KeyCase GrayKeyCase() {
    const auto level = [](std::uint32_t x, std::uint32_t y) {
        // Non-key levels are 100 + x, so 100 to 105, never 99.
        return static_cast<std::uint8_t>((x * y) % 4 == 1 ? 99 : 100 + x);
    };
    return {"gray",
            RuleFile(6, 5, 8, 0, [=](std::uint32_t x, std::uint32_t y) { return PixelSamples{level(x, y)}; },
                     {MakeChunk("tRNS", {0, 99})}),
            [=](std::int32_t x, std::int32_t y) { return MakeColour(level(x, y), level(x, y), level(x, y)); },
            MakeColour(99, 99, 99)};
}

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.Name; }

class KeyColourDrawing : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyColourDrawing, ShowsTheBackgroundExactlyWhereTheScaledImageHasTheKey) {
    const KeyCase& c = GetParam();
    auto document = LoadDocument(c.File);
    ASSERT_EQ(document->TransparencyKind(), tkKeyColour);
    ASSERT_EQ(document->KeyColour(), c.Key);
    // A copy of the decoded store is taken before drawing and compared after all the drawings, so
    // key handling must not write into it.
    const Bytes store = StoreBytes(*document);
    // Larger, smaller (by factors that are not whole numbers), the same size,
    // and partly outside the surface.
    for (const TRect rect :
         {TRect{1, 1, 14, 12}, TRect{2, 3, 6, 6}, TRect{0, 0, 5, 3}, TRect{4, 2, 10, 7}, TRect{-2, -3, 9, 9}}) {
        Surface surface(15, 13);
        Draw(*document, surface, rect);
        ExpectDrawn(surface, rect, 6, 5, [&](std::int32_t x, std::int32_t y, TColor old) {
            const TColor colour = c.Colour(x, y);
            return colour == c.Key ? old : colour;
        });
    }
    EXPECT_EQ(StoreBytes(*document), store);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyColourDrawing, ::testing::Values(PaletteKeyCase(), RgbKeyCase(), GrayKeyCase()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(KeyColourDrawing, TheRoutineWorksOnAnyPixelMemoryAndLeavesItAlone) {
    // A 2 x 2 top-down 24-bit image: the key at the top left.
    TPlaneInfo info{};
    // A standard BITMAPINFOHEADER: size 40, width 2, height -2 (negative means the rows run top
    // down), one plane, 24 bits, BI_RGB.
    info.bmiHeader = {40, 2, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Each row is 2 x 3 colour bytes plus 2 bytes of padding, in the usual blue, green, red order.
    // So 3, 2, 1 is the colour (1, 2, 3), which is the key.
    std::uint8_t bits[16] = {3, 2, 1, 30, 20, 10, 0, 0, 60, 50, 40, 90, 80, 70, 0, 0};
    std::uint8_t original[16];
    std::memcpy(original, bits, sizeof bits);
    Surface surface(4, 4, MakeColour(7, 7, 7));
    TBufferCanvas canvas(surface.Bits(), 4, 4, surface.Stride());
    RenderKeyed(canvas.Handle(), bits, info.bmiHeader, info, TRect{0, 0, 4, 4}, MakeColour(1, 2, 3));
    // The caller's pixel memory must come back byte for byte as it went in.
    EXPECT_EQ(std::memcmp(bits, original, sizeof bits), 0);
    // The 2 x 2 image is doubled to 4 x 4, so each image pixel covers a 2 x 2 block of the
    // surface.
    ExpectDrawn(surface, TRect{0, 0, 4, 4}, 2, 2, [](std::int32_t x, std::int32_t y, TColor old) {
        const TColor colours[2][2] = {{MakeColour(1, 2, 3), MakeColour(10, 20, 30)},
                                      {MakeColour(40, 50, 60), MakeColour(70, 80, 90)}};
        return y == 0 && x == 0 ? old : colours[y][x];
    });
}

// --- large images, small rectangles ----------------------------------------------------

TEST(Render, AHugeImageDrawnSmallCostsTheRectangleNotTheImage) {
    // 30000 x 30000 pixels of which only the top row arrives; the rest stay
    // zero: black, which is the key of the key-colour image, and invisible
    // in the alpha image. Drawing such an image into 16 x 16 pixels must not
    // touch the untouched pages of its store, nor copy the whole image.
    constexpr std::uint32_t kSide = 30000;
    for (const int kind : {tkOpaque, tkKeyColour, tkAlpha}) {
        SCOPED_TRACE(kind);
        const bool alpha = kind == tkAlpha;
        const std::uint32_t channels = alpha ? 4 : 3;
        // Each row starts with one filter byte. The vector is zero-filled, so that byte is zero,
        // which PNG defines as no filter.
        Bytes row(1 + channels * kSide);
        for (std::uint32_t x = 0; x < kSide; ++x) {
            std::uint8_t* p = row.data() + 1 + channels * x;
            p[0] = 200, p[1] = 100, p[2] = 50;
            if (alpha) p[3] = 255;
        }
        std::vector<Bytes> chunks{MakeChunk("IHDR", HeaderData(kSide, kSide, 8, alpha ? 6 : 2))};
        // Six zero bytes make black the key, which is the colour every row that never arrives
        // holds.
        if (kind == tkKeyColour) chunks.push_back(MakeChunk("tRNS", {0, 0, 0, 0, 0, 0}));
        // Only this single row is compressed, so the remaining rows of the image never arrive.
        chunks.push_back(MakeChunk("IDAT", ZlibCompress(row)));
        chunks.push_back(MakeChunk("IEND", {}));
        std::unique_ptr<TPNGObject> document;
        try {
            document = LoadDocument(PngFile(chunks));
        } catch (const EOutOfMemory&) {
            // Reserving a store of 30000 x 30000 x 3 or x 4 bytes may be refused; in that case the
            // test is skipped rather than failed.
            GTEST_SKIP() << "the system refused the address space of the store";
        }
        ASSERT_EQ(document->TransparencyKind(), kind);
        Surface surface(16, 16);
        const std::int64_t before = StartPeakResidentBytes();
        Draw(*document, surface, TRect{0, 0, 16, 16});
        // A full copy would take gigabytes, so growth below 64 MiB shows that only what the 16 x
        // 16 rectangle needs was touched.
        EXPECT_LT(PeakResidentBytes() - before, std::int64_t{64} << 20);
        // Only surface row 0 maps to image row 0: row 1 maps to 1 x 30000 / 16 = 1875, which never
        // arrived.
        ExpectDrawn(surface, TRect{0, 0, 16, 16}, kSide, kSide, [&](std::int32_t, std::int32_t y, TColor old) {
            if (y == 0) return MakeColour(200, 100, 50);
            // The rows that never arrived are zero, which means black when opaque, the key when
            // keyed, and alpha 0 in the alpha image.
            return kind == tkOpaque ? clBlack : old;
        });
    }
}

TEST(Render, AHugeRectangleOnASmallCanvasCostsTheVisiblePartOnly) {
    // A 4 x 4 image on a 64 x 64 surface, into rectangles far larger than the
    // surface: the masks and the blending buffer cover only what lies on the
    // surface, with the pixels the whole rectangle would give there.
    auto alpha = LoadDocument(RuleFile(4, 4, 8, 6, SmallRgba));
    const KeyCase keyed = RgbKeyCase();
    auto key = LoadDocument(keyed.File);
    ASSERT_EQ(key->TransparencyKind(), tkKeyColour);
    // In 0..20000 each of the 4 image columns spans 5000 pixels, so the whole 64 x 64 surface gets
    // image pixel (0, 0). The last rectangle puts only surface pixel (63, 63) inside.
    for (const TRect rect : {TRect{-9000, -7000, 11000, 13000}, TRect{0, 0, 20000, 20000},
                             TRect{-50000, -50000, 50000, 50000}, TRect{63, 63, 20063, 20063}}) {
        SCOPED_TRACE(testing::Message() << rect.Left << ", " << rect.Top << ", " << rect.Right << ", " << rect.Bottom);
        Surface blended(64, 64);
        std::int64_t before = StartPeakResidentBytes();
        Draw(*alpha, blended, rect);
        // A buffer for the whole rectangle would be many gigabytes, so this bound forces the work
        // to the part on the surface.
        EXPECT_LT(PeakResidentBytes() - before, std::int64_t{32} << 20);
        ExpectDrawn(blended, rect, 4, 4, [](std::int32_t x, std::int32_t y, TColor old) {
            return BlendColour(SmallRgbaColour(x, y), old, SmallRgba(x, y).S3);
        });

        Surface shown(64, 64);
        before = StartPeakResidentBytes();
        Draw(*key, shown, rect);
        EXPECT_LT(PeakResidentBytes() - before, std::int64_t{32} << 20);
        ExpectDrawn(shown, rect, 6, 5, [&](std::int32_t x, std::int32_t y, TColor old) {
            const TColor colour = keyed.Colour(x, y);
            return colour == keyed.Key ? old : colour;
        });
    }
}

// --- what draws nothing -------------------------------------------------------------

TEST(Render, ADocumentWithoutHeaderOrAnEmptyRectangleDrawsNothing) {
    // A default-constructed document with no header chunk must render without drawing anything.
    TPNGObject empty;
    Surface surface(5, 5);
    Draw(empty, surface, TRect{0, 0, 5, 5});
    auto document = LoadDocument(RuleFile(3, 3, 8, 6, SmallRgba));
    // Zero width, inverted and zero height: none of them encloses a pixel.
    for (const TRect rect : {TRect{2, 2, 2, 4}, TRect{4, 4, 1, 1}, TRect{0, 3, 5, 3}}) Draw(*document, surface, rect);
    auto opaque = LoadDocument(RuleFile(3, 3, 8, 2, SmallRgba));
    Draw(*opaque, surface, TRect{3, 3, 0, 0});
    // An empty expected rectangle requires the whole surface to keep its starting colours after
    // all the draws above.
    ExpectDrawn(surface, TRect{}, 3, 3, [](std::int32_t, std::int32_t, TColor old) { return old; });
}

// --- canvases -----------------------------------------------------------------------

TEST(Render, IntoACallersBufferWritesExactlyTheColourBytes) {
    // A 2 x 1 RGB image at (1, 0) of a 3 x 1 buffer with 4 bytes of padding.
    auto document = LoadDocument(RuleFile(2, 1, 8, 2, [](std::uint32_t x, std::uint32_t) {
        return x == 0 ? PixelSamples{1, 2, 3} : PixelSamples{4, 5, 6};
    }));
    // Three 4-byte pixels plus 4 bytes of padding fill the 16-byte stride.
    std::uint8_t buffer[16];
    // The 0xEE bytes mark every byte that must not be written.
    std::memset(buffer, 0xEE, sizeof buffer);
    {
        TBufferCanvas canvas(buffer, 3, 1, 16);
        document->Render(canvas, TRect{1, 0, 3, 1});
    }
    // Pixel 0 lies outside the rectangle. Pixels 1 and 2 take the colours in blue, green, red
    // order. Each pixel's fourth byte and the padding keep 0xEE.
    const std::uint8_t expected[16] = {0xEE, 0xEE, 0xEE, 0xEE, 3, 2, 1, 0xEE, 6, 5, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);
}

TEST(Render, OntoBitmapsOfEveryDirectFormatGivesTheSameColours) {
    auto document = LoadDocument(RuleFile(4, 3, 8, 6, SmallRgba));
    for (TPixelFormat format : {TPixelFormat::pfDevice, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(format);
        bitmap.SetSize(9, 7);
        document->Render(bitmap.Canvas(), TRect{1, 1, 9, 7});
        for (std::int32_t y = 0; y < 7; ++y)
            for (std::int32_t x = 0; x < 9; ++x) {
                // The check assumes a new bitmap starts white, and expects pixels outside the
                // rectangle to stay that way.
                TColor want = clWhite;
                if (x >= 1 && y >= 1) {
                    // An 8 x 6 rectangle at (1, 1) doubles the 4 x 3 image. For example, surface x
                    // 5 gives Scaled(4, 8, 4) = 2.
                    const std::int32_t ix = Scaled(x - 1, 8, 4), iy = Scaled(y - 1, 6, 3);
                    want = BlendColour(SmallRgbaColour(ix, iy), clWhite, SmallRgba(ix, iy).S3);
                }
                // The colours are read back through the canvas, so every pixel format must give
                // identical colours.
                ASSERT_EQ(bitmap.Canvas().Pixels(x, y), want) << int(format) << " at " << x << ", " << y;
            }
    }
}

}  // namespace
}  // namespace lumivane::test
