// Replacing a document's chunks by a freshly built image: the last step of
// building a document from a bitmap (BuildFromBitmap) and from a plain pixel
// buffer (ImportPixels), and the header such a buffer's image starts from.
#pragma once

#include <cstdint>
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
// A header of the size, depth and colour type (no interlacing) with a
// zero-filled store, built without a document (which it would otherwise tell
// about its new store too early); gray images get the gray ramp of identity
// gamma maps, which the document has after its chunks are discarded.
// EOutOfMemory when the store cannot be had.
std::unique_ptr<TChunkIHDR> NewBufferHeader(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                            std::uint8_t colourType);

void ReplaceChunksWithImage(TPNGObject& document, std::unique_ptr<TChunkIHDR> header,
                            std::unique_ptr<TChunk> palette = nullptr, std::unique_ptr<TChunk> transparency = nullptr);

}  // namespace lumivane
