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
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "png/Chunk.h"

namespace lumivane {

class TInflatePipeline;
class TStream;
struct TZlibContext;

class TImageDataSource {
public:
    // The stream stands at the first data byte of the first image data chunk,
    // of the type and size given; imageBytes is what the image needs in all
    // (filter bytes included): inflating never goes further.
    TImageDataSource(TStream& stream, const TChunkType& type, std::int32_t size, std::int64_t imageBytes);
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

    // Finishes the current chunk: reads the rest of its data into the
    // running CRC, then reads and checks its stored CRC, leaving the stream
    // after it.
    void Finish();

private:
    // Inflates count bytes straight into the destination, entering further
    // image data chunks as needed; returns the bytes delivered.
    std::int32_t InflateInto(std::uint8_t* destination, std::int32_t count);
    // Checks the CRC of the chunk just used up and enters the next one,
    // which must be an image data chunk.
    void EnterNextDataChunk();

    std::unique_ptr<TZlibContext> FContext;
    TStream& FStream;
    std::uint32_t FCrc = 0;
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
    std::int64_t FImageBytesLeft = 0;
    // An error met while filling the batch, raised once the bytes inflated
    // before it have been handed out.
    std::exception_ptr FDeferredError;
    // While a large image is decoded: the thread inflating ahead, which then
    // supplies every inflated byte.
    std::unique_ptr<TInflatePipeline> FPipeline;
};

}  // namespace lumivane
