// The rows of the pixel store seen as the lines of image data the encoders
// filter: line k of a run (the whole image, or one Adam7 pass) is packed
// from its store row with the format's packer, chosen once per image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/RowPackers.h"

namespace lumivane {

class TChunkIHDR;

class TStoreLines {
public:
    // The store of the header, in the header's format, colours through the
    // map (the document's InverseGammaMap).
    TStoreLines(const TChunkIHDR& header, const std::uint8_t* colourMap);

    // False for a format without packers: such a store cannot be encoded.
    bool Packable() const { return FPackers.Row && FPackers.Pass; }
    const TRowFormat& Format() const { return FFormat; }

    // Packs line k of the run into destination (LineBytes of the run).
    // Safe to call from several threads at once.
    void Pack(const TLineRun& run, std::int32_t line, std::uint8_t* destination) const {
        const std::int32_t y = run.Start + line * run.Step;
        const std::uint8_t* source = FPixelRows + FRowStride * (FHeight - 1 - y);
        const std::uint8_t* alpha = FAlphaPlane ? FAlphaPlane + std::ptrdiff_t{FFormat.Width} * y : nullptr;
        if (run.Pass < 0) {
            FPackers.Row(FFormat, source, destination, alpha);
        } else {
            FPackers.Pass(FFormat, run.Pass, source, destination, alpha);
        }
    }

private:
    TRowFormat FFormat;
    TRowPackers FPackers;
    const std::uint8_t* FPixelRows;
    const std::uint8_t* FAlphaPlane;
    std::ptrdiff_t FRowStride;
    std::int32_t FHeight;
};

}  // namespace lumivane
