// The row filter model (see RowFilterModel.h).
#include "RowFilterModel.h"

#include <cstdlib>

namespace lumivane::test {

// With a = 10, b = 20, c = 15, p is 15, so pa = 5, pb = 5 and pc = 0, and c is returned.
int ModelPaeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

namespace {

// The predictor of byte i, from the line as far as it is known and the line above.
int Predictor(int type, const std::vector<std::uint8_t>& line, const std::vector<std::uint8_t>& previous, std::size_t i,
              std::size_t stride) {
    // Bytes within the first stride of a line have no left neighbour, so both a and c count as 0
    // for them. previous must be at least as long as the line.
    const int a = i >= stride ? line[i - stride] : 0;
    const int b = previous[i];
    const int c = i >= stride ? previous[i - stride] : 0;
    switch (type) {
        case 1: return a;
        case 2: return b;
        // Both operands are byte values, so the division rounds down, as PNG's Average filter
        // requires.
        case 3: return (a + b) / 2;
        case 4: return ModelPaeth(a, b, c);
        default: return 0;
    }
}

}  // namespace

std::vector<std::uint8_t> ModelFilter(int type, const std::vector<std::uint8_t>& raw,
                                      const std::vector<std::uint8_t>& previous, int stride) {
    std::vector<std::uint8_t> out(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        out[i] = static_cast<std::uint8_t>(raw[i] - Predictor(type, raw, previous, i, std::size_t(stride)));
    return out;
}

std::vector<std::uint8_t> ModelUnfilter(int type, std::vector<std::uint8_t> filtered,
                                        const std::vector<std::uint8_t>& previous, int stride) {
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        // filtered is updated in place, front to back, so line[i - stride] has already been
        // reconstructed when byte i reads it. Running backwards would mix filtered and raw bytes.
        const int predictor = Predictor(type, filtered, previous, i, std::size_t(stride));
        filtered[i] = static_cast<std::uint8_t>(filtered[i] + predictor);
    }
    return filtered;
}

}  // namespace lumivane::test
