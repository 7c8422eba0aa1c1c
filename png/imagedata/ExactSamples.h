// The exact plane of the header chunk seen by the codec: which images need
// one, how a decoded line is kept in it, and how a save tells, pixel by
// pixel, whether the store still shows what loading made of the kept
// samples (then the kept samples are written, else the store's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/imagedata/RowFormat.h"
#include "png/imagedata/RowUnpackers.h"

namespace lumivane {

class TChunkIHDR;

// Bytes of one pixel of the format in the exact plane (channels x bytes per
// sample); 0 for formats below 8 bits per sample, which never need one.
std::int32_t ExactSamplePixelBytes(std::uint8_t colourType, std::uint8_t bitDepth);

// True when the store cannot give back the samples of the format loaded
// through the gamma map: every 16-bit format, and 8-bit truecolour (with or
// without alpha) under a map that is not the identity. Gray, gray + alpha
// and palette samples of 8 bits and fewer are stored as they are.
bool NeedsExactSamples(std::uint8_t colourType, std::uint8_t bitDepth, const std::uint8_t* gammaMap);

// Keeps the pixels of a reconstructed line of Adam7 pass p (pixelBytes
// each) at their columns of the exact row.
void KeepPassSamples(const std::uint8_t* line, int pass, std::int32_t width, std::int32_t pixelBytes,
                     std::uint8_t* exactRow);

// Per-thread working state of the comparison: one scratch store row and
// alpha row, made once (never per row). Inactive, allocating nothing, for a
// header without an exact plane.
class TExactRowCheck {
public:
    explicit TExactRowCheck(const TChunkIHDR& header);
    ~TExactRowCheck();
    TExactRowCheck(const TExactRowCheck&) = delete;
    TExactRowCheck& operator=(const TExactRowCheck&) = delete;

    bool Active() const { return FExact != nullptr; }
    std::int32_t PixelBytes() const { return FPixelBytes; }
    // Unpacks the kept samples of row y (0 = top) as loading did into the
    // scratch row and compares them with the store; true when the whole row
    // is unchanged. Call before Unchanged and KeptRow.
    bool Load(std::int32_t y);
    // After Load: whether pixel x's store bytes and alpha still equal what
    // loading made of its kept samples.
    bool Unchanged(std::int32_t x) const;
    // The kept samples of the row last loaded.
    const std::uint8_t* KeptRow() const { return FKeptRow; }

private:
    TRowFormat FFormat;
    TRowUnpacker FUnpack = nullptr;
    const std::uint8_t* FExact = nullptr;
    const std::uint8_t* FPixelRows = nullptr;
    const std::uint8_t* FAlphaPlane = nullptr;
    std::ptrdiff_t FRowStride = 0;
    std::int32_t FHeight = 0;
    std::int32_t FPixelBytes = 0;
    std::int32_t FStoreBytes = 0;  // store bytes of one pixel (1 or 3)
    std::size_t FExactRowBytes = 0;
    std::uint8_t* FScratch = nullptr;  // store row, then alpha row
    std::uint8_t* FScratchAlpha = nullptr;
    const std::uint8_t* FStoreRow = nullptr;
    const std::uint8_t* FAlphaRow = nullptr;
    const std::uint8_t* FKeptRow = nullptr;
};

}  // namespace lumivane
