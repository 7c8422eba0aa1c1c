// The palette chunk "PLTE".
//
// The chunk keeps only the number of palette entries. Its colours live in the
// colour table of the header chunk's PlaneInfo, where pixel access, drawing
// and bitmap conversion find them: reading the chunk writes them there
// through the document's GammaMap, writing it rebuilds the data from there
// through the InverseGammaMap. When the document keeps exact samples, the
// chunk also keeps its entries as read, and an entry whose colour table entry
// still holds what reading made of it is written back as read (a gamma map
// and its inverse need not give back the file's values).
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "png/Chunk.h"

namespace lumivane {

class LUMIVANE_API TChunkPLTE : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkPLTE)
public:
    explicit TChunkPLTE(TPNGObject* document) : TChunk(document, Class) {}

    // Takes the source's EntryCount and kept entries; the colours travel
    // with the header chunk. EPngError for a source of another class.
    void CopyFrom(const TChunk& source) override;
    // Reads 3 bytes (red, green, blue) per entry into the colour table.
    // EPNGInvalidPalette for a length that is not a multiple of 3 or holds
    // more than 256 entries; EPNGHeaderNotPresent in a document without a
    // header chunk. A failed read changes nothing.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Rebuilds the data from the first EntryCount colour table entries;
    // an entry unchanged since reading is written as read.
    // EPNGHeaderNotPresent in a document without a header chunk.
    bool WriteChunk(TStream& stream) override;

    // Colour table entry index as a little-endian word: blue in bits 0-7,
    // green in 8-15, red in 16-23, reserved in 24-31. EPngError "There is no
    // such palette entry." when the index is not below EntryCount.
    std::uint32_t EntryAt(std::uint8_t index) const;

    std::int32_t EntryCount = 0;  // 0 to 256

    // The entries as read (red, green, blue) and as reading put them into
    // the colour table; the first KeptEntryCount are valid (0 when the
    // document does not keep exact samples).
    std::int32_t KeptEntryCount = 0;
    std::uint8_t KeptEntries[256][3] = {};
    std::uint8_t LoadedEntries[256][3] = {};
};

}  // namespace lumivane
