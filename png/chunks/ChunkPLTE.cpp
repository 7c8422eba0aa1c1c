/*
 * Moves palette entries between the PLTE body and the colour table in the header chunk's
 * PlaneInfo. Reading maps each file byte through the document's GammaMap into that table, and
 * writing maps the table back through InverseGammaMap. When KeepExactSamples is set, reading also
 * records the raw triples and the mapped ones, so that writing can restore a raw triple while the
 * table entry still matches. CopyFrom carries only the counts and these records.
 */
#include "png/chunks/ChunkPLTE.h"

#include <cstring>

#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkPLTE, TChunk);

bool TChunkPLTE::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    // Checked after the bytes arrive but before any table entry changes. A 768-byte body gives 256
    // entries and passes; 771 bytes would give 257 and throws.
    if (size % 3 != 0 || size / 3 > 256) ThrowPngError(TPngErrorKind::EPNGInvalidPalette, PngMessages::InvalidPalette);
    TRGBQuad* colours = RequiredHeader().PlaneInfo.bmiColors;
    const std::uint8_t* gamma = Document->GammaMap;

    EntryCount = size / 3;
    for (std::int32_t i = 0; i < EntryCount; ++i) {
        const std::uint8_t* triple = Body + 3 * i;
        colours[i].rgbRed = gamma[triple[0]];
        colours[i].rgbGreen = gamma[triple[1]];
        colours[i].rgbBlue = gamma[triple[2]];
        colours[i].rgbReserved = 0;
    }
    // A count of 0 skips the loop below, so writing then relies on the inverse map alone.
    KeptEntryCount = Document->KeepExactSamples ? EntryCount : 0;
    for (std::int32_t i = 0; i < KeptEntryCount; ++i) {
        std::memcpy(KeptEntries[i], Body + 3 * i, 3);
        LoadedEntries[i][0] = colours[i].rgbRed;
        LoadedEntries[i][1] = colours[i].rgbGreen;
        LoadedEntries[i][2] = colours[i].rgbBlue;
    }
    return true;
}

bool TChunkPLTE::WriteChunk(TStream& stream) {
    const TRGBQuad* colours = RequiredHeader().PlaneInfo.bmiColors;
    const std::uint8_t* inverse = Document->InverseGammaMap;
    // EntryCount is public; never read past the 256-entry table.
    const std::int32_t count = EntryCount < 0 ? 0 : (EntryCount > 256 ? 256 : EntryCount);

    ResizeBody(3 * count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* triple = Body + 3 * i;
        triple[0] = inverse[colours[i].rgbRed];
        triple[1] = inverse[colours[i].rgbGreen];
        triple[2] = inverse[colours[i].rgbBlue];
        const std::uint8_t* loaded = LoadedEntries[i];
        // If a triple read as 10,20,30 was mapped to 12,23,33, it is written as 10,20,30 only
        // while the table still holds 12,23,33. An edited entry takes the inverse-mapped value.
        if (i < KeptEntryCount && colours[i].rgbRed == loaded[0] && colours[i].rgbGreen == loaded[1] &&
            colours[i].rgbBlue == loaded[2])
            std::memcpy(triple, KeptEntries[i], 3);
    }
    return WriteFramed(stream);
}

void TChunkPLTE::CopyFrom(const TChunk& source) {
    if (!source.IsA(TChunkPLTE::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    const auto& palette = static_cast<const TChunkPLTE&>(source);
    EntryCount = palette.EntryCount;
    KeptEntryCount = palette.KeptEntryCount;
    std::memcpy(KeptEntries, palette.KeptEntries, sizeof KeptEntries);
    std::memcpy(LoadedEntries, palette.LoadedEntries, sizeof LoadedEntries);
}

std::uint32_t TChunkPLTE::EntryAt(std::uint8_t index) const {
    // The comparison is made as a signed int, so an EntryCount of 0 rejects every index, including
    // 0 (0 > -1).
    if (static_cast<std::int32_t>(index) > EntryCount - 1)
        ThrowPngError(TPngErrorKind::EPngError, PngMessages::NoSuchPaletteEntry);
    const TRGBQuad& entry = RequiredHeader().PlaneInfo.bmiColors[index];
    // Red 0x12, green 0x34, blue 0x56 and reserved 0 give 0x00123456.
    return std::uint32_t{entry.rgbBlue} | (std::uint32_t{entry.rgbGreen} << 8) | (std::uint32_t{entry.rgbRed} << 16) |
           (std::uint32_t{entry.rgbReserved} << 24);
}

}  // namespace lumivane
