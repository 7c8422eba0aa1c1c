// The gamma oracle's one computation (see GammaOracle.h).
#include "GammaOracle.h"

#include <cmath>

namespace lumivane::test {

// Sample 0 is fixed at 0 rather than taken from pow. For example, g 45455 gives an exponent of 1 /
// 1.00001, which is nearly the identity.
void OracleGammaMap(std::uint32_t g, std::uint8_t (&map)[256]) {
    const double exponent = 1.0 / ((g / 100000.0) * 2.2);
    for (int i = 0; i < 256; ++i) {
        const double value = i == 0 ? 0.0 : std::pow(i / 255.0, exponent) * 255.0;
        map[i] = static_cast<std::uint8_t>(std::nearbyint(value));
    }
}

GammaTables ExpectedGammaTables(std::uint32_t gammaValue) {
    GammaTables tables;
    for (int i = 0; i < 256; ++i) tables.Forward[i] = tables.Inverse[i] = static_cast<std::uint8_t>(i);
    if (gammaValue == 0) return tables;
    OracleGammaMap(gammaValue, tables.Forward);
    // Filling Inverse in ascending i lets a later sample overwrite an earlier one reaching the
    // same value. Values no sample reaches keep their identity entry from the first loop.
    for (int i = 0; i < 256; ++i) tables.Inverse[tables.Forward[i]] = static_cast<std::uint8_t>(i);
    return tables;
}

}  // namespace lumivane::test
