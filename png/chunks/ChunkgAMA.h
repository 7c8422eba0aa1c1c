// The gamma chunk "gAMA" and the document's gamma maps.
//
// The chunk keeps the file gamma times 100000 in its four data bytes. Reading
// it fills the document's GammaMap (file sample to display value, for a
// display gamma of 2.2) and InverseGammaMap (display value back to the file
// sample); decoding and encoding pass colour samples through them.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "png/Chunk.h"

namespace lumivane {

class LUMIVANE_API TChunkgAMA : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkgAMA)
public:
    // A new chunk holds the value 1.
    explicit TChunkgAMA(TPNGObject* document);

    // Takes the source's gamma value (a malformed body is copied as it is);
    // the maps are not recomputed. EPngError for a source of another class.
    void CopyFrom(const TChunk& source) override;
    // Reads the value and recomputes the maps, except for a value of 0, a
    // body that is not 4 bytes long, or a chunk that comes after the palette
    // or the image data (those leave the maps as they are).
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;

    // The stored value; a body of another length becomes the value 1.
    std::uint32_t GammaValue();
    void SetGammaValue(std::uint32_t value);
};

// Fills the two maps for a gamma value g (g > 0): entry i of the gamma map
// is (i/255)^(1/(g/100000 x 2.2)) x 255 rounded half to even, and the inverse
// map receives, at each value reached, the largest i that reaches it; other
// inverse entries keep their contents.
LUMIVANE_API void ComputeGammaMaps(std::uint32_t gammaValue, std::uint8_t (&gammaMap)[256],
                                   std::uint8_t (&inverseMap)[256]);

}  // namespace lumivane
