// The store's rows as lines of image data.
#include "png/imagedata/StoreLines.h"

#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

TStoreLines::TStoreLines(const TChunkIHDR& header, const std::uint8_t* colourMap)
    : FPixelRows(header.PixelRows),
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

}  // namespace lumivane
