#include "png/imagedata/ChunkIDAT.h"

#include <cstdlib>

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkIDAT, TChunk);

TChunkIDAT::TChunkIDAT(TPNGObject* document) : TChunk(document, Class) {}

TChunkIDAT::~TChunkIDAT() { ReleaseLineBuffers(); }

// Frees the working lines of either direction; safe to call at any time.
void TChunkIDAT::ReleaseLineBuffers() {
    for (auto*& line : CandidateLines) {
        std::free(line);
        line = nullptr;
    }
    std::free(RawLine);
    RawLine = nullptr;
    for (auto*& line : LineBuffers) {
        std::free(line);
        line = nullptr;
    }
}

}  // namespace lumivane
