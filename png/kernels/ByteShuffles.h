// The vector byte shuffles between the pixel store's rows (blue, green, red
// bytes, gray bytes, a separate alpha plane) and rows of interleaved 8-bit
// samples: PNG rows for the row unpackers, caller buffers for the pixel
// buffer export and import.
//
// Every kernel converts the leading pixels of a row and returns how many it
// converted; the caller finishes the row with a scalar tail. Kernels named
// Sse2 need TKernelLevel::Sse2, those named Ssse3 TKernelLevel::Ssse3; the
// caller checks the level it read at the start of the image.
#pragma once

#include <cstdint>

#include "png/kernels/KernelLevel.h"
#include "png/kernels/VectorAccess.h"

#if LUMIVANE_X86_KERNELS
#include <tmmintrin.h>
#endif

namespace lumivane {

#if LUMIVANE_X86_KERNELS

// --- interleaved samples into the store ---------------------------------------
// Each step stores 16 pixel bytes of which only the first 12 or 15 are
// final; the rest are overwritten by the next step. Steps therefore stop
// while at least 6 pixels remain, so no store reaches past the row's
// pixels, and the scalar tail finishes the row. No load reaches past the
// source row either.

// Red, green, blue into blue, green, red; 5 pixels per step. The swap is its
// own inverse, so it also turns store rows into red, green, blue rows.
__attribute__((target("ssse3"))) inline std::int32_t Rgb8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::int32_t w) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    std::int32_t x = 0;
    for (; x + 6 <= w; x += 5) Store16(d + 3 * x, _mm_shuffle_epi8(Load16(s + 3 * x), order));
    return x;
}

// Four-byte pixels into blue, green, red and an alpha byte; 4 pixels per
// step. colour picks the blue, green and red bytes of four pixels.
__attribute__((target("ssse3"))) inline std::int32_t QuadsToStoreSsse3(const std::uint8_t* s, std::uint8_t* d,
                                                                       std::uint8_t* a, std::int32_t w,
                                                                       __m128i colour) {
    const __m128i alpha = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 6 <= w; x += 4) {
        const __m128i v = Load16(s + 4 * x);
        Store16(d + 3 * x, _mm_shuffle_epi8(v, colour));
        Store4(a + x, _mm_shuffle_epi8(v, alpha));
    }
    return x;
}

// Red, green, blue, alpha pixels.
__attribute__((target("ssse3"))) inline std::int32_t Rgba8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::uint8_t* a,
                                                                std::int32_t w) {
    return QuadsToStoreSsse3(s, d, a, w, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Blue, green, red, alpha pixels.
__attribute__((target("ssse3"))) inline std::int32_t Bgra8Ssse3(const std::uint8_t* s, std::uint8_t* d, std::uint8_t* a,
                                                                std::int32_t w) {
    return QuadsToStoreSsse3(s, d, a, w, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// Gray and alpha bytes of 8-bit gray + alpha pixels, 16 pixels per step.
inline std::int32_t GrayAlpha8Sse2(const std::uint8_t* s, std::uint8_t* d, std::uint8_t* a, std::int32_t w) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    std::int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i v0 = Load16(s + 2 * x);
        const __m128i v1 = Load16(s + 2 * x + 16);
        Store16(d + x, _mm_packus_epi16(_mm_and_si128(v0, low), _mm_and_si128(v1, low)));
        Store16(a + x, _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
    }
    return x;
}

// --- the store into interleaved samples ------------------------------------------
// Each step loads 16 store bytes, of which 12 are used: steps stop while at
// least 6 pixels remain, so no load reaches past the row's pixels. Every
// store holds only final bytes, so nothing past the destination row's
// pixels is written.

// The shuffle that takes four store pixels (blue, green, red) to four
// four-byte pixels with zero alpha bytes, red first or blue first.
inline __m128i StoreToRgbaOrder() { return _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1); }
inline __m128i StoreToBgraOrder() { return _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1); }

// Store pixels with their alpha plane bytes into four-byte pixels.
__attribute__((target("ssse3"))) inline std::int32_t StoreToQuadsSsse3(const std::uint8_t* s, const std::uint8_t* a,
                                                                       std::uint8_t* d, std::int32_t w, __m128i order) {
    const __m128i spread = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    std::int32_t x = 0;
    for (; x + 6 <= w; x += 4) {
        const __m128i colour = _mm_shuffle_epi8(Load16(s + 3 * x), order);
        Store16(d + 4 * x, _mm_or_si128(colour, _mm_shuffle_epi8(Load4(a + x), spread)));
    }
    return x;
}

// Store pixels into four-byte pixels of alpha 255, or 0 where the pixel
// (in the order's layout, alpha byte zero) equals key; keyed false makes
// every alpha 255.
__attribute__((target("ssse3"))) inline std::int32_t StoreToOpaqueQuadsSsse3(const std::uint8_t* s, std::uint8_t* d,
                                                                             std::int32_t w, __m128i order, bool keyed,
                                                                             std::uint32_t key) {
    const __m128i opaque = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
    const __m128i keys = _mm_set1_epi32(static_cast<std::int32_t>(key));
    std::int32_t x = 0;
    if (keyed) {
        for (; x + 6 <= w; x += 4) {
            const __m128i colour = _mm_shuffle_epi8(Load16(s + 3 * x), order);
            const __m128i alpha = _mm_andnot_si128(_mm_cmpeq_epi32(colour, keys), opaque);
            Store16(d + 4 * x, _mm_or_si128(colour, alpha));
        }
    } else {
        for (; x + 6 <= w; x += 4) Store16(d + 4 * x, _mm_or_si128(_mm_shuffle_epi8(Load16(s + 3 * x), order), opaque));
    }
    return x;
}

// Gray and alpha planes into gray + alpha pairs, 16 pixels per step.
inline std::int32_t GrayAlphaPairsSse2(const std::uint8_t* g, const std::uint8_t* a, std::uint8_t* d, std::int32_t w) {
    std::int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i gray = Load16(g + x);
        const __m128i alpha = Load16(a + x);
        Store16(d + 2 * x, _mm_unpacklo_epi8(gray, alpha));
        Store16(d + 2 * x + 16, _mm_unpackhi_epi8(gray, alpha));
    }
    return x;
}

#endif  // LUMIVANE_X86_KERNELS

// Three-byte pixels with their first and third bytes swapped (red, green,
// blue <-> blue, green, red), a whole row at a time.
inline void SwapRedAndBlue([[maybe_unused]] TKernelLevel level, const std::uint8_t* s, std::uint8_t* d,
                           std::int32_t width) {
    std::int32_t x = 0;
#if LUMIVANE_X86_KERNELS
    if (level >= TKernelLevel::Ssse3) x = Rgb8Ssse3(s, d, width);
#endif
    for (; x < width; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
    }
}

}  // namespace lumivane
