#include "png/Progress.h"

#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/RowFilters.h"

namespace lumivane {

std::int64_t ImageDataRowCount(std::int32_t width, std::int32_t height, std::uint8_t interlaceMethod) {
    if (width <= 0 || height <= 0) return 0;
    if (interlaceMethod != 1) return height;
    std::int64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass) {
        // A pass without a column holds no rows, not even filter bytes.
        if (Adam7PassWidth(pass, width) == 0 || height <= Adam7RowStart[pass]) continue;
        rows += (height - Adam7RowStart[pass] + Adam7RowStep[pass] - 1) / Adam7RowStep[pass];
    }
    return rows;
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
