/*
 * Logical palettes are vectors of entries, copied in when the palette is created.
 * GetNearestPaletteIndex scans them all for the least squared RGB distance.
 */
#include "platform/drawing/Palettes.h"

#include <algorithm>

namespace lumivane {

HPALETTE CreatePalette(std::uint16_t version, const TPaletteEntry* entries, int count) {
    // Plain new is used here, unlike the nothrow allocations of the bitmap code.
    auto* palette = new TLogicalPalette;
    palette->Version = version;
    if (entries && count > 0) palette->Entries.assign(entries, entries + count);
    return palette;
}

void DeletePalette(HPALETTE palette) { delete palette; }

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
    if (!palette || start < 0 || count <= 0) return 0;
    const int size = static_cast<int>(palette->Entries.size());
    // A start past the last entry copies nothing; the iterator is not formed.
    if (start >= size) return 0;
    const int n = std::min(count, size - start);
    std::copy_n(palette->Entries.begin() + start, n, out);
    return n;
}

int GetNearestPaletteIndex(HPALETTE palette, std::uint32_t colour) {
    // An empty palette has no nearest entry, so -1 is returned.
    if (!palette || palette->Entries.empty()) return -1;
    const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    int best = 0;
    // -1 marks that no entry has been measured yet. Because the test is strictly less, an equal
    // distance later keeps the lower index.
    long bestDistance = -1;
    for (std::size_t i = 0; i < palette->Entries.size(); ++i) {
        const auto& e = palette->Entries[i];
        const long dr = e.peRed - red, dg = e.peGreen - green, db = e.peBlue - blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace lumivane
