// The 16-bit plain buffer formats (PixelBuffers.h): export from the kept
// samples of the document where they still hold, else from the 8-bit export
// widened; import as an image of bit depth 16 whose samples are kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/render/PixelBuffers.h"

namespace lumivane {

class TPNGObject;

// Writes the document's image into out in a 16-bit format; the caller has
// checked the format, the buffer and the stride (a resolved one, not 0).
void ExportWidePixels(const TPNGObject& document, std::uint8_t* out, TBufferFormat format, std::ptrdiff_t stride);
// Replaces the document's image by the buffer's rows in a 16-bit format; the
// caller has checked the sizes, the buffer and the stride (resolved).
void ImportWidePixels(TPNGObject& document, const std::uint8_t* rows, TBufferFormat format, std::int32_t width,
                      std::int32_t height, std::ptrdiff_t stride);

}  // namespace lumivane
