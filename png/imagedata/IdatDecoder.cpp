#include "png/imagedata/ChunkIDAT.h"

namespace lumivane {

// Until the image data decoder exists the chunk is read like any other.
bool TChunkIDAT::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    return TChunk::ReadBody(stream, type, size);
}

}  // namespace lumivane
