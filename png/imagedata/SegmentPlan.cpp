// Cutting the lines of the image data into segments.
#include "png/imagedata/SegmentPlan.h"

#include <algorithm>

namespace lumivane {

TSegmentPlan PlanSegments(const std::vector<TLineRun>& runs, std::uint32_t threads, std::uint32_t segmentBytes) {
    TSegmentPlan plan;
    if (threads < 2) return plan;
    std::uint64_t totalBytes = 0;
    for (const TLineRun& run : runs) totalBytes += std::uint64_t(run.Lines) * (std::uint64_t(run.LineBytes) + 1);
    const std::uint64_t setting = std::max<std::uint32_t>(segmentBytes, 1);
    std::uint64_t wanted = (totalBytes + setting - 1) / setting;
    // No more threads than the image has segments of a sensible size (the
    // setting's, or at least kSmallestSegment): rounding the count up to a
    // multiple of a larger thread count would cut a small image into slivers
    // that each pay for a dictionary of their own.
    const std::uint64_t sensible = totalBytes / std::min(setting, kSmallestSegment);
    const auto useful = static_cast<std::uint32_t>(std::min<std::uint64_t>(threads, std::max(wanted, sensible)));
    if (useful < 2) return plan;
    if (wanted < useful) wanted = std::min<std::uint64_t>(useful, sensible);
    if (wanted < 2) return plan;
    wanted = (wanted + useful - 1) / useful * useful;
    const auto target = static_cast<std::size_t>((totalBytes + wanted - 1) / wanted);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto perSegment = static_cast<std::int32_t>(
            std::min<std::size_t>(std::max<std::size_t>(1, target / (std::size_t(runs[r].LineBytes) + 1)),
                                  static_cast<std::size_t>(runs[r].Lines)));
        for (std::int32_t first = 0; first < runs[r].Lines; first += perSegment)
            plan.Segments.push_back({r, first, std::min(perSegment, runs[r].Lines - first)});
    }
    if (plan.Segments.size() < 2) {
        plan.Segments.clear();
        return plan;
    }
    plan.TargetBytes = target;
    return plan;
}

}  // namespace lumivane
