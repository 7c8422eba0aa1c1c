// The five PNG row filters as plain byte-by-byte arithmetic, the reference
// the codec's filter and reconstruction kernels are checked against. A line
// is the packed bytes of one row (no filter-type byte); previous is the line
// above (all zero for the first), stride the filter distance in bytes. Types
// other than 1 to 4 predict 0.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivane::test {

// The Paeth predictor of left a, above b and upper left c: the one nearest
// to a + b - c, ties going to a, then b.
int ModelPaeth(int a, int b, int c);

// The filtered line: each byte minus its predictor, modulo 256.
std::vector<std::uint8_t> ModelFilter(int type, const std::vector<std::uint8_t>& raw,
                                      const std::vector<std::uint8_t>& previous, int stride);

// The line reconstructed from its filtered bytes: each byte plus its
// predictor, taken from the bytes already reconstructed.
std::vector<std::uint8_t> ModelUnfilter(int type, std::vector<std::uint8_t> filtered,
                                        const std::vector<std::uint8_t>& previous, int stride);

}  // namespace lumivane::test
