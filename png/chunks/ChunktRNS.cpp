#include "png/chunks/ChunktRNS.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktRNS, TChunk);

}  // namespace lumivane
