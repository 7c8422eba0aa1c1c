// One zlib stream compressed by several threads at once.
//
// The data is cut into segments the caller produces independently. Each
// segment is compressed by a raw deflate stream of its own with the same
// level, window bits (15), memory level and strategy, primed with the
// 32 KiB of data before it so matches reach back across the cut; every
// segment but the last ends on a sync flush (byte aligned, no final block),
// the last finishes the stream. Joined behind one zlib header and followed by
// the Adler-32 of the whole data (combined from the segments' own), they form
// one ordinary zlib stream.
//
// Segments are produced and compressed on the workers and the calling
// thread; the output leaves through Emit on the calling thread, in order.
// At most two segments per thread are under way or waiting to be emitted, so
// memory stays a few segments whatever the image's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <zlib.h>

namespace lumivane {

// What a segment's producer writes into. The producer first gives the data
// before its segment (Prime, whole or only its tail; nothing for the first
// segment), then the segment's own bytes (Feed, any number of calls).
class TSegmentDeflater {
public:
    TSegmentDeflater(int level, std::size_t sizeHint, int strategy = 0, int memoryLevel = 8);
    ~TSegmentDeflater();
    TSegmentDeflater(const TSegmentDeflater&) = delete;
    TSegmentDeflater& operator=(const TSegmentDeflater&) = delete;

    void Prime(const std::uint8_t* bytes, std::size_t count);
    void Feed(const std::uint8_t* bytes, std::size_t count);

private:
    friend class TParallelDeflateRun;
    // Takes a buffer of the pool as output area (freeing its own, if any);
    // hands the output area over to the caller, leaving none.
    void Adopt(std::uint8_t* buffer, std::size_t capacity);
    void Release(std::uint8_t*& buffer, std::size_t& capacity);
    // Starts a new segment, making an output area when it has none.
    void Begin();
    // Ends the segment with a sync flush, or finishes the stream.
    void End(bool last);
    void Run(int flush);
    void Grow();

    z_stream FStream{};
    bool FOpen = false;
    std::uint8_t* FOutput = nullptr;
    std::size_t FCapacity = 0;
    std::size_t FFirstCapacity = 0;
    std::size_t FLength = 0;
    uLong FAdler = 1;
    std::uint64_t FFed = 0;
};

struct TParallelDeflateJob {
    std::size_t SegmentCount = 0;
    std::uint32_t Threads = 1;  // at least 1; the calling thread is one of them
    int Level = 6;
    int Strategy = 0;                 // zlib's strategy value
    int MemoryLevel = 8;              // zlib's memory level
    std::size_t SegmentSizeHint = 0;  // typical bytes of a segment, for the first output buffer
    // Produces segment k into the deflater. Called on any of the threads,
    // for different segments at once.
    std::function<void(std::size_t segment, TSegmentDeflater& deflater)> Produce;
    // Receives the compressed stream in order, on the calling thread.
    std::function<void(const std::uint8_t* bytes, std::size_t count)> Emit;
    // Optional: told, on the calling thread and in order, that segment k has
    // been emitted whole.
    std::function<void(std::size_t segment)> Emitted;
};

// Runs the job. An exception from a producer, from zlib or from Emit stops
// every thread, and is raised here once all of them have ended.
void RunParallelDeflate(const TParallelDeflateJob& job);

// The two header bytes zlib writes for a stream of this level with window
// bits 15 and the default strategy, without a preset dictionary.
void ZlibStreamHeader(int level, std::uint8_t header[2]);

}  // namespace lumivane
