#include "png/Crc.h"

#include <zlib.h>

namespace lumivane {

// zlib's crc32 computes the same reflected CRC with the inversions built in,
// several bytes per step instead of one.
std::uint32_t AccumulateCrc(std::uint32_t value, const std::uint8_t* bytes, std::int32_t count) {
    if (count <= 0) return value;
    return ~static_cast<std::uint32_t>(crc32(~value & 0xFFFFFFFFul, bytes, static_cast<uInt>(count)));
}

std::uint32_t ChunkCrc(const std::uint8_t* type, const std::uint8_t* data, std::int32_t count) {
    return ~AccumulateCrc(AccumulateCrc(0xFFFFFFFFu, type, 4), data, count);
}

}  // namespace lumivane
