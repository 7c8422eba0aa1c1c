// The exact plane: which images need it, keeping interlaced lines in it, and
// the comparison a save makes of it with the store.
#include "png/imagedata/ExactSamples.h"

#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/kernels/ByteMaps.h"

namespace lumivane {

// Depths 1, 2 and 4 give 0. For example, RGB with alpha at 16 bits gives 4 x 16 / 8 = 8 bytes, and
// gray at 8 bits gives 1.
std::int32_t ExactSamplePixelBytes(std::uint8_t colourType, std::uint8_t bitDepth) {
    if (bitDepth != 8 && bitDepth != 16) return 0;
    switch (colourType) {
        case kColourGray:
        case kColourPalette: return bitDepth / 8;
        case kColourRGB: return 3 * bitDepth / 8;
        case kColourGrayAlpha: return 2 * bitDepth / 8;
        case kColourRGBAlpha: return 4 * bitDepth / 8;
        default: return 0;
    }
}

// An 8-bit RGB image under the identity map gives false, because its store bytes are the file's
// bytes. Formats outside the standard never need a plane.
bool NeedsExactSamples(std::uint8_t colourType, std::uint8_t bitDepth, const std::uint8_t* gammaMap) {
    if (!IsStandardFormat(colourType, bitDepth)) return false;
    if (bitDepth == 16) return true;
    return bitDepth == 8 && (colourType == kColourRGB || colourType == kColourRGBAlpha) && !IsIdentityByteMap(gammaMap);
}

void KeepPassSamples(const std::uint8_t* line, int pass, std::int32_t width, std::int32_t pixelBytes,
                     std::uint8_t* exactRow) {
    const auto bytes = static_cast<std::size_t>(pixelBytes);
    // For each pixel, the bytes of pixel n of the pass line are copied to column x of the exact
    // row, so the row ends up de-interlaced once all seven passes have run.
    ForEachPixel(Adam7ColumnStart[pass], Adam7ColumnStep[pass], width, [&](std::int32_t x, std::int32_t n) {
        std::memcpy(exactRow + bytes * static_cast<std::size_t>(x), line + bytes * static_cast<std::size_t>(n), bytes);
    });
}

// An early return leaves FExact null, so Active() is false and nothing is allocated.
TExactRowCheck::TExactRowCheck(const TChunkIHDR& header) {
    if (!header.ExactSamples || !header.PixelRows) return;
    const THeaderFields& fields = header.HeaderFields;
    FFormat.Width = static_cast<std::int32_t>(fields.Width);
    FFormat.ColourType = fields.ColourType;
    FFormat.BitDepth = fields.BitDepth;
    FFormat.LineBytes = RowDataSize(FFormat.Width, fields.ColourType, fields.BitDepth);
    // The unpacker runs through the gamma map noted at load time, so the scratch row reproduces
    // what loading put in the store.
    FFormat.ColourMap = header.ExactGammaMap;
    FFormat.Kernels = KernelLevel();
    FUnpack = ChooseRowUnpackers(FFormat).Row;
    FPixelBytes = header.ExactPixelBytes;
    // A plane that does not fit the header's format is not read.
    if (!FUnpack || FPixelBytes != ExactSamplePixelBytes(fields.ColourType, fields.BitDepth)) return;
    // Truecolour pixels take 3 bytes in the 24-bit store; gray and palette pixels take one byte
    // (gray level or index).
    FStoreBytes = fields.ColourType == kColourRGB || fields.ColourType == kColourRGBAlpha ? 3 : 1;
    FPixelRows = header.PixelRows;
    FAlphaPlane = header.AlphaPlane;
    FRowStride = header.RowStride;
    FHeight = static_cast<std::int32_t>(fields.Height);
    FExactRowBytes = header.ExactRowBytes();
    const std::size_t width = static_cast<std::size_t>(FFormat.Width);
    // A single allocation holds RowStride bytes for the scratch store row, followed by width bytes
    // for the scratch alpha row.
    FScratch = static_cast<std::uint8_t*>(AllocateBytes(static_cast<std::size_t>(FRowStride) + width));
    FScratchAlpha = FScratch + FRowStride;
    // FExact is set last, so any earlier return keeps the check inactive.
    FExact = header.ExactSamples;
}

TExactRowCheck::~TExactRowCheck() { std::free(FScratch); }

bool TExactRowCheck::Load(std::int32_t y) {
    const std::size_t width = static_cast<std::size_t>(FFormat.Width);
    FKeptRow = FExact + FExactRowBytes * static_cast<std::size_t>(y);
    // The store is bottom-up, so top row y lives at store row height - 1 - y, while the alpha
    // plane is top-down.
    FStoreRow = FPixelRows + FRowStride * (FHeight - 1 - y);
    FAlphaRow = FAlphaPlane ? FAlphaPlane + width * static_cast<std::size_t>(y) : nullptr;
    FUnpack(FFormat, FKeptRow, FScratch, FScratchAlpha);
    // Only width x store bytes are compared, so row padding up to RowStride does not count as a
    // change.
    if (std::memcmp(FScratch, FStoreRow, width * static_cast<std::size_t>(FStoreBytes)) != 0) return false;
    return !FAlphaRow || std::memcmp(FScratchAlpha, FAlphaRow, width) == 0;
}

// This is meant for rows where Load returned false, to find which pixels may still be written from
// their kept samples.
bool TExactRowCheck::Unchanged(std::int32_t x) const {
    const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(FStoreBytes);
    for (std::int32_t i = 0; i < FStoreBytes; ++i)
        if (FScratch[at + static_cast<std::size_t>(i)] != FStoreRow[at + static_cast<std::size_t>(i)]) return false;
    return !FAlphaRow || FScratchAlpha[x] == FAlphaRow[x];
}

}  // namespace lumivane
