// The header chunk "IHDR" and the pixel store it owns.
//
// The store is a bottom-up bitmap of 1, 4, 8 or 24 bits per pixel whose rows
// are padded to 4 bytes, described by PlaneInfo (bitmap header and a
// 256-entry colour table), plus a separate top-down alpha plane of one byte
// per pixel for images with an alpha channel. 16-bit samples keep only their
// most significant byte; 2-bit samples are held in 4-bit pixels.
//
// Where the store cannot give back the file's samples (16-bit samples, and
// 8-bit truecolour samples that passed through a gamma map other than the
// identity), a load also keeps the samples as the file had them in the exact
// plane: top-down rows of width x channels x bytes per sample, in the file's
// byte order, de-interlaced, before any gamma map. Saving writes them back
// for every pixel the store still shows as loading made it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/BitmapInfo.h"
#include "png/Chunk.h"

namespace lumivane {

// The seven fields of the header chunk; width and height in host order.
struct THeaderFields {
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint8_t BitDepth;
    std::uint8_t ColourType;
    std::uint8_t CompressionMethod;
    std::uint8_t FilterMethod;
    std::uint8_t InterlaceMethod;
};

// Colour types of the PNG standard.
enum : std::uint8_t {
    kColourGray = 0,
    kColourRGB = 2,
    kColourPalette = 3,
    kColourGrayAlpha = 4,
    kColourRGBAlpha = 6,
};

class LUMIVANE_API TChunkIHDR : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkIHDR)
public:
    explicit TChunkIHDR(TPNGObject* document);
    ~TChunkIHDR() override;

    // Copies the header fields, rebuilds the store and copies pixel rows,
    // alpha plane and colour table. EPngError for a source of another class.
    void CopyFrom(const TChunk& source) override;
    // Validates the header and builds a fresh, zero-filled store.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Writes the 13 header bytes; the interlace method written is the
    // document's InterlaceMode. Bit depth 2 stays 2 while every pixel of the
    // 4-bit store still fits in 2 bits (TwoBitValuesFit) and the document
    // keeps exact samples; otherwise it becomes 4 for good.
    bool WriteChunk(TStream& stream) override;

    // Discards the store (and the exact plane) and allocates one matching
    // HeaderFields, all zero. Raises EOutOfMemory (leaving no store) when it
    // cannot be allocated.
    void BuildPixelStore();
    void ReleasePixelStore();

    // Allocates the exact plane for the header's format, all zero, noting the
    // gamma map the store's colours are made through; EOutOfMemory (leaving
    // none) when it cannot be had. Nothing for a format without one.
    void BuildExactSamples(const std::uint8_t* gammaMap);
    void ReleaseExactSamples();
    bool HasExactSamples() const { return ExactSamples != nullptr; }
    // Bytes of one row of the exact plane, and of the whole plane (0 without).
    std::size_t ExactRowBytes() const;
    std::size_t ExactSamplesSize() const;
    // For bit depth 2: true when every pixel value of the store is one a
    // 2-bit sample gives (indices below 4, gray levels 0, 5, 10 and 15).
    bool TwoBitValuesFit() const;

    // Bytes of pixel rows: RowStride x height.
    std::size_t PixelRowsSize() const;
    // Bytes of the alpha plane: width x height, or 0 without one.
    std::size_t AlphaPlaneSize() const;
    bool HasAlphaPlane() const { return AlphaPlane != nullptr; }
    // True when the header's format is one the row routines handle and the
    // store has the layout they read. A header changed after its store was
    // built, or one whose store was never built, must not be read through.
    bool StoreFitsHeader() const;
    std::uint16_t StoreBitCount() const { return PlaneInfo.bmiHeader.biBitCount; }

    bool UsesColourTable = false;  // pixels are colour table indices
    TPlaneInfo PlaneInfo{};
    std::int32_t RowStride = 0;
    std::uint8_t* PixelRows = nullptr;   // owned
    std::uint8_t* AlphaPlane = nullptr;  // owned; only colour types 4 and 6
    THeaderFields HeaderFields{};
    // The exact plane (owned; null for images the store holds exactly), its
    // bytes per pixel, and the gamma map its colours were loaded through.
    std::uint8_t* ExactSamples = nullptr;
    std::int32_t ExactPixelBytes = 0;
    std::uint8_t ExactGammaMap[256] = {};
};

// True for the colour type and bit depth combinations of the PNG standard.
LUMIVANE_API bool IsStandardFormat(std::uint8_t colourType, std::uint8_t bitDepth);

// Size in bytes of n pixels of packed PNG row data, filter byte excluded.
LUMIVANE_API std::int32_t RowDataSize(std::int32_t pixelCount, std::uint8_t colourType, std::uint8_t bitDepth);

// Filter distance: bytes from a byte of one pixel to the same byte of the
// pixel to its left (1 below 8 bits per pixel and for palettes).
LUMIVANE_API std::int32_t FilterDistance(std::uint8_t colourType, std::uint8_t bitDepth);

}  // namespace lumivane
