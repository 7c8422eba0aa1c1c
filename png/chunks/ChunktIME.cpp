#include "png/chunks/ChunktIME.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktIME, TChunk);

}  // namespace lumivane
