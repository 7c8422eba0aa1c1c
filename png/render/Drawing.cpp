// Drawing with transparency. Opaque images are stretched onto the rectangle
// in one transfer. Key-colour images go through a pair of monochrome masks:
// one marks where the scaled image shows the key colour, the other the rest;
// the background is kept under the first and the image painted under the
// second. Alpha images are blended over the background pixel by pixel in a
// 32-bit buffer. The masks and the buffer cover only the part of the
// rectangle that lies on the canvas, so the cost follows what is drawn
// however large the rectangle; a scratch surface that cannot be had raises
// EPNGOutMemory before the canvas is touched.
#include "png/render/Drawing.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/drawing/Blits.h"
#include "platform/drawing/SystemColours.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/render/PackedPixels.h"

namespace lumivane {

namespace {

[[noreturn]] void RaiseOutOfResources() { ThrowPngError(TPngErrorKind::EPNGOutMemory, PngMessages::OutOfResources); }

// A platform call that reported failure (a blit refused for want of
// memory or a bitmap) ends the drawing as a missing scratch surface does.
void Check(bool done) {
    if (!done) RaiseOutOfResources();
}

// A memory context holding a bitmap of its own for the length of a drawing
// step; both are freed in reverse order of making. EPNGOutMemory (and the
// bitmap freed) when the bitmap, the context or the selection cannot be had.
class TScratchSurface {
public:
    TScratchSurface(HDC compatibleWith, HBITMAP bitmap) : FBitmap(bitmap) {
        if (!FBitmap) RaiseOutOfResources();
        FContext = CreateCompatibleDC(compatibleWith);
        if (FContext) FPrevious = SelectObject(FContext, FBitmap);
        if (!FPrevious) {
            if (FContext) DeleteDC(FContext);
            DeleteObject(FBitmap);
            RaiseOutOfResources();
        }
    }
    ~TScratchSurface() {
        DeleteObject(SelectObject(FContext, FPrevious));
        DeleteDC(FContext);
    }
    TScratchSurface(const TScratchSurface&) = delete;
    TScratchSurface& operator=(const TScratchSurface&) = delete;
    HDC Context() const { return FContext; }

private:
    HDC FContext = nullptr;
    HBITMAP FBitmap;
    HBITMAP FPrevious = nullptr;
};

// The part of a rectangle that lies on the bitmap a context draws into:
// columns Left .. Left + Width - 1 and rows Top .. Top + Height - 1 of the
// rectangle (counted from its own corner). Empty when nothing of it can be
// drawn (no bitmap, the screen, or a rectangle beside the bitmap).
struct TVisiblePart {
    std::int64_t Left = 0, Top = 0;
    std::int32_t Width = 0, Height = 0;
};

TVisiblePart VisiblePart(HDC context, const TRect& rect) {
    TVisiblePart part;
    if (!context || context->Screen || !context->Selected || context->Selected->Stock) return part;
    const TGdiBitmap& bitmap = *context->Selected;
    const std::int64_t left = std::max<std::int64_t>(0, -std::int64_t{rect.Left});
    const std::int64_t top = std::max<std::int64_t>(0, -std::int64_t{rect.Top});
    const std::int64_t right = std::min<std::int64_t>(rect.Width(), std::int64_t{bitmap.Width} - rect.Left);
    const std::int64_t bottom = std::min<std::int64_t>(rect.Height(), std::int64_t{bitmap.Height} - rect.Top);
    if (left >= right || top >= bottom) return part;
    part.Left = left;
    part.Top = top;
    part.Width = static_cast<std::int32_t>(right - left);
    part.Height = static_cast<std::int32_t>(bottom - top);
    return part;
}

// new = (source x a + old x (255 - a) + 255) >> 8
inline std::uint8_t Blend(std::uint32_t source, std::uint32_t old, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((source * alpha + old * (255 - alpha) + 255) >> 8);
}

// What one image pixel contributes to blending: its colour and alpha.
struct TBlendSource {
    std::uint8_t Blue, Green, Red, Alpha;
};

// Blends one buffer row with the image row it samples: buffer pixel X takes
// image pixel columns[X] (or first + X when columns is null). fetch gives
// the image pixel's colour and alpha.
template <class TFetch>
void BlendRow(std::uint8_t* buffer, std::int32_t count, const std::int32_t* columns, std::int32_t first, TFetch fetch) {
    for (std::int32_t X = 0; X < count; ++X) {
        const TBlendSource s = fetch(columns ? columns[X] : first + X);
        std::uint8_t* d = buffer + 4 * std::size_t(X);
        d[0] = Blend(s.Blue, d[0], s.Alpha);
        d[1] = Blend(s.Green, d[1], s.Alpha);
        d[2] = Blend(s.Red, d[2], s.Alpha);
    }
}

// RGB with alpha, unscaled: the hot path of drawing photos. Blue and red
// are blended side by side in the two 16-bit halves of one word (neither
// half can carry into the other: s x a + o x (255 - a) + 255 <= 65280), and
// fully opaque or fully transparent pixels are taken or skipped whole.
void BlendRgbaRow(std::uint8_t* buffer, std::int32_t count, const std::uint8_t* pixels, const std::uint8_t* alpha) {
    for (std::int32_t x = 0; x < count; ++x) {
        const std::uint32_t a = alpha[x];
        if (a == 0) continue;
        const std::uint8_t* s = pixels + 3 * std::size_t(x);
        std::uint8_t* d = buffer + 4 * std::size_t(x);
        if (a == 255) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            continue;
        }
        const std::uint32_t sourceBlueRed = s[0] | (std::uint32_t{s[2]} << 16);
        const std::uint32_t oldBlueRed = d[0] | (std::uint32_t{d[2]} << 16);
        const std::uint32_t blueRed = (sourceBlueRed * a + oldBlueRed * (255 - a) + 0x00FF00FFu) >> 8;
        d[0] = static_cast<std::uint8_t>(blueRed);
        d[1] = Blend(s[1], d[1], a);
        d[2] = static_cast<std::uint8_t>(blueRed >> 16);
    }
}

}  // namespace

void RenderKeyed(HDC context, const void* bits, const TBitmapInfoHeader& header, const TPlaneInfo& description,
                 const TRect& rect, TColor key) {
    const std::int64_t W = rect.Width(), H = rect.Height();
    if (W <= 0 || H <= 0) return;
    const TVisiblePart part = VisiblePart(context, rect);
    if (part.Width <= 0) return;
    const std::int32_t w = part.Width, h = part.Height;
    const std::int64_t left = rect.Left + part.Left, top = rect.Top + part.Top;
    const std::int32_t sourceWidth = header.biWidth < 0 ? -header.biWidth : header.biWidth;
    const std::int32_t sourceHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;

    TScratchSurface invertedMask(context, CreateBitmap(w, h, 1, 1, nullptr));
    TScratchSurface mask(context, CreateBitmap(w, h, 1, 1, nullptr));
    TScratchSurface work(context, CreateCompatibleBitmap(context, w, h));
    // The visible part of a copy of the image scaled to the rectangle, of
    // the context's kind: every mask step works pixel for pixel on what will
    // be shown, so a shrunk image cannot take its transparency from a
    // neighbouring pixel, and the pixel memory itself is never changed. The
    // copy is drawn at the rectangle's full size from the part's corner, so
    // each of its pixels samples the image as it would in the whole.
    TScratchSurface scaled(context, CreateCompatibleBitmap(context, w, h));
    Check(StretchDIBits(scaled.Context(), -part.Left, -part.Top, W, H, 0, 0, sourceWidth, sourceHeight, bits,
                        description, DIB_RGB_COLORS, SRCCOPY) != 0);

    // 1 where the scaled image shows the key colour, 0 elsewhere.
    const TColor background = SetBkColor(scaled.Context(), key);
    Check(BitBlt(mask.Context(), 0, 0, w, h, scaled.Context(), 0, 0, SRCCOPY));
    SetBkColor(scaled.Context(), background);
    Check(BitBlt(invertedMask.Context(), 0, 0, w, h, mask.Context(), 0, 0, NOTSRCCOPY));
    // The background where the key is, black elsewhere.
    Check(BitBlt(work.Context(), 0, 0, w, h, context, left, top, SRCCOPY));
    Check(BitBlt(work.Context(), 0, 0, w, h, mask.Context(), 0, 0, SRCAND));
    // The image black where the key is; the two together.
    Check(BitBlt(scaled.Context(), 0, 0, w, h, invertedMask.Context(), 0, 0, SRCAND));
    Check(BitBlt(work.Context(), 0, 0, w, h, scaled.Context(), 0, 0, SRCPAINT));
    // The only step that touches the canvas, after every other has worked.
    Check(BitBlt(context, left, top, w, h, work.Context(), 0, 0, SRCCOPY));
}

void TPNGObject::RenderBlended(HDC context, const TRect& rect) const {
    const TChunkIHDR* header = HeaderChunk();
    const std::int64_t W = rect.Width(), H = rect.Height();
    if (W <= 0 || H <= 0 || !header->StoreFitsHeader()) return;
    const auto w = static_cast<std::int32_t>(header->HeaderFields.Width);
    const auto h = static_cast<std::int32_t>(header->HeaderFields.Height);
    const TVisiblePart part = VisiblePart(context, rect);
    if (part.Width <= 0) return;
    const std::int64_t left = rect.Left + part.Left, top = rect.Top + part.Top;

    // The blending buffer: the visible part of the rectangle, top-down
    // pixels of 32 bits.
    const TPlaneInfo info = PlainBitmapInfo(part.Width, -part.Height, 32);
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) RaiseOutOfResources();
    void* bits = nullptr;
    HBITMAP buffer = CreateDIBSection(memory, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP previous = buffer && bits ? SelectObject(memory, buffer) : nullptr;
    if (!previous) {
        if (buffer) DeleteObject(buffer);
        DeleteDC(memory);
        RaiseOutOfResources();
    }
    // Released on every way out, also when blending meets a palette index
    // the palette does not have (the canvas is untouched then).
    struct TRelease {
        HDC Memory;
        HBITMAP Buffer, Previous;
        ~TRelease() {
            SelectObject(Memory, Previous);
            DeleteObject(Buffer);
            DeleteDC(Memory);
        }
    } release{memory, buffer, previous};

    Check(StretchBlt(memory, 0, 0, part.Width, part.Height, context, left, top, part.Width, part.Height, SRCCOPY));

    // Rectangle column X shows image column X * w div W; rows alike.
    std::vector<std::int32_t> columns;
    const std::int32_t* columnList = nullptr;
    const auto firstColumn = static_cast<std::int32_t>(part.Left);  // used only unscaled, where it is below w
    if (W != w) {
        try {
            columns.resize(static_cast<std::size_t>(part.Width));
        } catch (const std::bad_alloc&) {
            RaiseOutOfResources();
        }
        for (std::int32_t X = 0; X < part.Width; ++X) columns[X] = static_cast<std::int32_t>((part.Left + X) * w / W);
        columnList = columns.data();
    }

    const auto& h8 = header->HeaderFields;
    const std::uint16_t bitCount = header->StoreBitCount();
    // Palette colours and alphas by index; an index past the palette chunk's
    // entries is an error when a pixel uses it.
    TBlendSource entries[256] = {};
    bool valid[256] = {};
    if (bitCount <= 8 && h8.ColourType != kColourGrayAlpha) {
        const auto* palette = ChunkList.FirstOf<TChunkPLTE>();
        const auto* transparency = ChunkList.FirstOf<TChunktRNS>();
        for (int v = 0; v < (1 << bitCount); ++v) {
            valid[v] = !palette || v < palette->EntryCount;
            const TRGBQuad& c = header->PlaneInfo.bmiColors[v];
            entries[v] = {c.rgbBlue, c.rgbGreen, c.rgbRed,
                          transparency ? transparency->ValueBytes[v] : std::uint8_t{255}};
        }
    }

    for (std::int32_t Y = 0; Y < part.Height; ++Y) {
        const auto y = static_cast<std::int32_t>((part.Top + Y) * h / H);
        std::uint8_t* target = static_cast<std::uint8_t*>(bits) + 4 * std::size_t(part.Width) * std::size_t(Y);
        const std::uint8_t* row = RowPointer(y);
        const std::uint8_t* alpha = AlphaRowPointer(y);
        const std::int32_t count = part.Width;
        if (bitCount == 24 && alpha) {
            if (!columnList) {
                BlendRgbaRow(target, count, row + 3 * std::size_t(firstColumn), alpha + firstColumn);
            } else {
                BlendRow(target, count, columnList, firstColumn, [&](std::int32_t x) {
                    const std::uint8_t* p = row + 3 * std::size_t(x);
                    return TBlendSource{p[0], p[1], p[2], alpha[x]};
                });
            }
        } else if (h8.ColourType == kColourGrayAlpha && alpha) {
            // Gray with alpha blends the gray it shows (gamma-corrected).
            BlendRow(target, count, columnList, firstColumn, [&](std::int32_t x) {
                const std::uint8_t level = GammaMap[row[x]];
                return TBlendSource{level, level, level, alpha[x]};
            });
        } else if (bitCount <= 8) {
            BlendRow(target, count, columnList, firstColumn, [&](std::int32_t x) {
                const std::uint32_t v = PackedValue(row, x, bitCount);
                if (!valid[v]) ThrowPngError(TPngErrorKind::EPngError, PngMessages::NoSuchPaletteEntry);
                return entries[v];
            });
        }
    }

    Check(StretchBlt(context, left, top, part.Width, part.Height, memory, 0, 0, part.Width, part.Height, SRCCOPY));
}

void TPNGObject::Render(TCanvas& canvas, const TRect& rect) const {
    if (!HasHeaderChunk()) return;
    const TChunkIHDR* header = HeaderChunk();
    if (!header->StoreFitsHeader()) return;
    HDC context = canvas.Handle();
    switch (TransparencyKind()) {
        case tkKeyColour:
            RenderKeyed(context, header->PixelRows, header->PlaneInfo.bmiHeader, header->PlaneInfo, rect,
                        ColorToRGB(KeyColour()));
            break;
        case tkAlpha: RenderBlended(context, rect); break;
        case tkOpaque:
            StretchDIBits(context, rect.Left, rect.Top, rect.Width(), rect.Height(), 0, 0,
                          static_cast<std::int32_t>(header->HeaderFields.Width),
                          static_cast<std::int32_t>(header->HeaderFields.Height), header->PixelRows, header->PlaneInfo,
                          DIB_RGB_COLORS, SRCCOPY);
            break;
    }
}

}  // namespace lumivane
