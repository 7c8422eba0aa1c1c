// Cutting the compressed image data into image data chunks.
#include "png/imagedata/DataChunkWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/Chunk.h"
#include "png/Crc.h"

namespace lumivane {

namespace {

constexpr TChunkType kIDAT = MakeChunkType("IDAT");

}  // namespace

// The CRC covers the type and the data bytes but not the length field. With count 0 no data is
// written, so the chunk is 12 bytes long.
void EmitDataChunk(TStream& stream, const std::uint8_t* bytes, std::int32_t count) {
    std::uint8_t number[4];
    StoreBigEndian32(number, static_cast<std::uint32_t>(count));
    stream.WriteBuffer(number, 4);
    stream.WriteBuffer(kIDAT.data(), 4);
    if (count > 0) stream.WriteBuffer(bytes, count);
    StoreBigEndian32(number, ChunkCrc(kIDAT.data(), bytes, count));
    stream.WriteBuffer(number, 4);
}

TDataChunkWriter::TDataChunkWriter(TStream& stream, std::uint32_t limit) : FStream(stream), FLimit(limit) {}

TDataChunkWriter::~TDataChunkWriter() { std::free(FStaging); }

void TDataChunkWriter::Write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        // With nothing staged and at least a whole chunk in hand, the chunk goes out straight from
        // the caller's bytes. For example, with limit 8192 and an empty staging area, Write(20000
        // bytes) emits two chunks without copying and stages the last 3616 bytes.
        if (FStaged == 0 && count >= FLimit) {
            EmitDataChunk(FStream, bytes, static_cast<std::int32_t>(FLimit));
            bytes += FLimit;
            count -= FLimit;
            continue;
        }
        // The staging area is exactly limit bytes. part never exceeds the room left in it, so
        // FStaged stays between 0 and FLimit.
        if (!FStaging) FStaging = static_cast<std::uint8_t*>(AllocateBytes(FLimit));
        const std::size_t part = std::min(count, FLimit - FStaged);
        std::memcpy(FStaging + FStaged, bytes, part);
        FStaged += part;
        bytes += part;
        count -= part;
        // A full staging area leaves as one chunk and is emptied, so later writes can take the
        // direct path again.
        if (FStaged == FLimit) {
            EmitDataChunk(FStream, FStaging, static_cast<std::int32_t>(FLimit));
            FStaged = 0;
        }
    }
}

void TDataChunkWriter::Finish(const std::uint8_t* bytes, std::size_t count) {
    // The tail goes out straight from the caller's bytes when nothing waits
    // to be joined to it.
    if (FStaged == 0) {
        // Nothing is staged, so whole chunks and then the shorter tail go out uncopied. For
        // example, 10000 bytes at limit 8192 give chunks of 8192 and 1808 bytes.
        while (count >= FLimit) {
            EmitDataChunk(FStream, bytes, static_cast<std::int32_t>(FLimit));
            bytes += FLimit;
            count -= FLimit;
        }
        if (count > 0) EmitDataChunk(FStream, bytes, static_cast<std::int32_t>(count));
        return;
    }
    // The tail is joined to the staged bytes first; Write may emit full chunks on the way.
    // Resetting FStaged makes a second Finish with no bytes write nothing.
    Write(bytes, count);
    if (FStaged > 0) EmitDataChunk(FStream, FStaging, static_cast<std::int32_t>(FStaged));
    FStaged = 0;
}

}  // namespace lumivane
