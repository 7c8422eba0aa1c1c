/*
 * Moves pixels between bitmaps and DIB memory. DibView wraps memory described by a header as a
 * non-owning TGdiBitmap, so DIB memory and bitmaps are handled alike; CopyPixelRows moves rows
 * between two such bitmaps, converting through BGR when their value formats differ. GetDIBits,
 * CreateDIBitmap and ConvertBitmap are built on these, with ChooseColourTable picking a table for
 * a palette format of another bit count.
 */
#include "platform/drawing/DibConversion.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/drawing/PixelRows.h"

namespace lumivane {

// The memory's length is not known here, so only header values are checked; on false view is left
// untouched.
bool DibView(const TPlaneInfo& info, const void* bits, TGdiBitmap& view) {
    const TBitmapInfoHeader& h = info.bmiHeader;
    if (!bits || h.biCompression != BI_RGB || !IsBitmapBitCount(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return false;
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return false;
    const std::int32_t stride = PaddedRowBytes(h.biWidth, h.biBitCount);
    if (stride == 0) return false;
    view = TGdiBitmap{};
    view.Width = h.biWidth;
    view.Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    view.BitCount = h.biBitCount;
    view.IsDibSection = true;
    view.TopDown = h.biHeight < 0;
    view.OwnsMemory = false;
    view.Stride = stride;
    view.Memory = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    // Only the used entries are copied; the reset above leaves the rest zero. Example: 8 bits with
    // biClrUsed 2 copies 8 bytes.
    if (h.biBitCount <= 8) {
        const std::uint32_t entries = 1u << h.biBitCount;
        const std::uint32_t used = h.biClrUsed ? h.biClrUsed : entries;
        std::memcpy(view.Colours, info.bmiColors, sizeof(TRGBQuad) * used);
    }
    return true;
}

void CopyPixelRows(const TGdiBitmap& source, std::int32_t sourceY, TGdiBitmap& dest, std::int32_t destY,
                   std::int32_t width, std::int32_t rows) {
    // Both bitmaps are read and written from column 0; an empty size or missing memory copies
    // nothing.
    if (width <= 0 || rows <= 0 || !source.Memory || !dest.Memory) return;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width));
    // A monochrome bitmap converts through its black and white table.
    const bool same = SameValueFormat(source, dest);
    TValueEncoder encoder(dest);
    for (std::int32_t r = 0; r < rows; ++r) {
        ReadRowValues(source, sourceY + r, 0, nullptr, width, values.data());
        // Same-format values pass through raw; otherwise each is taken to BGR and encoded for
        // dest.
        if (!same) {
            ValuesToBgr(source, values.data(), width);
            encoder.EncodeRow(values.data(), width);
        }
        WriteRowValues(dest, destY + r, 0, width, values.data(), false);
    }
}

// Colours are collected in first-seen order and become the table when they fit in 1 << bitCount
// entries, unused entries zero; otherwise the default table is used. Example: a 1-bit target of a
// picture of black then white gets {black, white}; a third colour gives the default.
void ChooseColourTable(const TGdiBitmap& bitmap, std::uint16_t bitCount, TRGBQuad (&table)[256]) {
    std::memset(table, 0, sizeof table);
    const std::size_t capacity = std::size_t{1} << bitCount;
    std::vector<TBgr> order;
    std::unordered_map<TBgr, bool> seen;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(bitmap.Width));
    bool fits = true;
    for (std::int32_t y = 0; y < bitmap.Height && fits; ++y) {
        ReadRowValues(bitmap, y, 0, nullptr, bitmap.Width, values.data());
        ValuesToBgr(bitmap, values.data(), bitmap.Width);
        // Reset for each row, so only runs within a row skip the map lookup.
        TBgr last = 0xFFFFFFFFu;
        for (TBgr colour : values) {
            if (colour == last) continue;
            last = colour;
            if (!seen.emplace(colour, true).second) continue;
            // Exactly capacity colours fit; only a new colour beyond them stops the scan.
            if (order.size() == capacity) {
                fits = false;
                break;
            }
            order.push_back(colour);
        }
    }
    if (fits) {
        for (std::size_t i = 0; i < order.size(); ++i)
            table[i] = TRGBQuad{static_cast<std::uint8_t>(order[i]), static_cast<std::uint8_t>(order[i] >> 8),
                                static_cast<std::uint8_t>(order[i] >> 16), 0};
        return;
    }
    DefaultColourTable(bitCount, table);
}

// The context is ignored; start counts rows from the bottom of a bottom-up request and from the
// top of a top-down one. Returns the rows written, 0 on refusal.
std::int32_t GetDIBits(HDC, HBITMAP bitmap, std::uint32_t start, std::uint32_t lines, void* bits, TPlaneInfo& info,
                       std::uint32_t usage) {
    if (!bitmap || !bitmap->Memory || !bits || usage != DIB_RGB_COLORS) return 0;
    TBitmapInfoHeader& h = info.bmiHeader;
    if (h.biWidth != bitmap->Width || h.biCompression != BI_RGB || !IsBitmapBitCount(h.biBitCount)) return 0;
    if (start >= std::uint32_t(bitmap->Height)) return 0;
    const std::int32_t count = static_cast<std::int32_t>(std::min<std::uint32_t>(lines, bitmap->Height - start));

    // The bitmap's own table is kept when the bit count matches; otherwise one is chosen from its
    // colours.
    if (h.biBitCount <= 8) {
        if (h.biBitCount == bitmap->BitCount)
            std::memcpy(info.bmiColors, bitmap->Colours, sizeof(TRGBQuad) << h.biBitCount);
        else
            ChooseColourTable(*bitmap, h.biBitCount, info.bmiColors);
    }
    // The lines asked for, described as a bitmap of their own.
    TPlaneInfo block = info;
    // biClrUsed 0 makes DibView take the full table just put in info.
    block.bmiHeader.biHeight = h.biHeight < 0 ? -count : count;
    block.bmiHeader.biClrUsed = 0;
    TGdiBitmap target;
    if (!DibView(block, bits, target)) return 0;
    // Scan line start is the bottom row of a bottom-up block.
    const std::int32_t firstRow =
        h.biHeight < 0 ? static_cast<std::int32_t>(start) : bitmap->Height - static_cast<std::int32_t>(start) - count;
    // Continuing the example, bottom-up gives firstRow 100 - 90 - 10 = 0, top-down gives 90.
    CopyPixelRows(*bitmap, firstRow, target, 0, bitmap->Width, count);
    return count;
}

// Only header's size is used; pixels come from info and bits. Without CBM_INIT the bitmap is
// returned unfilled; otherwise the overlap of both sizes is copied, and an unreadable DIB deletes
// the bitmap and returns null.
HBITMAP CreateDIBitmap(HDC context, const TBitmapInfoHeader& header, std::uint32_t init, const void* bits,
                       const TPlaneInfo& info, std::uint32_t usage) {
    if (header.biHeight == INT32_MIN) return nullptr;
    const std::int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(context, header.biWidth, height);
    if (!bitmap || init != CBM_INIT) return bitmap;
    TGdiBitmap source;
    if (usage != DIB_RGB_COLORS || !DibView(info, bits, source)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    CopyPixelRows(source, 0, *bitmap, 0, std::min(source.Width, bitmap->Width),
                  std::min(source.Height, bitmap->Height));
    return bitmap;
}

// A new DIB section of the same size at bitCount, or null on a bad argument or failed creation.
HBITMAP ConvertBitmap(HBITMAP bitmap, std::uint16_t bitCount) {
    if (!bitmap || !IsBitmapBitCount(bitCount)) return nullptr;
    TPlaneInfo info = PlainBitmapInfo(bitmap->Width, bitmap->Height, bitCount);
    if (bitCount <= 8) {
        if (bitCount == bitmap->BitCount)
            std::memcpy(info.bmiColors, bitmap->Colours, sizeof info.bmiColors);
        else
            ChooseColourTable(*bitmap, bitCount, info.bmiColors);
    }
    HBITMAP converted = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (converted) CopyPixelRows(*bitmap, 0, *converted, 0, bitmap->Width, bitmap->Height);
    return converted;
}

}  // namespace lumivane
