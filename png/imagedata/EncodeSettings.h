// The settings one save of the image data runs with, taken from the document
// and its header once, for either encoder.
#pragma once

#include <cstdint>

namespace lumivane {

struct TEncodeSettings {
    std::uint8_t Filters = 0;      // the document's RowFilters
    std::int32_t Stride = 1;       // filter distance of the format
    std::uint8_t Level = 0;        // the document's DeflateLevel
    std::uint32_t ChunkLimit = 0;  // the document's DataChunkLimit
    std::uint8_t Strategy = 0;     // the document's DeflateStrategy (zlib's value)
    std::uint8_t MemoryLevel = 8;  // the document's DeflateMemoryLevel
};

}  // namespace lumivane
