// The text chunk "tEXt" and the compressed text chunk "zTXt".
#pragma once

#include "png/Chunk.h"

namespace lumivane {

class TChunktEXt : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktEXt)
public:
    explicit TChunktEXt(TPNGObject* document) : TChunk(document, Class) {}

protected:
    TChunktEXt(TPNGObject* document, const TChunkClass& chunkClass) : TChunk(document, chunkClass) {}
};

class TChunkzTXt : public TChunktEXt {
    LUMIVANE_CHUNK_CLASS(TChunkzTXt)
public:
    explicit TChunkzTXt(TPNGObject* document) : TChunktEXt(document, Class) {}
};

}  // namespace lumivane
