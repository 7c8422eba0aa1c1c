#include "platform/drawing/Clipboard.h"

#include "platform/drawing/DibBlocks.h"

namespace lumivane {

TClipboard::~TClipboard() { Clear(); }

void TClipboard::Clear() { SetBitmap(nullptr, nullptr); }

bool TClipboard::HasFormat(TClipboardFormat format) const {
    std::lock_guard lock(FLock);
    if (format == CF_BITMAP || format == CF_DIB) return FBitmap != nullptr;
    if (format == CF_PALETTE) return FPalette != nullptr;
    return false;
}

void TClipboard::SetBitmap(HBITMAP bitmap, HPALETTE palette) {
    HBITMAP oldBitmap;
    HPALETTE oldPalette;
    {
        std::lock_guard lock(FLock);
        oldBitmap = FBitmap;
        oldPalette = FPalette;
        FBitmap = bitmap;
        FPalette = palette;
    }
    if (oldBitmap != bitmap) {
        // The clipboard owns its bitmap: one a caller still has selected into
        // a context is taken out of it (the context holds the stock bitmap
        // then, as a new one does), or it could never be freed.
        if (oldBitmap && oldBitmap->SelectedInto) SelectObject(oldBitmap->SelectedInto, StockBitmap());
        DeleteObject(oldBitmap);
    }
    if (oldPalette != palette) DeleteObject(oldPalette);
}

HBITMAP TClipboard::Bitmap() const {
    std::lock_guard lock(FLock);
    return FBitmap;
}

HPALETTE TClipboard::Palette() const {
    std::lock_guard lock(FLock);
    return FPalette;
}

std::vector<std::uint8_t> TClipboard::DibBlock() const {
    std::lock_guard lock(FLock);
    return DibBlockOfBitmap(FBitmap);
}

void TClipboard::SetDibBlock(std::span<const std::uint8_t> block) { SetBitmap(BitmapOfDibBlock(block), nullptr); }

void TClipboard::Assign(const TGraphic& graphic) {
    TClipboardFormat format = 0;
    HBITMAP data = nullptr;
    HPALETTE palette = nullptr;
    graphic.ExportClipboardFormat(format, data, palette);
    if (format != CF_BITMAP) {
        DeleteObject(data);
        DeleteObject(palette);
        return;
    }
    SetBitmap(data, palette);
}

void TClipboard::AssignTo(TGraphic& graphic) const {
    // The graphic copies the bitmap; the lock keeps it alive meanwhile.
    std::lock_guard lock(FLock);
    graphic.ImportClipboardFormat(CF_BITMAP, FBitmap, FPalette);
}

TClipboard& Clipboard() {
    static TClipboard clipboard;
    return clipboard;
}

}  // namespace lumivane
