// Reconstruction of filtered rows: the inverse of the five standard row
// filters, applied in place to a whole row at a time.
//
// Every kernel takes the n data bytes of the row being reconstructed (the
// filter type byte excluded), the n already reconstructed bytes of the row
// above (all zero for the first row of an image or pass) and the filter
// distance: the bytes of one whole pixel, 1 below 8 bits per pixel. Bytes are
// reconstructed in increasing order, all arithmetic modulo 256. The kernels
// read and write exactly the n bytes given, nothing around them.
//
// The level names the instruction sets the kernels may use (the decoder
// passes the one it read at the start of the image, see KernelLevel.h);
// every level gives the same bytes. Sub and Up use SSE2, Average SSE2 for
// pixels of 3 to 8 bytes, Paeth SSE2 or SSE4.1 for pixels of 3 to 8 bytes.
#pragma once

#include <cstdint>

#include "png/kernels/KernelLevel.h"

namespace lumivane {

// Sub: adds the byte one pixel to the left (0 for the first pixel).
void UnfilterSubRow(TKernelLevel level, std::uint8_t* row, std::int32_t n, std::int32_t stride);
// Up: adds the byte above.
void UnfilterUpRow(TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous, std::int32_t n);
// Average: adds the mean of left and above, rounded down, summed without wrap.
void UnfilterAverageRow(TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous, std::int32_t n,
                        std::int32_t stride);
// Paeth: adds whichever of left, above and upper left is nearest to
// left + above - upper left (ties: left, then above).
void UnfilterPaethRow(TKernelLevel level, std::uint8_t* row, const std::uint8_t* previous, std::int32_t n,
                      std::int32_t stride);

// Reverses the filter named by its type byte. Types 0 and 5 to 255 leave the
// row as it stands; a stride below 1 counts as 1.
void UnfilterRowBytes(TKernelLevel level, std::uint8_t filterType, std::uint8_t* row, const std::uint8_t* previous,
                      std::int32_t n, std::int32_t stride);

}  // namespace lumivane
