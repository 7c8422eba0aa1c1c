// The image data chunk: what one read and one write of the image data do,
// step by step, with the work done by the units named in ChunkIDAT.h.
#include "png/imagedata/ChunkIDAT.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "png/CodecThreads.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/ExactSamples.h"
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
    TImageDataSource source(stream, type, size, imageBytes, Document->Inflater);

    // Samples the store cannot give back are kept beside it, in a plane as
    // large as the image data.
    LinkedHeader->ReleaseExactSamples();
    if (LinkedHeader->PixelRows && Document->KeepExactSamples &&
        NeedsExactSamples(fields.ColourType, fields.BitDepth, Document->GammaMap))
        LinkedHeader->BuildExactSamples(Document->GammaMap);

    // Without a store (which a valid header always has) nothing is written.
    if (LinkedHeader->PixelRows) {
        // Large images are inflated ahead on a second thread, which ends
        // before the rest of the chunk is read.
        const bool decodable = interlace <= 1 && RowUnpackersOf(fields.ColourType, fields.BitDepth, false).Row;
        const bool ahead = decodable && ResolveThreadCount(Document->InflateThreads) > 1 &&
                           imageBytes >= std::int64_t{Document->PipelineMinimumBytes};
        for (;;) {
            if (ahead)
                source.StartInflatingAhead(
                    static_cast<std::int32_t>(std::min<std::uint32_t>(Document->PipelineBatchBytes, 1u << 30)));
            try {
                if (interlace == 0) ReadSequentialRows(source);
                if (interlace == 1) ReadAdam7Passes(source);
            } catch (const TImageDataSource::TRestartNeeded&) {
                // Handled below, like a restart noticed after the last row.
            }
            source.StopInflatingAhead();
            if (!source.RestartNeeded()) break;
            // The fast inflater took data that zlib refuses, so some rows
            // hold what zlib never delivers: the store goes back to the
            // zeroed state the header chunk made it in (nothing else writes
            // it during a load), and zlib decodes every row again. Without
            // interlacing only the rows the bytes inflated so far reach
            // were written, so a large store untouched below them stays so.
            std::int64_t rows = CodecHeight;
            if (interlace == 0)
                rows = std::min<std::int64_t>(rows, source.Inflated() / (std::int64_t{LineBytes} + 1) + 1);
            ClearStore(static_cast<std::int32_t>(rows));
            Document->RestartRowProgress();
            source.RestartWithZlib();
        }
    }
    source.Finish();
    return true;
}

void TChunkIDAT::ClearStore(std::int32_t rows) {
    std::memset(LinkedHeader->PixelRows, 0, static_cast<std::size_t>(LinkedHeader->RowStride) * rows);
    if (LinkedHeader->AlphaPlane) std::memset(LinkedHeader->AlphaPlane, 0, static_cast<std::size_t>(CodecWidth) * rows);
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
    const TSegmentPlan plan =
        PlanSegments(runs, threads, std::max(Document->DeflateSegmentBytes, Document->DeflateSegmentFloor));
    if (!plan.Segments.empty()) {
        EncodeInSegments(lines, runs, plan, settings, threads, stream, *Document);
    } else {
        EncodeSingleStream(lines, runs, settings, stream, *Document);
    }
    return true;
}

}  // namespace lumivane
