/*
 * Creates and frees the bitmap and device-context objects, which are plain heap structures handed
 * out as raw pointers. Every owning bitmap gets its zeroed memory from NewBitmap, and each
 * creation function then sets its kind, row order and colour table. A context points at its
 * selected bitmap and that bitmap points back through SelectedInto; SelectObject, DeleteDC and
 * DeleteObject keep the two in step, so a selected bitmap cannot be freed. GetPixel and SetPixel
 * reach the pixels only through the row helpers of PixelRows.
 */
#include "platform/drawing/GdiObjects.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/drawing/PixelRows.h"

namespace lumivane {

namespace {

// The 16 colours of the platform's standard palette.
constexpr TRGBQuad kStandard16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// A bitmap object with zeroed pixel memory of the given layout; null when
// the size is out of range or the memory cannot be had.
HBITMAP NewBitmap(std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::int32_t stride) {
    // A stride of 0 is what PaddedRowBytes returns when a row would overflow, so this check also
    // rejects sizes that are too wide.
    if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
    const std::uint64_t bytes = std::uint64_t(stride) * std::uint64_t(height);
    // The product is taken in 64 bits so that stride times height cannot wrap before it is
    // compared with the largest allocation.
    if (bytes > std::uint64_t(PTRDIFF_MAX)) return nullptr;
    auto* bitmap = new (std::nothrow) TGdiBitmap;
    if (!bitmap) return nullptr;
    // calloc hands back zeroed memory, which is what makes new bitmaps black and leaves row
    // padding at zero.
    bitmap->Memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
    if (!bitmap->Memory) {
        delete bitmap;
        return nullptr;
    }
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->BitCount = bitCount;
    bitmap->Stride = stride;
    // Every bitmap made here starts top-down; CreateDIBSection sets the row order afterwards when
    // the header asks for bottom-up.
    bitmap->TopDown = true;
    return bitmap;
}

TGdiBitmap& StockObject() {
    // The lambda runs once, and the object it makes is never deleted: DeleteObject returns early
    // for it and SetPixel refuses it.
    static TGdiBitmap* stock = [] {
        auto* bitmap = new TGdiBitmap;
        // A single padded row of 4 zero bytes holds the one black pixel; the bitmap does not own
        // it, so nothing ever frees it.
        static std::uint8_t pixels[4] = {};
        bitmap->Width = bitmap->Height = 1;
        bitmap->BitCount = 1;
        bitmap->Monochrome = true;
        bitmap->TopDown = true;
        bitmap->OwnsMemory = false;
        bitmap->Stock = true;
        bitmap->Stride = 4;
        bitmap->Memory = pixels;
        DefaultColourTable(1, bitmap->Colours);
        return bitmap;
    }();
    return *stock;
}

}  // namespace

std::int32_t PaddedRowBytes(std::int32_t width, std::uint16_t bitCount) {
    if (width < 0) return 0;
    // Bits are rounded up to a multiple of 32 before dividing by 8. For example, width 10 at 4
    // bits is 40 bits, rounded to 64, giving 8 bytes.
    const std::uint64_t bytes = ((std::uint64_t(width) * bitCount + 31) & ~std::uint64_t{31}) / 8;
    return bytes > std::uint64_t(INT32_MAX) ? 0 : static_cast<std::int32_t>(bytes);
}

bool IsBitmapBitCount(std::uint32_t bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

void DefaultColourTable(std::uint16_t bitCount, TRGBQuad (&table)[256]) {
    std::memset(table, 0, sizeof table);
    if (bitCount == 1) {
        table[1] = TRGBQuad{255, 255, 255, 0};
    } else if (bitCount == 4) {
        std::memcpy(table, kStandard16, sizeof kStandard16);
    } else if (bitCount == 8) {
        // A 6 x 6 x 6 colour cube followed by a gray ramp.
        for (int i = 0; i < 216; ++i)
            table[i] = TRGBQuad{static_cast<std::uint8_t>(51 * (i % 6)), static_cast<std::uint8_t>(51 * (i / 6 % 6)),
                                static_cast<std::uint8_t>(51 * (i / 36)), 0};
        for (int i = 216; i < 256; ++i) {
            // The 40 entries run from level 0 at index 216 to 255 at index 255. For example, index
            // 235 gives 19 x 255 / 39 = 124.
            const auto level = static_cast<std::uint8_t>((i - 216) * 255 / 39);
            table[i] = TRGBQuad{level, level, level, 0};
        }
    }
}

HBITMAP StockBitmap() { return &StockObject(); }

HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes, std::uint32_t bitsPerPixel,
                     const void* bits) {
    if (planes != 1 || !IsBitmapBitCount(bitsPerPixel)) return nullptr;
    const auto bitCount = static_cast<std::uint16_t>(bitsPerPixel);
    HBITMAP bitmap = NewBitmap(width, height, bitCount, PaddedRowBytes(width, bitCount));
    if (!bitmap) return nullptr;
    bitmap->Monochrome = bitCount == 1;
    DefaultColourTable(bitCount, bitmap->Colours);
    if (bits) {
        // Rows of the caller's data are padded to 2 bytes only.
        const std::size_t sourceStride = ((std::size_t(width) * bitCount + 15) / 16) * 2;
        const std::size_t rowBytes = (std::size_t(width) * bitCount + 7) / 8;
        for (std::int32_t y = 0; y < height; ++y)
            std::memcpy(bitmap->Row(y), static_cast<const std::uint8_t*>(bits) + sourceStride * y, rowBytes);
    }
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC context, std::int32_t width, std::int32_t height) {
    // A new memory context holds the monochrome stock bitmap, so a bitmap compatible with it is
    // monochrome. A null or screen context gives 32 bits.
    if (context && !context->Screen && context->Selected && context->Selected->Monochrome)
        return CreateBitmap(width, height, 1, 1, nullptr);
    return CreateBitmap(width, height, 1, 32, nullptr);
}

HBITMAP CreateDIBSection(HDC, const TPlaneInfo& info, std::uint32_t usage, void** bits, void*, std::uint32_t) {
    if (bits) *bits = nullptr;
    const TBitmapInfoHeader& header = info.bmiHeader;
    // The context, section and offset arguments are not used. INT32_MIN is refused because its
    // height cannot be negated.
    if (usage != DIB_RGB_COLORS || header.biCompression != BI_RGB || !IsBitmapBitCount(header.biBitCount) ||
        header.biPlanes != 1 || header.biHeight == INT32_MIN)
        return nullptr;
    const std::int32_t height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HBITMAP bitmap =
        NewBitmap(header.biWidth, height, header.biBitCount, PaddedRowBytes(header.biWidth, header.biBitCount));
    if (!bitmap) return nullptr;
    bitmap->IsDibSection = true;
    bitmap->TopDown = header.biHeight < 0;
    if (header.biBitCount <= 8) {
        const std::uint32_t entries = 1u << header.biBitCount;
        // A biClrUsed of 0 or at least the full count copies all 2^bits entries. For example, 8
        // bits with biClrUsed 16 copies 16 entries and leaves the other 240 zeroed.
        const std::uint32_t used = header.biClrUsed && header.biClrUsed < entries ? header.biClrUsed : entries;
        std::memcpy(bitmap->Colours, info.bmiColors, sizeof(TRGBQuad) * used);
    }
    if (bits) *bits = bitmap->Memory;
    return bitmap;
}

HBITMAP CreateBitmapOverMemory(void* pixels, std::int32_t width, std::int32_t height, std::int32_t stride) {
    // The comparison is done in 64 bits so that 4 x width cannot overflow; any stride of at least
    // a full 32-bit row is accepted.
    if (!pixels || width <= 0 || height <= 0 || std::int64_t(stride) < 4 * std::int64_t(width)) return nullptr;
    auto* bitmap = new (std::nothrow) TGdiBitmap;
    if (!bitmap) return nullptr;
    bitmap->Width = width;
    bitmap->Height = height;
    bitmap->BitCount = 32;
    bitmap->IsDibSection = true;
    bitmap->TopDown = true;
    bitmap->OwnsMemory = false;
    bitmap->Stride = stride;
    bitmap->Memory = static_cast<std::uint8_t*>(pixels);
    return bitmap;
}

HBITMAP CopyBitmap(HBITMAP source) {
    if (!source) return nullptr;
    // The copy always owns fresh memory at the padded stride, even when the source lies over a
    // caller's memory with a wider stride.
    HBITMAP copy =
        NewBitmap(source->Width, source->Height, source->BitCount, PaddedRowBytes(source->Width, source->BitCount));
    if (!copy) return nullptr;
    copy->Monochrome = source->Monochrome;
    copy->IsDibSection = source->IsDibSection;
    copy->TopDown = source->TopDown;
    std::memcpy(copy->Colours, source->Colours, sizeof copy->Colours);
    const std::size_t rowBytes = std::size_t(PaddedRowBytes(source->Width, source->BitCount));
    // Rows are copied through Row() on both sides, so the image order survives the difference in
    // strides. The copy is never stock and starts unselected.
    for (std::int32_t y = 0; y < source->Height; ++y) std::memcpy(copy->Row(y), source->Row(y), rowBytes);
    return copy;
}

bool DeleteObject(HBITMAP bitmap) {
    if (!bitmap) return false;
    // The stock bitmap reports success without being freed, since every new context shares it.
    if (bitmap->Stock) return true;
    if (bitmap->SelectedInto) return false;
    if (bitmap->OwnsMemory) std::free(bitmap->Memory);
    delete bitmap;
    return true;
}

bool DeleteObject(HPALETTE palette) {
    if (!palette) return false;
    DeletePalette(palette);
    return true;
}

std::int32_t GetObjectA(HBITMAP bitmap, std::int32_t size, void* description) {
    if (!bitmap || !description || size < static_cast<std::int32_t>(sizeof(TBitmapDescription))) return 0;
    TBitmapDescription d{};
    d.bmType = 0;
    d.bmWidth = bitmap->Width;
    // Device bitmaps are stored top-down as well, but only a top-down DIB section reports a
    // negative height.
    d.bmHeight = bitmap->IsDibSection && bitmap->TopDown ? -bitmap->Height : bitmap->Height;
    d.bmWidthBytes = bitmap->Stride;
    d.bmPlanes = 1;
    d.bmBitsPixel = bitmap->BitCount;
    d.bmBits = bitmap->IsDibSection ? bitmap->Memory : nullptr;
    std::memcpy(description, &d, sizeof d);
    return sizeof d;
}

HDC CreateCompatibleDC(HDC) {
    auto* context = new (std::nothrow) TDeviceContext;
    // The argument is not used. The stock bitmap's SelectedInto is never set, so any number of
    // contexts can hold it at once.
    if (context) context->Selected = StockBitmap();
    return context;
}

bool DeleteDC(HDC context) {
    if (!context) return false;
    // The back-pointer is cleared so that the bitmap can be deleted or selected elsewhere once
    // this context is gone.
    if (context->Selected && !context->Selected->Stock) context->Selected->SelectedInto = nullptr;
    delete context;
    return true;
}

HDC GetDC(void*) {
    auto* context = new (std::nothrow) TDeviceContext;
    if (context) context->Screen = true;
    return context;
}

std::int32_t ReleaseDC(void*, HDC context) {
    // Only screen contexts are freed here; a memory context is refused and must go through
    // DeleteDC.
    if (!context || !context->Screen) return 0;
    delete context;
    return 1;
}

HBITMAP SelectObject(HDC context, HBITMAP bitmap) {
    if (!context || !bitmap || context->Screen) return nullptr;
    // Selecting a bitmap again into the context that already holds it is allowed; the stock bitmap
    // can go into any context.
    if (!bitmap->Stock && bitmap->SelectedInto && bitmap->SelectedInto != context) return nullptr;
    HBITMAP previous = context->Selected;
    if (previous && !previous->Stock) previous->SelectedInto = nullptr;
    context->Selected = bitmap;
    if (!bitmap->Stock) bitmap->SelectedInto = context;
    return previous;
}

TColor SetBkColor(HDC context, TColor colour) {
    if (!context) return CLR_INVALID;
    const auto previous = static_cast<TColor>(context->BackgroundColour);
    // Only the low 24 bits are stored, so a previous value read back never equals CLR_INVALID.
    context->BackgroundColour = static_cast<std::uint32_t>(colour) & 0xFFFFFFu;
    return previous;
}

TColor GetBkColor(HDC context) { return context ? static_cast<TColor>(context->BackgroundColour) : CLR_INVALID; }

TColor SetTextColor(HDC context, TColor colour) {
    if (!context) return CLR_INVALID;
    const auto previous = static_cast<TColor>(context->TextColour);
    context->TextColour = static_cast<std::uint32_t>(colour) & 0xFFFFFFu;
    return previous;
}

TColor GetPixel(HDC context, std::int32_t x, std::int32_t y) {
    // A screen context has no selected bitmap, so it always gives CLR_INVALID.
    if (!context || !context->Selected) return CLR_INVALID;
    const TGdiBitmap& bitmap = *context->Selected;
    if (x < 0 || y < 0 || x >= bitmap.Width || y >= bitmap.Height) return CLR_INVALID;
    std::uint32_t value;
    ReadRowValues(bitmap, y, x, nullptr, 1, &value);
    ValuesToBgr(bitmap, &value, 1);
    return ColourOfBgr(value);
}

TColor SetPixel(HDC context, std::int32_t x, std::int32_t y, TColor colour) {
    if (!context || !context->Selected || context->Selected->Stock) return CLR_INVALID;
    TGdiBitmap& bitmap = *context->Selected;
    if (x < 0 || y < 0 || x >= bitmap.Width || y >= bitmap.Height) return CLR_INVALID;
    TValueEncoder encoder(bitmap);
    // The colour is reduced to the nearest value the bitmap can hold, and a 32-bit pixel keeps its
    // fourth byte.
    std::uint32_t value = encoder.Encode(BgrOfColour(colour));
    WriteRowValues(bitmap, y, x, 1, &value, true);
    // The stored value is decoded again, so the colour returned is the one actually written. For
    // example, a red of 0x7F in a 16-bit bitmap is kept as 15 and comes back as 123.
    ValuesToBgr(bitmap, &value, 1);
    return ColourOfBgr(value);
}

}  // namespace lumivane
