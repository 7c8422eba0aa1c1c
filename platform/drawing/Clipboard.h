// The clipboard: an in-process store for one bitmap and its palette.
//
// Graphics go through it with their clipboard operations (Assign calls the
// graphic's ExportClipboardFormat, AssignTo its ImportClipboardFormat). The
// bitmap can also be read and set as a DIB block (see DibBlocks.h), which is
// how images travel to and from other programs; BmpFiles.h turns a block into
// a BMP file and back.
//
// The clipboard is process-wide; its operations are safe to call from
// several threads. A handle it gives out stays valid until its content
// changes.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/Export.h"
#include "platform/Graphic.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

inline constexpr TClipboardFormat CF_BITMAP = 2;
inline constexpr TClipboardFormat CF_DIB = 8;
inline constexpr TClipboardFormat CF_PALETTE = 9;

class LUMIVANE_API TClipboard {
public:
    TClipboard() = default;
    ~TClipboard();
    TClipboard(const TClipboard&) = delete;
    TClipboard& operator=(const TClipboard&) = delete;

    void Clear();
    // CF_BITMAP and CF_DIB while a bitmap is held; CF_PALETTE while a
    // palette is.
    bool HasFormat(TClipboardFormat format) const;

    // Holds the bitmap and palette (either may be null); the clipboard owns
    // them from now on and frees what it held, taking a bitmap it held out
    // of a context a caller had selected it into.
    void SetBitmap(HBITMAP bitmap, HPALETTE palette);
    HBITMAP Bitmap() const;
    HPALETTE Palette() const;

    // The held bitmap as a DIB block; empty when there is none.
    std::vector<std::uint8_t> DibBlock() const;
    // Holds a bitmap made from a DIB block (no palette). EInvalidGraphic for
    // a block that is not valid; the content is unchanged then.
    void SetDibBlock(std::span<const std::uint8_t> block);

    // Puts the graphic on the clipboard through its ExportClipboardFormat.
    void Assign(const TGraphic& graphic);
    // Loads the graphic from the clipboard through its ImportClipboardFormat
    // with CF_BITMAP, the bitmap and the palette.
    void AssignTo(TGraphic& graphic) const;

private:
    mutable std::mutex FLock;
    HBITMAP FBitmap = nullptr;
    HPALETTE FPalette = nullptr;
};

// The process's clipboard.
LUMIVANE_API TClipboard& Clipboard();

}  // namespace lumivane
