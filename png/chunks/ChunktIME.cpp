/*
 * Converts a tIME chunk's seven-byte body to and from its fields: a big-endian year, then month,
 * day, hour, minute and second, one byte each.
 */
#include "png/chunks/ChunktIME.h"

#include "png/PngErrors.h"
#include "png/PngMessages.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktIME, TChunk);

bool TChunktIME::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    if (size == 7) {
        // Bytes 0x01 0x02 give 1 * 256 + 2 = 258.
        Year = static_cast<std::uint16_t>(Body[0] * 256 + Body[1]);
        Month = Body[2];
        Day = Body[3];
        Hour = Body[4];
        Minute = Body[5];
        Second = Body[6];
    }
    return true;
}

bool TChunktIME::WriteChunk(TStream& stream) {
    // The body is rebuilt from the fields on every write, so a body of another length kept from
    // reading is replaced.
    ResizeBody(7);
    Body[0] = static_cast<std::uint8_t>(Year >> 8);
    Body[1] = static_cast<std::uint8_t>(Year);
    Body[2] = Month;
    Body[3] = Day;
    Body[4] = Hour;
    Body[5] = Minute;
    Body[6] = Second;
    return WriteFramed(stream);
}

void TChunktIME::CopyFrom(const TChunk& source) {
    // The fields are read from the source: it must be a time chunk.
    if (!source.IsA(TChunktIME::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    // Copies the raw body as well as the fields, so both stay in step.
    TChunk::CopyFrom(source);
    const auto& time = static_cast<const TChunktIME&>(source);
    Year = time.Year;
    Month = time.Month;
    Day = time.Day;
    Hour = time.Hour;
    Minute = time.Minute;
    Second = time.Second;
}

}  // namespace lumivane
