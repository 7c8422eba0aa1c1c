/*
 * Reads, checks and writes the 13-byte header body, and owns the pixel store the image is decoded
 * into. The store is a colour plane with a 32-bit-aligned row stride, kept bottom-up, plus a
 * separate one-byte-per-pixel alpha plane for the alpha colour types. It may also hold an optional
 * exact-samples plane for values the store cannot hold. 2-bit images are stored at 4 bits and
 * 16-bit samples at 8. ReadBody validates the fields before BuildPixelStore allocates anything,
 * and the row-addressing helpers of the document at the end read these buffers.
 */
#include "png/imagedata/ChunkIHDR.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "platform/drawing/Palettes.h"
#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ExactSamples.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkIHDR, TChunk);

TChunkIHDR::TChunkIHDR(TPNGObject* document) : TChunk(document, Class) {}

TChunkIHDR::~TChunkIHDR() { ReleasePixelStore(); }

// Accepts only the colour type and depth pairs listed; for example palette at 16 bits or RGB at 4
// bits gives false, and so does an unknown colour type.
bool IsStandardFormat(std::uint8_t colourType, std::uint8_t bitDepth) {
    switch (colourType) {
        case kColourGray: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case kColourPalette: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case kColourRGB:
        case kColourGrayAlpha:
        case kColourRGBAlpha: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

// Gray and palette rows round their bits up to whole bytes, for example 5 gray pixels at 2 bits
// give 10 bits, so 2 bytes. The multi-channel types multiply by the channel count, for example 3
// RGB pixels at 16 bits give 48·3/8 = 18 bytes. An unknown type gives 0.
std::int32_t RowDataSize(std::int32_t pixelCount, std::uint8_t colourType, std::uint8_t bitDepth) {
    const std::int64_t bits = std::int64_t{pixelCount} * bitDepth;
    switch (colourType) {
        case kColourGray:
        case kColourPalette: return static_cast<std::int32_t>((bits + 7) / 8);
        case kColourRGB: return static_cast<std::int32_t>(bits * 3 / 8);
        case kColourGrayAlpha: return static_cast<std::int32_t>(bits * 2 / 8);
        case kColourRGBAlpha: return static_cast<std::int32_t>(bits * 4 / 8);
        default: return 0;
    }
}

// Gives the bytes of one whole pixel, but at least 1 for gray and palette depths below a byte; for
// example RGBA at 16 bits gives 8. An unknown type gives 0.
std::int32_t FilterDistance(std::uint8_t colourType, std::uint8_t bitDepth) {
    switch (colourType) {
        case kColourGray: return bitDepth == 16 ? 2 : 1;
        case kColourPalette: return 1;
        case kColourRGB: return bitDepth * 3 / 8;
        case kColourGrayAlpha: return bitDepth * 2 / 8;
        case kColourRGBAlpha: return bitDepth * 4 / 8;
        default: return 0;
    }
}

namespace {

// Bits per pixel of the store for a format the row routines handle; 0 for
// other formats.
std::uint16_t ExpectedStoreBits(std::uint8_t colourType, std::uint8_t bitDepth) {
    // Colour bits per store pixel: 2-bit data widens to 4 and 16-bit data narrows to 8. Alpha is
    // left out because it lives in its own plane, so gray-alpha gives 8 and RGB with or without
    // alpha gives 24.
    switch (colourType) {
        case kColourGray:
        case kColourPalette:
            if (bitDepth == 1 || bitDepth == 4 || bitDepth == 8) return bitDepth;
            if (bitDepth == 2) return 4;
            return bitDepth == 16 ? 8 : 0;
        case kColourGrayAlpha: return bitDepth == 8 || bitDepth == 16 ? 8 : 0;
        case kColourRGB:
        case kColourRGBAlpha: return bitDepth == 8 || bitDepth == 16 ? 24 : 0;
        default: return 0;
    }
}

}  // namespace

bool TChunkIHDR::StoreFitsHeader() const {
    const auto& h = HeaderFields;
    const std::uint16_t bits = ExpectedStoreBits(h.ColourType, h.BitDepth);
    if (bits == 0 || StoreBitCount() != bits) return false;
    const auto& info = PlaneInfo.bmiHeader;
    if (info.biWidth != static_cast<std::int32_t>(h.Width) || info.biHeight != static_cast<std::int32_t>(h.Height))
        return false;
    // Rounds the row up to a multiple of 32 bits; for example width 3 at 24 bits gives 72+31 =
    // 103, masked to 96, so 12 bytes.
    const std::uint64_t stride = ((std::uint64_t{bits} * h.Width + 31) & ~std::uint64_t{31}) / 8;
    if (static_cast<std::uint64_t>(RowStride) != stride) return false;
    // An image of zero bytes may have no buffer and still fit.
    if (!PixelRows && stride * h.Height > 0) return false;
    const bool hasAlpha = h.ColourType == kColourGrayAlpha || h.ColourType == kColourRGBAlpha;
    if (hasAlpha && !AlphaPlane && std::uint64_t{h.Width} * h.Height > 0) return false;
    return true;
}

std::size_t TChunkIHDR::PixelRowsSize() const { return static_cast<std::size_t>(RowStride) * HeaderFields.Height; }

std::size_t TChunkIHDR::AlphaPlaneSize() const {
    return AlphaPlane ? std::size_t{HeaderFields.Width} * HeaderFields.Height : 0;
}

// Sets the pointers to null after freeing so the destructor and later rebuilds can call this
// again; RowStride and PlaneInfo are left as they are.
void TChunkIHDR::ReleasePixelStore() {
    ReleaseExactSamples();
    std::free(PixelRows);
    std::free(AlphaPlane);
    PixelRows = nullptr;
    AlphaPlane = nullptr;
}

// Exact rows are packed tightly, width times ExactPixelBytes, with no alignment; the result is 0
// when there is no such plane.
std::size_t TChunkIHDR::ExactRowBytes() const {
    return ExactSamples ? std::size_t{HeaderFields.Width} * static_cast<std::size_t>(ExactPixelBytes) : 0;
}

std::size_t TChunkIHDR::ExactSamplesSize() const { return ExactRowBytes() * HeaderFields.Height; }

void TChunkIHDR::ReleaseExactSamples() {
    std::free(ExactSamples);
    ExactSamples = nullptr;
    ExactPixelBytes = 0;
}

// Drops any earlier plane first; a format whose pixel byte count is 0 ends with no plane. The
// gamma map is copied for sizeof ExactGammaMap bytes, so the caller's map must be at least that
// long.
void TChunkIHDR::BuildExactSamples(const std::uint8_t* gammaMap) {
    ReleaseExactSamples();
    const auto& h = HeaderFields;
    const std::int32_t pixelBytes = ExactSamplePixelBytes(h.ColourType, h.BitDepth);
    if (pixelBytes == 0) return;
    // Zero-filled on allocation like the store: pages cost memory only once
    // their rows are decoded.
    ExactSamples = static_cast<std::uint8_t*>(
        AllocateZeroed(std::size_t{h.Width} * static_cast<std::size_t>(pixelBytes) * h.Height, 1));
    ExactPixelBytes = pixelBytes;
    std::memcpy(ExactGammaMap, gammaMap, sizeof ExactGammaMap);
}

// Decides whether a 4-bit store can be written back at depth 2. For gray, nibble 10 fits as level
// 2 and nibble 7 does not; for palette, nibbles 0 to 3 fit.
bool TChunkIHDR::TwoBitValuesFit() const {
    if (!PixelRows || StoreBitCount() != 4) return false;
    // A nibble fits when it is an index below 4 or a gray level 5p.
    const bool gray = HeaderFields.ColourType != kColourPalette;
    auto fits = [gray](unsigned nibble) { return gray ? nibble % 5 == 0 : nibble < 4; };
    const std::int32_t width = static_cast<std::int32_t>(HeaderFields.Width);
    for (std::uint32_t y = 0; y < HeaderFields.Height; ++y) {
        const std::uint8_t* row = PixelRows + static_cast<std::ptrdiff_t>(y) * RowStride;
        // Each byte holds two pixels, high nibble first. For an odd width only the high nibble of
        // the last byte is checked, so the padding nibble is ignored.
        for (std::int32_t x = 0; x + 1 < width; x += 2)
            if (!fits(row[x / 2] >> 4) || !fits(row[x / 2] & 15u)) return false;
        if (width % 2 && !fits(row[width / 2] >> 4)) return false;
    }
    return true;
}

// Clears PlaneInfo before freeing the old buffers, so a failed build leaves no description behind.
// Gray, palette and gray-alpha set UsesColourTable when a bit count is found; RGB types clear it.
void TChunkIHDR::BuildPixelStore() {
    std::memset(&PlaneInfo, 0, sizeof PlaneInfo);
    ReleasePixelStore();

    const auto& h = HeaderFields;
    std::uint16_t bitCount = 0;
    switch (h.ColourType) {
        case kColourGray:
        case kColourPalette:
        case kColourGrayAlpha:
            if (h.BitDepth == 1 || h.BitDepth == 4 || h.BitDepth == 8) bitCount = h.BitDepth;
            if (h.BitDepth == 2) bitCount = 4;
            if (h.BitDepth == 16) bitCount = 8;
            if (bitCount) UsesColourTable = true;
            break;
        case kColourRGB:
        case kColourRGBAlpha:
            bitCount = 24;
            UsesColourTable = false;
            break;
        default: break;
    }
    // Uses the same 4-byte alignment as StoreFitsHeader; for example width 5 at 4 bits gives 20+31
    // = 51, masked to 32 bits, so 4 bytes.
    const std::uint64_t stride = ((std::uint64_t{bitCount} * h.Width + 31) & ~std::uint64_t{31}) / 8;
    RowStride = 0;
    // A store that cannot be had leaves none: no stride, no description.
    if (stride > INT32_MAX) RaiseOutOfMemory();
    try {
        // Zero-filled on allocation: a large image costs address space only
        // until its rows are decoded.
        if (h.ColourType == kColourGrayAlpha || h.ColourType == kColourRGBAlpha)
            AlphaPlane = static_cast<std::uint8_t*>(AllocateZeroed(std::size_t{h.Width} * h.Height, 1));
        PixelRows = static_cast<std::uint8_t*>(AllocateZeroed(static_cast<std::size_t>(stride) * h.Height, 1));
    } catch (...) {
        ReleasePixelStore();
        throw;
    }
    RowStride = static_cast<std::int32_t>(stride);
    if (bitCount)
        PlaneInfo = PlainBitmapInfo(static_cast<std::int32_t>(h.Width), static_cast<std::int32_t>(h.Height), bitCount);
    // The document's palette handle describes the old store, so it is released.
    if (Document) Document->ReleasePaletteHandle();
}

bool TChunkIHDR::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    // Only the first 13 bytes are parsed; a longer body is accepted.
    if (BodySize < 13) ThrowPngError(TPngErrorKind::EPngInvalidIHDR, PngMessages::InvalidIhdr);

    auto& h = HeaderFields;
    h.Width = LoadBigEndian32(Body);
    h.Height = LoadBigEndian32(Body + 4);
    h.BitDepth = Body[8];
    h.ColourType = Body[9];
    h.CompressionMethod = Body[10];
    h.FilterMethod = Body[11];
    h.InterlaceMethod = Body[12];

    // The checks run in a fixed order: size, then compression, then interlace, then empty size or
    // unsupported format; each failure throws before any store is built.
    if (h.Width > 65535 || h.Height > 65535) ThrowPngError(TPngErrorKind::EPNGSizeExceeds, PngMessages::SizeExceeds);
    if (h.CompressionMethod != 0) ThrowPngError(TPngErrorKind::EPNGUnknownCompression, PngMessages::UnknownCompression);
    if (h.InterlaceMethod > 1) ThrowPngError(TPngErrorKind::EPNGUnknownInterlace, PngMessages::UnknownInterlace);
    // No row routine exists for other formats, and an empty image has no
    // image data to decode: both are refused here.
    if (h.Width == 0 || h.Height == 0 || !IsStandardFormat(h.ColourType, h.BitDepth))
        ThrowPngError(TPngErrorKind::EPngInvalidIHDR, PngMessages::InvalidIhdr);

    // The interlace method is kept on the document, and WriteChunk writes the document's value
    // back.
    Document->InterlaceMode = h.InterlaceMethod;
    BuildPixelStore();
    return true;
}

bool TChunkIHDR::WriteChunk(TStream& stream) {
    // The store holds 2-bit images at 4 bits; they go back at depth 2 while
    // every pixel still fits.
    if (HeaderFields.BitDepth == 2 && !(Document && Document->KeepExactSamples && TwoBitValuesFit()))
        HeaderFields.BitDepth = 4;
    ResizeBody(13);
    StoreBigEndian32(Body, HeaderFields.Width);
    StoreBigEndian32(Body + 4, HeaderFields.Height);
    Body[8] = HeaderFields.BitDepth;
    Body[9] = HeaderFields.ColourType;
    Body[10] = HeaderFields.CompressionMethod;
    Body[11] = HeaderFields.FilterMethod;
    // The document's mode is preferred because it can change after the header was read.
    Body[12] = Document ? Document->InterlaceMode : HeaderFields.InterlaceMethod;
    return WriteFramed(stream);
}

void TChunkIHDR::CopyFrom(const TChunk& source) {
    if (!source.IsA(TChunkIHDR::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    const auto& header = static_cast<const TChunkIHDR&>(source);
    // Copying a chunk onto itself would free the source's store inside BuildPixelStore.
    if (&header == this) return;
    HeaderFields = header.HeaderFields;
    BuildPixelStore();
    // Pixels are copied only when the rebuilt stride matches the source's; otherwise the new store
    // stays zeroed.
    if (header.PixelRows && header.RowStride == RowStride) std::memcpy(PixelRows, header.PixelRows, PixelRowsSize());
    if (AlphaPlane && header.AlphaPlane) std::memcpy(AlphaPlane, header.AlphaPlane, AlphaPlaneSize());
    // The colour table is copied after BuildPixelStore, because the rebuild resets PlaneInfo.
    std::memcpy(PlaneInfo.bmiColors, header.PlaneInfo.bmiColors, sizeof PlaneInfo.bmiColors);
    // A copy is the same image: it keeps the samples the source kept.
    if (header.ExactSamples && PixelRows && header.PixelRows && header.RowStride == RowStride) {
        BuildExactSamples(header.ExactGammaMap);
        // The exact plane is kept only when both sides agree on the bytes per pixel; otherwise it
        // is dropped so that no zeroed plane is taken for real samples.
        if (ExactSamples && ExactPixelBytes == header.ExactPixelBytes)
            std::memcpy(ExactSamples, header.ExactSamples, ExactSamplesSize());
        else
            ReleaseExactSamples();
    }
}

// Row addressing of the document's store.

void TPNGObject::RowGeometry(std::int32_t& rowDataSize, std::int32_t& filterDistance) const {
    // Without a header both outputs are 0.
    if (!HasHeaderChunk()) {
        rowDataSize = filterDistance = 0;
        return;
    }
    const auto& h = HeaderChunk()->HeaderFields;
    rowDataSize = RowDataSize(static_cast<std::int32_t>(h.Width), h.ColourType, h.BitDepth);
    filterDistance = FilterDistance(h.ColourType, h.BitDepth);
}

std::uint8_t* TPNGObject::RowPointer(std::int32_t y) const {
    const TChunkIHDR* header = HeaderChunk();
    // A header whose store was never built (its load failed) has no rows.
    if (!header->PixelRows) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    // Store rows are bottom-up: with height 4, y = 0 maps to store row 3. The value of y is not
    // range-checked.
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(header->HeaderFields.Height) - 1 - y;
    return header->PixelRows + row * header->RowStride;
}

std::uint8_t* TPNGObject::AlphaRowPointer(std::int32_t y) const {
    const TChunkIHDR* header = HeaderChunk();
    const auto colourType = header->HeaderFields.ColourType;
    if (colourType != kColourGrayAlpha && colourType != kColourRGBAlpha) return nullptr;
    if (!header->AlphaPlane) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    // Unlike the colour rows, alpha rows run top-down with no padding. Types without alpha give
    // nullptr, and a missing plane that should exist throws.
    return header->AlphaPlane + static_cast<std::ptrdiff_t>(y) * header->HeaderFields.Width;
}

std::uint8_t* TPNGObject::ExactRowPointer(std::int32_t y) const {
    if (!HasHeaderChunk()) return nullptr;
    const TChunkIHDR* header = HeaderChunk();
    if (!header->ExactSamples) return nullptr;
    // Exact rows are also top-down; the result is nullptr when there is no header or no exact
    // plane.
    return header->ExactSamples + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(header->ExactRowBytes());
}

std::int32_t TPNGObject::ExactPixelBytes() const {
    return HasHeaderChunk() && HeaderChunk()->ExactSamples ? HeaderChunk()->ExactPixelBytes : 0;
}

}  // namespace lumivane
