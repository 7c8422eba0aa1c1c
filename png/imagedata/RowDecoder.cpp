// Decoding the lines of the image data into the pixel store.
#include "png/imagedata/RowDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/PngObject.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/ExactSamples.h"
#include "png/imagedata/ImageDataSource.h"
#include "png/imagedata/RowUnfilter.h"

namespace lumivane {

TRowDecoder::TRowDecoder(TChunkIHDR& header, const TRowFormat& format, std::int32_t filterStride,
                         TImageDataSource& source, TPNGObject& document)
    : FFormat(format),
      FUnpackers(ChooseRowUnpackers(format)),
      FFilterStride(filterStride),
      FSource(source),
      FDocument(document),
      FPixelRows(header.PixelRows),
      FAlphaPlane(header.AlphaPlane),
      FRowStride(header.RowStride),
      FHeight(static_cast<std::int32_t>(header.HeaderFields.Height)),
      FExactSamples(header.ExactSamples),
      FExactRowBytes(static_cast<std::ptrdiff_t>(header.ExactRowBytes())),
      FExactPixelBytes(header.ExactPixelBytes) {
    // One extra byte holds the filter type ahead of the line's data; a negative LineBytes still
    // gives a one-byte buffer.
    const std::size_t lineSize = static_cast<std::size_t>(std::max(format.LineBytes, 0)) + 1;
    FLineBuffers[0] = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    try {
        FLineBuffers[1] = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the first buffer is freed
        // here.
        std::free(FLineBuffers[0]);
        throw;
    }
}

TRowDecoder::~TRowDecoder() {
    std::free(FLineBuffers[0]);
    std::free(FLineBuffers[1]);
}

void TRowDecoder::UnfilterRow(std::int32_t lineBytes) {
    std::uint8_t* current = FLineBuffers[FCurrentLine];
    // After NextLine the other buffer holds the line decoded before, which is the line above.
    const std::uint8_t* previous = FLineBuffers[1 - FCurrentLine];
    // current[0] is the filter type; the +1 offsets skip it in both lines.
    UnfilterRowBytes(FFormat.Kernels, current[0], current + 1, previous + 1, lineBytes, FFilterStride);
}

bool TRowDecoder::ReadLine(std::int32_t lineBytes) {
    // Only a read that brings no byte ends decoding; a line that arrives in part is still
    // unfiltered and unpacked.
    if (FSource.Read(FLineBuffers[FCurrentLine], lineBytes + 1) == 0) return false;
    UnfilterRow(lineBytes);
    return true;
}

void TRowDecoder::ReadSequentialRows() {
    if (!FUnpackers.Row) return;
    for (std::int32_t y = 0; y < FHeight; ++y) {
        if (!ReadLine(FFormat.LineBytes)) return;
        const std::uint8_t* line = FLineBuffers[FCurrentLine] + 1;
        FUnpackers.Row(FFormat, line, PixelRow(y), AlphaRow(y));
        // A whole line is the exact row as it is.
        if (FExactSamples) std::memcpy(ExactRow(y), line, static_cast<std::size_t>(FExactRowBytes));
        FDocument.NoteRowCompleted();
        NextLine();
    }
}

void TRowDecoder::ReadAdam7Passes() {
    if (!FUnpackers.Pass) return;
    // A run's lines land on image rows Start, Start + Step and so on.
    for (const TLineRun& run : ImageLineRuns(FFormat.Width, FHeight, FFormat.ColourType, FFormat.BitDepth, 1)) {
        // The first row of every pass is filtered against an all-zero row.
        std::memset(FLineBuffers[1 - FCurrentLine], 0, static_cast<std::size_t>(run.LineBytes) + 1);
        for (std::int32_t line = 0; line < run.Lines; ++line) {
            // A missing line ends only this pass's loop; later runs still try to read.
            if (!ReadLine(run.LineBytes)) break;
            const std::int32_t y = run.Start + line * run.Step;
            const std::uint8_t* data = FLineBuffers[FCurrentLine] + 1;
            FUnpackers.Pass(FFormat, run.Pass, data, PixelRow(y), AlphaRow(y));
            // A pass line holds only some of the row's pixels, so KeepPassSamples places them
            // instead of the single copy of the sequential path.
            if (FExactSamples) KeepPassSamples(data, run.Pass, FFormat.Width, FExactPixelBytes, ExactRow(y));
            FDocument.NoteRowCompleted();
            NextLine();
        }
    }
}

}  // namespace lumivane
