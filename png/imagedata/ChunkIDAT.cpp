// The image data chunk: what one read and one write of the image data do,
// step by step, with the work done by the units named in ChunkIDAT.h.
#include "png/imagedata/ChunkIDAT.h"

#include <algorithm>
#include <vector>

#include "png/CodecThreads.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/ImageDataSource.h"
#include "png/imagedata/RowDecoder.h"
#include "png/imagedata/SegmentPlan.h"
#include "png/imagedata/SegmentedEncoder.h"
#include "png/imagedata/SingleStreamEncoder.h"
#include "png/imagedata/StoreLines.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkIDAT, TChunk);

TChunkIDAT::TChunkIDAT(TPNGObject* document) : TChunk(document, Class) {}

namespace {

// The format the rows of the linked header are decoded in.
TRowFormat DecodeFormat(const TChunkIDAT& chunk) {
    const auto& fields = chunk.LinkedHeader->HeaderFields;
    return {.Width = chunk.CodecWidth,
            .LineBytes = chunk.LineBytes,
            .ColourType = fields.ColourType,
            .BitDepth = fields.BitDepth,
            .ColourMap = chunk.Document->GammaMap,
            .Kernels = KernelLevel()};
}

}  // namespace

// --- reading --------------------------------------------------------------------

bool TChunkIDAT::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    // A length with its top bit set cannot be a chunk of this file.
    if (size < 0) ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc);

    LinkedHeader = Document->HeaderChunk();
    if (LinkedHeader->UsesColourTable) BuildGrayRamp();
    CodecWidth = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Width);
    CodecHeight = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Height);
    Document->RowGeometry(LineBytes, FilterStride);

    const auto& fields = LinkedHeader->HeaderFields;
    const std::uint8_t interlace = Document->InterlaceMode;
    const std::int64_t imageBytes =
        ImageDataBytes(CodecWidth, CodecHeight, fields.ColourType, fields.BitDepth, interlace);
    TImageDataSource source(stream, type, size, imageBytes);

    // Without a store (which a valid header always has) nothing is written.
    if (LinkedHeader->PixelRows) {
        // Large images are inflated ahead on a second thread, which ends
        // before the rest of the chunk is read.
        const bool decodable = interlace <= 1 && RowUnpackersOf(fields.ColourType, fields.BitDepth, false).Row;
        if (decodable && ResolveThreadCount(Document->InflateThreads) > 1 &&
            imageBytes >= std::int64_t{Document->PipelineMinimumBytes})
            source.StartInflatingAhead(
                static_cast<std::int32_t>(std::min<std::uint32_t>(Document->PipelineBatchBytes, 1u << 30)));
        if (interlace == 0) ReadSequentialRows(source);
        if (interlace == 1) ReadAdam7Passes(source);
        source.StopInflatingAhead();
    }
    source.Finish();
    return true;
}

void TChunkIDAT::BuildGrayRamp() {
    const auto colourType = LinkedHeader->HeaderFields.ColourType;
    if (colourType != kColourGray && colourType != kColourGrayAlpha) return;
    const unsigned bitCount = LinkedHeader->StoreBitCount();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8) return;
    const unsigned entries = 1u << bitCount;
    const std::uint8_t* gamma = Document->GammaMap;
    for (unsigned i = 0; i < entries; ++i) {
        const std::uint8_t level = gamma[i * 255 / (entries - 1)];
        auto& entry = LinkedHeader->PlaneInfo.bmiColors[i];
        entry.rgbBlue = level;
        entry.rgbGreen = level;
        entry.rgbRed = level;
    }
}

void TChunkIDAT::ReadSequentialRows(TImageDataSource& source) {
    TRowDecoder(*LinkedHeader, DecodeFormat(*this), FilterStride, source, *Document).ReadSequentialRows();
}

void TChunkIDAT::ReadAdam7Passes(TImageDataSource& source) {
    TRowDecoder(*LinkedHeader, DecodeFormat(*this), FilterStride, source, *Document).ReadAdam7Passes();
}

// --- writing --------------------------------------------------------------------

bool TChunkIDAT::WriteChunk(TStream& stream) {
    // The first chunk as header chunk; EInvalidCast when it is another kind.
    LinkedHeader = DocumentHeader();
    if (!LinkedHeader) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    CodecWidth = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Width);
    CodecHeight = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Height);
    Document->RowGeometry(LineBytes, FilterStride);

    // A format without packers (only an embedding program can set one up)
    // cannot be encoded; nothing of the image data is written then.
    const TStoreLines lines(*LinkedHeader, Document->InverseGammaMap);
    if (!LinkedHeader->StoreFitsHeader() || !lines.Packable())
        ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    // Only the methods none and Adam7 have image data to write (the
    // document refuses to save any other before it writes a byte).
    const std::uint8_t interlace = Document->InterlaceMode;
    if (interlace > 1) return true;

    const auto& fields = LinkedHeader->HeaderFields;
    const std::vector<TLineRun> runs =
        ImageLineRuns(CodecWidth, CodecHeight, fields.ColourType, fields.BitDepth, interlace);
    const TEncodeSettings settings{Document->RowFilters,      FilterStride,
                                   Document->DeflateLevel,    Document->DataChunkLimit(),
                                   Document->DeflateStrategy, Document->DeflateMemoryLevel};
    // Several threads only for an image with room for two segments.
    const std::uint32_t threads = ResolveThreadCount(Document->DeflateThreads);
    const TSegmentPlan plan = PlanSegments(runs, threads, Document->DeflateSegmentBytes);
    if (!plan.Segments.empty()) {
        EncodeInSegments(lines, runs, plan, settings, threads, stream, *Document);
    } else {
        EncodeSingleStream(lines, runs, settings, stream, *Document);
    }
    return true;
}

}  // namespace lumivane
