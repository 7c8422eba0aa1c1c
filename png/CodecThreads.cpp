/*
 * Stores the process-wide threading defaults behind a mutex and turns the thread setting 0 into
 * the usable core count. Lock and defaults are function-local statics, so they are built on first
 * use whatever the order of static initialisation.
 */
#include "png/CodecThreads.h"

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace lumivane {

namespace {

std::mutex& DefaultsLock() {
    static std::mutex lock;
    return lock;
}

TCodecThreading& Defaults() {
    static TCodecThreading defaults;
    return defaults;
}

}  // namespace

TCodecThreading CodecThreadingDefaults() {
    // Returns a copy taken under the lock, so a concurrent set never shows half-written fields.
    std::lock_guard guard(DefaultsLock());
    return Defaults();
}

void SetCodecThreadingDefaults(const TCodecThreading& defaults) {
    std::lock_guard guard(DefaultsLock());
    Defaults() = defaults;
    // A zero for SegmentBytes or PipelineBatchBytes becomes 1; every other field is stored as
    // given.
    if (Defaults().SegmentBytes == 0) Defaults().SegmentBytes = 1;
    if (Defaults().PipelineBatchBytes == 0) Defaults().PipelineBatchBytes = 1;
}

std::uint32_t AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::uint32_t>(count);
    }
    // This is reached when the affinity call fails or counts no cores; hardware_concurrency may
    // report 0, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint32_t ResolveThreadCount(std::uint32_t setting) { return setting == 0 ? AvailableCores() : setting; }

}  // namespace lumivane
