// Segment planning for the segmented encoder: how the runs of lines are cut
// for a thread count and segment size, row by row of a table, and that any
// plan covers every line once, in order, without crossing a run.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "png/imagedata/SegmentPlan.h"

namespace lumivane {

// Segments in failure messages.
static void PrintTo(const TSegment& segment, std::ostream* out) {
    *out << "{run " << segment.Run << ", lines " << segment.First << " + " << segment.Count << "}";
}

}  // namespace lumivane

namespace lumivane::test {
namespace {

struct PlanCase {
    const char* Name;
    std::vector<TLineRun> Runs;
    std::uint32_t Threads;
    std::uint32_t SegmentBytes;
    std::vector<TSegment> Segments;
    std::size_t TargetBytes;
};

// Ten lines of 100 bytes after their filter bytes: 1,000 bytes.
const std::vector<TLineRun> kTenLines = {{-1, 0, 1, 10, 99}};
// 300 lines of 1 KiB: 300 KiB, room for two segments of 128 KiB.
const std::vector<TLineRun> kThreeHundredKiB = {{-1, 0, 1, 300, 1023}};
// 200 lines of 1 KiB: less than two segments of 128 KiB.
const std::vector<TLineRun> kTwoHundredKiB = {{-1, 0, 1, 200, 1023}};
// Three Adam7 passes: 2 lines of 10 bytes, 1 of 10, 8 of 20 (190 bytes).
const std::vector<TLineRun> kPasses = {{0, 0, 8, 2, 9}, {2, 4, 8, 1, 9}, {6, 1, 2, 8, 19}};

const PlanCase kPlanCases[] = {
    {"OneThreadNeverCuts", kTenLines, 1, 300, {}, 0},
    // ceil(1000 / 300) = 4 segments of 250 bytes: two lines each.
    {"TwoThreads", kTenLines, 2, 300, {{0, 0, 2}, {0, 2, 2}, {0, 4, 2}, {0, 6, 2}, {0, 8, 2}}, 250},
    {"FourThreadsSameCount", kTenLines, 4, 300, {{0, 0, 2}, {0, 2, 2}, {0, 4, 2}, {0, 6, 2}, {0, 8, 2}}, 250},
    // Four rounded up to a multiple of three: six of 167 bytes, one line each.
    {"CountIsAMultipleOfTheThreads",
     kTenLines,
     3,
     300,
     {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {0, 7, 1}, {0, 8, 1}, {0, 9, 1}},
     167},
    {"SmallImageStaysOnOneThread", kTenLines, 4, 512 * 1024, {}, 0},
    // Less than one segment of the setting, but room for one of 128 KiB per
    // thread.
    {"ImageOfTwoSmallestSegmentsIsCutPerThread", kThreeHundredKiB, 2, 512 * 1024, {{0, 0, 150}, {0, 150, 150}}, 153600},
    {"ImageUnderTwoSmallestSegmentsIsNotCut", kTwoHundredKiB, 2, 512 * 1024, {}, 0},
    // Segments never span two runs: 4 wanted of 48 bytes.
    {"SegmentsStayInsideTheirPass",
     kPasses,
     2,
     50,
     {{0, 0, 2}, {1, 0, 1}, {2, 0, 2}, {2, 2, 2}, {2, 4, 2}, {2, 6, 2}},
     48},
    // A setting of 0 counts as 1: every line a segment.
    {"SettingZeroCountsAsOne", {{-1, 0, 1, 3, 9}}, 2, 0, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, 1},
    // A single line cannot be cut.
    {"OneLineIsOneSegment", {{-1, 0, 1, 1, 99999}}, 4, 1000, {}, 0},
    {"NoLinesNoSegments", {{-1, 0, 1, 0, 100}}, 2, 1, {}, 0},
    // Many threads use no more of them than the image has segments of a
    // sensible size: a 300 x 300 RGB image (two of 128 KiB) on 64 threads is
    // cut in two, and ten lines asked into 300-byte segments in four.
    {"ManyThreadsDoNotCutASmallImageFiner",
     {{-1, 0, 1, 300, 900}},
     64,
     512 * 1024,
     {{0, 0, 150}, {0, 150, 150}},
     135150},
    {"ManyThreadsKeepTheSettingsCount",
     kTenLines,
     64,
     300,
     {{0, 0, 2}, {0, 2, 2}, {0, 4, 2}, {0, 6, 2}, {0, 8, 2}},
     250},
};

class SegmentPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SegmentPlanTable, CutsAsExpected) {
    const PlanCase& c = GetParam();
    const TSegmentPlan plan = PlanSegments(c.Runs, c.Threads, c.SegmentBytes);
    EXPECT_EQ(plan.Segments, c.Segments);
    EXPECT_EQ(plan.TargetBytes, c.TargetBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SegmentPlanTable, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SegmentPlan, EveryLineIsInExactlyOneSegmentInOrder) {
    std::mt19937 random(41);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<TLineRun> runs;
        const int runCount = 1 + static_cast<int>(random() % 7);
        for (int r = 0; r < runCount; ++r)
            runs.push_back(
                {r, 0, 1, static_cast<std::int32_t>(random() % 40), static_cast<std::int32_t>(random() % 300)});
        const std::uint32_t threads = 1 + random() % 8;
        const std::uint32_t setting = static_cast<std::uint32_t>(random() % 3000);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const TSegmentPlan plan = PlanSegments(runs, threads, setting);
        if (plan.Segments.empty()) continue;
        ASSERT_GE(plan.Segments.size(), 2u);
        ASSERT_GT(plan.TargetBytes, 0u);
        std::size_t run = 0;
        std::int32_t next = 0;
        for (const TSegment& segment : plan.Segments) {
            while (run < runs.size() && next == runs[run].Lines) ++run, next = 0;
            ASSERT_LT(run, runs.size());
            EXPECT_EQ(segment.Run, run);
            EXPECT_EQ(segment.First, next);
            EXPECT_GE(segment.Count, 1);
            EXPECT_LE(segment.First + segment.Count, runs[run].Lines);
            next = segment.First + segment.Count;
        }
        while (run < runs.size() && next == runs[run].Lines) ++run, next = 0;
        EXPECT_EQ(run, runs.size()) << "lines left without a segment";
    }
}

}  // namespace
}  // namespace lumivane::test
