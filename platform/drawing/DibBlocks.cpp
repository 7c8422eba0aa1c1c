/*
 * Validates and rewrites DIB blocks. ParseDib checks a header, its masks and colour table against
 * the input span, locates the rows and yields TDibParts with the header brought to the 40-byte
 * uncompressed form. BlockOfParts lays those parts out as a plain block, while BitmapOfDibBlock
 * copies the rows into a new DIB section. DibBlockOfBitmap goes the other way through GetDIBits.
 */
#include "platform/drawing/DibBlocks.h"

#include <cstring>
#include <optional>

#include "platform/Exceptions.h"
#include "platform/drawing/DibConversion.h"

namespace lumivane {

namespace {

constexpr std::uint32_t kBitFields = 3;

std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

[[noreturn]] void Invalid() { throw EInvalidGraphic(EInvalidGraphic::InvalidBitmap); }

// A checked block: its header in the 40-byte form with the full colour
// table, and where its rows are.
struct TDibParts {
    TPlaneInfo Info{};
    // Entries copied into Info.bmiColors and written after the header; 0 above 8 bits per pixel.
    std::size_t TableEntries = 0;
    std::size_t BitsOffset = 0;
    std::size_t BitsSize = 0;
};

// Reads the header at the start of bytes. The rows start at bitsOffset when
// given (a BMP file says where), else right after header, masks and table.
TDibParts ParseDib(std::span<const std::uint8_t> bytes, std::optional<std::size_t> bitsOffset) {
    if (bytes.size() < 40) Invalid();
    const std::uint8_t* p = bytes.data();
    const std::uint32_t headerSize = Load32(p);
    // Any other header size is refused; the next check keeps the whole declared header inside
    // bytes.
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124) Invalid();
    if (headerSize > bytes.size()) Invalid();

    TDibParts parts;
    TBitmapInfoHeader& h = parts.Info.bmiHeader;
    std::memcpy(&h, p, sizeof h);  // host order is little-endian, as the format
    const std::uint32_t compression = h.biCompression;
    // INT32_MIN is refused because its negation overflows; a negative height only marks top-down
    // rows.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1 ||
        !IsBitmapBitCount(h.biBitCount))
        Invalid();

    std::size_t position = headerSize;
    // The masks sit at bytes 40 to 51 either way; after a 40-byte header position moves past them,
    // while longer headers already include them.
    if (compression == kBitFields) {
        // The masks follow a 40-byte header and are part of longer ones.
        if (headerSize == 40) {
            if (bytes.size() < 52) Invalid();
            position = 52;
        }
        const std::uint32_t red = Load32(p + 40), green = Load32(p + 44), blue = Load32(p + 48);
        // Only the 5-5-5 and 8-8-8 layouts pass, which is what lets the header be relabelled
        // BI_RGB below; bit fields at 24 bits are refused.
        const bool plain16 = h.biBitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
        const bool plain32 = h.biBitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
        if (!plain16 && !plain32) Invalid();
    } else if (compression != BI_RGB) {
        Invalid();
    }

    // Example: 4 bits with biClrUsed 0 reads the full 16-entry, 64-byte table; biClrUsed 20 is
    // refused.
    if (h.biBitCount <= 8) {
        const std::uint32_t entries = 1u << h.biBitCount;
        if (h.biClrUsed > entries) Invalid();
        parts.TableEntries = h.biClrUsed ? h.biClrUsed : entries;
    } else {
        // A table given with a direct-colour format is only a hint; skipped.
        if (h.biClrUsed > 256) Invalid();
        parts.TableEntries = 0;
        position += std::size_t{h.biClrUsed} * 4;
    }
    if (position + parts.TableEntries * 4 > bytes.size()) Invalid();
    std::memcpy(parts.Info.bmiColors, p + position, parts.TableEntries * 4);
    for (auto& entry : parts.Info.bmiColors) entry.rgbReserved = 0;
    position += parts.TableEntries * 4;

    // A stride of 0 is taken as a refusal. Example: width 3 at 24 bits has 9 bytes of pixels in a
    // 12-byte row.
    const std::int32_t stride = PaddedRowBytes(h.biWidth, h.biBitCount);
    if (stride == 0) Invalid();
    const std::uint64_t height = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    const std::uint64_t size = std::uint64_t(stride) * height;
    const std::size_t start = bitsOffset ? *bitsOffset : position;
    // A given offset may not point into header, masks or table. The size is compared with what is
    // left after start, so no sum can overflow: 1000 bytes with start 100 allow rows of up to 900
    // bytes.
    if (start < position || start > bytes.size() || size > bytes.size() - start) Invalid();
    parts.BitsOffset = start;
    parts.BitsSize = static_cast<std::size_t>(size);

    // The normalised header matches what BlockOfParts writes: 40 bytes, no masks, biClrUsed the
    // entries that follow.
    h.biSize = 40;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<std::uint32_t>(size);
    h.biClrUsed = h.biBitCount <= 8 ? static_cast<std::uint32_t>(parts.TableEntries) : 0;
    h.biClrImportant = 0;
    return parts;
}

std::vector<std::uint8_t> BlockOfParts(const TDibParts& parts, const std::uint8_t* bits) {
    std::vector<std::uint8_t> block(40 + parts.TableEntries * 4 + parts.BitsSize);
    std::memcpy(block.data(), &parts.Info.bmiHeader, 40);
    std::memcpy(block.data() + 40, parts.Info.bmiColors, parts.TableEntries * 4);
    std::memcpy(block.data() + 40 + parts.TableEntries * 4, bits, parts.BitsSize);
    return block;
}

}  // namespace

std::vector<std::uint8_t> DibBlockOfBitmap(HBITMAP bitmap) {
    if (!bitmap) return {};
    TPlaneInfo info = PlainBitmapInfo(bitmap->Width, bitmap->Height, bitmap->BitCount);
    TBitmapInfoHeader& h = info.bmiHeader;
    const std::size_t table = bitmap->BitCount <= 8 ? std::size_t{1} << bitmap->BitCount : 0;
    const std::size_t size = std::size_t(PaddedRowBytes(bitmap->Width, bitmap->BitCount)) * std::size_t(bitmap->Height);
    h.biSizeImage = static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> block(40 + table * 4 + size);
    // The rows go behind the space for header and table, which are copied in afterwards, once
    // GetDIBits has filled info.bmiColors. Anything short of every row gives an empty block.
    if (GetDIBits(nullptr, bitmap, 0, static_cast<std::uint32_t>(bitmap->Height), block.data() + 40 + table * 4, info,
                  DIB_RGB_COLORS) != bitmap->Height)
        return {};
    std::memcpy(block.data(), &h, 40);
    std::memcpy(block.data() + 40, info.bmiColors, table * 4);
    return block;
}

HBITMAP BitmapOfDibBlock(std::span<const std::uint8_t> block) {
    // Every bound is checked before the DIB section is allocated; the rows are then copied
    // unchanged, BitsSize bytes, in the layout the normalised header describes.
    const TDibParts parts = ParseDib(block, std::nullopt);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, parts.Info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) throw EOutOfMemory();
    std::memcpy(bits, block.data() + parts.BitsOffset, parts.BitsSize);
    return bitmap;
}

std::vector<std::uint8_t> PlainDibBlock(std::span<const std::uint8_t> bytes, std::optional<std::size_t> rowsOffset) {
    const TDibParts parts = ParseDib(bytes, rowsOffset);
    return BlockOfParts(parts, bytes.data() + parts.BitsOffset);
}

}  // namespace lumivane
