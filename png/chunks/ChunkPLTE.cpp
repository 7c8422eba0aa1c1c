#include "png/chunks/ChunkPLTE.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkPLTE, TChunk);

}  // namespace lumivane
