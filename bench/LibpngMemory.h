// libpng reading from and writing to memory, shared by the benchmarks: the
// callbacks, and one plain decode of a file into raw rows.
#pragma once

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace libpng_memory {

using Bytes = std::vector<std::uint8_t>;

struct MemoryReader {
    const Bytes* File;
    std::size_t At;
};

inline void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->At + count > reader->File->size()) png_error(png, "read past end");
    std::memcpy(out, reader->File->data() + reader->At, count);
    reader->At += count;
}

// png_set_write_fn(png, &bytes, WriteToMemory, FlushNothing) appends the
// output to a Bytes.
inline void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

inline void FlushNothing(png_structp) {}

// One decode into a fresh image of the raw samples of every row (no
// transformations); false on an error. The image and its row pointers are
// plain allocations, so libpng's longjmp skips no destructor.
inline bool DecodeOnce(const Bytes& file) {
    MemoryReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_bytep image = nullptr;
    png_bytepp rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(image);
        std::free(rows);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    image = static_cast<png_bytep>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image + y * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    benchmark::DoNotOptimize(image[0]);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(image);
    std::free(rows);
    return true;
}

}  // namespace libpng_memory
