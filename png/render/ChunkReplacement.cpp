// Replacing a document's chunks by a freshly built image.
#include "png/render/ChunkReplacement.h"

#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"

namespace lumivane {

// Builds the header for an image made from a pixel buffer, and swaps a document's chunks for a
// freshly built image. NewBufferHeader returns a header that belongs to no document.
// ReplaceChunksWithImage attaches that header to the document and appends it, then any palette and
// transparency chunks, then a new image data chunk and an end chunk.
std::unique_ptr<TChunkIHDR> NewBufferHeader(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                            std::uint8_t colourType) {
    std::unique_ptr<TChunkIHDR> header(new TChunkIHDR(nullptr));
    auto& h = header->HeaderFields;
    h.Width = width;
    h.Height = height;
    h.BitDepth = bitDepth;
    h.ColourType = colourType;
    h.CompressionMethod = 0;
    h.FilterMethod = 0;
    h.InterlaceMethod = 0;
    header->BuildPixelStore();
    if (header->UsesColourTable) {
        // Entry i gets gray level i in all three channels, so index 0 is black and index 255 is
        // white.
        for (int i = 0; i < 256; ++i) {
            auto& entry = header->PlaneInfo.bmiColors[i];
            entry.rgbBlue = entry.rgbGreen = entry.rgbRed = static_cast<std::uint8_t>(i);
        }
    }
    return header;
}

void ReplaceChunksWithImage(TPNGObject& document, std::unique_ptr<TChunkIHDR> header, std::unique_ptr<TChunk> palette,
                            std::unique_ptr<TChunk> transparency) {
    header->Document = &document;
    std::unique_ptr<TChunkIDAT> imageData(new TChunkIDAT(&document));
    std::unique_ptr<TChunkIEND> end(new TChunkIEND(&document));

    document.DiscardChunks();
    document.ReleasePaletteHandle();
    // Each release hands ownership to the chunk list, and the appends fix the list order: header
    // first, end chunk last.
    document.ChunkList.Append(header.release());
    if (palette) document.ChunkList.Append(palette.release());
    if (transparency) document.ChunkList.Append(transparency.release());
    document.ChunkList.Append(imageData.release());
    document.ChunkList.Append(end.release());
}

}  // namespace lumivane
