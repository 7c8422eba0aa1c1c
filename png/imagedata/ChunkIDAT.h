// The image data chunk "IDAT": decodes the image into the header chunk's
// pixel store when the file is read, and encodes the store anew as a run of
// IDAT chunks when the document is saved.
//
// The document keeps exactly one TChunkIDAT; its ReadBody pulls the data of
// every IDAT chunk that directly follows it, and its WriteChunk writes all of
// them. Its own Body stays empty. The chunk holds the image's geometry; the
// work and the working state of one read or write live in the units it
// calls: the image data source and the row decoder for reading, the store
// lines, the filter choice and the one-thread or segmented encoder with the
// chunk writer for writing.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "png/Chunk.h"

namespace lumivane {

class TChunkIHDR;
class TImageDataSource;

class LUMIVANE_API TChunkIDAT : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkIDAT)
public:
    explicit TChunkIDAT(TPNGObject* document);

    // Decodes the whole image; the stream stands at the first data byte of
    // the first image data chunk and is left after the last CRC read.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Encodes the pixel store as one zlib stream cut into IDAT chunks of at
    // most the document's DataChunkLimit bytes.
    bool WriteChunk(TStream& stream) override;

    // --- the image's geometry, set by ReadBody and WriteChunk -------------
    TChunkIHDR* LinkedHeader = nullptr;
    std::int32_t CodecWidth = 0;
    std::int32_t CodecHeight = 0;
    std::int32_t LineBytes = 0;     // data bytes of one whole image row
    std::int32_t FilterStride = 0;  // filter distance, bytes per pixel (at least 1)

    // --- the steps of decoding -------------------------------------------
    // Fills the colour table with the gray ramp of a gray image (through the
    // gamma map).
    void BuildGrayRamp();
    // Decode the image's rows from the source, non-interlaced or pass by
    // Adam7 pass.
    void ReadSequentialRows(TImageDataSource& source);
    void ReadAdam7Passes(TImageDataSource& source);
    // Zeroes the first rows of the linked header's store and alpha plane, as
    // the header chunk allocated them, before the rows are decoded again.
    void ClearStore(std::int32_t rows);
};

}  // namespace lumivane
