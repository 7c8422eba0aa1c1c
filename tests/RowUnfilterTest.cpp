// The row reconstruction kernels: the Paeth predictor's ties, Average without
// wrap-around, rows shorter than a pixel, unknown filter types, and every
// kernel against a plain transcription of the filter definitions, for every
// filter distance and row length, touching nothing outside the row.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "png/imagedata/RowFilters.h"
#include "png/imagedata/RowUnfilter.h"

namespace lumivane::test {
namespace {

TEST(PaethPredictor, BreaksTiesTowardsLeftThenAbove) {
    struct Case {
        int Left, Above, UpperLeft, Expected;
    };
    const Case cases[] = {
        {10, 20, 15, 15},    // pa 5, pb 5, pc 0: upper left is nearest
        {10, 10, 10, 10},    // all equal: left
        {20, 10, 15, 15},    // pa 5, pb 5, pc 0
        {30, 10, 20, 20},    // pa 10, pb 10, pc 0
        {5, 9, 7, 7},        // pa 2, pb 2, pc 0
        {100, 50, 50, 100},  // pa 0: left
        {50, 100, 50, 100},  // pb 0 < pa 50: above
        {0, 255, 255, 0},    // pa 0, pb 255, pc 255
        {255, 0, 255, 0},    // pa 255, pb 0, pc 255
        {255, 255, 0, 255},  // pa 255, pb 255, pc 510: left on the tie with above
        {3, 7, 5, 5},        // pa 2, pb 2, pc 0
        {4, 8, 2, 8},        // pa 6, pb 2, pc 8: above
        {9, 1, 5, 5},        // pa 4, pb 4, pc 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaethPredictor(static_cast<std::uint8_t>(c.Left), static_cast<std::uint8_t>(c.Above),
                                 static_cast<std::uint8_t>(c.UpperLeft)),
                  c.Expected)
            << c.Left << ", " << c.Above << ", " << c.UpperLeft;
    }
}

// The filters as the PNG standard defines them, byte by byte.
int ReferencePaeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

Bytes ReferenceUnfilter(int type, Bytes row, const Bytes& prev, int s) {
    const int n = static_cast<int>(row.size());
    for (int i = 0; i < n; ++i) {
        const int left = i >= s ? row[static_cast<std::size_t>(i - s)] : 0;
        const int above = prev[static_cast<std::size_t>(i)];
        const int upperLeft = i >= s ? prev[static_cast<std::size_t>(i - s)] : 0;
        int predictor = 0;
        switch (type) {
            case 1: predictor = left; break;
            case 2: predictor = above; break;
            case 3: predictor = (left + above) / 2; break;
            case 4: predictor = ReferencePaeth(left, above, upperLeft); break;
            default: predictor = 0; break;
        }
        row[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row[static_cast<std::size_t>(i)] + predictor);
    }
    return row;
}

// Runs a test body at every kernel level the processor offers, restoring
// the level afterwards.
template <class TBody>
void AtEveryKernelLevel(TBody body) {
    const TUnfilterKernels saved = UnfilterKernels();
    for (auto level : {TUnfilterKernels::Portable, TUnfilterKernels::Sse2, TUnfilterKernels::Sse41}) {
        if (SetUnfilterKernels(level) != level) continue;
        SCOPED_TRACE("kernel level " + std::to_string(static_cast<int>(level)));
        body();
    }
    SetUnfilterKernels(saved);
}

TEST(RowUnfilter, MatchesTheDefinitionForEveryDistanceAndLength) {
    AtEveryKernelLevel([] {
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
                    const Bytes expected = ReferenceUnfilter(type, row, prev, stride);

                    // The row and the row above inside guard bytes.
                    Bytes rowSpace(static_cast<std::size_t>(n + 2 * kGuard), 0xA5);
                    Bytes prevSpace(static_cast<std::size_t>(n + 2 * kGuard), 0x5A);
                    std::copy(row.begin(), row.end(), rowSpace.begin() + kGuard);
                    std::copy(prev.begin(), prev.end(), prevSpace.begin() + kGuard);
                    UnfilterRowBytes(static_cast<std::uint8_t>(type), rowSpace.data() + kGuard,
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

TEST(RowUnfilter, KernelLevelIsLimitedToTheProcessor) {
    const TUnfilterKernels saved = UnfilterKernels();
    EXPECT_EQ(SetUnfilterKernels(TUnfilterKernels::Portable), TUnfilterKernels::Portable);
    EXPECT_EQ(UnfilterKernels(), TUnfilterKernels::Portable);
    const TUnfilterKernels best = SetUnfilterKernels(TUnfilterKernels::Sse41);
#if defined(__x86_64__)
    EXPECT_NE(best, TUnfilterKernels::Portable);  // SSE2 is part of x86-64
#endif
    EXPECT_EQ(UnfilterKernels(), best);
    SetUnfilterKernels(saved);
}

TEST(RowUnfilter, AverageSumsWithoutWrapping) {
    // Above 255 and left 255 add 255; a wrapped sum would add 127.
    Bytes row = {255, 0, 0, 0};
    const Bytes prev = {0, 255, 255, 255};
    UnfilterAverageRow(row.data(), prev.data(), 4, 1);
    EXPECT_EQ(row, (Bytes{255, 255, 255, 255}));
    // The same with whole RGBA pixels.
    Bytes pixels = {254, 254, 254, 254, 1, 1, 1, 1};
    const Bytes above = {0, 0, 0, 0, 255, 255, 255, 255};
    UnfilterAverageRow(pixels.data(), above.data(), 8, 4);
    EXPECT_EQ(pixels, (Bytes{254, 254, 254, 254, 255, 255, 255, 255}));
}

TEST(RowUnfilter, SubRowNoLongerThanOnePixelIsUnchanged) {
    for (int n = 0; n <= 6; ++n) {
        Bytes row = {9, 8, 7, 6, 5, 4};
        UnfilterSubRow(row.data(), n, 6);
        EXPECT_EQ(row, (Bytes{9, 8, 7, 6, 5, 4}));
    }
}

TEST(RowUnfilter, UnknownFilterTypesLeaveTheRowAsItStands) {
    const Bytes prev = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int type : {0, 5, 7, 128, 255}) {
        Bytes row = {10, 20, 30, 40, 50, 60, 70, 80};
        UnfilterRowBytes(static_cast<std::uint8_t>(type), row.data(), prev.data(), 8, 1);
        EXPECT_EQ(row, (Bytes{10, 20, 30, 40, 50, 60, 70, 80})) << "type " << type;
    }
}

TEST(RowUnfilter, FirstPixelOfPaethAndAverageUsesOnlyTheRowAbove) {
    // Left and upper left count as zero for the first pixel: Paeth takes the
    // byte above, Average half of it.
    Bytes paeth = {1, 1, 1}, average = {1, 1, 1};
    const Bytes prev = {100, 101, 102};
    UnfilterPaethRow(paeth.data(), prev.data(), 3, 3);
    UnfilterAverageRow(average.data(), prev.data(), 3, 3);
    EXPECT_EQ(paeth, (Bytes{101, 102, 103}));
    EXPECT_EQ(average, (Bytes{51, 51, 52}));
}

}  // namespace
}  // namespace lumivane::test
