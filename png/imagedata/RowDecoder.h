// The row decoder of one read: asks the image data source for each line,
// reverses the line's filter against the line above and hands it to the
// unpacker of the image's format, row by row or Adam7 pass by pass. It owns
// the two line buffers of the read. Beside the unpacker, each line is kept
// in the header's exact plane when the header has one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/imagedata/RowFormat.h"
#include "png/imagedata/RowUnpackers.h"

namespace lumivane {

class TChunkIHDR;
class TImageDataSource;
class TPNGObject;

class TRowDecoder {
public:
    // Decodes into the header's store (which must exist) in the format, with
    // the filter distance; the document is told of every completed row. Both
    // line buffers start zero: the row above the first row is all zero, and
    // a row that arrives only in part is completed with zeros.
    TRowDecoder(TChunkIHDR& header, const TRowFormat& format, std::int32_t filterStride, TImageDataSource& source,
                TPNGObject& document);
    ~TRowDecoder();
    TRowDecoder(const TRowDecoder&) = delete;
    TRowDecoder& operator=(const TRowDecoder&) = delete;

    // Decodes a non-interlaced image; stops, leaving the rest zero, where
    // the data ends. Nothing for a format without unpackers.
    void ReadSequentialRows();
    // Decodes an Adam7 image pass by pass; a pass ends where the data ends.
    void ReadAdam7Passes();

private:
    // Reverses the filter of the current line of lineBytes data bytes in
    // place, against the other buffer.
    void UnfilterRow(std::int32_t lineBytes);
    // Reads the next line of lineBytes data bytes into the current buffer;
    // false when no byte of it came.
    bool ReadLine(std::int32_t lineBytes);
    std::uint8_t* PixelRow(std::int32_t y) const { return FPixelRows + FRowStride * (FHeight - 1 - y); }
    std::uint8_t* AlphaRow(std::int32_t y) const {
        return FAlphaPlane ? FAlphaPlane + std::ptrdiff_t{y} * FFormat.Width : nullptr;
    }
    std::uint8_t* ExactRow(std::int32_t y) const { return FExactSamples + FExactRowBytes * y; }
    // The buffer just decoded becomes the line above the next one.
    void NextLine() { FCurrentLine = static_cast<std::uint8_t>(1 - FCurrentLine); }

    TRowFormat FFormat;
    TRowUnpackers FUnpackers;
    std::int32_t FFilterStride;
    TImageDataSource& FSource;
    TPNGObject& FDocument;
    std::uint8_t* const FPixelRows;
    std::uint8_t* const FAlphaPlane;
    const std::ptrdiff_t FRowStride;
    const std::int32_t FHeight;
    std::uint8_t* const FExactSamples;  // null without an exact plane
    const std::ptrdiff_t FExactRowBytes;
    const std::int32_t FExactPixelBytes;
    // Filter byte, then the line's data bytes.
    std::uint8_t* FLineBuffers[2] = {};
    std::uint8_t FCurrentLine = 1;
};

}  // namespace lumivane
