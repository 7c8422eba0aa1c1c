// Tables of 256 bytes that take each byte value to another, such as the
// document's gamma maps.
#pragma once

#include <cstdint>

namespace lumivane {

// True when the map takes every value to itself, as the gamma maps do
// without a gamma chunk: samples can then be moved without looking them up.
inline bool IsIdentityByteMap(const std::uint8_t* map) {
    for (int i = 0; i < 256; ++i)
        if (map[i] != i) return false;
    return true;
}

}  // namespace lumivane
