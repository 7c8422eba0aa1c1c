// Writing the image data: every row of the pixel store is packed into PNG
// samples, filtered with the filter chosen for it, and compressed into one
// zlib stream that leaves memory as IDAT chunks of DataChunkLimit bytes (the
// last one shorter).
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/CodecThreads.h"
#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/RowFilterKernels.h"
#include "png/imagedata/RowFilters.h"

namespace lumivane {

namespace {

constexpr TChunkType kIDAT = MakeChunkType("IDAT");

[[noreturn]] void RaiseCompressError(int code) {
    ThrowPngError(TPngErrorKind::EPNGZLIBError, std::string(PngMessages::ZlibCompressError) + ZlibResultText(code));
}

// Frees the line buffers and ends the deflate stream of one write, however
// the write ends.
class TWriteResources {
public:
    explicit TWriteResources(TChunkIDAT& chunk) : FChunk(chunk) {}
    ~TWriteResources() {
        if (DeflateOpen) CloseDeflate(Context);
        std::free(FChunk.RawLine);
        FChunk.RawLine = nullptr;
        for (auto*& line : FChunk.CandidateLines) {
            std::free(line);
            line = nullptr;
        }
    }
    TWriteResources(const TWriteResources&) = delete;
    TWriteResources& operator=(const TWriteResources&) = delete;

    TZlibContext Context{};
    bool DeflateOpen = false;

private:
    TChunkIDAT& FChunk;
};

}  // namespace

bool TChunkIDAT::WriteChunk(TStream& stream) {
    // The first chunk as header chunk; EInvalidCast when it is another kind.
    LinkedHeader = DocumentHeader();
    if (!LinkedHeader) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    CodecWidth = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Width);
    CodecHeight = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Height);
    Document->RowGeometry(LineBytes, FilterStride);

    // A format without packers (only an embedding program can set one up)
    // cannot be encoded; nothing of the image data is written then.
    if (!LinkedHeader->StoreFitsHeader() || !ChooseRowPacker() || !ChoosePassPacker())
        ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);

    const std::uint32_t threads = ResolveThreadCount(Document->DeflateThreads);
    if (threads > 1 && EncodeInSegments(stream, threads)) return true;

    TWriteResources resources(*this);
    const auto lineSize = static_cast<std::size_t>(LineBytes);
    RawLine = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    CandidateLines[kFilterNone] = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    for (int type = kFilterSub; type <= kFilterPaeth; ++type)
        if (Document->RowFilters & (1u << type))
            CandidateLines[type] = static_cast<std::uint8_t*>(AllocateBytes(lineSize));

    OpenDeflate(stream, Document->DeflateLevel, static_cast<std::int32_t>(Document->DataChunkLimit()),
                resources.Context);
    resources.DeflateOpen = true;
    if (Document->InterlaceMode == 0) {
        EncodeRowsInOrder(resources.Context);
    } else if (Document->InterlaceMode == 1) {
        EncodeRowsAdam7(resources.Context);
    }
    return true;
}

void TChunkIDAT::EncodeRowsInOrder(TZlibContext& context) {
    const TRowPacker packer = ChooseRowPacker();
    if (!packer) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    const TChunkIHDR& header = *LinkedHeader;
    for (std::int32_t y = 0; y < CodecHeight; ++y) {
        const std::uint8_t* source = header.PixelRows + std::ptrdiff_t{header.RowStride} * (CodecHeight - 1 - y);
        const std::uint8_t* alpha = header.AlphaPlane ? header.AlphaPlane + std::ptrdiff_t{CodecWidth} * y : nullptr;
        (this->*packer)(source, RawLine, alpha);
        const std::uint8_t type = PickRowFilter();
        FeedDeflate(context, &type, 1);
        FeedDeflate(context, CandidateLines[type], LineBytes);
        Document->NoteRowCompleted();
    }
    FlushDeflate(context);
}

void TChunkIDAT::EncodeRowsAdam7(TZlibContext& context) {
    const TPassPacker packer = ChoosePassPacker();
    if (!packer) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    const TChunkIHDR& header = *LinkedHeader;
    const auto& h = header.HeaderFields;
    for (int pass = 0; pass < 7; ++pass) {
        LineBytes = RowDataSize(Adam7PassWidth(pass, CodecWidth), h.ColourType, h.BitDepth);
        // The first line of every pass is filtered against a line of zeros.
        if (LineBytes > 0) std::memset(CandidateLines[kFilterNone], 0, static_cast<std::size_t>(LineBytes));
        if (LineBytes == 0) continue;  // no pixel in this pass: not even a filter byte
        for (std::int32_t y = Adam7RowStart[pass]; y < CodecHeight; y += Adam7RowStep[pass]) {
            const std::uint8_t* source =
                header.PixelRows + std::ptrdiff_t{header.RowStride} * (CodecHeight - 1 - y);
            const std::uint8_t* alpha =
                header.AlphaPlane ? header.AlphaPlane + std::ptrdiff_t{CodecWidth} * y : nullptr;
            (this->*packer)(pass, source, RawLine, alpha);
            const std::uint8_t type = PickRowFilter();
            FeedDeflate(context, &type, 1);
            FeedDeflate(context, CandidateLines[type], LineBytes);
            Document->NoteRowCompleted();
        }
    }
    FlushDeflate(context);
}

std::uint8_t TChunkIDAT::PickRowFilter() {
    return ChooseRowFilter(Document->RowFilters, RawLine, CandidateLines, LineBytes, FilterStride);
}

std::uint8_t ChooseRowFilter(std::uint8_t filters, const std::uint8_t* raw, std::uint8_t* const candidates[5],
                             std::int32_t lineBytes, std::int32_t stride) {
    const std::uint8_t* previous = candidates[kFilterNone];
    if (filters & kRowFilterSub) FilterSubLine(raw, candidates[kFilterSub], lineBytes, stride);
    if (filters & kRowFilterUp) FilterUpLine(raw, previous, candidates[kFilterUp], lineBytes);
    if (filters & kRowFilterAverage) FilterAverageLine(raw, previous, candidates[kFilterAverage], lineBytes, stride);
    if (filters & kRowFilterPaeth) FilterPaethLine(raw, previous, candidates[kFilterPaeth], lineBytes, stride);
    // The line itself is the None candidate and the previous line of the next.
    if (lineBytes > 0) std::memcpy(candidates[kFilterNone], raw, static_cast<std::size_t>(lineBytes));

    if (filters == kRowFilterNone || filters == 0) return kFilterNone;
    std::uint8_t chosen = kFilterNone;
    std::int32_t bestScore = 0;
    for (std::uint8_t type = kFilterNone; type <= kFilterPaeth; ++type) {
        const unsigned bit = 1u << type;
        if (!(filters & bit)) continue;
        if (filters == bit) return type;  // a single filter needs no scoring
        const std::int32_t score = RepeatScore(candidates[type], lineBytes);
        if (score > bestScore) {
            chosen = type;
            bestScore = score;
        }
    }
    return chosen;
}

// Passes the bytes to deflate; every time the staging area fills, it leaves
// as one IDAT chunk of DataChunkLimit bytes. A failing deflate (a level zlib
// refused, for one) ends the save with EPNGZLIBError rather than looping.
void TChunkIDAT::FeedDeflate(TZlibContext& context, const std::uint8_t* bytes, std::int32_t count) {
    z_stream& zs = context.ZStream;
    const auto limit = static_cast<uInt>(Document->DataChunkLimit());
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = count > 0 ? static_cast<uInt>(count) : 0;
    while (zs.avail_in > 0) {
        const int result = deflate(&zs, Z_NO_FLUSH);
        if (result < 0) RaiseCompressError(result);
        if (zs.avail_out == 0) {
            EmitDataChunk(*context.Channel, context.Staging, static_cast<std::int32_t>(limit));
            zs.next_out = context.Staging;
            zs.avail_out = limit;
        }
    }
}

// Finishes the zlib stream: full staging areas leave as they fill, the rest
// as the last, shorter chunk.
void TChunkIDAT::FlushDeflate(TZlibContext& context) {
    z_stream& zs = context.ZStream;
    const auto limit = static_cast<uInt>(Document->DataChunkLimit());
    zs.next_in = nullptr;
    zs.avail_in = 0;
    for (;;) {
        const int result = deflate(&zs, Z_FINISH);
        if (result == Z_STREAM_END) break;
        // Z_BUF_ERROR (no progress possible) is negative too, so this loop
        // ends even when zlib cannot go on.
        if (result < 0) RaiseCompressError(result);
        if (zs.avail_out == 0) {
            EmitDataChunk(*context.Channel, context.Staging, static_cast<std::int32_t>(limit));
            zs.next_out = context.Staging;
            zs.avail_out = limit;
        }
    }
    if (zs.avail_out < limit)
        EmitDataChunk(*context.Channel, context.Staging, static_cast<std::int32_t>(limit - zs.avail_out));
}

void TChunkIDAT::EmitDataChunk(TStream& stream, const std::uint8_t* bytes, std::int32_t count) {
    std::uint8_t number[4];
    StoreBigEndian32(number, static_cast<std::uint32_t>(count));
    stream.Write(number, 4);
    stream.Write(kIDAT.data(), 4);
    if (count > 0) stream.Write(bytes, count);
    StoreBigEndian32(number, ChunkCrc(kIDAT.data(), bytes, count));
    stream.Write(number, 4);
}

}  // namespace lumivane
