// The Paeth predictor: its ties, and every form of it (the branch-free one,
// the vector ones the processor offers, the PNG standard's wording with
// p = a + b - c) against the plain one over all 256^3 inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "RowFilterModel.h"
#include "png/kernels/Paeth.h"

namespace lumivane::test {
namespace {

TEST(PaethPredictor, BreaksTiesTowardsLeftThenAbove) {
    struct Case {
        int Left, Above, UpperLeft, Expected;
    };
    const Case cases[] = {
        {10, 20, 15, 15},    // pa 5, pb 5, pc 0: upper left is nearest
        {10, 10, 10, 10},    // all equal: left
        {20, 10, 15, 15},    // pa 5, pb 5, pc 0
        {30, 10, 20, 20},    // pa 10, pb 10, pc 0
        {5, 9, 7, 7},        // pa 2, pb 2, pc 0
        {100, 50, 50, 100},  // pa 0: left
        {50, 100, 50, 100},  // pb 0 < pa 50: above
        {0, 255, 255, 0},    // pa 0, pb 255, pc 255
        {255, 0, 255, 0},    // pa 255, pb 0, pc 255
        {255, 255, 0, 255},  // pa 255, pb 255, pc 510: left on the tie with above
        {3, 7, 5, 5},        // pa 2, pb 2, pc 0
        {4, 8, 2, 8},        // pa 6, pb 2, pc 8: above
        {9, 1, 5, 5},        // pa 4, pb 4, pc 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaethPredictor(static_cast<std::uint8_t>(c.Left), static_cast<std::uint8_t>(c.Above),
                                 static_cast<std::uint8_t>(c.UpperLeft)),
                  c.Expected)
            << c.Left << ", " << c.Above << ", " << c.UpperLeft;
    }
}

// Every form against the plain one for every left a, above b and upper left
// c: the vector forms take eight upper-left values per call.
TEST(PaethPredictor, EveryFormEqualsThePlainOneForAllInputs) {
    int mismatches = 0;
    auto expect = [&](const char* form, int a, int b, int c, int got, int expected) {
        if (got != expected && ++mismatches <= 10)
            ADD_FAILURE() << form << "(" << a << ", " << b << ", " << c << ") is " << got << ", not " << expected;
    };
#if LUMIVANE_X86_KERNELS
    const bool sse41 = BestKernelLevel() >= TKernelLevel::Sse41;
    alignas(16) std::int16_t sse2Lanes[8] = {}, sse41Lanes[8] = {};
#endif
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c0 = 0; c0 < 256; c0 += 8) {
#if LUMIVANE_X86_KERNELS
                const __m128i left = _mm_set1_epi16(static_cast<short>(a));
                const __m128i above = _mm_set1_epi16(static_cast<short>(b));
                const __m128i upperLeft =
                    _mm_add_epi16(_mm_set1_epi16(static_cast<short>(c0)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
                _mm_store_si128(reinterpret_cast<__m128i*>(sse2Lanes), PaethPredictorSse2(left, above, upperLeft));
                if (sse41)
                    _mm_store_si128(reinterpret_cast<__m128i*>(sse41Lanes),
                                    PaethPredictorSse41(left, above, upperLeft));
#endif
                for (int k = 0; k < 8; ++k) {
                    const int c = c0 + k;
                    const int expected = PaethPredictor(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                                        static_cast<std::uint8_t>(c));
                    expect("standard wording", a, b, c, ModelPaeth(a, b, c), expected);
                    expect("PaethPredictorBranchless", a, b, c, PaethPredictorBranchless(a, b, c), expected);
#if LUMIVANE_X86_KERNELS
                    expect("PaethPredictorSse2", a, b, c, sse2Lanes[k], expected);
                    if (sse41) expect("PaethPredictorSse41", a, b, c, sse41Lanes[k], expected);
#endif
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace lumivane::test
