// The forward row filters and the choice of a filter per line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RowFilterModel.h"
#include "png/imagedata/RowFilterChoice.h"
#include "png/imagedata/RowFilterKernels.h"

namespace lumivane::test {
namespace {

using Line = std::vector<std::uint8_t>;

// --- a plain, byte-by-byte model of the choice (the filters: RowFilterModel.h) ---

int ModelScore(const Line& line) {
    int score = 0;
    for (std::size_t k = 2; k < line.size(); ++k) score += line[k] == line[k - 1] || line[k] == line[k - 2];
    return score;
}

int ModelChoice(unsigned filters, const Line& raw, const Line& previous, int stride) {
    if (filters == 0 || filters == 1) return 0;
    int chosen = 0, best = 0;
    for (int t = 0; t <= 4; ++t) {
        if (!(filters & (1u << t))) continue;
        if (filters == (1u << t)) return t;
        const int score = ModelScore(ModelFilter(t, raw, previous, stride));
        if (score > best) chosen = t, best = score;
    }
    return chosen;
}

// --- the kernels ----------------------------------------------------------------

TEST(RowFilterKernels, MatchTheModelForEveryStrideAndLength) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int stride : {1, 2, 3, 4, 6, 8}) {
        for (int count : {0, 1, 2, 3, 5, 7, 8, 9, 17, 64, 1001}) {
            Line raw(count), previous(count);
            for (auto& v : raw) v = static_cast<std::uint8_t>(byte(random));
            for (auto& v : previous) v = static_cast<std::uint8_t>(byte(random));
            // One spare byte after the line shows writes past its end.
            Line out(count + 1, 0xA5);
            SCOPED_TRACE("stride " + std::to_string(stride) + ", count " + std::to_string(count));

            FilterSubLine(raw.data(), out.data(), count, stride);
            EXPECT_EQ(Line(out.begin(), out.end() - 1), ModelFilter(1, raw, previous, stride));
            FilterUpLine(raw.data(), previous.data(), out.data(), count);
            EXPECT_EQ(Line(out.begin(), out.end() - 1), ModelFilter(2, raw, previous, stride));
            FilterAverageLine(raw.data(), previous.data(), out.data(), count, stride);
            EXPECT_EQ(Line(out.begin(), out.end() - 1), ModelFilter(3, raw, previous, stride));
            FilterPaethLine(raw.data(), previous.data(), out.data(), count, stride);
            EXPECT_EQ(Line(out.begin(), out.end() - 1), ModelFilter(4, raw, previous, stride));
            EXPECT_EQ(out.back(), 0xA5);
        }
    }
}

// Byte 1 of two-byte lines (stride 1), where every neighbour is in play:
// left raw[0], above previous[1], upper left previous[0].
struct CornerCase {
    const char* Name;
    int Filter;  // 3 Average, 4 Paeth
    Line Raw;
    Line Previous;
    std::uint8_t Expected;
};

const CornerCase kCornerCases[] = {
    // Left 10, above 20, upper left 15: distances 5, 5, 0, so upper left wins.
    {"PaethUpperLeftNearest", 4, {10, 100}, {15, 20}, 100 - 15},
    // Left 10, above 25, upper left 20: pa = 5, pb = 10, pc = 5; the tie
    // between left and upper left goes to left.
    {"PaethLeftWinsTieWithUpperLeft", 4, {10, 50}, {20, 25}, 50 - 10},
    // Left 25, above 10, upper left 20: pa = 10, pb = 5, pc = 5; the tie
    // between above and upper left goes to above.
    {"PaethAboveWinsTieWithUpperLeft", 4, {25, 50}, {20, 10}, 50 - 10},
    // Left 30, above 10, upper left 20: pa = 10, pb = 10, pc = 0 -> upper left.
    {"PaethUpperLeftExact", 4, {30, 0}, {20, 10}, static_cast<std::uint8_t>(0 - 20)},
    // Left 0, above 10, upper left 0: pa = 10, pb = 0, pc = 10 -> above.
    {"PaethAboveExact", 4, {0, 7}, {0, 10}, static_cast<std::uint8_t>(7 - 10)},
    // Average of 255 and 255 is 255: the sum does not wrap.
    {"AverageSumDoesNotWrap", 3, {255, 0}, {0, 255}, static_cast<std::uint8_t>(0 - 255)},
};

class FilterCornerValues : public ::testing::TestWithParam<CornerCase> {};

TEST_P(FilterCornerValues, SecondByteOfTheLine) {
    const CornerCase& c = GetParam();
    Line out(2);
    if (c.Filter == 4) {
        FilterPaethLine(c.Raw.data(), c.Previous.data(), out.data(), 2, 1);
    } else {
        FilterAverageLine(c.Raw.data(), c.Previous.data(), out.data(), 2, 1);
    }
    EXPECT_EQ(out[1], c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterCornerValues, ::testing::ValuesIn(kCornerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RowFilterKernels, RepeatScoreCountsShortRepeats) {
    struct Case {
        Line line;
        int score;
    };
    const Case cases[] = {
        {{}, 0},
        {{5}, 0},
        {{5, 5}, 0},     // two bytes or fewer never score
        {{5, 5, 5}, 1},  // k = 2 only
        {{1, 2, 1}, 1},  // equal to the byte two back
        {{1, 2, 3, 4, 5}, 0},
        {{7, 7, 7, 7}, 2},
        {{9, 1, 9, 1, 9, 1}, 4},
        {{0, 0, 1, 0, 0, 1}, 2},  // k = 3 and 4 match, k = 2 and 5 do not
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RepeatScore(c.line.data(), static_cast<std::int32_t>(c.line.size())), c.score);
        EXPECT_EQ(ModelScore(c.line), c.score);
    }
}

// --- the choice -------------------------------------------------------------------

// The line buffers of one save set up to choose a filter for one line: the
// candidate lines exist exactly for the filters in the setting.
class LineChoice {
public:
    LineChoice(unsigned filters, const Line& raw, const Line& previous, int stride)
        : FLines(static_cast<std::int32_t>(raw.size()), static_cast<std::uint8_t>(filters)),
          FLineBytes(static_cast<std::int32_t>(raw.size())),
          FStride(stride) {
        if (!raw.empty()) std::memcpy(FLines.RawLine(), raw.data(), raw.size());
        if (!previous.empty()) std::memcpy(FLines.PreviousLine(), previous.data(), previous.size());
    }

    int Pick() { return FLines.PickRowFilter(FLineBytes, FStride); }
    Line Candidate(int type) const {
        const std::uint8_t* line = FLines.Candidate(static_cast<std::uint8_t>(type));
        return Line(line, line + FLineBytes);
    }
    bool HasCandidate(int type) const { return FLines.Candidate(static_cast<std::uint8_t>(type)) != nullptr; }

private:
    TFilterLines FLines;
    std::int32_t FLineBytes;
    int FStride;
};

struct ChoiceCase {
    const char* Name;
    unsigned Filters;
    int Stride;
    Line Raw;
    Line Previous;
    int Expected;
};

// Lines on which exactly one filter scores best (scores listed as None, Sub,
// Up, Average, Paeth).
const Line kNoneWinsRaw = {200, 3, 0, 3, 10, 5}, kNoneWinsPrev = {2, 10, 2, 1, 2, 200};    // 1 0 0 0 0
const Line kSubWinsRaw = {200, 20, 3, 5, 0, 2}, kSubWinsPrev = {10, 0, 20, 100, 100, 5};   // 0 1 0 0 0
const Line kUpWinsRaw = {8, 100, 0, 20, 3, 0}, kUpWinsPrev = {2, 1, 8, 20, 3, 10};         // 0 0 1 0 0 (stride 2)
const Line kAvgWinsRaw = {8, 2, 0, 10, 5, 2}, kAvgWinsPrev = {20, 200, 2, 100, 20, 20};    // 0 0 0 1 0 (stride 2)
const Line kPaethWinsRaw = {10, 5, 1, 3, 200, 8}, kPaethWinsPrev = {200, 3, 3, 2, 10, 3};  // 0 0 0 0 1 (stride 2)

const ChoiceCase kChoiceCases[] = {
    // A single filter is taken without scoring, even when it scores 0.
    {"OnlyPaeth", 16, 2, kUpWinsRaw, kUpWinsPrev, 4},
    {"OnlySub", 2, 2, kPaethWinsRaw, kPaethWinsPrev, 1},
    {"OnlyUp", 4, 1, kNoneWinsRaw, kNoneWinsPrev, 2},
    {"OnlyAverage", 8, 1, kNoneWinsRaw, kNoneWinsPrev, 3},
    // No filter, or None alone: None.
    {"EmptySet", 0, 1, kSubWinsRaw, kSubWinsPrev, 0},
    {"OnlyNone", 1, 1, kSubWinsRaw, kSubWinsPrev, 0},
    // Scoring among all five picks the single best.
    {"AllNoneBest", 31, 1, kNoneWinsRaw, kNoneWinsPrev, 0},
    {"AllSubBest", 31, 1, kSubWinsRaw, kSubWinsPrev, 1},
    {"AllUpBest", 31, 2, kUpWinsRaw, kUpWinsPrev, 2},
    {"AllAverageBest", 31, 2, kAvgWinsRaw, kAvgWinsPrev, 3},
    {"AllPaethBest", 31, 2, kPaethWinsRaw, kPaethWinsPrev, 4},
    // Candidates that score 0 are never chosen: None comes out although it is
    // not in the set.
    {"BestFilterLeftOutGivesNone", 2 | 4 | 8, 2, kPaethWinsRaw, kPaethWinsPrev, 0},
    {"AllScoresZeroGivesNone", 2 | 4, 1, {0, 1, 3, 6, 10, 15}, {0, 0, 0, 0, 0, 0}, 0},
    // An 8-bit gray line of 2 pixels is too short to score.
    {"TwoByteLineGivesNone", 2 | 4, 1, {5, 5}, {5, 5}, 0},
    // Ties go to the lower type number.
    {"SubAndUpTieSubWins", 31, 1, {1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}, 1},
    {"UpAndPaethTieUpWins", 2 | 4 | 16, 1, {10, 200, 30, 7, 50}, {10, 200, 30, 7, 50}, 2},
    {"NoneTiesSubNoneWins", 31, 1, {7, 7, 7, 7}, {1, 2, 3, 4}, 0},
    // A bit above Paeth makes the setting more than one filter: Up is scored,
    // scores 0, and None results.
    {"ExtraBitForcesScoring", 4 | 32, 1, kNoneWinsRaw, kNoneWinsPrev, 0},
    {"ExtraBitWithWinningFilter", 16 | 64, 2, kPaethWinsRaw, kPaethWinsPrev, 4},
};

class PickRowFilterTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PickRowFilterTable, ChoosesAsSpecifiedAndKeepsTheLine) {
    const ChoiceCase& c = GetParam();
    ASSERT_EQ(ModelChoice(c.Filters, c.Raw, c.Previous, c.Stride), c.Expected) << "case built wrongly";
    LineChoice choice(c.Filters, c.Raw, c.Previous, c.Stride);
    EXPECT_EQ(choice.Pick(), c.Expected);
    // Every candidate of the set is the filtered line; the None entry now
    // holds the raw line, the previous line of the next one.
    for (int t = 1; t <= 4; ++t)
        if (c.Filters & (1u << t)) {
            EXPECT_EQ(choice.Candidate(t), ModelFilter(t, c.Raw, c.Previous, c.Stride)) << t;
        }
    EXPECT_EQ(choice.Candidate(0), c.Raw);
}

INSTANTIATE_TEST_SUITE_P(Cases, PickRowFilterTable, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PickRowFilter, AgreesWithTheModelOnRandomLines) {
    std::mt19937 random(23);
    // A small alphabet makes repeats, and so ties, frequent.
    std::uniform_int_distribution<int> value(0, 5);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> strides(1, 8);
    std::uniform_int_distribution<unsigned> masks(0, 255);
    for (int trial = 0; trial < 3000; ++trial) {
        Line raw(length(random)), previous(raw.size());
        for (auto& v : raw) v = static_cast<std::uint8_t>(value(random) * 3);
        for (auto& v : previous) v = static_cast<std::uint8_t>(value(random) * 3);
        const unsigned filters = masks(random);
        const int stride = strides(random);
        LineChoice choice(filters, raw, previous, stride);
        ASSERT_EQ(choice.Pick(), ModelChoice(filters, raw, previous, stride))
            << "filters " << filters << ", stride " << stride << ", trial " << trial;
    }
}

TEST(PickRowFilter, FirstLineIsFilteredAgainstZeros) {
    // The first line of an image or pass: the previous line is all zero, so
    // Up leaves the line unchanged and Average subtracts half the left byte.
    const Line raw = {40, 90, 7, 255, 3, 128};
    const Line zeros(raw.size(), 0);
    LineChoice choice(4 | 8, raw, zeros, 2);
    choice.Pick();
    EXPECT_EQ(choice.Candidate(2), raw);
    EXPECT_EQ(choice.Candidate(3), (Line{40, 90, 256 + 7 - 20, 255 - 45, 3 - 3, 128 - 127}));
}

TEST(PickRowFilter, BuildsOnlyTheCandidatesOfTheSet) {
    // The entries outside the set do not exist; Up alone writes only its own.
    LineChoice choice(4, {1, 2, 3}, {0, 0, 0}, 1);
    EXPECT_EQ(choice.Pick(), 2);
    EXPECT_FALSE(choice.HasCandidate(1));
    EXPECT_FALSE(choice.HasCandidate(3));
    EXPECT_FALSE(choice.HasCandidate(4));
}

}  // namespace
}  // namespace lumivane::test
