// Canvases: drawing surfaces addressed through a device context.
//
// TCanvas draws into whatever bitmap its context holds. TBufferCanvas draws
// straight into a caller's 32-bit pixel buffer: rows top-down, each pixel the
// bytes blue, green, red and a fourth byte that drawing never changes. That
// is the memory layout of cairo's RGB24 and ARGB32 image surfaces, Qt's
// RGB32 images and 32-bit SDL surfaces, so pictures can be drawn straight
// into those.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

class TGraphic;

// A rectangle from (Left, Top) up to, not including, (Right, Bottom).
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    // In 64 bits: a rectangle may span the whole 32-bit plane.
    std::int64_t Width() const { return std::int64_t{Right} - Left; }
    std::int64_t Height() const { return std::int64_t{Bottom} - Top; }
};

class LUMIVANE_API TCanvas {
public:
    // A canvas over a context that stays the caller's (null: draws nothing).
    explicit TCanvas(HDC context = nullptr) : FHandle(context) {}
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The device context to draw with.
    virtual HDC Handle() { return FHandle; }

    // The colour of a pixel (plain RGB); CLR_INVALID outside the surface.
    TColor Pixels(std::int32_t x, std::int32_t y);
    // Sets a pixel to the nearest colour the surface holds; system colours
    // are resolved.
    void SetPixels(std::int32_t x, std::int32_t y, TColor colour);
    // Fills the rectangle with a colour (system colours are resolved).
    void FillRect(const TRect& rect, TColor colour);
    // Draws the graphic at its own size with its top-left corner at (x, y);
    // a rectangle that would reach past the end of the 32-bit plane ends
    // there.
    void Draw(std::int32_t x, std::int32_t y, const TGraphic& graphic);
    // Draws the graphic into the rectangle.
    void StretchDraw(const TRect& rect, const TGraphic& graphic);
    // Copies the source rectangle of another canvas into the rectangle,
    // scaled.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

protected:
    HDC FHandle = nullptr;
};

// A canvas over a caller's 32-bit buffer; the buffer stays the caller's and
// must outlive the canvas. EInvalidGraphic "Bitmap image is not valid" for
// a null buffer, a size of 0 or less, or a stride below 4 x width.
class LUMIVANE_API TBufferCanvas : public TCanvas {
public:
    TBufferCanvas(void* pixels, std::int32_t width, std::int32_t height, std::int32_t stride);
    ~TBufferCanvas() override;

private:
    HBITMAP FBitmap = nullptr;
    HBITMAP FPrevious = nullptr;
};

}  // namespace lumivane
