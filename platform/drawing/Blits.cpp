/*
 * Software block transfers between bitmaps selected into memory contexts: copies, stretches,
 * raster-operation combining and solid fills. BitBlt, StretchBlt and StretchDIBits check their
 * contexts and hand off to Transfer, which clips the destination span against both bitmaps in 64-
 * and 128-bit arithmetic, chooses each destination column's and row's source by integer scaling,
 * reads a row of raw values, converts them between colour, monochrome and the destination's
 * encoding, combines them with the destination under the raster operation and writes them back.
 * Unscaled copies of 24- or 32-bit sources into 32-bit destinations skip the value path.
 * FillRectangle clips and writes one encoded colour into each row.
 */
#include "platform/drawing/Blits.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "platform/drawing/DibConversion.h"
#include "platform/drawing/PixelRows.h"

namespace lumivane {

namespace {

bool IsSupportedRop(std::uint32_t rop) {
    // Any other raster operation makes the transfer return false without drawing.
    return rop == SRCCOPY || rop == NOTSRCCOPY || rop == SRCAND || rop == SRCPAINT || rop == SRCINVERT;
}

// Positions and extents further out than this are refused: every product
// of two of them fits the 128-bit arithmetic below with room to spare.
constexpr std::int64_t kFarthest = std::int64_t{1} << 40;

// Example: two extents of 2^40 multiply to 2^80, far below the 2^127 limit of __int128.
bool WithinPlane(std::initializer_list<std::int64_t> values) {
    for (const std::int64_t v : values)
        if (v < -kFarthest || v > kFarthest) return false;
    return true;
}

// X * sourceExtent div extent for 0 <= X, without overflow.
inline std::int64_t ScaledPosition(std::int64_t X, std::int64_t sourceExtent, std::int64_t extent) {
    // When both factors are below 2^31 the product stays below 2^62 and 64 bits suffice; otherwise
    // 128 bits. Example: X 3, sourceExtent 10, extent 4 gives 30 / 4 = 7.
    if (X < (std::int64_t{1} << 31) && sourceExtent < (std::int64_t{1} << 31)) return X * sourceExtent / extent;
    return static_cast<std::int64_t>(static_cast<__int128>(X) * sourceExtent / extent);
}

// The part [first, last) of a destination span X = 0 .. w - 1 that lands
// inside the destination (origin o, size limit) and samples inside the
// source: source position so + X * sw div w in [0, sourceLimit).
void VisibleSpan(std::int64_t o, std::int64_t w, std::int64_t limit, std::int64_t so, std::int64_t sw,
                 std::int64_t sourceLimit, std::int64_t& first, std::int64_t& last) {
    // Rounds up for a positive numerator and divisor.
    const auto ceilDiv = [](__int128 a, std::int64_t b) { return static_cast<std::int64_t>((a + b - 1) / b); };
    // Columns left of the destination origin and those at or past its limit are cut: o -5, w 20,
    // limit 10 gives first 5, last 15.
    first = std::max<std::int64_t>(0, -o);
    last = std::min<std::int64_t>(w, limit - o);
    // A negative source start skips X while so + X * sw div w < 0: so -3, sw 10, w 20 gives first
    // ceil(60 / 10) = 6, which samples -3 + 6 * 10 div 20 = 0.
    if (so < 0) first = std::max(first, ceilDiv(static_cast<__int128>(-so) * w, sw));
    // The span stops at the first X sampling sourceLimit: sourceLimit 8, so 0, sw 10, w 5 gives
    // last ceil(40 / 10) = 4, since X 4 would sample 8; a source start at or past its limit leaves
    // the span empty.
    last = sourceLimit - so <= 0 ? first : std::min(last, ceilDiv(static_cast<__int128>(sourceLimit - so) * w, sw));
}

// Copies count 24- or 32-bit pixels into 32-bit ones, keeping the fourth
// byte of each destination pixel.
void CopyDirectRow(const std::uint8_t* __restrict sourceRow, std::uint16_t sourceBits, std::int64_t sourceX,
                   std::uint8_t* __restrict to, std::int32_t count) {
    // A 32-bit source gives its low three bytes; the destination's high byte is kept by the mask.
    if (sourceBits == 32) {
        const std::uint8_t* from = sourceRow + 4 * std::size_t(sourceX);
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t s, d;
            std::memcpy(&s, from + 4 * i, 4);
            std::memcpy(&d, to + 4 * i, 4);
            d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
            std::memcpy(to + 4 * i, &d, 4);
        }
        return;
    }
    // A 24-bit source fills the first three bytes of each 4-byte pixel; the fourth is not touched.
    const std::uint8_t* from = sourceRow + 3 * std::size_t(sourceX);
    for (std::int32_t i = 0; i < count; ++i) {
        to[4 * i] = from[3 * i];
        to[4 * i + 1] = from[3 * i + 1];
        to[4 * i + 2] = from[3 * i + 2];
    }
}

// The transfer itself, between two bitmaps. sourceBackground is the
// source context's background colour (for colour to monochrome),
// destBackground and destText the destination context's colours (for
// monochrome to colour).
bool Transfer(TGdiBitmap& dest, TBgr destBackground, TBgr destText, std::int64_t x, std::int64_t y, std::int64_t width,
              std::int64_t height, const TGdiBitmap& source, TBgr sourceBackground, std::int64_t sourceX,
              std::int64_t sourceY, std::int64_t sourceWidth, std::int64_t sourceHeight, std::uint32_t rop) {
    // False means the request was refused; a request clipped away entirely returns true with
    // nothing drawn.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || !IsSupportedRop(rop)) return false;
    if (!WithinPlane({x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight})) return false;
    if (!dest.Memory || !source.Memory) return false;
    std::int64_t firstX, lastX, firstY, lastY;
    VisibleSpan(x, width, dest.Width, sourceX, sourceWidth, source.Width, firstX, lastX);
    VisibleSpan(y, height, dest.Height, sourceY, sourceHeight, source.Height, firstY, lastY);
    if (firstX >= lastX || firstY >= lastY) return true;

    const auto count = static_cast<std::int32_t>(lastX - firstX);
    // After clipping, x + firstX lies inside the destination width, so the cast to 32 bits cannot
    // overflow.
    const auto destX0 = static_cast<std::int32_t>(x + firstX);
    std::vector<std::int32_t> columns;
    const std::int32_t* columnList = nullptr;
    std::int32_t sourceX0 = 0;
    // Equal widths step one source column per destination column, so a start column suffices;
    // otherwise a table is built: width 4, sourceWidth 2, sourceX 0 gives columns 0, 0, 1, 1.
    if (sourceWidth == width) {
        sourceX0 = static_cast<std::int32_t>(sourceX + firstX);
    } else {
        columns.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            columns[i] = static_cast<std::int32_t>(sourceX + ScaledPosition(firstX + i, sourceWidth, width));
        columnList = columns.data();
    }

    const bool sourceMono = source.Monochrome, destMono = dest.Monochrome;
    const bool same = SameValueFormat(source, dest);
    TValueEncoder encoder(dest);
    const std::uint32_t mask = ValueMask(dest);
    // A monochrome destination needs no encoded colours, since its values become bits.
    const std::uint32_t background = destMono ? 0 : encoder.Encode(destBackground);
    const std::uint32_t text = destMono ? 0 : encoder.Encode(destText);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(count)), existing;
    // Only the combining operations read the destination row, so only they need this buffer.
    if (rop != SRCCOPY && rop != NOTSRCCOPY) existing.resize(static_cast<std::size_t>(count));

    // Unscaled copies of direct colours into 32-bit pixels, the common case
    // of drawing onto a canvas, go straight from row to row.
    const bool directCopy =
        rop == SRCCOPY && !columnList && dest.BitCount == 32 && (source.BitCount == 32 || source.BitCount == 24);
    for (std::int64_t Y = firstY; Y < lastY; ++Y) {
        // Rows are scaled the same way as columns: height 4, sourceHeight 2 takes source rows
        // sourceY, sourceY, sourceY + 1, sourceY + 1.
        const auto sourceRow = static_cast<std::int32_t>(sourceY + ScaledPosition(Y, sourceHeight, height));
        const auto destRow = static_cast<std::int32_t>(y + Y);
        if (directCopy) {
            CopyDirectRow(source.Row(sourceRow), source.BitCount, sourceX0, dest.Row(destRow) + 4 * std::size_t(destX0),
                          count);
            continue;
        }
        // A null column list reads count contiguous values from sourceX0.
        ReadRowValues(source, sourceRow, sourceX0, columnList, count, values.data());
        if (same) {
            // Raw values mean the same colours.
        } else if (destMono) {
            // Monochrome destinations take bits; a colour source gives 1
            // where it shows the source background colour.
            ValuesToBgr(source, values.data(), count);
            // Only an exact match of the source background gives 1; every other colour gives 0.
            for (auto& v : values) v = v == sourceBackground ? 1u : 0u;
        } else if (sourceMono) {
            // A monochrome source puts the destination background colour where its bit is 1 and
            // the text colour where it is 0.
            for (auto& v : values) v = (v & 1u) ? background : text;
        } else {
            ValuesToBgr(source, values.data(), count);
            // Otherwise colours go through BGR and are re-encoded for the destination.
            encoder.EncodeRow(values.data(), count);
        }
        switch (rop) {
            case SRCCOPY: break;
            case NOTSRCCOPY:
                // Inverting within the mask keeps bits beyond the pixel's width at 0.
                for (auto& v : values) v = ~v & mask;
                break;
            default:
                // The combining operations read the destination's current values at the same
                // columns before merging.
                ReadRowValues(dest, destRow, destX0, nullptr, count, existing.data());
                for (std::int32_t i = 0; i < count; ++i) {
                    const std::uint32_t d = existing[i] & mask, s = values[i] & mask;
                    values[i] = rop == SRCAND ? (d & s) : rop == SRCPAINT ? (d | s) : (d ^ s);
                }
                break;
        }
        WriteRowValues(dest, destRow, destX0, count, values.data(), true);
    }
    return true;
}

bool ContextBlt(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, HDC source,
                std::int64_t sourceX, std::int64_t sourceY, std::int64_t sourceWidth, std::int64_t sourceHeight,
                std::uint32_t rop) {
    // Only memory contexts with a selected bitmap take part; screen contexts are refused.
    if (!dest || !source || dest->Screen || source->Screen || !dest->Selected || !source->Selected) return false;
    // The stock bitmap, selected for example by the canvas of an empty TBitmap, is never drawn on.
    if (dest->Selected->Stock) return false;
    const TGdiBitmap* from = source->Selected;
    // A bitmap drawn onto itself is read from a copy, so that no pixel is
    // read after it was written.
    HBITMAP copy = nullptr;
    if (from == dest->Selected) {
        copy = CopyBitmap(dest->Selected);
        if (!copy) return false;
        from = copy;
    }
    const bool done = Transfer(*dest->Selected, BgrOfColour(static_cast<TColor>(dest->BackgroundColour)),
                               BgrOfColour(static_cast<TColor>(dest->TextColour)), x, y, width, height, *from,
                               BgrOfColour(static_cast<TColor>(source->BackgroundColour)), sourceX, sourceY,
                               sourceWidth, sourceHeight, rop);
    // The copy is deleted whether or not the transfer drew.
    if (copy) DeleteObject(copy);
    return done;
}

}  // namespace

bool BitBlt(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, HDC source,
            std::int64_t sourceX, std::int64_t sourceY, std::uint32_t rop) {
    // Equal extents make Transfer take its unscaled, single-start-column path.
    return ContextBlt(dest, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool StretchBlt(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, HDC source,
                std::int64_t sourceX, std::int64_t sourceY, std::int64_t sourceWidth, std::int64_t sourceHeight,
                std::uint32_t rop) {
    return ContextBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight, rop);
}

std::int32_t StretchDIBits(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                           std::int64_t sourceX, std::int64_t sourceY, std::int64_t sourceWidth,
                           std::int64_t sourceHeight, const void* bits, const TPlaneInfo& info, std::uint32_t usage,
                           std::uint32_t rop) {
    // Only DIB_RGB_COLORS is accepted; any other usage draws nothing and returns 0.
    if (!dest || dest->Screen || !dest->Selected || dest->Selected->Stock || usage != DIB_RGB_COLORS) return 0;
    TGdiBitmap source;
    // The caller's description and bits must form a valid view, or nothing is drawn.
    if (!DibView(info, bits, source)) return 0;
    // Rows of a bottom-up image are counted from its bottom row.
    const std::int64_t top = source.TopDown ? sourceY : std::int64_t{source.Height} - sourceY - sourceHeight;
    const bool drawn = Transfer(*dest->Selected, BgrOfColour(static_cast<TColor>(dest->BackgroundColour)),
                                BgrOfColour(static_cast<TColor>(dest->TextColour)), x, y, width, height, source,
                                0xFFFFFF, sourceX, top, sourceWidth, sourceHeight, rop);
    // The source height, capped at INT32_MAX, is returned on success even when everything was
    // clipped away; a refusal gives 0.
    return drawn ? static_cast<std::int32_t>(std::min<std::int64_t>(sourceHeight, INT32_MAX)) : 0;
}

bool FillRectangle(HDC dest, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, TColor colour) {
    if (!dest || dest->Screen || !dest->Selected || dest->Selected->Stock || width <= 0 || height <= 0) return false;
    if (!WithinPlane({x, y, width, height})) return false;
    TGdiBitmap& bitmap = *dest->Selected;
    // Clipping to the bitmap: x -5, width 10 on an 8-pixel row gives left 0, right 5.
    const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + width, bitmap.Width);
    const std::int64_t bottom = std::min<std::int64_t>(y + height, bitmap.Height);
    if (left >= right || top >= bottom) return true;
    TValueEncoder encoder(bitmap);
    // The colour is encoded once and repeated across the clipped row.
    std::vector<std::uint32_t> values(static_cast<std::size_t>(right - left), encoder.Encode(BgrOfColour(colour)));
    for (std::int64_t row = top; row < bottom; ++row)
        WriteRowValues(bitmap, static_cast<std::int32_t>(row), static_cast<std::int32_t>(left),
                       static_cast<std::int32_t>(right - left), values.data(), true);
    return true;
}

}  // namespace lumivane
