// Reading the run of image data chunks through isa-l or zlib.
#include "png/imagedata/ImageDataSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngErrors.h"
#include "png/PngMessages.h"
#include "png/imagedata/InflatePipeline.h"
#include "png/imagedata/IsalLink.h"
#include "png/imagedata/ZlibLink.h"

namespace lumivane {

namespace {

constexpr TChunkType kIDAT = MakeChunkType("IDAT");

// Lines of at least this many bytes are inflated straight into the line;
// shorter ones come out of a batch of this size.
constexpr std::int32_t kInflateBatchSize = 65536;
constexpr std::int32_t kDirectInflateSize = 8192;

[[noreturn]] void RaiseCrcError() { ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc); }

}  // namespace

TImageDataSource::TImageDataSource(TStream& stream, const TChunkType& type, std::int32_t size, std::int64_t imageBytes,
                                   TInflater inflater)
    : FContext(std::make_unique<TZlibContext>()),
      FStream(stream),
      FFirstType(type),
      FFirstSize(size),
      FImageBytes(imageBytes),
      FImageBytesLeft(imageBytes) {
    FCrc = AccumulateCrc(0xFFFFFFFFu, type.data(), 4);
    OpenInflate(stream, *FContext);
    try {
        FFirstDataAt = stream.Position();
        FPosition = FFirstDataAt;
        FDataEnd = FPosition + size;
        FSeeks = stream.SizeKnown();
        FBatch = static_cast<std::uint8_t*>(AllocateBytes(kInflateBatchSize));
    } catch (...) {
        CloseInflate(*FContext);
        throw;
    }
    if (inflater == TInflater::Fast) {
        try {
            FFast = TFastInflate::Create();
        } catch (const std::bad_alloc&) {
            // Without room for isa-l's state, zlib inflates.
        }
        // A stream that cannot seek keeps what it reads, for zlib to start
        // over from.
        FKeeping = FFast && !FSeeks;
    }
}

TImageDataSource::~TImageDataSource() {
    // The thread inflating ahead uses the zlib stream until it has ended.
    FPipeline.reset();
    CloseInflate(*FContext);
    std::free(FBatch);
}

void TImageDataSource::StartInflatingAhead(std::int32_t batchBytes) {
    try {
        FPipeline = std::make_unique<TInflatePipeline>(
            FImageBytesLeft, batchBytes,
            [this](std::uint8_t* destination, std::int32_t count, std::exception_ptr& error) -> std::int32_t {
                try {
                    return InflateInto(destination, count);
                } catch (...) {
                    error = std::current_exception();
                    if (FRestartNeeded) return 0;
                    return static_cast<std::int32_t>(FContext->ZStream.next_out - destination);
                }
            });
    } catch (const std::system_error&) {
        // No thread to be had: this thread inflates as it goes, with the same
        // result, so inflating ahead is an optimisation only.
    } catch (const std::bad_alloc&) {
        // Likewise when there is no room for the batches.
    }
}

void TImageDataSource::StopInflatingAhead() { FPipeline.reset(); }

void TImageDataSource::RestartWithZlib() {
    FRestartNeeded = false;
    FFast.reset();
    Rewind();
    FKeeping = false;
    FImageBytesLeft = FImageBytes;
    FBatchAt = 0;
    FBatchEnd = 0;
    FDeferredError = nullptr;
    FInflated = 0;
}

void TImageDataSource::Rewind() {
    if (FSeeks) {
        FStream.SetPosition(FFirstDataAt);
    } else {
        FReplayAt = 0;
    }
    FPosition = FFirstDataAt;
    FDataEnd = FFirstDataAt + FFirstSize;
    FCrc = AccumulateCrc(0xFFFFFFFFu, FFirstType.data(), 4);
    FInflateEnded = false;
    ResetInflate(*FContext);
}

std::int32_t TImageDataSource::ReadInput(void* buffer, std::int32_t count) {
    std::int32_t got = 0;
    if (FReplayAt < FKept.size()) {
        got =
            static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), FKept.size() - FReplayAt));
        std::memcpy(buffer, FKept.data() + FReplayAt, static_cast<std::size_t>(got));
        FReplayAt += static_cast<std::size_t>(got);
    } else {
        got = FStream.Read(buffer, count);
        if (FKeeping && got > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            FKept.insert(FKept.end(), bytes, bytes + got);
            FReplayAt = FKept.size();
        }
    }
    if (!FKeeping && !FKept.empty() && FReplayAt == FKept.size()) {
        // The replay is over and nothing can start over again.
        std::vector<std::uint8_t>().swap(FKept);
        FReplayAt = 0;
    }
    if (got > 0) FPosition += got;
    return got;
}

void TImageDataSource::Finish() {
    // When the rows are complete before the chunk's data is used up, the rest
    // of the data still belongs to the checksum, and the loader expects the
    // stream at the next chunk.
    while (FPosition < FDataEnd) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(FDataEnd - FPosition, kInflateStagingSize));
        const std::int32_t got = ReadInput(FContext->Staging, want);
        if (got <= 0) break;  // the file ends inside the chunk: the CRC cannot be read
        FCrc = AccumulateCrc(FCrc, FContext->Staging, got);
    }
    std::uint8_t stored[4];
    if (ReadInput(stored, 4) != 4 || LoadBigEndian32(stored) != ~FCrc) RaiseCrcError();
}

void TImageDataSource::EnterNextDataChunk() {
    std::uint8_t stored[4];
    if (ReadInput(stored, 4) != 4 || LoadBigEndian32(stored) != ~FCrc) RaiseCrcError();
    // A file cut inside the next length or type ends like any other file
    // cut inside the image data.
    std::uint8_t frame[8];
    if (ReadInput(frame, 8) != 8) RaiseCrcError();
    TChunkType type;
    std::memcpy(type.data(), frame + 4, 4);
    if (type != kIDAT) ThrowPngError(TPngErrorKind::EPNGMissingMultipleIDAT, PngMessages::MissingMultipleIdat);
    const auto length = static_cast<std::int32_t>(LoadBigEndian32(frame));
    if (length < 0) RaiseCrcError();
    FCrc = AccumulateCrc(0xFFFFFFFFu, type.data(), 4);
    FDataEnd = FPosition + length;
}

std::int32_t TImageDataSource::NextInput() {
    // Chunks of length 0 are passed over here, each CRC checked.
    while (FPosition >= FDataEnd) EnterNextDataChunk();
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(FDataEnd - FPosition, kInflateStagingSize));
    const std::int32_t got = ReadInput(FContext->Staging, want);
    if (got <= 0) return 0;
    FCrc = AccumulateCrc(FCrc, FContext->Staging, got);
    return got;
}

std::int32_t TImageDataSource::Read(std::uint8_t* destination, std::int32_t count) {
    if (FPipeline) return FPipeline->Take(destination, count);
    if (FRestartNeeded) throw TRestartNeeded{};
    const z_stream& z = FContext->ZStream;
    std::int32_t delivered = 0;
    while (delivered < count) {
        if (FBatchAt == FBatchEnd) {
            if (FDeferredError) std::rethrow_exception(std::exchange(FDeferredError, nullptr));
            const std::int32_t wanted = count - delivered;
            if (wanted >= kDirectInflateSize || !FBatch) {
                std::int32_t got = 0;
                try {
                    got = InflateInto(destination + delivered, wanted);
                } catch (...) {
                    if (FRestartNeeded) throw;
                    // As with a batch: an error met once every wanted byte
                    // has come (a bad checksum after the last row, say) is
                    // raised only when a byte past it is asked for.
                    got = static_cast<std::int32_t>(z.next_out - (destination + delivered));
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
                got = InflateInto(FBatch, batch);
            } catch (...) {
                if (FRestartNeeded) throw;
                got = static_cast<std::int32_t>(z.next_out - FBatch);
                FDeferredError = std::current_exception();
            }
            FImageBytesLeft -= got;
            FBatchAt = 0;
            FBatchEnd = got;
            if (got == 0) {
                if (FDeferredError) std::rethrow_exception(std::exchange(FDeferredError, nullptr));
                break;
            }
        }
        const std::int32_t n = std::min(count - delivered, FBatchEnd - FBatchAt);
        std::memcpy(destination + delivered, FBatch + FBatchAt, static_cast<std::size_t>(n));
        FBatchAt += n;
        delivered += n;
    }
    return delivered;
}

std::int32_t TImageDataSource::InflateInto(std::uint8_t* destination, std::int32_t count) {
    if (count <= 0) return 0;
    if (FFast) {
        std::int32_t delivered = 0;
        bool clean = false;
        try {
            clean = InflateFast(destination, count, delivered);
        } catch (...) {
            // A damaged chunk or a file cut short: zlib says where.
        }
        if (clean) {
            FInflated += delivered;
            return delivered;
        }
        SwitchToZlib();
        if (FRestartNeeded) throw TRestartNeeded{};
    }
    const std::int32_t got = InflateWithZlib(destination, count);
    FInflated += got;
    return got;
}

bool TImageDataSource::InflateFast(std::uint8_t* destination, std::int32_t count, std::int32_t& delivered) {
    delivered = 0;
    // Asked for more than isa-l's stream holds: zlib says what follows.
    if (FFastEnded) return false;
    // As with zlib, isa-l is given more of the file only when it has used up
    // what it holds.
    bool starved = !FFastStarted;
    while (delivered < count) {
        if (starved) {
            const std::int32_t got = NextInput();
            if (got <= 0) return false;  // the file ends here
            if (!FFastStarted) {
                FFastStarted = true;
                const std::uint8_t* header = FContext->Staging;
                if (got < 2 || !FastInflateTakes(header[0], header[1])) return false;
            }
            FFast->GiveInput(FContext->Staging, static_cast<std::uint32_t>(got));
        }
        std::uint32_t produced = 0;
        const auto status =
            FFast->Inflate(destination + delivered, static_cast<std::uint32_t>(count - delivered), produced);
        delivered += static_cast<std::int32_t>(produced);
        if (status == TFastInflate::TStatus::Failed) return false;
        if (status == TFastInflate::TStatus::Ended) {
            FFastEnded = true;
            return delivered == count;
        }
        starved = FFast->InputLeft() == 0;
    }
    return true;
}

void TImageDataSource::SwitchToZlib() {
    FFast.reset();
    Rewind();
    std::int64_t skip = FInflated;
    if (skip > 0) {
        std::vector<std::uint8_t> unseen(static_cast<std::size_t>(std::min<std::int64_t>(skip, kInflateBatchSize)));
        while (skip > 0) {
            const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(skip, std::ssize(unseen)));
            std::int32_t got = 0;
            try {
                got = InflateWithZlib(unseen.data(), wanted);
            } catch (...) {
                // An error right after the last byte wanted comes again
                // from zlib when the next byte is asked for.
                got = static_cast<std::int32_t>(FContext->ZStream.next_out - unseen.data());
            }
            skip -= got;
            if (got < wanted) {
                FRestartNeeded = true;
                return;
            }
        }
    }
    FKeeping = false;
}

std::int32_t TImageDataSource::InflateWithZlib(std::uint8_t* destination, std::int32_t count) {
    z_stream& z = FContext->ZStream;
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
            const std::int32_t got = NextInput();
            if (got <= 0) break;  // the file ends here: zlib has given all it can
            z.next_in = FContext->Staging;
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

}  // namespace lumivane
