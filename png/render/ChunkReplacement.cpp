// Replacing a document's chunks by a freshly built image.
#include "png/render/ChunkReplacement.h"

#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"

namespace lumivane {

void ReplaceChunksWithImage(TPNGObject& document, std::unique_ptr<TChunkIHDR> header, std::unique_ptr<TChunk> palette,
                            std::unique_ptr<TChunk> transparency) {
    header->Document = &document;
    std::unique_ptr<TChunkIDAT> imageData(new TChunkIDAT(&document));
    std::unique_ptr<TChunkIEND> end(new TChunkIEND(&document));

    document.DiscardChunks();
    document.ReleasePaletteHandle();
    document.ChunkList.Append(header.release());
    if (palette) document.ChunkList.Append(palette.release());
    if (transparency) document.ChunkList.Append(transparency.release());
    document.ChunkList.Append(imageData.release());
    document.ChunkList.Append(end.release());
}

}  // namespace lumivane
