// Byte order of the file's integers and the chunk checksum (CRC-32).
#pragma once

#include <cstdint>

namespace lumivane {

// The value with its four bytes in reverse order.
constexpr std::uint32_t BigEndian32(std::uint32_t value) { return __builtin_bswap32(value); }

// The low 16 bits of the value with their two bytes swapped.
constexpr std::uint16_t BigEndian16(std::uint32_t value) {
    return static_cast<std::uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

// Reads and stores big-endian integers in byte buffers.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}
inline void StoreBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// Feeds count bytes into a running CRC-32 register (the reflected CRC with
// polynomial 0xEDB88320, without the initial and final inversion: a chunk's
// CRC is AccumulateCrc(0xFFFFFFFF, ...) over type and data, inverted).
// A count of 0 or less leaves the value unchanged.
std::uint32_t AccumulateCrc(std::uint32_t value, const std::uint8_t* bytes, std::int32_t count);

// The CRC of a chunk: over its four type bytes, then its data.
std::uint32_t ChunkCrc(const std::uint8_t* type, const std::uint8_t* data, std::int32_t count);

}  // namespace lumivane
