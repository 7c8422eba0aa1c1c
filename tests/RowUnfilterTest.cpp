// The row reconstruction kernels at every kernel level the processor offers:
// Average without wrap-around, rows shorter than a pixel, unknown filter
// types, and every kernel against a plain transcription of the filter
// definitions, for every filter distance and row length, touching nothing
// outside the row.
#include <gtest/gtest.h>

#include <random>

#include "KernelLevels.h"
#include "RowFilterModel.h"
#include "TestSupport.h"
#include "png/imagedata/RowUnfilter.h"

namespace lumivane::test {
namespace {

TEST(RowUnfilter, MatchesTheDefinitionForEveryDistanceAndLength) {
    AtEveryKernelLevel([](TKernelLevel level) {
        std::mt19937 random(99);
        constexpr int kGuard = 24;
        for (int stride = 1; stride <= 8; ++stride) {
            for (int n = 0; n <= 100; ++n) {
                for (int type = 0; type <= 6; ++type) {
                    Bytes row(static_cast<std::size_t>(n)), prev(static_cast<std::size_t>(n));
                    for (auto& b : row) b = static_cast<std::uint8_t>(random());
                    for (auto& b : prev) b = static_cast<std::uint8_t>(random());
                    // Rows of extreme values find carries and wrap-arounds.
                    if (n % 3 == 0)
                        for (auto& b : prev) b = static_cast<std::uint8_t>(b | 0xF0);
                    const Bytes expected = ModelUnfilter(type, row, prev, stride);

                    // The row and the row above inside guard bytes.
                    Bytes rowSpace(static_cast<std::size_t>(n + 2 * kGuard), 0xA5);
                    Bytes prevSpace(static_cast<std::size_t>(n + 2 * kGuard), 0x5A);
                    std::copy(row.begin(), row.end(), rowSpace.begin() + kGuard);
                    std::copy(prev.begin(), prev.end(), prevSpace.begin() + kGuard);
                    UnfilterRowBytes(level, static_cast<std::uint8_t>(type), rowSpace.data() + kGuard,
                                     prevSpace.data() + kGuard, n, stride);

                    const Bytes got(rowSpace.begin() + kGuard, rowSpace.begin() + kGuard + n);
                    ASSERT_EQ(got, expected) << "filter " << type << ", distance " << stride << ", " << n << " bytes";
                    for (int i = 0; i < kGuard; ++i) {
                        ASSERT_EQ(rowSpace[static_cast<std::size_t>(i)], 0xA5);
                        ASSERT_EQ(rowSpace[static_cast<std::size_t>(kGuard + n + i)], 0xA5);
                    }
                    ASSERT_EQ(Bytes(prevSpace.begin() + kGuard, prevSpace.begin() + kGuard + n), prev);
                }
            }
        }
    });
}

TEST(RowUnfilter, AverageSumsWithoutWrapping) {
    AtEveryKernelLevel([](TKernelLevel level) {
        // Above 255 and left 255 add 255; a wrapped sum would add 127.
        Bytes row = {255, 0, 0, 0};
        const Bytes prev = {0, 255, 255, 255};
        UnfilterAverageRow(level, row.data(), prev.data(), 4, 1);
        EXPECT_EQ(row, (Bytes{255, 255, 255, 255}));
        // The same with whole RGBA pixels.
        Bytes pixels = {254, 254, 254, 254, 1, 1, 1, 1};
        const Bytes above = {0, 0, 0, 0, 255, 255, 255, 255};
        UnfilterAverageRow(level, pixels.data(), above.data(), 8, 4);
        EXPECT_EQ(pixels, (Bytes{254, 254, 254, 254, 255, 255, 255, 255}));
    });
}

TEST(RowUnfilter, SubRowNoLongerThanOnePixelIsUnchanged) {
    AtEveryKernelLevel([](TKernelLevel level) {
        for (int n = 0; n <= 6; ++n) {
            Bytes row = {9, 8, 7, 6, 5, 4};
            UnfilterSubRow(level, row.data(), n, 6);
            EXPECT_EQ(row, (Bytes{9, 8, 7, 6, 5, 4}));
        }
    });
}

TEST(RowUnfilter, UnknownFilterTypesLeaveTheRowAsItStands) {
    AtEveryKernelLevel([](TKernelLevel level) {
        const Bytes prev = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int type : {0, 5, 7, 128, 255}) {
            Bytes row = {10, 20, 30, 40, 50, 60, 70, 80};
            UnfilterRowBytes(level, static_cast<std::uint8_t>(type), row.data(), prev.data(), 8, 1);
            EXPECT_EQ(row, (Bytes{10, 20, 30, 40, 50, 60, 70, 80})) << "type " << type;
        }
    });
}

TEST(RowUnfilter, FirstPixelOfPaethAndAverageUsesOnlyTheRowAbove) {
    AtEveryKernelLevel([](TKernelLevel level) {
        // Left and upper left count as zero for the first pixel: Paeth takes
        // the byte above, Average half of it.
        Bytes paeth = {1, 1, 1}, average = {1, 1, 1};
        const Bytes prev = {100, 101, 102};
        UnfilterPaethRow(level, paeth.data(), prev.data(), 3, 3);
        UnfilterAverageRow(level, average.data(), prev.data(), 3, 3);
        EXPECT_EQ(paeth, (Bytes{101, 102, 103}));
        EXPECT_EQ(average, (Bytes{51, 51, 52}));
    });
}

}  // namespace
}  // namespace lumivane::test
