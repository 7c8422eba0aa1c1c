// How the lines of the image data are cut into segments for the threads of
// the segmented encoder: a plain function of the runs of lines, the thread
// count and the segment size setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/imagedata/Adam7Geometry.h"

namespace lumivane {

// Lines First .. First + Count - 1 of run Run.
struct TSegment {
    std::size_t Run;
    std::int32_t First;
    std::int32_t Count;

    bool operator==(const TSegment&) const = default;
};

struct TSegmentPlan {
    // In file order; empty when the image stays on one thread.
    std::vector<TSegment> Segments;
    // The filtered bytes a segment was cut to hold at most (about).
    std::size_t TargetBytes = 0;
};

// Images of less than two segments of this size stay on one thread.
inline constexpr std::uint64_t kSmallestSegment = 128 * 1024;

// Segments of whole lines, never spanning two runs, of at most about
// segmentBytes filtered bytes each (a setting of 0 counts as 1). The thread
// count is first cut to the number of segments of a sensible size the image
// holds (of the setting, or of kSmallestSegment when the setting is larger;
// at least as many as the setting asks for). The number of segments is a
// multiple of that count, so the threads finish together; an image of less
// than two segments of the setting is still cut into one per thread, down
// to kSmallestSegment bytes, below which starting threads does not pay.
// Fewer than two threads, or fewer than two segments, give no segments.
TSegmentPlan PlanSegments(const std::vector<TLineRun>& runs, std::uint32_t threads, std::uint32_t segmentBytes);

}  // namespace lumivane
