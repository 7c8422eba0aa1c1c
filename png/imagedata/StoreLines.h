// The rows of the pixel store seen as the lines of image data the encoders
// filter: line k of a run (the whole image, or one Adam7 pass) is packed
// from its store row with the format's packer, chosen once per image. Where
// the header keeps exact samples, every pixel the store still shows as
// loading made it is written from its kept samples instead (a row nobody
// changed is copied as kept).
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ExactSamples.h"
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
    // The header whose store the lines are packed from (for the checks of
    // its exact plane).
    const TChunkIHDR& Header() const { return FHeader; }

    // Packs line k of the run into destination (LineBytes of the run), with
    // the calling thread's check of the exact plane (made from the same
    // header). Safe to call from several threads at once, each with its own
    // check.
    void Pack(const TLineRun& run, std::int32_t line, std::uint8_t* destination, TExactRowCheck& exact) const {
        const std::int32_t y = run.Start + line * run.Step;
        if (exact.Active()) {
            PackWithKeptSamples(run, y, destination, exact);
            return;
        }
        PackFromStore(run, y, destination);
    }

private:
    void PackFromStore(const TLineRun& run, std::int32_t y, std::uint8_t* destination) const {
        const std::uint8_t* source = FPixelRows + FRowStride * (FHeight - 1 - y);
        const std::uint8_t* alpha = FAlphaPlane ? FAlphaPlane + std::ptrdiff_t{FFormat.Width} * y : nullptr;
        if (run.Pass < 0) {
            FPackers.Row(FFormat, source, destination, alpha);
        } else {
            FPackers.Pass(FFormat, run.Pass, source, destination, alpha);
        }
    }
    void PackWithKeptSamples(const TLineRun& run, std::int32_t y, std::uint8_t* destination,
                             TExactRowCheck& exact) const;

    const TChunkIHDR& FHeader;
    TRowFormat FFormat;
    TRowPackers FPackers;
    const std::uint8_t* FPixelRows;
    const std::uint8_t* FAlphaPlane;
    std::ptrdiff_t FRowStride;
    std::int32_t FHeight;
};

}  // namespace lumivane
