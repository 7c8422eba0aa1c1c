// Replacing a document's chunks by a freshly built image: the last step of
// building a document from a bitmap (BuildFromBitmap) and from a plain pixel
// buffer (ImportPixels).
#pragma once

#include <memory>

#include "png/Chunk.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

// Replaces every chunk of the document by the header, the chunks given to
// follow it (a palette, then a transparency chunk; null ones are left out),
// a new image data chunk and an end chunk, and releases the cached palette.
// The header comes built apart from the document, its store filled (a header
// of the document would tell it about its new store too early); it joins the
// document here. Every new chunk exists before the old ones go, so that a
// failure to make one leaves the document as it was.
void ReplaceChunksWithImage(TPNGObject& document, std::unique_ptr<TChunkIHDR> header,
                            std::unique_ptr<TChunk> palette = nullptr, std::unique_ptr<TChunk> transparency = nullptr);

}  // namespace lumivane
