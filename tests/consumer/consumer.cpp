// A program outside the project, built against an installed Lumivane: loads a
// PNG file, saves it with Paeth on every row at level 9, and has libpng read
// both files to the same pixels. A damaged file must raise the codec's error
// kind, caught by its type in this program.
//
// Usage: lumivane-consumer <image.png> <saved.png> <file with a bad CRC>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "png/PngCodec.h"

namespace {

// The image as 8-bit RGBA pixels read by libpng, or empty when libpng fails.
std::vector<unsigned char> PixelsByLibpng(const char* path, png_uint_32& width, png_uint_32& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> pixels;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "libpng cannot read %s: %s\n", path, image.message);
        return pixels;
    }
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "libpng cannot decode %s: %s\n", path, image.message);
        pixels.clear();
    }
    width = image.width;
    height = image.height;
    png_image_free(&image);
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <image.png> <saved.png> <damaged.png>\n", argv[0]);
        return 2;
    }
    try {
        lumivane::TPNGObject document;
        int reports = 0;
        document.OnProgress = [&reports](std::int64_t, std::int64_t) { ++reports; };
        document.ReadPngFile(argv[1]);
        document.RowFilters = lumivane::kRowFilterPaeth;
        document.DeflateLevel = 9;
        document.WritePngFile(argv[2]);
        if (reports != 2 * document.PixelHeight()) {
            std::fprintf(stderr, "%d progress reports for two passes over %d rows\n", reports,
                         static_cast<int>(document.PixelHeight()));
            return 1;
        }
    } catch (const lumivane::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.Message().c_str());
        return 1;
    }

    try {
        lumivane::TPNGObject damaged;
        damaged.ReadPngFile(argv[3]);
        std::fprintf(stderr, "%s loaded without an error\n", argv[3]);
        return 1;
    } catch (const lumivane::EPngInvalidCRC&) {
        // The kind this file must give.
    } catch (const lumivane::Exception& error) {
        std::fprintf(stderr, "%s gave %s instead of EPngInvalidCRC\n", argv[3], error.ClassName());
        return 1;
    }

    png_uint_32 width = 0, height = 0, savedWidth = 0, savedHeight = 0;
    const std::vector<unsigned char> original = PixelsByLibpng(argv[1], width, height);
    const std::vector<unsigned char> saved = PixelsByLibpng(argv[2], savedWidth, savedHeight);
    if (original.empty() || saved.empty()) return 1;
    if (savedWidth != width || savedHeight != height || saved != original) {
        std::fprintf(stderr, "%s does not hold the pixels of %s\n", argv[2], argv[1]);
        return 1;
    }
    std::printf("%s: %ux%u saved and read back by libpng\n", argv[2], static_cast<unsigned>(width),
                static_cast<unsigned>(height));
    return 0;
}
