// The forward row filters of the encoder and the score that compares their
// results, each working on a whole line at once.
//
// All arithmetic is on bytes modulo 256. raw is the packed line, previous the
// unfiltered line above it (all zero for the first line of an image or of an
// Adam7 pass), stride the filter distance in bytes (at least 1). A byte whose
// left neighbour would lie before the start of the line takes 0 as that
// neighbour, and so does its upper-left neighbour.
#pragma once

#include <cstdint>

namespace lumivane {

// out[i] = raw[i] - raw[i - stride]
void FilterSubLine(const std::uint8_t* raw, std::uint8_t* out, std::int32_t count, std::int32_t stride);
// out[i] = raw[i] - previous[i]
void FilterUpLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count);
// out[i] = raw[i] - (raw[i - stride] + previous[i]) / 2, the sum without wrapping
void FilterAverageLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count,
                       std::int32_t stride);
// out[i] = raw[i] - Paeth(raw[i - stride], previous[i], previous[i - stride])
void FilterPaethLine(const std::uint8_t* raw, const std::uint8_t* previous, std::uint8_t* out, std::int32_t count,
                     std::int32_t stride);

// The number of positions k, 2 <= k < count, at which line[k] equals
// line[k - 1] or line[k - 2]; 0 for lines of 2 bytes or fewer. A higher score
// means more short repeats, which deflate compresses well.
std::int32_t RepeatScore(const std::uint8_t* line, std::int32_t count);

}  // namespace lumivane
