// The gamma maps worked out independently of the codec: for a gAMA value g
// (x 100000) and a display gamma of 2.2, sample i maps to
// round(255 x (i / 255) ^ (1 / (g / 100000 x 2.2))), ties to even, in plain
// double precision. Away from exact halves this gives the bytes of the
// codec's extended-precision computation; no gAMA value of the test images
// comes near a half.
#pragma once

#include <cstdint>

namespace lumivane::test {

// The map for a non-zero gAMA value.
void OracleGammaMap(std::uint32_t gammaValue, std::uint8_t (&map)[256]);

// The gamma map and the inverse map that gAMA value gives (the identity for
// 0); each value reached maps back to the largest sample reaching it, and
// values no sample reaches map to themselves.
struct GammaTables {
    std::uint8_t Forward[256];
    std::uint8_t Inverse[256];
};
GammaTables ExpectedGammaTables(std::uint32_t gammaValue);

}  // namespace lumivane::test
