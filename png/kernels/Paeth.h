// The Paeth predictor of left a, above b and upper left c: whichever of the
// three is nearest to a + b - c, ties going to a, then b, then c.
//
// One definition in three forms: the plain one, a branch-free one on ints
// for loops the compiler keeps in registers or vectorises (the forward
// filter, the one-byte-pixel unfilter), and the vector ones on 16-bit lanes
// for the unfilter kernels. The tests check every form against the plain
// one over all 256^3 inputs.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "png/kernels/KernelLevel.h"

#if LUMIVANE_X86_KERNELS
#include <emmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>
#endif

namespace lumivane {

// The distances: pa = |p - a| = |b - c|, pb = |p - b| = |a - c|,
// pc = |p - c| = |a + b - 2c|.
inline std::uint8_t PaethPredictor(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int pa = std::abs(int{b} - int{c});
    const int pb = std::abs(int{a} - int{c});
    const int pc = std::abs(int{a} + int{b} - 2 * int{c});
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// The same with selects instead of branches, for samples 0 to 255.
inline int PaethPredictorBranchless(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int nearest = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : nearest;
}

#if LUMIVANE_X86_KERNELS

// Eight predictors at once, one sample 0 to 255 in each 16-bit lane.
inline __m128i PaethPredictorSse2(__m128i a, __m128i b, __m128i c) {
    auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    auto select = [](__m128i mask, __m128i ifSet, __m128i ifClear) {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    };
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc);
    const __m128i pb = abs16(ac);
    const __m128i pc = abs16(_mm_add_epi16(bc, ac));
    // The nearer of above and upper left (above on a tie), then left when it
    // is at least as near as both.
    const __m128i nearest = select(_mm_cmpgt_epi16(pb, pc), c, b);
    return select(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), nearest, a);
}

// The same with SSE4.1, where absolute values and blends take one
// instruction each; only for TKernelLevel::Sse41 and above.
__attribute__((target("sse4.1"))) inline __m128i PaethPredictorSse41(__m128i a, __m128i b, __m128i c) {
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_abs_epi16(bc);
    const __m128i pb = _mm_abs_epi16(ac);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
    const __m128i nearest = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    return _mm_blendv_epi8(a, nearest, _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)));
}

#endif  // LUMIVANE_X86_KERNELS

}  // namespace lumivane
