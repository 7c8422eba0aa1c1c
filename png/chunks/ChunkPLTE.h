// The palette chunk "PLTE".
#pragma once

#include "png/Chunk.h"

namespace lumivane {

class TChunkPLTE : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkPLTE)
public:
    explicit TChunkPLTE(TPNGObject* document) : TChunk(document, Class) {}
};

}  // namespace lumivane
