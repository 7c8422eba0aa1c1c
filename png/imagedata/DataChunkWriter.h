// The one place the compressed image data is cut into image data chunks:
// every chunk carries exactly the document's DataChunkLimit bytes, the last
// one between 1 and that many. Both encoders hand their zlib stream to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivane {

class TStream;

// Writes one IDAT chunk of count data bytes: length, type, data and CRC.
void EmitDataChunk(TStream& stream, const std::uint8_t* bytes, std::int32_t count);

class TDataChunkWriter {
public:
    TDataChunkWriter(TStream& stream, std::uint32_t limit);
    ~TDataChunkWriter();
    TDataChunkWriter(const TDataChunkWriter&) = delete;
    TDataChunkWriter& operator=(const TDataChunkWriter&) = delete;

    // Adds bytes of the stream; each time limit bytes have come, they leave
    // as one chunk. Whole chunks that arrive in one piece leave without
    // being copied; the rest waits in an area of limit bytes made on first
    // use.
    void Write(const std::uint8_t* bytes, std::size_t count);
    // Adds the last bytes of the stream and writes what is left as the last,
    // shorter chunk (nothing when nothing is left).
    void Finish(const std::uint8_t* bytes = nullptr, std::size_t count = 0);

private:
    TStream& FStream;
    std::size_t FLimit;
    std::uint8_t* FStaging = nullptr;
    std::size_t FStaged = 0;
};

}  // namespace lumivane
