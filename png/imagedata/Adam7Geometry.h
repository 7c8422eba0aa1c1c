// The geometry of the image data: the Adam7 pass tables, the width and rows
// of a pass, the runs of lines the data holds in file order (the passes that
// hold pixels, or the whole image as one run), and the bytes of image data of
// a whole image. Decoder, encoders and progress all count with these.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivane {

// Passes 0 to 6 of Adam7 (passes 1 to 7 of the PNG standard).
inline constexpr int Adam7RowStart[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr int Adam7ColumnStart[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr int Adam7RowStep[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr int Adam7ColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Pixels of an image row that belong to pass p (0 when none does).
inline std::int32_t Adam7PassWidth(int pass, std::int32_t width) {
    if (width <= Adam7ColumnStart[pass]) return 0;
    return (width - Adam7ColumnStart[pass] + Adam7ColumnStep[pass] - 1) / Adam7ColumnStep[pass];
}

// Image rows that belong to pass p (0 when its first row is below the image).
inline std::int32_t Adam7PassRows(int pass, std::int32_t height) {
    if (height <= Adam7RowStart[pass]) return 0;
    return (height - Adam7RowStart[pass] + Adam7RowStep[pass] - 1) / Adam7RowStep[pass];
}

// True when pass p has at least one pixel: a column and a row. A pass
// without one has nothing in the data, not even filter bytes.
inline bool Adam7PassHoldsPixels(int pass, std::int32_t width, std::int32_t height) {
    return Adam7PassWidth(pass, width) > 0 && Adam7PassRows(pass, height) > 0;
}

// Rows of all the passes that hold pixels.
std::int64_t Adam7RowCount(std::int32_t width, std::int32_t height);

// The lines of one pass (or of the whole image, pass -1): image rows Start,
// Start + Step, ..., Lines of them, each LineBytes of data after its filter
// byte.
struct TLineRun {
    int Pass;
    std::int32_t Start;
    std::int32_t Step;
    std::int32_t Lines;
    std::int32_t LineBytes;

    bool operator==(const TLineRun&) const = default;
};

// The runs of lines of the image data in file order: interlace method 0
// gives the whole image as one run (even of no lines), any other the Adam7
// passes that hold pixels and whose lines have data bytes.
std::vector<TLineRun> ImageLineRuns(std::int32_t width, std::int32_t height, std::uint8_t colourType,
                                    std::uint8_t bitDepth, std::uint8_t interlace);

// Bytes of image data (filter bytes included) of the whole image: the sum of
// its runs' lines.
std::int64_t ImageDataBytes(std::int32_t width, std::int32_t height, std::uint8_t colourType, std::uint8_t bitDepth,
                            std::uint8_t interlace);

}  // namespace lumivane
