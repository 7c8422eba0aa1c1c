// Logical palettes of the drawing stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Export.h"

namespace lumivane {

struct TPaletteEntry {
    std::uint8_t peRed;
    std::uint8_t peGreen;
    std::uint8_t peBlue;
    std::uint8_t peFlags;
};

struct TLogicalPalette {
    std::uint16_t Version = 0x300;
    std::vector<TPaletteEntry> Entries;
};

using HPALETTE = TLogicalPalette*;

// Creates a palette holding a copy of the entries (none when entries is null);
// delete with DeletePalette.
LUMIVANE_API HPALETTE CreatePalette(std::uint16_t version, const TPaletteEntry* entries, int count);
LUMIVANE_API void DeletePalette(HPALETTE palette);
// Copies up to count entries from start; returns how many were copied.
LUMIVANE_API int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out);
// The index of the entry nearest (least squared distance) to the colour
// (red in bits 0-7, green 8-15, blue 16-23); the lowest index wins ties.
LUMIVANE_API int GetNearestPaletteIndex(HPALETTE palette, std::uint32_t colour);

}  // namespace lumivane
