// Reading side of the image data chunk: inflates the data of the run of IDAT
// chunks, reverses each row's filter and hands the row to the unpacker of
// the image's pixel format, row by row or Adam7 pass by pass.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <system_error>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/CodecThreads.h"
#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/InflatePipeline.h"
#include "png/imagedata/RowFilters.h"
#include "png/imagedata/RowUnfilter.h"

namespace lumivane {

namespace {

constexpr TChunkType kIDAT = MakeChunkType("IDAT");

// Rows of at least this many bytes are inflated straight into the row
// buffer; shorter ones come out of a batch of this size.
constexpr std::int32_t kInflateBatchSize = 65536;
constexpr std::int32_t kDirectInflateSize = 8192;

[[noreturn]] void RaiseCrcError() { ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc); }

// Closes the zlib context and frees the row buffers however decoding ends.
class TDecodeResources {
public:
    TDecodeResources(TZlibContext& context, std::uint8_t* (&lines)[2], std::uint8_t*& batch)
        : FContext(context), FLines(lines), FBatch(batch) {}
    ~TDecodeResources() {
        CloseInflate(FContext);
        for (auto*& line : FLines) {
            std::free(line);
            line = nullptr;
        }
        std::free(FBatch);
        FBatch = nullptr;
    }
    TDecodeResources(const TDecodeResources&) = delete;
    TDecodeResources& operator=(const TDecodeResources&) = delete;

private:
    TZlibContext& FContext;
    std::uint8_t* (&FLines)[2];
    std::uint8_t*& FBatch;
};

// Bytes of image data (filter bytes included) of the whole image.
std::int64_t ImageDataBytes(std::int32_t width, std::int32_t height, std::uint8_t colourType, std::uint8_t depth,
                            std::uint8_t interlace) {
    if (interlace == 0) return std::int64_t{height} * (RowDataSize(width, colourType, depth) + 1);
    std::int64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, width), colourType, depth);
        if (lineBytes == 0 || height <= Adam7RowStart[pass]) continue;
        const std::int64_t rows = (height - Adam7RowStart[pass] + Adam7RowStep[pass] - 1) / Adam7RowStep[pass];
        total += rows * (lineBytes + 1);
    }
    return total;
}

}  // namespace

bool TChunkIDAT::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    // A length with its top bit set cannot be a chunk of this file.
    if (size < 0) RaiseCrcError();

    LinkedHeader = Document->HeaderChunk();
    if (LinkedHeader->UsesColourTable) BuildGrayRamp();
    CodecWidth = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Width);
    CodecHeight = static_cast<std::int32_t>(LinkedHeader->HeaderFields.Height);
    std::uint32_t crc = AccumulateCrc(0xFFFFFFFFu, type.data(), 4);
    Document->RowGeometry(LineBytes, FilterStride);
    FKernels = KernelLevel();

    // Row buffers from an earlier read are not needed any more.
    for (auto*& line : LineBuffers) {
        std::free(line);
        line = nullptr;
    }
    TZlibContext context;
    OpenInflate(stream, context);
    TDecodeResources resources(context, LineBuffers, FInflated);
    DataEnd = stream.Position() + size;
    FInflateEnded = false;
    FInflated = static_cast<std::uint8_t*>(AllocateBytes(kInflateBatchSize));
    FInflatedAt = FInflatedEnd = 0;
    FDeferredError = nullptr;
    const auto& fields = LinkedHeader->HeaderFields;
    FImageBytesLeft =
        ImageDataBytes(CodecWidth, CodecHeight, fields.ColourType, fields.BitDepth, Document->InterlaceMode);

    // Both buffers start zero: the row above the first row is all zero, and
    // a row that arrives only in part is completed with zeros, not garbage.
    const std::size_t lineSize = static_cast<std::size_t>(std::max(LineBytes, 0)) + 1;
    LineBuffers[0] = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    LineBuffers[1] = static_cast<std::uint8_t*>(AllocateZeroed(lineSize, 1));
    CurrentLine = 1;

    // Without a store (which a valid header always has) nothing is written.
    if (LinkedHeader->PixelRows) {
        // Large images are inflated ahead on a second thread. The pipeline
        // ends (its thread joined) before the rest of the chunk is read.
        std::optional<TInflatePipeline> pipeline;
        const bool unpackable = Document->InterlaceMode == 0   ? ChooseRowUnpacker() != nullptr
                                : Document->InterlaceMode == 1 ? ChoosePassUnpacker() != nullptr
                                                               : false;
        if (unpackable && ResolveThreadCount(Document->InflateThreads) > 1 &&
            FImageBytesLeft >= std::int64_t{Document->PipelineMinimumBytes}) {
            try {
                pipeline.emplace(FImageBytesLeft, static_cast<std::int32_t>(std::min<std::uint32_t>(
                                                      Document->PipelineBatchBytes, 1u << 30)),
                                 [this, &context, &crc](std::uint8_t* destination, std::int32_t count,
                                                        std::exception_ptr& error) -> std::int32_t {
                                     try {
                                         return InflateInto(context, destination, count, DataEnd, crc);
                                     } catch (...) {
                                         error = std::current_exception();
                                         return static_cast<std::int32_t>(context.ZStream.next_out -
                                                                          destination);
                                     }
                                 });
                FPipeline = &*pipeline;
            } catch (const std::system_error&) {
                // No thread to be had: this thread inflates as it goes, with
                // the same result, so the pipeline is an optimisation only.
            } catch (const std::bad_alloc&) {
                // Likewise when there is no room for the batches.
            }
        }
        struct TPipelineRelease {
            TInflatePipeline*& Pipeline;
            ~TPipelineRelease() { Pipeline = nullptr; }
        } release{FPipeline};
        if (Document->InterlaceMode == 0) ReadSequentialRows(context, crc);
        if (Document->InterlaceMode == 1) ReadAdam7Passes(context, crc);
    }
    FinishDataChunk(context, crc);
    return true;
}

void TChunkIDAT::FinishDataChunk(TZlibContext& context, std::uint32_t& crc) {
    // When the rows are complete before the chunk's data is used up, the rest
    // of the data still belongs to the checksum, and the loader expects the
    // stream at the next chunk.
    TStream& stream = *context.Channel;
    std::int64_t position = stream.Position();
    while (position < DataEnd) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(DataEnd - position, kInflateStagingSize));
        const std::int32_t got = stream.Read(context.Staging, want);
        if (got <= 0) break;  // the file ends inside the chunk: the CRC cannot be read
        crc = AccumulateCrc(crc, context.Staging, got);
        position += got;
    }
    std::uint8_t stored[4];
    if (stream.Read(stored, 4) != 4 || LoadBigEndian32(stored) != ~crc) RaiseCrcError();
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

void TChunkIDAT::EnterNextDataChunk(TStream& stream, std::int64_t& dataEnd, std::uint32_t& crc) {
    std::uint8_t stored[4];
    if (stream.Read(stored, 4) != 4 || LoadBigEndian32(stored) != ~crc) RaiseCrcError();
    // A file cut inside the next length or type ends like any other file
    // cut inside the image data.
    std::uint8_t frame[8];
    if (stream.Read(frame, 8) != 8) RaiseCrcError();
    TChunkType type;
    std::memcpy(type.data(), frame + 4, 4);
    if (type != kIDAT) ThrowPngError(TPngErrorKind::EPNGMissingMultipleIDAT, PngMessages::MissingMultipleIdat);
    const auto length = static_cast<std::int32_t>(LoadBigEndian32(frame));
    if (length < 0) RaiseCrcError();
    crc = AccumulateCrc(0xFFFFFFFFu, type.data(), 4);
    dataEnd = stream.Position() + length;
}

std::int32_t TChunkIDAT::InflateFromChunks(TZlibContext& context, std::uint8_t* destination, std::int32_t count,
                                           std::int64_t& dataEnd, std::uint32_t& crc) {
    if (FPipeline) return FPipeline->Take(destination, count);
    std::int32_t delivered = 0;
    while (delivered < count) {
        if (FInflatedAt == FInflatedEnd) {
            if (FDeferredError) std::rethrow_exception(std::exchange(FDeferredError, nullptr));
            const std::int32_t wanted = count - delivered;
            if (wanted >= kDirectInflateSize || !FInflated) {
                std::int32_t got = 0;
                try {
                    got = InflateInto(context, destination + delivered, wanted, dataEnd, crc);
                } catch (...) {
                    // As with a batch: an error met once every wanted byte
                    // has come (a bad checksum after the last row, say) is
                    // raised only when a byte past it is asked for.
                    got = static_cast<std::int32_t>(context.ZStream.next_out - (destination + delivered));
                    if (got < wanted) throw;
                    FDeferredError = std::current_exception();
                }
                FImageBytesLeft -= got;
                return delivered + got;
            }
            // A batch of at least what is wanted now, at most what the image
            // still needs: inflating never goes further into the data than
            // decoding row by row would.
            const auto batch =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(FImageBytesLeft, wanted, kInflateBatchSize));
            std::int32_t got = 0;
            try {
                got = InflateInto(context, FInflated, batch, dataEnd, crc);
            } catch (...) {
                got = static_cast<std::int32_t>(context.ZStream.next_out - FInflated);
                FDeferredError = std::current_exception();
            }
            FImageBytesLeft -= got;
            FInflatedAt = 0;
            FInflatedEnd = got;
            if (got == 0) {
                if (FDeferredError) std::rethrow_exception(std::exchange(FDeferredError, nullptr));
                break;
            }
        }
        const std::int32_t n = std::min(count - delivered, FInflatedEnd - FInflatedAt);
        std::memcpy(destination + delivered, FInflated + FInflatedAt, static_cast<std::size_t>(n));
        FInflatedAt += n;
        delivered += n;
    }
    return delivered;
}

std::int32_t TChunkIDAT::InflateInto(TZlibContext& context, std::uint8_t* destination, std::int32_t count,
                                     std::int64_t& dataEnd, std::uint32_t& crc) {
    if (count <= 0) return 0;
    z_stream& z = context.ZStream;
    TStream& stream = *context.Channel;
    z.next_out = destination;
    z.avail_out = static_cast<uInt>(count);
    // zlib is asked for output first, and given more of the file only when
    // it can make no progress on what it holds (input left, bits already
    // read, the rest of a copy). So how far decoding reads into the file,
    // and what a cut file yields, never depends on how the output happens to
    // be divided into requests.
    bool starved = false;
    while (z.avail_out > 0 && !FInflateEnded) {
        if (z.avail_in == 0 && starved) {
            std::int64_t position = stream.Position();
            // Chunks of length 0 are passed over here, each CRC checked.
            while (position >= dataEnd) {
                EnterNextDataChunk(stream, dataEnd, crc);
                position = stream.Position();
            }
            const auto want =
                static_cast<std::int32_t>(std::min<std::int64_t>(dataEnd - position, kInflateStagingSize));
            const std::int32_t got = stream.Read(context.Staging, want);
            if (got <= 0) break;  // the file ends here: zlib has given all it can
            crc = AccumulateCrc(crc, context.Staging, got);
            z.next_in = context.Staging;
            z.avail_in = static_cast<uInt>(got);
            starved = false;
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END || result == Z_NEED_DICT) {
            // Nothing more can come out of this stream.
            FInflateEnded = true;
            break;
        }
        if (result == Z_BUF_ERROR && z.avail_in == 0) {
            starved = true;
            continue;
        }
        if (result < 0) {
            std::string message = PngMessages::ZlibDecompressError;
            message += ZlibResultText(result);
            ThrowPngError(TPngErrorKind::EPNGZLIBError, message);
        }
    }
    return count - static_cast<std::int32_t>(z.avail_out);
}

void TChunkIDAT::UnfilterRow() {
    std::uint8_t* current = LineBuffers[CurrentLine];
    const std::uint8_t* previous = LineBuffers[1 - CurrentLine];
    UnfilterRowBytes(FKernels, current[0], current + 1, previous + 1, LineBytes, FilterStride);
}

void TChunkIDAT::ReadSequentialRows(TZlibContext& context, std::uint32_t& crc) {
    const TRowUnpacker unpack = ChooseRowUnpacker();
    if (!unpack) return;
    std::uint8_t* const pixels = LinkedHeader->PixelRows;
    std::uint8_t* const alpha = LinkedHeader->AlphaPlane;
    const std::ptrdiff_t stride = LinkedHeader->RowStride;
    const std::int32_t lineSize = LineBytes + 1;
    for (std::int32_t y = 0; y < CodecHeight; ++y) {
        if (InflateFromChunks(context, LineBuffers[CurrentLine], lineSize, DataEnd, crc) == 0) return;
        UnfilterRow();
        std::uint8_t* pixelRow = pixels + stride * (CodecHeight - 1 - y);
        std::uint8_t* alphaRow = alpha ? alpha + std::ptrdiff_t{y} * CodecWidth : nullptr;
        (this->*unpack)(LineBuffers[CurrentLine] + 1, pixelRow, alphaRow);
        Document->NoteRowCompleted();
        CurrentLine = static_cast<std::uint8_t>(1 - CurrentLine);
    }
}

void TChunkIDAT::ReadAdam7Passes(TZlibContext& context, std::uint32_t& crc) {
    const TPassUnpacker unpack = ChoosePassUnpacker();
    if (!unpack) return;
    const auto& header = LinkedHeader->HeaderFields;
    std::uint8_t* const pixels = LinkedHeader->PixelRows;
    std::uint8_t* const alpha = LinkedHeader->AlphaPlane;
    const std::ptrdiff_t stride = LinkedHeader->RowStride;
    for (int pass = 0; pass < 7; ++pass) {
        LineBytes = RowDataSize(Adam7PassWidth(pass, CodecWidth), header.ColourType, header.BitDepth);
        // The first row of every pass is filtered against an all-zero row.
        std::memset(LineBuffers[1 - CurrentLine], 0, static_cast<std::size_t>(LineBytes) + 1);
        // An empty pass has no rows in the data, not even filter bytes.
        if (LineBytes == 0) continue;
        for (std::int32_t y = Adam7RowStart[pass]; y < CodecHeight; y += Adam7RowStep[pass]) {
            if (InflateFromChunks(context, LineBuffers[CurrentLine], LineBytes + 1, DataEnd, crc) == 0) break;
            UnfilterRow();
            std::uint8_t* pixelRow = pixels + stride * (CodecHeight - 1 - y);
            std::uint8_t* alphaRow = alpha ? alpha + std::ptrdiff_t{y} * CodecWidth : nullptr;
            (this->*unpack)(pass, LineBuffers[CurrentLine] + 1, pixelRow, alphaRow);
            Document->NoteRowCompleted();
            CurrentLine = static_cast<std::uint8_t>(1 - CurrentLine);
        }
    }
}

}  // namespace lumivane
