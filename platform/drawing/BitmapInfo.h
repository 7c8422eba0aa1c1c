// Layout of a device-independent bitmap description: a 40-byte header
// followed by a colour table of 256 four-byte entries.
#pragma once

#include <cstdint>

namespace lumivane {

struct TBitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: rows bottom-up; negative: top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;  // 0: uncompressed RGB
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRGBQuad {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
static_assert(sizeof(TRGBQuad) == 4);

// The bitmap header with a full 256-entry colour table.
struct TPlaneInfo {
    TBitmapInfoHeader bmiHeader;
    TRGBQuad bmiColors[256];
};
static_assert(sizeof(TPlaneInfo) == 40 + 1024);

inline constexpr std::uint32_t BI_RGB = 0;

// An uncompressed bitmap description of the size and bit count (a negative
// height describes top-down rows), with an all-zero colour table.
inline TPlaneInfo PlainBitmapInfo(std::int32_t width, std::int32_t height, std::uint16_t bitCount) {
    TPlaneInfo info{};
    info.bmiHeader.biSize = sizeof(TBitmapInfoHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace lumivane
