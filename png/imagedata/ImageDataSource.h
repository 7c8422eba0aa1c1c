// The run of image data chunks as one CRC-checked byte source: the row
// decoder asks it for the inflated bytes of each line, and it pulls the
// compressed data of the first image data chunk and of every one that
// directly follows, entering the next chunk when one is used up (zero-length
// chunks included), checking each chunk's CRC as it leaves it, and finally
// reading the rest of the last chunk into its CRC and checking that.
//
// Narrow lines are inflated several at a time into a batch, wide ones
// straight into the caller's line, and for large images a second thread may
// inflate ahead (InflatePipeline.h); the bytes delivered, where the data
// ends and how far the file is read are the same either way. An error met
// while inflating is raised only when a byte past the good ones is asked for.
//
// With the fast inflater (IsalLink.h) the bytes come from isa-l for as long
// as it decodes cleanly. On anything else (damage, an early end, a chunk
// that is not image data, a header it is not given) the source goes back to
// the first byte of image data, by seeking or, on a stream that cannot seek,
// by replaying the bytes it kept, and zlib inflates from there: it passes
// over the bytes already delivered and goes on, so what the caller gets and
// where the stream stands are zlib's. Only where zlib ends before the bytes
// already delivered (isa-l took data that zlib refuses) can the rows not be
// mended in place: the source then asks for a restart (RestartNeeded), and
// the rows are decoded again from the start with zlib alone.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "png/Chunk.h"
#include "png/Inflaters.h"

namespace lumivane {

class TFastInflate;
class TInflatePipeline;
class TStream;
struct TZlibContext;

class TImageDataSource {
public:
    // The stream stands at the first data byte of the first image data chunk,
    // of the type and size given; imageBytes is what the image needs in all
    // (filter bytes included): inflating never goes further.
    TImageDataSource(TStream& stream, const TChunkType& type, std::int32_t size, std::int64_t imageBytes,
                     TInflater inflater = TInflater::Fast);
    // Stops inflating ahead, then closes the zlib stream.
    ~TImageDataSource();
    TImageDataSource(const TImageDataSource&) = delete;
    TImageDataSource& operator=(const TImageDataSource&) = delete;

    // Delivers the next count inflated bytes; fewer only where the data
    // ends (0 when it has ended).
    std::int32_t Read(std::uint8_t* destination, std::int32_t count);

    // From now on a second thread inflates ahead in batches of batchBytes,
    // and Read takes its bytes. Without a thread or memory for it, reading
    // goes on inflating on this thread, with the same result.
    void StartInflatingAhead(std::int32_t batchBytes);
    // Ends the second thread, if any (before Finish).
    void StopInflatingAhead();

    // True once bytes were delivered that zlib does not deliver. Read then
    // raises TRestartNeeded instead of handing out more; the caller stops
    // inflating ahead, puts its rows back as they were and calls
    // RestartWithZlib.
    bool RestartNeeded() const { return FRestartNeeded; }
    // Goes back to the first byte of image data; from there on zlib alone
    // inflates, and Read starts again with the first byte.
    void RestartWithZlib();
    // Bytes inflated so far (handed out or waiting in a batch).
    std::int64_t Inflated() const { return FInflated; }
    // What Read raises when a restart is needed.
    struct TRestartNeeded {};

    // Finishes the current chunk: reads the rest of its data into the
    // running CRC, then reads and checks its stored CRC, leaving the stream
    // after it.
    void Finish();

private:
    // Inflates count bytes straight into the destination, entering further
    // image data chunks as needed; returns the bytes delivered.
    std::int32_t InflateInto(std::uint8_t* destination, std::int32_t count);
    // The same through isa-l; false when isa-l has to hand over to zlib
    // (delivered then counts what it wrote, which zlib writes again).
    bool InflateFast(std::uint8_t* destination, std::int32_t count, std::int32_t& delivered);
    // The same through zlib.
    std::int32_t InflateWithZlib(std::uint8_t* destination, std::int32_t count);
    // Hands over from isa-l to zlib: back to the first byte of image data,
    // then zlib inflates the bytes already delivered once more, unseen.
    // Sets FRestartNeeded when zlib ends or fails before them.
    void SwitchToZlib();
    // Back to the first data byte of the first chunk, with a fresh zlib
    // stream and CRC.
    void Rewind();
    // Reads the next piece of compressed data into the staging area,
    // entering further chunks as needed; returns its size (0 where the
    // file ends).
    std::int32_t NextInput();
    // Checks the CRC of the chunk just used up and enters the next one,
    // which must be an image data chunk.
    void EnterNextDataChunk();
    // Reads from the stream, or from the bytes kept for a replay first;
    // keeps what it reads while isa-l may still need a replay.
    std::int32_t ReadInput(void* buffer, std::int32_t count);

    std::unique_ptr<TZlibContext> FContext;
    TStream& FStream;
    std::uint32_t FCrc = 0;
    // Where the data of the first chunk starts, and that chunk's type and
    // size, for starting over.
    std::int64_t FFirstDataAt = 0;
    TChunkType FFirstType{};
    std::int32_t FFirstSize = 0;
    // The position of the next byte read from the run of chunks, and
    // whether the stream can go back to the first one.
    bool FSeeks = true;
    std::int64_t FPosition = 0;
    // Stream position where the current chunk's data ends.
    std::int64_t FDataEnd = 0;
    // Set when zlib has reported the end of its stream or asked for a preset
    // dictionary: inflate is not called again.
    bool FInflateEnded = false;
    // Inflated bytes not yet handed out: narrow lines are inflated several
    // at a time (zlib's fast loop stops short of the end of every output
    // area), never more than the image still needs.
    std::uint8_t* FBatch = nullptr;
    std::int32_t FBatchAt = 0;
    std::int32_t FBatchEnd = 0;
    std::int64_t FImageBytes = 0;
    std::int64_t FImageBytesLeft = 0;
    // An error met while filling the batch, raised once the bytes inflated
    // before it have been handed out.
    std::exception_ptr FDeferredError;
    // While a large image is decoded: the thread inflating ahead, which then
    // supplies every inflated byte.
    std::unique_ptr<TInflatePipeline> FPipeline;
    // isa-l, while it inflates (null once zlib has taken over).
    std::unique_ptr<TFastInflate> FFast;
    bool FFastStarted = false;  // isa-l has been given the first input
    bool FFastEnded = false;    // isa-l's stream has ended
    // Bytes InflateInto has delivered in all.
    std::int64_t FInflated = 0;
    // On a stream that cannot seek: the bytes read from the first data byte
    // on, while isa-l inflates, and how far a replay has come.
    bool FKeeping = false;
    std::vector<std::uint8_t> FKept;
    std::size_t FReplayAt = 0;
    bool FRestartNeeded = false;
};

}  // namespace lumivane
