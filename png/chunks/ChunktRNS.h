// The transparency chunk "tRNS".
//
// The chunk keeps its values in a fixed 256-byte area and interprets them by
// the header chunk's colour type: one key gray sample (colour type 0), one key
// RGB colour (2), or one alpha value per palette entry (3). It tells which
// colour is the transparent one, can be told to make a colour transparent,
// and records whether the transparency is of the on/off kind.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/Colour.h"
#include "png/Chunk.h"

namespace lumivane {

class LUMIVANE_API TChunktRNS : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktRNS)
public:
    explicit TChunktRNS(TPNGObject* document) : TChunk(document, Class) {}

    // Copies the values, the on/off flag, the depth of the key and the data.
    // EPngError for a source of another class.
    void CopyFrom(const TChunk& source) override;
    // Reads up to 256 values; the values past the data read as 255 (opaque).
    // EPNGInvalidPalette for more than 256 bytes; EPNGHeaderNotPresent in a
    // document without a header chunk.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Writes the current values with the length of the last read or
    // SetKeyColour. A key read from the file is written in the form the image
    // samples are written in: as read when the image keeps its exact samples
    // (or is written at its own 2-bit depth); otherwise a 2-bit gray key k of
    // an image now written at depth 4 becomes 5k, and 16-bit key samples
    // keep their high byte followed by 0.
    bool WriteChunk(TStream& stream) override;

    // The transparent colour as the pixel store shows it. Gray and RGB: the
    // key samples reduced to 8 bits (16-bit samples by their high byte,
    // 1-, 2- and 4-bit gray levels expanded like the gray ramp) and passed
    // through the document's GammaMap. Palette: the colour of the first entry
    // whose value is 0, black when there is none or when the document has no
    // palette chunk; EPngError "There is no such palette entry." when that
    // entry is not below the palette's EntryCount. Other colour types: 0.
    // EPNGHeaderNotPresent without a header chunk.
    TColor KeyColour() const;
    // Makes the colour (a plain RGB value) the transparent one. Gray and RGB
    // keys are stored as 8-bit values in their 16-bit fields; on a palette
    // image the first entry of that colour (below the palette's EntryCount
    // when there is a palette chunk) gets the value 0 and the entries before
    // it 255, entry 0 when none matches. EPNGHeaderNotPresent without a
    // header chunk.
    void SetKeyColour(TColor colour);

    // One colour or entry fully transparent, the rest opaque: always for gray
    // and RGB keys; for a palette when exactly one value is below 255 and
    // that value is 0.
    bool KeyColourOnly = false;
    std::uint8_t ValueBytes[256] = {};

    // The bit depth the key samples are expressed in: the header's bit depth
    // when the values were read (or copied from values read), 8 after
    // SetKeyColour, 0 for a new chunk (then the header's current depth).
    std::uint8_t KeyBitDepth = 0;
};

}  // namespace lumivane
