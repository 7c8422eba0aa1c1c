// Runs a test body at every kernel level the processor offers, so that the
// portable and every vector implementation are tested on every machine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "png/kernels/KernelLevel.h"

namespace lumivane::test {

// Puts the process-wide kernel level back as it was when the object goes.
class KernelLevelRestorer {
public:
    KernelLevelRestorer() : FSaved(KernelLevel()) {}
    ~KernelLevelRestorer() { SetKernelLevel(FSaved); }
    KernelLevelRestorer(const KernelLevelRestorer&) = delete;
    KernelLevelRestorer& operator=(const KernelLevelRestorer&) = delete;

private:
    TKernelLevel FSaved;
};

// Calls body(level) for Portable and every level up to BestKernelLevel(),
// lowest first, with the process-wide setting at that level.
template <class TBody>
void AtEveryKernelLevel(TBody body) {
    const KernelLevelRestorer restorer;
    for (int i = 0; i <= static_cast<int>(BestKernelLevel()); ++i) {
        const auto level = static_cast<TKernelLevel>(i);
        ASSERT_EQ(SetKernelLevel(level), level);
        SCOPED_TRACE(std::string("kernel level ") + KernelLevelName(level));
        body(level);
    }
}

}  // namespace lumivane::test
