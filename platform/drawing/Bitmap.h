// TBitmap: a picture held as one bitmap, with a canvas to draw on it.
//
// A bitmap has a size, a pixel format, a transparent flag with its
// transparent colour, and owns one bitmap handle (none while its width or
// height is 0). Pixels a bitmap gains by being made or enlarged are white.
// Formats: pfDevice is a device bitmap of the screen's 32 bits per pixel;
// the others are DIB sections (bottom-up) of 1, 4, 8, 16 (5-5-5, for both
// pf15bit and pf16bit), 24 or 32 bits per pixel. Changing the format keeps
// the colours: a format with a colour table takes the picture's own colours
// when they fit (see ChooseColourTable), else the nearest of a fixed table.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Export.h"
#include "platform/Graphic.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// The bits per pixel of a format (32 for pfDevice).
LUMIVANE_API std::uint16_t BitCountOfFormat(TPixelFormat format);

class LUMIVANE_API TBitmap : public TPersistent {
public:
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    const char* ClassName() const noexcept override { return "TBitmap"; }
    // Into another TBitmap: a copy of pixels, format and transparency.
    void CopyToGraphic(TPersistent& destination) const override;
    // From another TBitmap: a copy; from anything else: the source copies
    // itself in (EConvertError when it cannot).
    void TakeFrom(const TPersistent* source) override;

    std::int32_t Width() const;
    std::int32_t Height() const;
    // Resizing keeps the pixels of the common area; negative sizes count as
    // 0. EOutOfMemory when the new bitmap cannot be had (nothing changes).
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);
    void SetSize(std::int32_t width, std::int32_t height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels to the format. EOutOfMemory when it cannot.
    void SetPixelFormat(TPixelFormat format);

    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value) { FTransparent = value; }
    // The colour set by SetTransparentColor; until one is set, the colour of
    // the bottom-left pixel (black for an empty bitmap).
    TColor TransparentColor() const;
    void SetTransparentColor(TColor colour);

    // The bitmap handle, owned by this object; null for an empty bitmap.
    HBITMAP Handle() const { return FHandle; }
    // Takes ownership of a handle (null empties the bitmap); size and format
    // follow it.
    void SetHandle(HBITMAP handle);
    // Gives up the handle to the caller; the bitmap is empty afterwards.
    HBITMAP ReleaseHandle();

    // A canvas that draws on the bitmap (and follows it through resizing).
    TCanvas& Canvas();

    // Takes a copy of a clipboard bitmap. EInvalidGraphic "Unsupported
    // clipboard format" for another format or a null bitmap. The palette is
    // not needed: bitmaps carry their own colour tables.
    void LoadFromClipboardFormat(TClipboardFormat format, HBITMAP data, HPALETTE palette);
    // Gives CF_BITMAP, a copy of the bitmap (null when empty) and, for
    // formats with a colour table, a palette of it; the caller owns both.
    void SaveToClipboardFormat(TClipboardFormat& format, HBITMAP& data, HPALETTE& palette) const;

private:
    class TBitmapCanvas;

    // Replaces the handle, keeping the canvas's context consistent.
    void ReplaceHandle(HBITMAP handle);
    // A white bitmap of the format (with the colour table of tableOf when
    // given and of the same bit count); EOutOfMemory when it cannot be made.
    static HBITMAP NewImage(std::int32_t width, std::int32_t height, TPixelFormat format,
                            const TGdiBitmap* tableOf = nullptr);

    HBITMAP FHandle = nullptr;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
    bool FTransparent = false;
    bool FTransparentColourSet = false;
    TColor FTransparentColour = 0;
    std::unique_ptr<TBitmapCanvas> FCanvas;
};

}  // namespace lumivane
