// Counting the rows of image data of a load or save for the progress callback.
#include "png/Progress.h"

#include "png/PngObject.h"
#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

std::int64_t ImageDataRowCount(std::int32_t width, std::int32_t height, std::uint8_t interlaceMethod) {
    if (width <= 0 || height <= 0) return 0;
    if (interlaceMethod != 1) return height;
    return Adam7RowCount(width, height);
}

void TRowProgress::RowCompleted(const TPNGObject& document) {
    if (FRowsTotal < 0) {
        const auto& fields = document.HeaderChunk()->HeaderFields;
        FRowsTotal = ImageDataRowCount(static_cast<std::int32_t>(fields.Width),
                                       static_cast<std::int32_t>(fields.Height), document.InterlaceMode);
    }
    document.OnProgress(++FRowsDone, FRowsTotal);
}

}  // namespace lumivane
