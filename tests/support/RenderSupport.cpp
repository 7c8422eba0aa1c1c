// Fixtures of the drawing and conversion tests (see RenderSupport.h).
#include "RenderSupport.h"

#include <stdexcept>

#include "PngRows.h"

namespace lumivane::test {

Bytes RuleFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
               const PixelRule& rule, const std::vector<Bytes>& extraChunks) {
    const int samples = ChannelCount(colourType);
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row;
        std::uint32_t bitsUsed = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            const PixelSamples p = rule(x, y);
            const std::uint8_t values[4] = {p.S0, p.S1, p.S2, p.S3};
            for (int s = 0; s < samples; ++s) {
                // Bit depths under 8 pack samples from the high bits down. bitsUsed starts at 0
                // for each row, so every row begins on a fresh byte and its last byte is
                // zero-padded.
                if (bitDepth < 8) {
                    if (bitsUsed % 8 == 0) row.push_back(0);
                    // At depth 2 the shifts run 6, 4, 2, 0, and then a new byte starts. Each value
                    // is masked to its low bitDepth bits first, so 7 at depth 2 is stored as 3.
                    const unsigned shift = 8 - bitDepth - bitsUsed % 8;
                    row.back() =
                        static_cast<std::uint8_t>(row.back() | ((values[s] & ((1u << bitDepth) - 1)) << shift));
                    bitsUsed += bitDepth;
                } else {
                    row.push_back(values[s]);
                    // A 16-bit sample repeats its byte, so 0xAB is stored as 0xABAB.
                    if (bitDepth == 16) row.push_back(values[s]);
                }
            }
        }
        rows.push_back(row);
    }
    // The order is IHDR, then the caller's extra chunks, then a single IDAT whose rows all use
    // filter type 0, then IEND.
    std::vector<Bytes> chunks{MakeChunk("IHDR", HeaderData(width, height, bitDepth, colourType))};
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    chunks.push_back(MakeChunk("IDAT", RawImageData(rows)));
    chunks.push_back(MakeChunk("IEND", {}));
    return PngFile(chunks);
}

Bytes PaletteChunk(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    Bytes data;
    for (const auto& c : colours) data.insert(data.end(), c.begin(), c.end());
    return MakeChunk("PLTE", data);
}

TColor BlendColour(TColor source, TColor old, std::uint8_t alpha) {
    return MakeColour(BlendChannel(RedOf(source), RedOf(old), alpha),
                      BlendChannel(GreenOf(source), GreenOf(old), alpha),
                      BlendChannel(BlueOf(source), BlueOf(old), alpha));
}

// The whole buffer is first filled with 0x5A, and only the pixel bytes are overwritten below, so
// the padding after each row keeps 0x5A.
Surface::Surface(std::int32_t width, std::int32_t height, std::optional<TColor> fill, std::int32_t padding)
    : FWidth(width),
      FHeight(height),
      FStride(4 * width + padding),
      FFill(fill),
      FBytes(static_cast<std::size_t>(FStride) * static_cast<std::size_t>(height), 0x5A) {
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const TColor c = Initial(x, y);
            std::uint8_t* p = FBytes.data() + std::size_t(FStride) * y + 4 * std::size_t(x);
            // Each pixel is stored blue, green, red, with 0xA5 as the fourth byte, which
            // ExtrasUntouched later checks.
            p[0] = BlueOf(c), p[1] = GreenOf(c), p[2] = RedOf(c), p[3] = 0xA5;
        }
}

TColor Surface::PatternColour(std::int32_t x, std::int32_t y) {
    // Each channel wraps modulo 256 through the cast. At (1, 2): red 37 + 22 = 59, green 5 + 142 +
    // 40 = 187, blue 13 + 6 + 90 = 109.
    return MakeColour(static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71 + 40),
                      static_cast<std::uint8_t>(x * 13 + y * 3 + 90));
}

TColor Surface::Initial(std::int32_t x, std::int32_t y) const { return FFill ? *FFill : PatternColour(x, y); }

TColor Surface::Colour(std::int32_t x, std::int32_t y) const {
    // A read outside the image throws rather than reading a padding byte or past the buffer.
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) throw std::out_of_range("Surface::Colour");
    const std::uint8_t* p = FBytes.data() + std::size_t(FStride) * y + 4 * std::size_t(x);
    return MakeColour(p[2], p[1], p[0]);
}

bool Surface::ExtrasUntouched() const {
    for (std::int32_t y = 0; y < FHeight; ++y) {
        const std::uint8_t* row = FBytes.data() + std::size_t(FStride) * y;
        for (std::int32_t x = 0; x < FWidth; ++x)
            if (row[4 * x + 3] != 0xA5) return false;
        // The padding bytes run from 4 × width up to the stride; with the default padding that is
        // 12 bytes per row.
        for (std::int32_t i = 4 * FWidth; i < FStride; ++i)
            if (row[i] != 0x5A) return false;
    }
    return true;
}

}  // namespace lumivane::test
