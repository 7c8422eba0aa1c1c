#include "png/imagedata/ChunkIDAT.h"

namespace lumivane {

// Until the image data encoder exists the chunk is written as it was read.
bool TChunkIDAT::WriteChunk(TStream& stream) { return TChunk::WriteChunk(stream); }

}  // namespace lumivane
