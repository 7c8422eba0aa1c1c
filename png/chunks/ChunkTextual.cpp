#include "png/chunks/ChunkTextual.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktEXt, TChunk);
LUMIVANE_DEFINE_CHUNK_CLASS(TChunkzTXt, TChunktEXt);

}  // namespace lumivane
