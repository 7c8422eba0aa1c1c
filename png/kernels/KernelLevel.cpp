// The processor probe and the process-wide kernel level setting.
#include "png/kernels/KernelLevel.h"

#include <atomic>

namespace lumivane {

namespace {

TKernelLevel ProbeProcessor() {
#if LUMIVANE_X86_KERNELS
    __builtin_cpu_init();  // needed before the first query during static initialisation
    if (!__builtin_cpu_supports("ssse3")) return TKernelLevel::Sse2;
    if (!__builtin_cpu_supports("sse4.1")) return TKernelLevel::Ssse3;
    if (!__builtin_cpu_supports("avx2")) return TKernelLevel::Sse41;
    return TKernelLevel::Avx2;
#else
    return TKernelLevel::Portable;
#endif
}

// Read at the start of every image, possibly on several threads at once.
std::atomic<TKernelLevel>& Setting() {
    static std::atomic<TKernelLevel> level{BestKernelLevel()};
    return level;
}

}  // namespace

TKernelLevel BestKernelLevel() {
    static const TKernelLevel best = ProbeProcessor();
    return best;
}

TKernelLevel KernelLevel() { return Setting().load(std::memory_order_relaxed); }

TKernelLevel SetKernelLevel(TKernelLevel level) {
    const TKernelLevel best = BestKernelLevel();
    const TKernelLevel set = static_cast<int>(level) < static_cast<int>(best) ? level : best;
    Setting().store(set, std::memory_order_relaxed);
    return set;
}

const char* KernelLevelName(TKernelLevel level) {
    switch (level) {
        case TKernelLevel::Portable: return "portable";
        case TKernelLevel::Sse2: return "sse2";
        case TKernelLevel::Ssse3: return "ssse3";
        case TKernelLevel::Sse41: return "sse4.1";
        case TKernelLevel::Avx2: return "avx2";
    }
    return "?";
}

}  // namespace lumivane
