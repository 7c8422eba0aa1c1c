// The example program lumivane-composite run as a process: an image drawn
// over a checkerboard at twice its size and again at its own size, saved as
// PNG; the result is checked with pngcheck and, pixel by pixel, against the
// composite worked out here from libpng's reading of the input. The image it
// passes through the clipboard is read back from its BMP file by stb_image.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <optional>

#include "ParamNames.h"
#include "DecodeOracle.h"
#include "RenderSupport.h"

namespace lumivane::test {
namespace {

// The input as the codec's store shows it: colour through the file's gamma
// map, alpha (255 for opaque pixels, 0 for pixels of the key colour).
struct ShownPixel {
    TColor Colour;
    std::uint8_t Alpha;
};

std::vector<std::vector<ShownPixel>> ShownImage(const Bytes& file) {
    const LibpngImage image = DecodeWithLibpng(file);
    if (!image.Ok || image.BitDepth != 8 || (image.ColourType != 2 && image.ColourType != 6))
        throw std::runtime_error("ShownImage: 8-bit RGB or RGBA only");
    std::uint8_t gamma[256];
    ExpectedGammaMap(file, gamma);
    std::optional<TColor> key;
    if (image.ColourType == 2 && image.Transparency.size() == 6)
        key = MakeColour(gamma[image.Transparency[1]], gamma[image.Transparency[3]], gamma[image.Transparency[5]]);
    const int channels = image.ColourType == 6 ? 4 : 3;
    std::vector<std::vector<ShownPixel>> shown(image.Height);
    for (std::uint32_t y = 0; y < image.Height; ++y)
        for (std::uint32_t x = 0; x < image.Width; ++x) {
            const std::uint8_t* p = image.Rows[y].data() + channels * x;
            const TColor colour = MakeColour(gamma[p[0]], gamma[p[1]], gamma[p[2]]);
            const std::uint8_t alpha = channels == 4 ? p[3] : (key && colour == *key ? 0 : 255);
            shown[y].push_back({colour, alpha});
        }
    return shown;
}

TColor Over(const ShownPixel& pixel, TColor background, bool keyed) {
    if (keyed) return pixel.Alpha == 0 ? background : pixel.Colour;
    return BlendColour(pixel.Colour, background, pixel.Alpha);
}

class CompositeExample : public ::testing::TestWithParam<const char*> {};

TEST_P(CompositeExample, DrawsTheImageTwiceOverACheckerboard) {
    const fs::path input = PngSuiteDir() / (std::string(GetParam()) + ".png");
    const Bytes inputFile = ReadFileBytes(input);
    const auto shown = ShownImage(inputFile);
    const bool keyed = DecodeWithLibpng(inputFile).ColourType == 2;
    const auto h = static_cast<std::int32_t>(shown.size()), w = static_cast<std::int32_t>(shown[0].size());

    TempDir folder;
    const ToolRun run = RunProgram(
        {LUMIVANE_COMPOSITE_PATH, input.string(), (folder / "out.png").string(), (folder / "clip.bmp").string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_TRUE(PassesPngcheck(folder / "out.png"));

    const LibpngImage result = DecodeWithLibpng(ReadFileBytes(folder / "out.png"));
    ASSERT_TRUE(result.Ok) << result.Error;
    ASSERT_EQ(result.Width, std::uint32_t(2 * w));
    ASSERT_EQ(result.Height, std::uint32_t(2 * h));
    ASSERT_EQ(result.ColourType, 2);
    for (std::int32_t y = 0; y < 2 * h; ++y)
        for (std::int32_t x = 0; x < 2 * w; ++x) {
            const TColor checker = (x / 8 + y / 8) % 2 == 0 ? MakeColour(204, 204, 204) : clWhite;
            TColor want = Over(shown[y / 2][x / 2], checker, keyed);
            if (x < w && y < h) want = Over(shown[y][x], want, keyed);
            const std::uint8_t* p = result.Rows[y].data() + 3 * x;
            ASSERT_EQ(MakeColour(p[0], p[1], p[2]), want) << x << ", " << y;
        }

    // The clipboard holds the image drawn on a white bitmap of its size.
    const Bytes bmp = ReadFileBytes(folder / "clip.bmp");
    int bmpWidth = 0, bmpHeight = 0, channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &bmpWidth, &bmpHeight, &channels, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(bmpWidth, w);
    EXPECT_EQ(bmpHeight, h);
    for (std::int32_t y = 0; y < h && bmpWidth == w && bmpHeight == h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const stbi_uc* p = pixels + 3 * (y * w + x);
            ASSERT_EQ(MakeColour(p[0], p[1], p[2]), Over(shown[y][x], clWhite, keyed)) << x << ", " << y;
        }
    stbi_image_free(pixels);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, CompositeExample, ::testing::Values("basn6a08", "tbrn2c08"), ReadableParamName());

TEST(CompositeExample, ReportsAnUnreadableInputAndWritesNothing) {
    TempDir folder;
    WriteFileBytes(folder / "broken.png", AsBytes("not a PNG file"));
    const ToolRun run =
        RunProgram({LUMIVANE_COMPOSITE_PATH, (folder / "broken.png").string(), (folder / "out.png").string()});
    EXPECT_EQ(run.ExitCode, 1);
    std::string kind, module, text;
    ASSERT_TRUE(ParseErrorReport(run.Err, kind, module, text)) << run.Err;
    EXPECT_EQ(kind, "EPNGInvalidFileHeader");
    EXPECT_FALSE(fs::exists(folder / "out.png"));

    const ToolRun usage = RunProgram({LUMIVANE_COMPOSITE_PATH, "only-one-argument"});
    EXPECT_EQ(usage.ExitCode, 1);
    EXPECT_NE(usage.Err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace lumivane::test
