// With LUMIVANE_TEST_THREADS=n in the environment, every document the tests
// make compresses with n threads and decodes through the inflating thread,
// with segments and batches small enough that even the tiny test images are
// cut into several. The whole suite is run this way as well as with the
// library defaults: what documents store, raise and write must not depend on
// the thread count (only the compressed bytes may).
#include <cstdlib>
#include <string>

#include "png/CodecThreads.h"

namespace {

const bool kThreadedDefaultsApplied = [] {
    const char* value = std::getenv("LUMIVANE_TEST_THREADS");
    if (!value || !*value) return false;
    lumivane::TCodecThreading defaults;
    defaults.Threads = static_cast<std::uint32_t>(std::stoul(value));
    defaults.SegmentBytes = 1000;
    defaults.SegmentFloorBytes = 1;
    defaults.PipelineMinimumBytes = 0;
    defaults.PipelineBatchBytes = 97;
    lumivane::SetCodecThreadingDefaults(defaults);
    return true;
}();

}  // namespace
