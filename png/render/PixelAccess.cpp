// Pixel access and transparency queries of the document: one pixel read or
// written at a time in every store format, the transparency kind and key
// colour, the platform palette of gray and palette images, and the refusal
// to be resized.
//
// Reads give the colour the image shows: the colour table entry of a palette
// pixel, the gray ramp value of a gray pixel, the gamma-corrected gray of a
// gray-with-alpha pixel and the stored bytes of a truecolour pixel. Writes
// store the nearest value the image can hold: a palette entry that the
// palette chunk has (and the pixel's bits can address), a gray level that
// the file's bit depth can express. Among equally near values the one the
// pixel holds already wins, then the lowest; so writing back the colour just
// read never changes the store.
#include <algorithm>
#include <cstdlib>

#include "platform/drawing/SystemColours.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/render/PackedPixels.h"

namespace lumivane {

namespace {

// The header whose store holds pixel (x, y), or null for a position outside
// the image or a store that does not match its header.
const TChunkIHDR* StoreOfPixel(const TPNGObject& document, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= document.PixelWidth() || y >= document.PixelHeight()) return nullptr;
    const TChunkIHDR* header = document.HeaderChunk();
    return header->StoreFitsHeader() ? header : nullptr;
}

TColor ColourOfEntry(const TRGBQuad& entry) { return MakeColour(entry.rgbRed, entry.rgbGreen, entry.rgbBlue); }

std::int32_t SquaredDistance(const TRGBQuad& entry, TColor colour) {
    const int dr = entry.rgbRed - RedOf(colour), dg = entry.rgbGreen - GreenOf(colour),
              db = entry.rgbBlue - BlueOf(colour);
    return dr * dr + dg * dg + db * db;
}

// The nearest of the candidate values (first, first + step, ... up to last)
// by the distance the measure gives; the current value wins among equals,
// then the lowest.
template <class TMeasure>
std::uint32_t NearestValue(std::uint32_t first, std::uint32_t step, std::uint32_t last, std::uint32_t current,
                           TMeasure measure) {
    std::uint32_t best = first;
    std::int32_t bestDistance = INT32_MAX;
    for (std::uint32_t v = first; v <= last; v += step) {
        const std::int32_t distance = measure(v);
        if (distance < bestDistance || (distance == bestDistance && v == current)) {
            best = v;
            bestDistance = distance;
        }
    }
    return best;
}

TColor ReadIndexedPixel(const TPNGObject& document, std::int32_t x, std::int32_t y) {
    const TChunkIHDR& header = *document.HeaderChunk();
    const std::uint32_t bits = header.StoreBitCount();
    const std::uint32_t v = PackedValue(document.RowPointer(y), x, bits);
    if (header.HeaderFields.ColourType == kColourPalette) {
        // The colour table already holds the gamma-corrected palette. Without
        // a palette chunk the table is all there is to consult.
        if (const auto* palette = document.ChunkList.FirstOf<TChunkPLTE>()) {
            const std::uint32_t entry = palette->EntryAt(static_cast<std::uint8_t>(v));
            return MakeColour(static_cast<std::uint8_t>(entry >> 16), static_cast<std::uint8_t>(entry >> 8),
                              static_cast<std::uint8_t>(entry));
        }
        return ColourOfEntry(header.PlaneInfo.bmiColors[v]);
    }
    const std::uint8_t level = document.GammaMap[v * 255 / ((1u << bits) - 1)];
    return MakeColour(level, level, level);
}

void WriteIndexedPixel(TPNGObject& document, std::int32_t x, std::int32_t y, TColor colour) {
    colour = ColorToRGB(colour);
    const TChunkIHDR& header = *document.HeaderChunk();
    const std::uint32_t bits = header.StoreBitCount();
    std::uint8_t* row = document.RowPointer(y);
    const std::uint32_t current = PackedValue(row, x, bits);
    const TRGBQuad* table = header.PlaneInfo.bmiColors;

    // The values the image can hold.
    std::uint32_t last = (1u << bits) - 1, step = 1;
    if (header.HeaderFields.ColourType == kColourPalette) {
        // A 2-bit index is held in a nibble, but the image's pixels can only
        // address the first four entries.
        last = (1u << std::min<std::uint32_t>(header.HeaderFields.BitDepth, bits)) - 1;
        if (const auto* palette = document.ChunkList.FirstOf<TChunkPLTE>()) {
            if (palette->EntryCount <= 0) return;
            last = std::min<std::uint32_t>(last, static_cast<std::uint32_t>(palette->EntryCount) - 1);
        }
    } else if (header.HeaderFields.BitDepth == 2) {
        step = 5;  // 2-bit levels are held as 0, 5, 10 and 15
    }
    const std::uint32_t value =
        NearestValue(0, step, last, current, [&](std::uint32_t v) { return SquaredDistance(table[v], colour); });
    SetPackedValue(row, x, bits, value);
}

TColor ReadGrayAlphaPixel(const TPNGObject& document, std::int32_t x, std::int32_t y) {
    const std::uint8_t level = document.GammaMap[document.RowPointer(y)[x]];
    return MakeColour(level, level, level);
}

void WriteGrayAlphaPixel(TPNGObject& document, std::int32_t x, std::int32_t y, TColor colour) {
    const std::uint8_t red = RedOf(ColorToRGB(colour));
    std::uint8_t& stored = document.RowPointer(y)[x];
    stored = static_cast<std::uint8_t>(NearestValue(
        0, 1, 255, stored, [&](std::uint32_t v) { return std::abs(int{document.GammaMap[v]} - int{red}); }));
}

TColor ReadTrueColourPixel(const TPNGObject& document, std::int32_t x, std::int32_t y) {
    const std::uint8_t* pixel = document.RowPointer(y) + 3 * std::size_t(x);
    return MakeColour(pixel[2], pixel[1], pixel[0]);
}

void WriteTrueColourPixel(TPNGObject& document, std::int32_t x, std::int32_t y, TColor colour) {
    colour = ColorToRGB(colour);
    std::uint8_t* pixel = document.RowPointer(y) + 3 * std::size_t(x);
    pixel[0] = BlueOf(colour);
    pixel[1] = GreenOf(colour);
    pixel[2] = RedOf(colour);
}

}  // namespace

TColor TPNGObject::ReadPixel(std::int32_t x, std::int32_t y) const {
    const TChunkIHDR* header = StoreOfPixel(*this, x, y);
    if (!header) return 0;
    switch (header->HeaderFields.ColourType) {
        case kColourGray:
        case kColourPalette: return ReadIndexedPixel(*this, x, y);
        case kColourGrayAlpha: return ReadGrayAlphaPixel(*this, x, y);
        default: return ReadTrueColourPixel(*this, x, y);
    }
}

void TPNGObject::WritePixel(std::int32_t x, std::int32_t y, TColor colour) {
    const TChunkIHDR* header = StoreOfPixel(*this, x, y);
    if (!header) return;
    switch (header->HeaderFields.ColourType) {
        case kColourGray:
        case kColourPalette: WriteIndexedPixel(*this, x, y, colour); break;
        case kColourGrayAlpha: WriteGrayAlphaPixel(*this, x, y, colour); break;
        default: WriteTrueColourPixel(*this, x, y, colour); break;
    }
}

TTransparencyKind TPNGObject::TransparencyKind() const {
    const TChunkIHDR* header = HeaderChunk();
    const auto* transparency = ChunkList.FirstOf<TChunktRNS>();
    switch (header->HeaderFields.ColourType) {
        case kColourGray:
        case kColourRGB: return transparency ? tkKeyColour : tkOpaque;
        case kColourPalette:
            if (!transparency) return tkOpaque;
            return transparency->KeyColourOnly ? tkKeyColour : tkAlpha;
        case kColourGrayAlpha:
        case kColourRGBAlpha: return tkAlpha;
        default: return tkOpaque;
    }
}

bool TPNGObject::IsTransparent() const { return TransparencyKind() != tkOpaque; }

TColor TPNGObject::KeyColour() const {
    const auto* transparency = ChunkList.FirstOf<TChunktRNS>();
    return transparency ? transparency->KeyColour() : 0;
}

HPALETTE TPNGObject::LogicalPalette() {
    const TChunkIHDR* header = HeaderChunk();
    const auto colourType = header->HeaderFields.ColourType;
    // Other images have no palette, whatever handle is still held.
    if (colourType != kColourGray && colourType != kColourPalette) return nullptr;
    if (!PaletteHandle) {
        TPaletteEntry entries[256];
        for (int i = 0; i < 256; ++i) {
            const TRGBQuad& c = header->PlaneInfo.bmiColors[i];
            entries[i] = TPaletteEntry{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
        }
        PaletteHandle = CreatePalette(0x300, entries, 256);
    }
    return PaletteHandle;
}

void TPNGObject::SetLogicalPalette(HPALETTE palette) {
    TChunkIHDR* header = HeaderChunk();
    const auto colourType = header->HeaderFields.ColourType;
    if (colourType != kColourGray && colourType != kColourPalette) return;
    TPaletteEntry entries[256];
    const int count = GetPaletteEntries(palette, 0, 256, entries);
    for (int i = 0; i < count; ++i) {
        TRGBQuad& c = header->PlaneInfo.bmiColors[i];
        c.rgbBlue = entries[i].peBlue;
        c.rgbGreen = entries[i].peGreen;
        c.rgbRed = entries[i].peRed;
    }
    ReleasePaletteHandle();
}

void TPNGObject::ChangeWidth(std::int32_t) { ThrowPngError(TPngErrorKind::EPngError, PngMessages::CannotResize); }

void TPNGObject::ChangeHeight(std::int32_t) { ThrowPngError(TPngErrorKind::EPngError, PngMessages::CannotResize); }

}  // namespace lumivane
