// libpng reading from and writing to memory: the callbacks the tests' and the
// benchmarks' libpng decoders and encoders hand to png_set_read_fn and
// png_set_write_fn.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lumivane::test {

// png_set_read_fn(png, &reader, ReadFromMemory) reads the file from At on;
// reading past its end is a libpng error.
struct MemoryReader {
    const std::vector<std::uint8_t>* File;
    std::size_t At;
};

inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->At + count > reader->File->size()) png_error(png, "read past end");
    std::memcpy(out, reader->File->data() + reader->At, count);
    reader->At += count;
}

// png_set_write_fn(png, &bytes, WriteToMemory, FlushNothing) appends the
// output to a std::vector<std::uint8_t>.
inline void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

inline void FlushNothing(png_structp) {}

}  // namespace lumivane::test
