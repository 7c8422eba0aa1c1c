// The single zlib stream of the one-thread encoder: filtered lines go in,
// and every time deflate's output area of DataChunkLimit bytes fills, it
// leaves through the chunk writer as one image data chunk.
#pragma once

#include <cstdint>
#include <memory>

#include "png/imagedata/DataChunkWriter.h"

namespace lumivane {

class TStream;
struct TZlibContext;

class TStreamDeflater {
public:
    // Opens deflate at the level (zlib method 8, window bits 15, the memory
    // level and strategy) with an output area of limit bytes.
    TStreamDeflater(TStream& stream, std::uint8_t level, std::uint32_t limit, int strategy = 0, int memoryLevel = 8);
    // Ends the deflate stream; writes nothing.
    ~TStreamDeflater();
    TStreamDeflater(const TStreamDeflater&) = delete;
    TStreamDeflater& operator=(const TStreamDeflater&) = delete;

    // Passes the bytes to deflate. A failing deflate (a level zlib refused,
    // for one) ends the save with EPNGZLIBError rather than looping.
    void FeedDeflate(const std::uint8_t* bytes, std::int32_t count);
    // Finishes the zlib stream: full output areas leave as they fill, the
    // rest as the last, shorter chunk.
    void FlushDeflate();

private:
    // The output area is full: it leaves as one chunk and starts again.
    void EmitFullArea();

    std::unique_ptr<TZlibContext> FContext;
    std::uint32_t FLimit;
    TDataChunkWriter FWriter;
};

}  // namespace lumivane
