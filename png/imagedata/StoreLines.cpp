// The store's rows as lines of image data.
#include "png/imagedata/StoreLines.h"

#include <cstring>

#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

// Derives the line format from the header once: LineBytes is the size of a whole row at the
// header's width, colour type and bit depth, and the packers chosen here serve every line of every
// run.
TStoreLines::TStoreLines(const TChunkIHDR& header, const std::uint8_t* colourMap)
    : FHeader(header),
      FPixelRows(header.PixelRows),
      FAlphaPlane(header.AlphaPlane),
      FRowStride(header.RowStride),
      FHeight(static_cast<std::int32_t>(header.HeaderFields.Height)) {
    const auto& fields = header.HeaderFields;
    FFormat.Width = static_cast<std::int32_t>(fields.Width);
    FFormat.LineBytes = RowDataSize(FFormat.Width, fields.ColourType, fields.BitDepth);
    FFormat.ColourType = fields.ColourType;
    FFormat.BitDepth = fields.BitDepth;
    FFormat.ColourMap = colourMap;
    FPackers = ChooseRowPackers(fields.ColourType, fields.BitDepth);
}

void TStoreLines::PackWithKeptSamples(const TLineRun& run, std::int32_t y, std::uint8_t* destination,
                                      TExactRowCheck& exact) const {
    // Load reports whether row y was left untouched; when it was, every pixel comes from the kept
    // row and the store need not be packed at all.
    const bool unchanged = exact.Load(y);
    const std::uint8_t* kept = exact.KeptRow();
    const auto bytes = static_cast<std::size_t>(exact.PixelBytes());
    // A negative pass means a whole-image row, so kept pixel x lands at line position x.
    if (run.Pass < 0) {
        // The kept row is the line the file had.
        if (unchanged) {
            std::memcpy(destination, kept, bytes * static_cast<std::size_t>(FFormat.Width));
            return;
        }
        // A changed row is packed from the store first, then each pixel still unchanged is
        // overwritten with its kept bytes.
        PackFromStore(run, y, destination);
        for (std::int32_t x = 0; x < FFormat.Width; ++x)
            if (exact.Unchanged(x)) std::memcpy(destination + bytes * x, kept + bytes * x, bytes);
        return;
    }
    if (!unchanged) PackFromStore(run, y, destination);
    // For an Adam7 pass, x is the image column (from the pass's start, by its step) and n its
    // place in the line, so kept pixel x goes to slot n.
    ForEachPixel(Adam7ColumnStart[run.Pass], Adam7ColumnStep[run.Pass], FFormat.Width,
                 [&](std::int32_t x, std::int32_t n) {
                     if (unchanged || exact.Unchanged(x)) std::memcpy(destination + bytes * n, kept + bytes * x, bytes);
                 });
}

}  // namespace lumivane
