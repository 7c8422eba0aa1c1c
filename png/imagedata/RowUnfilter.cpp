// Reconstruction of filtered rows: portable kernels for every filter and
// distance, vector kernels for the common distances, chosen by the level the
// caller passes.
#include "png/imagedata/RowUnfilter.h"

#include <cstring>

#include "png/imagedata/RowFilters.h"
#include "png/kernels/Paeth.h"
#include "png/kernels/VectorAccess.h"

#if LUMIVANE_X86_KERNELS
#include <smmintrin.h>
#endif

namespace lumivane {

namespace {

// --- portable kernels ---------------------------------------------------------
// The distance is a template argument where it is known, so that the
// compiler keeps the left pixel in registers.

template <int S>
void SubScalar(std::uint8_t* row, std::int32_t n) {
    for (std::int32_t i = S; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - S]);
}

void SubScalarAny(std::uint8_t* row, std::int32_t n, std::int32_t s) {
    for (std::int32_t i = s; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - s]);
}

// The first pixel has no left neighbour: left counts as 0.
template <int S>
void AverageScalar(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    const std::int32_t head = n < S ? n : S;
    for (std::int32_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
    for (std::int32_t i = S; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{prev[i]} + row[i - S]) >> 1));
}

void AverageScalarAny(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n, std::int32_t s) {
    const std::int32_t head = n < s ? n : s;
    for (std::int32_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
    for (std::int32_t i = s; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{prev[i]} + row[i - s]) >> 1));
}

// Left and upper left are 0 for the first pixel, where Paeth picks above.
template <int S>
void PaethScalar(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    const std::int32_t head = n < S ? n : S;
    for (std::int32_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
    for (std::int32_t i = S; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(row[i - S], prev[i], prev[i - S]));
}

void PaethScalarAny(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n, std::int32_t s) {
    const std::int32_t head = n < s ? n : s;
    for (std::int32_t i = 0; i < head; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
    for (std::int32_t i = s; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(row[i - s], prev[i], prev[i - s]));
}

// One byte per pixel: the chain runs through every byte, so the three
// neighbours stay in registers instead of being reloaded.
void PaethBytes(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    int a = 0, c = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const int b = prev[i];
        a = (row[i] + PaethPredictorBranchless(a, b, c)) & 0xFF;
        row[i] = static_cast<std::uint8_t>(a);
        c = b;
    }
}

#if LUMIVANE_X86_KERNELS

// --- SSE2 kernels ---------------------------------------------------------------

// Loads of one pixel of S bytes (3, 4, 6 or 8) into the low bytes of a
// vector. Where the row goes on, a load of WideBytes<S> (4 or 8) is cheaper
// than an exact one; the extra bytes only reach lanes that are never
// stored, since every lane is computed on its own. All loads and stores stay
// in registers: building a pixel in a stack slot from pieces would stall
// every step on store forwarding.
template <int S>
inline constexpr std::int32_t WideBytes = S <= 4 ? 4 : 8;

template <int S>
inline __m128i LoadPixelWide(const std::uint8_t* p) {
    if constexpr (S <= 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    } else {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
}

template <int S>
inline __m128i LoadPixelExact(const std::uint8_t* p) {
    if constexpr (S == 3) {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        return _mm_cvtsi32_si128(static_cast<int>(low | std::uint32_t{p[2]} << 16));
    } else if constexpr (S == 6) {
        std::uint32_t low;
        std::uint16_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 2);
        return _mm_cvtsi64_si128(static_cast<long long>(low | std::uint64_t{high} << 32));
    } else {
        return LoadPixelWide<S>(p);
    }
}

template <int S>
inline void StorePixel(std::uint8_t* p, __m128i v) {
    if constexpr (S == 3) {
        const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        const auto low = static_cast<std::uint16_t>(bits);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(bits >> 16);
    } else if constexpr (S == 4) {
        const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        std::memcpy(p, &bits, 4);
    } else if constexpr (S == 6) {
        const auto bits = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
        const auto low = static_cast<std::uint32_t>(bits);
        const auto high = static_cast<std::uint16_t>(bits >> 32);
        std::memcpy(p, &low, 4);
        std::memcpy(p + 4, &high, 2);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

void UpSse2(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    std::int32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Store16(row + i, _mm_add_epi8(Load16(row + i), Load16(prev + i)));
        Store16(row + i + 16, _mm_add_epi8(Load16(row + i + 16), Load16(prev + i + 16)));
        Store16(row + i + 32, _mm_add_epi8(Load16(row + i + 32), Load16(prev + i + 32)));
        Store16(row + i + 48, _mm_add_epi8(Load16(row + i + 48), Load16(prev + i + 48)));
    }
    for (; i + 16 <= n; i += 16) Store16(row + i, _mm_add_epi8(Load16(row + i), Load16(prev + i)));
    for (; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
}

// Sub with a distance of 1, 2, 4 or 8 bytes: a running sum over every S-th
// byte, done 16 bytes at a time by adding shifted copies of the block (a
// prefix sum in log steps) and then the last pixel of the block before.
template <int S>
void SubSse2(std::uint8_t* row, std::int32_t n) {
    __m128i carry = _mm_setzero_si128();  // the previous block's last pixel, in every pixel slot
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v = Load16(row + i);
        if constexpr (S <= 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        if constexpr (S <= 2) v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        if constexpr (S <= 4) v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, carry);
        Store16(row + i, v);
        if constexpr (S == 1) {
            carry = _mm_set1_epi8(static_cast<char>(_mm_extract_epi16(v, 7) >> 8));
        } else if constexpr (S == 2) {
            carry = _mm_set1_epi16(static_cast<short>(_mm_extract_epi16(v, 7)));
        } else if constexpr (S == 4) {
            carry = _mm_shuffle_epi32(v, 0xFF);
        } else {
            carry = _mm_unpackhi_epi64(v, v);
        }
    }
    for (std::int32_t j = i < S ? S : i; j < n; ++j) row[j] = static_cast<std::uint8_t>(row[j] + row[j - S]);
}

// Average, one whole pixel of S bytes (3, 4, 6 or 8) per step. The byte
// average rounds up; subtracting the low bit of a XOR b rounds it down.
template <int S>
void AverageSse2(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    std::int32_t i = 0;
    auto step = [&](__m128i b, __m128i x) {
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(x, mean);
        StorePixel<S>(row + i, a);
    };
    for (; i + WideBytes<S> <= n; i += S) step(LoadPixelWide<S>(prev + i), LoadPixelWide<S>(row + i));
    for (; i + S <= n; i += S) step(LoadPixelExact<S>(prev + i), LoadPixelExact<S>(row + i));
    // A partial last pixel (which rows of whole pixels never have).
    for (; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{prev[i]} + (i >= S ? row[i - S] : 0)) >> 1));
}

// Paeth, one whole pixel of S bytes (3, 4, 6 or 8) per step, in 16-bit lanes.
template <int S>
void PaethSse2(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero;  // left
    __m128i c = zero;  // upper left
    std::int32_t i = 0;
    auto step = [&](__m128i above, __m128i x) {
        const __m128i b = _mm_unpacklo_epi8(above, zero);
        const __m128i predictor = PaethPredictorSse2(a, b, c);
        const __m128i out = _mm_add_epi8(x, _mm_packus_epi16(predictor, predictor));
        StorePixel<S>(row + i, out);
        a = _mm_unpacklo_epi8(out, zero);
        c = b;
    };
    for (; i + WideBytes<S> <= n; i += S) step(LoadPixelWide<S>(prev + i), LoadPixelWide<S>(row + i));
    for (; i + S <= n; i += S) step(LoadPixelExact<S>(prev + i), LoadPixelExact<S>(row + i));
    // A partial last pixel (which rows of whole pixels never have).
    for (; i < n; ++i)
        row[i] =
            static_cast<std::uint8_t>(row[i] + (i >= S ? PaethPredictor(row[i - S], prev[i], prev[i - S]) : prev[i]));
}

// Paeth with SSE4.1: absolute values and blends take one instruction each,
// and the left pixel stays in 16-bit lanes, which shortens the chain that
// runs from one pixel to the next (the cost of this filter).
template <int S>
__attribute__((target("sse4.1"))) inline void PaethStepSse41(std::uint8_t* out, __m128i above, __m128i filtered,
                                                             __m128i& a, __m128i& c) {
    const __m128i b = _mm_cvtepu8_epi16(above);
    const __m128i x = _mm_cvtepu8_epi16(filtered);
    a = _mm_and_si128(_mm_add_epi16(x, PaethPredictorSse41(a, b, c)), _mm_set1_epi16(0x00FF));
    StorePixel<S>(out, _mm_packus_epi16(a, a));
    c = b;
}

template <int S>
__attribute__((target("sse4.1"))) void PaethSse41(std::uint8_t* row, const std::uint8_t* prev, std::int32_t n) {
    __m128i a = _mm_setzero_si128();  // left
    __m128i c = _mm_setzero_si128();  // upper left
    std::int32_t i = 0;
    for (; i + WideBytes<S> <= n; i += S)
        PaethStepSse41<S>(row + i, LoadPixelWide<S>(prev + i), LoadPixelWide<S>(row + i), a, c);
    for (; i + S <= n; i += S)
        PaethStepSse41<S>(row + i, LoadPixelExact<S>(prev + i), LoadPixelExact<S>(row + i), a, c);
    for (; i < n; ++i)
        row[i] =
            static_cast<std::uint8_t>(row[i] + (i >= S ? PaethPredictor(row[i - S], prev[i], prev[i - S]) : prev[i]));
}

#endif  // LUMIVANE_X86_KERNELS

}  // namespace

void UnfilterSubRow([[maybe_unused]] TKernelLevel level, std::uint8_t* row, std::int32_t n, std::int32_t stride) {
#if LUMIVANE_X86_KERNELS
    if (level >= TKernelLevel::Sse2) {
        switch (stride) {
            case 1: return SubSse2<1>(row, n);
            case 2: return SubSse2<2>(row, n);
            case 4: return SubSse2<4>(row, n);
            case 8: return SubSse2<8>(row, n);
            default: break;
        }
    }
#endif
    switch (stride) {
        case 1: return SubScalar<1>(row, n);
        case 2: return SubScalar<2>(row, n);
        case 3: return SubScalar<3>(row, n);
        case 4: return SubScalar<4>(row, n);
        case 6: return SubScalar<6>(row, n);
        case 8: return SubScalar<8>(row, n);
        default: return SubScalarAny(row, n, stride < 1 ? 1 : stride);
    }
}

void UnfilterUpRow([[maybe_unused]] TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous,
                   std::int32_t n) {
#if LUMIVANE_X86_KERNELS
    if (level >= TKernelLevel::Sse2) return UpSse2(row, previous, n);
#endif
    for (std::int32_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

void UnfilterAverageRow([[maybe_unused]] TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous,
                        std::int32_t n, std::int32_t stride) {
#if LUMIVANE_X86_KERNELS
    if (level >= TKernelLevel::Sse2) {
        switch (stride) {
            case 3: return AverageSse2<3>(row, previous, n);
            case 4: return AverageSse2<4>(row, previous, n);
            case 6: return AverageSse2<6>(row, previous, n);
            case 8: return AverageSse2<8>(row, previous, n);
            default: break;
        }
    }
#endif
    switch (stride) {
        case 1: return AverageScalar<1>(row, previous, n);
        case 2: return AverageScalar<2>(row, previous, n);
        case 3: return AverageScalar<3>(row, previous, n);
        case 4: return AverageScalar<4>(row, previous, n);
        default: return AverageScalarAny(row, previous, n, stride < 1 ? 1 : stride);
    }
}

void UnfilterPaethRow([[maybe_unused]] TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous,
                      std::int32_t n, std::int32_t stride) {
#if LUMIVANE_X86_KERNELS
    if (level >= TKernelLevel::Sse41) {
        switch (stride) {
            case 3: return PaethSse41<3>(row, previous, n);
            case 4: return PaethSse41<4>(row, previous, n);
            case 6: return PaethSse41<6>(row, previous, n);
            case 8: return PaethSse41<8>(row, previous, n);
            default: break;
        }
    }
    if (level >= TKernelLevel::Sse2) {
        switch (stride) {
            case 3: return PaethSse2<3>(row, previous, n);
            case 4: return PaethSse2<4>(row, previous, n);
            case 6: return PaethSse2<6>(row, previous, n);
            case 8: return PaethSse2<8>(row, previous, n);
            default: break;
        }
    }
#endif
    switch (stride) {
        case 1: return PaethBytes(row, previous, n);
        case 2: return PaethScalar<2>(row, previous, n);
        case 3: return PaethScalar<3>(row, previous, n);
        case 4: return PaethScalar<4>(row, previous, n);
        default: return PaethScalarAny(row, previous, n, stride < 1 ? 1 : stride);
    }
}

void UnfilterRowBytes(TKernelLevel level, std::uint8_t filterType, std::uint8_t* row, const std::uint8_t* previous,
                      std::int32_t n, std::int32_t stride) {
    if (n <= 0) return;
    switch (filterType) {
        case kFilterSub: return UnfilterSubRow(level, row, n, stride);
        case kFilterUp: return UnfilterUpRow(level, row, previous, n);
        case kFilterAverage: return UnfilterAverageRow(level, row, previous, n, stride);
        case kFilterPaeth: return UnfilterPaethRow(level, row, previous, n, stride);
        default: return;  // None, and unknown types: the row is used as it stands
    }
}

}  // namespace lumivane
