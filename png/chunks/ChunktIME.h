// The time chunk "tIME".
#pragma once

#include "png/Chunk.h"

namespace lumivane {

class TChunktIME : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktIME)
public:
    explicit TChunktIME(TPNGObject* document) : TChunk(document, Class) {}
};

}  // namespace lumivane
