// Fixtures of the drawing and conversion tests: small PNG files built from a
// rule per pixel, the colours the store of such a file shows, and a caller
// buffer to draw into whose every byte the test knows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "TestSupport.h"
#include "platform/drawing/Colour.h"

namespace lumivane::test {

// One PNG sample set per pixel: gray, gray+alpha, RGB, RGBA or an index.
struct PixelSamples {
    std::uint8_t S0 = 0, S1 = 0, S2 = 0, S3 = 0;
};
using PixelRule = std::function<PixelSamples(std::uint32_t x, std::uint32_t y)>;

// A non-interlaced file of the format whose pixel (x, y) holds the rule's
// samples (only the first 1, 2, 3 or 4 are used; indices and gray levels
// below 8 bits are packed; 16-bit samples repeat the byte). The extra chunks
// (already framed: PLTE, tRNS, gAMA ...) come before the image data.
Bytes RuleFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
               const PixelRule& rule, const std::vector<Bytes>& extraChunks = {});

// A palette chunk of RGB triples, and a framed chunk of raw bytes.
Bytes PaletteChunk(const std::vector<std::array<std::uint8_t, 3>>& colours);

// blend(source, old, alpha) = (source x alpha + old x (255 - alpha) + 255) >> 8
constexpr std::uint8_t BlendChannel(std::uint32_t source, std::uint32_t old, std::uint32_t alpha) {
    return static_cast<std::uint8_t>((source * alpha + old * (255 - alpha) + 255) >> 8);
}
TColor BlendColour(TColor source, TColor old, std::uint8_t alpha);

// A caller-owned 32-bit surface (blue, green, red, fourth byte; rows
// top-down) with padding after each row. Every pixel starts with its own
// background colour (or one colour), every fourth byte with 0xA5, every
// padding byte with 0x5A.
class Surface {
public:
    Surface(std::int32_t width, std::int32_t height, std::optional<TColor> fill = std::nullopt,
            std::int32_t padding = 12);
    static TColor PatternColour(std::int32_t x, std::int32_t y);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::int32_t Stride() const { return FStride; }
    std::uint8_t* Bits() { return FBytes.data(); }

    TColor Colour(std::int32_t x, std::int32_t y) const;
    // What the surface held at (x, y) before drawing.
    TColor Initial(std::int32_t x, std::int32_t y) const;
    // True when every fourth byte and every padding byte is as it started.
    bool ExtrasUntouched() const;

private:
    std::int32_t FWidth, FHeight, FStride;
    std::optional<TColor> FFill;
    std::vector<std::uint8_t> FBytes;
};

}  // namespace lumivane::test
