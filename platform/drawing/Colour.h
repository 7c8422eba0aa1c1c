// The platform's colour value.
#pragma once

#include <cstdint>

namespace lumivane {

// A 32-bit colour value: red in bits 0-7, green in 8-15, blue in 16-23.
// Negative values name system colours (see SystemColours.h), which callers
// resolve first.
using TColor = std::int32_t;

constexpr TColor MakeColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<TColor>(std::uint32_t{red} | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16));
}
constexpr std::uint8_t RedOf(TColor colour) { return static_cast<std::uint8_t>(colour); }
constexpr std::uint8_t GreenOf(TColor colour) { return static_cast<std::uint8_t>(colour >> 8); }
constexpr std::uint8_t BlueOf(TColor colour) { return static_cast<std::uint8_t>(colour >> 16); }

inline constexpr TColor clBlack = MakeColour(0, 0, 0);
inline constexpr TColor clWhite = MakeColour(255, 255, 255);

}  // namespace lumivane
