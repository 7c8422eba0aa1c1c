// Unaligned loads and stores of SSE2 vectors, the way every vector kernel
// reads and writes rows: 16 bytes, or 4 bytes in the low lane.
#pragma once

#include "png/kernels/KernelLevel.h"

#if LUMIVANE_X86_KERNELS

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace lumivane {

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load4(const std::uint8_t* p) {
    std::int32_t bits;
    std::memcpy(&bits, p, 4);
    return _mm_cvtsi32_si128(bits);
}
inline void Store4(std::uint8_t* p, __m128i v) {
    const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bits, 4);
}

}  // namespace lumivane

#endif  // LUMIVANE_X86_KERNELS
