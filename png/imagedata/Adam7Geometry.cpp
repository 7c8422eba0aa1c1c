// The runs of lines of the image data and what they add up to.
#include "png/imagedata/Adam7Geometry.h"

#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

// Only passes with both a column and a row count. For width 1 and height 8, passes 1, 3 and 5
// start at columns 4, 2 and 1, so they hold nothing. Passes 0, 2, 4 and 6 give 1, 1, 2 and 4 rows,
// which makes 8 in total.
std::int64_t Adam7RowCount(std::int32_t width, std::int32_t height) {
    std::int64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (Adam7PassHoldsPixels(pass, width, height)) rows += Adam7PassRows(pass, height);
    return rows;
}

std::vector<TLineRun> ImageLineRuns(std::int32_t width, std::int32_t height, std::uint8_t colourType,
                                    std::uint8_t bitDepth, std::uint8_t interlace) {
    std::vector<TLineRun> runs;
    if (interlace == 0) {
        // Pass -1 marks the whole image: start at row 0, step 1, height lines.
        runs.push_back({-1, 0, 1, height, RowDataSize(width, colourType, bitDepth)});
        return runs;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, width), colourType, bitDepth);
        // A line of zero data bytes (RowDataSize of an unknown colour type) would only hold filter
        // bytes, so that pass is left out.
        if (lineBytes == 0 || !Adam7PassHoldsPixels(pass, width, height)) continue;
        runs.push_back({pass, Adam7RowStart[pass], Adam7RowStep[pass], Adam7PassRows(pass, height), lineBytes});
    }
    return runs;
}

std::int64_t ImageDataBytes(std::int32_t width, std::int32_t height, std::uint8_t colourType, std::uint8_t bitDepth,
                            std::uint8_t interlace) {
    std::int64_t total = 0;
    for (const TLineRun& run : ImageLineRuns(width, height, colourType, bitDepth, interlace))
        total += std::int64_t{run.Lines} * (std::int64_t{run.LineBytes} + 1);
    return total;
}

}  // namespace lumivane
