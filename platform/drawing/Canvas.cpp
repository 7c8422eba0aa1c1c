/*
 * Implements the canvases as thin wrappers: each drawing call goes to the context-level function
 * with the context from Handle(), which a subclass may override. TBufferCanvas makes its own
 * context, a bitmap over the caller's memory selected into a new memory context, and its
 * destructor undoes those steps in reverse.
 */
#include "platform/drawing/Canvas.h"

#include <algorithm>
#include <climits>

#include "platform/Exceptions.h"
#include "platform/Graphic.h"
#include "platform/drawing/Blits.h"
#include "platform/drawing/SystemColours.h"

namespace lumivane {

TCanvas::~TCanvas() = default;

TColor TCanvas::Pixels(std::int32_t x, std::int32_t y) { return GetPixel(Handle(), x, y); }

void TCanvas::SetPixels(std::int32_t x, std::int32_t y, TColor colour) { SetPixel(Handle(), x, y, ColorToRGB(colour)); }

void TCanvas::FillRect(const TRect& rect, TColor colour) {
    FillRectangle(Handle(), rect.Left, rect.Top, rect.Width(), rect.Height(), ColorToRGB(colour));
}

void TCanvas::Draw(std::int32_t x, std::int32_t y, const TGraphic& graphic) {
    // Computed in 64 bits: no pixel lies past the end of the 32-bit plane,
    // so the rectangle ends there at the latest.
    const auto right =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + graphic.PixelWidth(), INT32_MAX));
    // Example: x = INT32_MAX - 10 with a graphic 100 wide gives INT32_MAX + 90, clamped to
    // INT32_MAX, so the rectangle handed to Render is 10 wide.
    const auto bottom =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + graphic.PixelHeight(), INT32_MAX));
    graphic.Render(*this, TRect{x, y, right, bottom});
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) { graphic.Render(*this, rect); }

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    StretchBlt(Handle(), dest.Left, dest.Top, dest.Width(), dest.Height(), source.Handle(), sourceRect.Left,
               sourceRect.Top, sourceRect.Width(), sourceRect.Height(), SRCCOPY);
}

TBufferCanvas::TBufferCanvas(void* pixels, std::int32_t width, std::int32_t height, std::int32_t stride) {
    FBitmap = CreateBitmapOverMemory(pixels, width, height, stride);
    if (!FBitmap) throw EInvalidGraphic(EInvalidGraphic::InvalidBitmap);
    FHandle = CreateCompatibleDC(nullptr);
    // The bitmap made above is freed before throwing, so a failed constructor leaves nothing
    // behind.
    if (!FHandle) {
        DeleteObject(FBitmap);
        throw EOutOfMemory();
    }
    FPrevious = SelectObject(FHandle, FBitmap);
}

TBufferCanvas::~TBufferCanvas() {
    // The previous bitmap goes back first, so FBitmap is no longer selected when it is deleted.
    SelectObject(FHandle, FPrevious);
    DeleteDC(FHandle);
    DeleteObject(FBitmap);
}

}  // namespace lumivane
