#include "platform/drawing/Canvas.h"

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
    graphic.Render(*this, TRect{x, y, x + graphic.PixelWidth(), y + graphic.PixelHeight()});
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
    if (!FHandle) {
        DeleteObject(FBitmap);
        throw EOutOfMemory();
    }
    FPrevious = SelectObject(FHandle, FBitmap);
}

TBufferCanvas::~TBufferCanvas() {
    SelectObject(FHandle, FPrevious);
    DeleteDC(FHandle);
    DeleteObject(FBitmap);
}

}  // namespace lumivane
