// The transparency chunk "tRNS".
#pragma once

#include "png/Chunk.h"

namespace lumivane {

class TChunktRNS : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktRNS)
public:
    explicit TChunktRNS(TPNGObject* document) : TChunk(document, Class) {}
};

}  // namespace lumivane
