// The time chunk "tIME": the time of the image's last modification.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "png/Chunk.h"

namespace lumivane {

class LUMIVANE_API TChunktIME : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktIME)
public:
    explicit TChunktIME(TPNGObject* document) : TChunk(document, Class) {}

    // Type code, data and the six fields of the source. EPngError for a
    // source of another class.
    void CopyFrom(const TChunk& source) override;
    // Decodes a 7-byte body; a body of any other length leaves the fields as
    // they are and is no error.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Writes the seven bytes of the fields.
    bool WriteChunk(TStream& stream) override;

    // No range is checked; the PNG standard asks for months 1-12, days 1-31,
    // hours 0-23, minutes 0-59 and seconds 0-60.
    std::uint16_t Year = 0;
    std::uint8_t Month = 0;
    std::uint8_t Day = 0;
    std::uint8_t Hour = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Second = 0;
};

}  // namespace lumivane
