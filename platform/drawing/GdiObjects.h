// Bitmaps and device contexts of the drawing stand-in.
//
// A bitmap holds pixels of 1, 4, 8, 16, 24 or 32 bits per pixel in rows
// padded to 4 bytes, with a colour table of up to 256 entries for 1, 4 and 8
// bits. 16-bit pixels are 5-5-5 (bit 15 unused), 24-bit pixels are the bytes
// blue, green, red, and 32-bit pixels blue, green, red and a fourth byte that
// drawing leaves alone. There are three kinds:
//   - device bitmaps (CreateBitmap, CreateCompatibleBitmap, CreateDIBitmap),
//     laid out as this layer likes; the display they are compatible with
//     has 32 bits per pixel;
//   - monochrome device bitmaps (1 bit per pixel, made by CreateBitmap with
//     one bit or as compatible with a monochrome context): when colours meet
//     them in a blit, a colour equal to the source context's background colour
//     becomes 1 and any other 0, and going the other way 1 becomes the target
//     context's background colour and 0 its text colour (white and black in a
//     new context);
//   - DIB sections (CreateDIBSection, CreateBitmapOverMemory), whose pixel
//     memory the caller can address, rows bottom-up or top-down.
// A device context draws into the bitmap selected into it. A new memory
// context holds a 1 x 1 monochrome stock bitmap, as the platform's does; the
// screen context (GetDC(nullptr)) stands for a 32-bit display with no pixels
// of its own: it makes compatible bitmaps but blits to or from it do nothing.
//
// Handles are plain pointers; a null handle is refused by every function.
// Functions report failure as the platform does: a null handle, 0 or false.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/BitmapInfo.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/Palettes.h"

namespace lumivane {

struct TDeviceContext;

struct TGdiBitmap {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint16_t BitCount = 0;  // 1, 4, 8, 16, 24 or 32
    bool Monochrome = false;     // a monochrome device bitmap
    bool IsDibSection = false;
    bool TopDown = false;     // row 0 is at the lowest address
    bool OwnsMemory = true;   // false for a bitmap over a caller's memory
    bool Stock = false;       // the shared 1 x 1 bitmap of new contexts
    std::int32_t Stride = 0;  // bytes from one row to the next
    std::uint8_t* Memory = nullptr;
    TRGBQuad Colours[256] = {};  // for 1, 4 and 8 bits per pixel
    TDeviceContext* SelectedInto = nullptr;

    // Start of image row y (0 = top).
    std::uint8_t* Row(std::int32_t y) const {
        const std::ptrdiff_t row = TopDown ? y : Height - 1 - y;
        return Memory + row * Stride;
    }
};
using HBITMAP = TGdiBitmap*;

struct TDeviceContext {
    bool Screen = false;
    HBITMAP Selected = nullptr;
    std::uint32_t BackgroundColour = 0xFFFFFF;  // TColor, plain RGB
    std::uint32_t TextColour = 0;
};
using HDC = TDeviceContext*;

// Bitmap description as GetObjectA fills it. Only width, height and bits per
// pixel carry meaning here; the height of a top-down DIB section is negative.
struct TBitmapDescription {
    std::int32_t bmType;
    std::int32_t bmWidth;
    std::int32_t bmHeight;
    std::int32_t bmWidthBytes;
    std::uint16_t bmPlanes;
    std::uint16_t bmBitsPixel;
    void* bmBits;  // pixel memory of a DIB section, else null
};

inline constexpr std::uint32_t DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t CBM_INIT = 4;

// Bytes of a row of the width at the bit count, padded to 4 bytes; 0 when
// it would not fit in 31 bits.
LUMIVANE_API std::int32_t PaddedRowBytes(std::int32_t width, std::uint16_t bitCount);
// True for 1, 4, 8, 16, 24 and 32.
LUMIVANE_API bool IsBitmapBitCount(std::uint32_t bitCount);
// The colour table device bitmaps of the bit count start with: black and
// white; the 16 standard colours; a 6 x 6 x 6 colour cube and a gray ramp.
// All zero for other bit counts.
LUMIVANE_API void DefaultColourTable(std::uint16_t bitCount, TRGBQuad (&table)[256]);

// --- bitmaps --------------------------------------------------------------
// A device bitmap; bitsPerPixel 1 makes a monochrome one (0 black, 1 white).
// bits, when given, holds the first pixels in rows padded to 2 bytes, top
// row first. All zero (black) otherwise.
LUMIVANE_API HBITMAP CreateBitmap(std::int32_t width, std::int32_t height, std::uint32_t planes,
                                  std::uint32_t bitsPerPixel, const void* bits);
// A black device bitmap: monochrome when the context holds a monochrome
// bitmap, else of the screen's 32 bits per pixel.
LUMIVANE_API HBITMAP CreateCompatibleBitmap(HDC context, std::int32_t width, std::int32_t height);
// A zero-filled DIB section of the header's format (colour table from info
// for 1, 4 and 8 bits: biClrUsed entries, or all when 0). *bits receives
// its memory (null on failure).
LUMIVANE_API HBITMAP CreateDIBSection(HDC context, const TPlaneInfo& info, std::uint32_t usage, void** bits,
                                      void* section, std::uint32_t offset);
// A 32-bit top-down DIB section over a caller's memory (blue, green, red,
// fourth byte per pixel; stride bytes from one row to the next, at least
// 4 x width). The memory stays the caller's and must outlive the bitmap.
LUMIVANE_API HBITMAP CreateBitmapOverMemory(void* pixels, std::int32_t width, std::int32_t height, std::int32_t stride);
// A new bitmap of the same kind, format, colour table and pixels.
LUMIVANE_API HBITMAP CopyBitmap(HBITMAP bitmap);
// Frees a bitmap. False (and nothing freed) while it is selected into a
// context. The stock bitmap is never freed.
LUMIVANE_API bool DeleteObject(HBITMAP bitmap);
LUMIVANE_API bool DeleteObject(HPALETTE palette);
// Fills the description; returns the bytes written, 0 when size is too small
// or the handle null.
LUMIVANE_API std::int32_t GetObjectA(HBITMAP bitmap, std::int32_t size, void* description);
// The 1 x 1 monochrome bitmap every new memory context starts with.
LUMIVANE_API HBITMAP StockBitmap();

// --- contexts ---------------------------------------------------------------
// A memory context compatible with the given one (or with the screen for
// null), holding the stock bitmap.
LUMIVANE_API HDC CreateCompatibleDC(HDC context);
// Frees a memory context; the bitmap selected into it stays alive.
LUMIVANE_API bool DeleteDC(HDC context);
// A context for the screen (the window argument is not used); give it back
// with ReleaseDC.
LUMIVANE_API HDC GetDC(void* window);
LUMIVANE_API std::int32_t ReleaseDC(void* window, HDC context);
// Selects the bitmap into a memory context and returns the one it held;
// null when the bitmap is selected into another context or the context is
// the screen.
LUMIVANE_API HBITMAP SelectObject(HDC context, HBITMAP bitmap);
// Background and text colours (plain RGB); each returns the previous one.
LUMIVANE_API TColor SetBkColor(HDC context, TColor colour);
LUMIVANE_API TColor GetBkColor(HDC context);
LUMIVANE_API TColor SetTextColor(HDC context, TColor colour);

// The colour of a pixel of the context's bitmap; CLR_INVALID outside it.
inline constexpr TColor CLR_INVALID = static_cast<TColor>(0xFFFFFFFF);
LUMIVANE_API TColor GetPixel(HDC context, std::int32_t x, std::int32_t y);
// Sets a pixel to the colour (the nearest the bitmap can hold); returns the
// colour set, or CLR_INVALID outside the bitmap.
LUMIVANE_API TColor SetPixel(HDC context, std::int32_t x, std::int32_t y, TColor colour);

}  // namespace lumivane
