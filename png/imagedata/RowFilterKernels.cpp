// The forward row filters and the repeat score (see RowFilterKernels.h).
#include "png/imagedata/RowFilterKernels.h"

#include <algorithm>

#include "png/kernels/Paeth.h"

namespace lumivane {

// Every kernel first handles the bytes that have no left neighbour, then runs
// one branch-free loop over the rest, which the compiler can vectorise: the
// predictors read only raw and previous, never the output.

void FilterSubLine(const std::uint8_t* raw, std::uint8_t* out, std::int32_t count, std::int32_t stride) {
    const std::int32_t head = std::min(stride, count);
    for (std::int32_t i = 0; i < head; ++i) out[i] = raw[i];
    for (std::int32_t i = head; i < count; ++i) out[i] = static_cast<std::uint8_t>(raw[i] - raw[i - stride]);
}

void FilterUpLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(raw[i] - previous[i]);
}

void FilterAverageLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count,
                       std::int32_t stride) {
    const std::int32_t head = std::min(stride, count);
    for (std::int32_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(raw[i] - (previous[i] >> 1));
    for (std::int32_t i = head; i < count; ++i) {
        const unsigned sum = unsigned{raw[i - stride]} + unsigned{previous[i]};
        out[i] = static_cast<std::uint8_t>(raw[i] - (sum >> 1));
    }
}

void FilterPaethLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count,
                     std::int32_t stride) {
    // Without a left neighbour a = c = 0, and the predictor is always the
    // byte above: pa = b, pb = 0, pc = b, so a wins only when b is 0, and a
    // is 0 then too.
    const std::int32_t head = std::min(stride, count);
    for (std::int32_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(raw[i] - previous[i]);
    for (std::int32_t i = head; i < count; ++i) {
        const int predictor = PaethPredictorBranchless(raw[i - stride], previous[i], previous[i - stride]);
        out[i] = static_cast<std::uint8_t>(raw[i] - predictor);
    }
}

std::int32_t RepeatScore(const std::uint8_t* line, std::int32_t count) {
    std::int32_t score = 0;
    for (std::int32_t k = 2; k < count; ++k) score += (line[k] == line[k - 1]) | (line[k] == line[k - 2]);
    return score;
}

}  // namespace lumivane
