// The geometry of the image data: pass widths and rows, the passes that hold
// pixels, the runs of lines in file order and the bytes of image data, each
// against a count made pixel by pixel from the 8 x 8 Adam7 pattern.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

// Runs in failure messages.
static void PrintTo(const TLineRun& run, std::ostream* out) {
    *out << "{pass " << run.Pass << ", rows " << run.Start << "+" << run.Step << " x " << run.Lines << ", "
         << run.LineBytes << " bytes}";
}

}  // namespace lumivane

namespace lumivane::test {
namespace {

// The pass (0 to 6) of pixel (x, y): the pattern of the PNG standard, passes
// numbered from 0.
int PassOfPixel(std::int32_t x, std::int32_t y) {
    static const int kPattern[8][8] = {
        {0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
        {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
    };
    return kPattern[y % 8][x % 8];
}

// The columns and rows of each pass, counted pixel by pixel.
struct PassCount {
    std::set<std::int32_t> Columns, Rows;
};

std::vector<PassCount> CountPasses(std::int32_t width, std::int32_t height) {
    std::vector<PassCount> passes(7);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            passes[PassOfPixel(x, y)].Columns.insert(x);
            passes[PassOfPixel(x, y)].Rows.insert(y);
        }
    return passes;
}

TEST(Adam7Geometry, WidthRowsAndPixelsOfEveryPassMatchThePattern) {
    for (std::int32_t width = 0; width <= 19; ++width) {
        for (std::int32_t height = 0; height <= 19; ++height) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            const auto passes = CountPasses(width, height);
            std::int64_t rows = 0;
            for (int pass = 0; pass < 7; ++pass) {
                const bool holds = !passes[pass].Columns.empty();
                EXPECT_EQ(Adam7PassHoldsPixels(pass, width, height), holds) << "pass " << pass;
                if (!holds) continue;
                EXPECT_EQ(Adam7PassWidth(pass, width), std::int32_t(passes[pass].Columns.size())) << pass;
                EXPECT_EQ(Adam7PassRows(pass, height), std::int32_t(passes[pass].Rows.size())) << pass;
                rows += std::int64_t(passes[pass].Rows.size());
            }
            EXPECT_EQ(Adam7RowCount(width, height), rows);
        }
    }
}

TEST(Adam7Geometry, EmptyPassesHaveNoWidthOrNoRows) {
    // Width 3: pass 1 starts at column 4. Height 4: pass 2 starts at row 4.
    EXPECT_EQ(Adam7PassWidth(1, 3), 0);
    EXPECT_EQ(Adam7PassRows(1, 3), 1);
    EXPECT_FALSE(Adam7PassHoldsPixels(1, 3, 8));
    EXPECT_EQ(Adam7PassRows(2, 4), 0);
    EXPECT_GT(Adam7PassWidth(2, 4), 0);
    EXPECT_FALSE(Adam7PassHoldsPixels(2, 4, 4));
    // 1 x 1: pass 0 alone.
    for (int pass = 0; pass < 7; ++pass) EXPECT_EQ(Adam7PassHoldsPixels(pass, 1, 1), pass == 0) << pass;
}

struct RunsCase {
    const char* Name;
    std::int32_t Width, Height;
    std::uint8_t ColourType, BitDepth, Interlace;
    std::vector<TLineRun> Runs;
};

const RunsCase kRunsCases[] = {
    {"PlainImageIsOneRun", 5, 3, 2, 8, 0, {{-1, 0, 1, 3, 15}}},
    {"PlainImageWithoutRowsIsStillOneRun", 5, 0, 0, 8, 0, {{-1, 0, 1, 0, 5}}},
    {"PlainOneBitRowsRoundUp", 9, 2, 0, 1, 0, {{-1, 0, 1, 2, 2}}},
    {"OneByOneHoldsOnlyPassZero", 1, 1, 6, 16, 1, {{0, 0, 8, 1, 8}}},
    // 8-bit RGB, 3 x 8: pass 1 (column 4 on) has no pixel although it has a
    // row. Lines per pass 1, 0, 1, 2, 2, 4, 4 with 1, 0, 1, 1, 2, 1, 3 pixels.
    {"NarrowImageSkipsTheEmptyPass",
     3,
     8,
     2,
     8,
     1,
     {{0, 0, 8, 1, 3}, {2, 4, 8, 1, 3}, {3, 0, 4, 2, 3}, {4, 2, 4, 2, 6}, {5, 0, 2, 4, 3}, {6, 1, 2, 4, 9}}},
    // Any method other than none is read as Adam7.
    {"OtherMethodsCountAsAdam7", 1, 1, 0, 8, 2, {{0, 0, 8, 1, 1}}},
};

class ImageLineRunsTable : public ::testing::TestWithParam<RunsCase> {};

TEST_P(ImageLineRunsTable, RunsInFileOrder) {
    const RunsCase& c = GetParam();
    EXPECT_EQ(ImageLineRuns(c.Width, c.Height, c.ColourType, c.BitDepth, c.Interlace), c.Runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageLineRunsTable, ::testing::ValuesIn(kRunsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Adam7Geometry, ImageDataBytesAddUpEveryLineAndItsFilterByte) {
    const std::pair<std::uint8_t, std::uint8_t> formats[] = {{0, 1}, {0, 2},  {0, 4}, {0, 8}, {0, 16},
                                                             {2, 8}, {2, 16}, {3, 1}, {4, 8}, {6, 16}};
    for (const auto& [colourType, depth] : formats) {
        for (std::int32_t width = 0; width <= 17; ++width) {
            for (std::int32_t height = 0; height <= 17; ++height) {
                SCOPED_TRACE(std::to_string(colourType) + "/" + std::to_string(depth) + " " + std::to_string(width) +
                             " x " + std::to_string(height));
                EXPECT_EQ(ImageDataBytes(width, height, colourType, depth, 0),
                          std::int64_t{height} * (RowDataSize(width, colourType, depth) + 1));
                std::int64_t interlaced = 0;
                const auto passes = CountPasses(width, height);
                for (const PassCount& pass : passes)
                    if (!pass.Columns.empty())
                        interlaced += std::int64_t(pass.Rows.size()) *
                                      (RowDataSize(std::int32_t(pass.Columns.size()), colourType, depth) + 1);
                EXPECT_EQ(ImageDataBytes(width, height, colourType, depth, 1), interlaced);
            }
        }
    }
}

}  // namespace
}  // namespace lumivane::test
