// Pixels of 1, 4 or 8 bits packed into store rows, most significant bits
// first: the values of gray and palette images.
#pragma once

#include <cstdint>

namespace lumivane {

// The value of pixel x of a row of b bits per pixel.
inline std::uint32_t PackedValue(const std::uint8_t* row, std::int32_t x, std::uint32_t b) {
    const std::uint32_t perByte = 8 / b;
    const std::uint32_t shift = 8 - b - b * (static_cast<std::uint32_t>(x) % perByte);
    return (row[static_cast<std::uint32_t>(x) / perByte] >> shift) & ((1u << b) - 1);
}

// Sets pixel x to the value; the other pixels of its byte are untouched.
inline void SetPackedValue(std::uint8_t* row, std::int32_t x, std::uint32_t b, std::uint32_t value) {
    const std::uint32_t perByte = 8 / b;
    const std::uint32_t shift = 8 - b - b * (static_cast<std::uint32_t>(x) % perByte);
    const std::uint32_t mask = ((1u << b) - 1) << shift;
    std::uint8_t& byte = row[static_cast<std::uint32_t>(x) / perByte];
    byte = static_cast<std::uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

}  // namespace lumivane
