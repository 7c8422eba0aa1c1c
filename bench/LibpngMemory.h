// libpng on memory, shared by the benchmarks: one plain decode of a file into
// raw rows, and one encode of rows with the codec encoder's zlib settings
// (the memory callbacks are the tests' own, tests/support/LibpngCallbacks.h).
#pragma once

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "LibpngCallbacks.h"

namespace libpng_memory {

using Bytes = std::vector<std::uint8_t>;

using lumivane::test::FlushNothing;
using lumivane::test::MemoryReader;
using lumivane::test::ReadFromMemory;
using lumivane::test::WriteToMemory;

// A decoded image: the raw samples of every row as in the file (Adam7
// undone, no other transformation), and the palette if there is one.
struct Image {
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 0, ColourType = 0;
    std::unique_ptr<png_byte[]> Pixels;
    std::vector<png_bytep> Rows;
    std::vector<png_color> Palette;
};

// Decodes the file into the image; false on an error. The only locals of
// this frame are plain values, so libpng's longjmp skips no destructor.
inline bool DecodeInto(const Bytes& file, Image& image) {
    MemoryReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    image.Width = png_get_image_width(png, info);
    image.Height = png_get_image_height(png, info);
    image.BitDepth = png_get_bit_depth(png, info);
    image.ColourType = png_get_color_type(png, info);
    image.Pixels = std::make_unique_for_overwrite<png_byte[]>(rowBytes * image.Height);
    image.Rows.resize(image.Height);
    for (png_uint_32 y = 0; y < image.Height; ++y) image.Rows[y] = image.Pixels.get() + y * rowBytes;
    png_read_image(png, image.Rows.data());
    png_read_end(png, nullptr);
    png_colorp palette = nullptr;
    int paletteCount = 0;
    if (png_get_PLTE(png, info, &palette, &paletteCount)) image.Palette.assign(palette, palette + paletteCount);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// One decode into a fresh image; false on an error.
inline bool DecodeOnce(const Bytes& file) {
    Image image;
    if (!DecodeInto(file, image)) return false;
    benchmark::DoNotOptimize(image.Pixels[0]);
    return true;
}

// What an encode writes: rows of this size and format, one filter on every
// row (a PNG_FILTER_* bit), and the zlib level; the rest of zlib's settings
// are the codec encoder's (memory level 8, window bits 15, default strategy,
// 65535-byte image data chunks).
struct EncodeJob {
    png_uint_32 Width = 0, Height = 0;
    int BitDepth = 8, ColourType = PNG_COLOR_TYPE_RGBA;
    const png_color* Palette = nullptr;
    int PaletteCount = 0;
    int Filter = PNG_FILTER_SUB;
    int Level = 6;
};

// Encodes the rows into out, replacing what it held; false on an error.
inline bool EncodeInto(const EncodeJob& job, png_bytepp rows, Bytes& out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, job.Width, job.Height, job.BitDepth, job.ColourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.Palette) png_set_PLTE(png, info, job.Palette, job.PaletteCount);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, job.Filter);
    png_set_compression_level(png, job.Level);
    png_set_compression_mem_level(png, 8);
    png_set_compression_window_bits(png, 15);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(png, 65535);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace libpng_memory
