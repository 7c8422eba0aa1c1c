#include "platform/drawing/SystemColours.h"

#include <iterator>

namespace lumivane {

namespace {

// The default scheme, index by index (index 25 is unused and black).
constexpr TColor kDefaultScheme[] = {
    MakeColour(212, 208, 200),  // scroll bar
    MakeColour(58, 110, 165),   // desktop
    MakeColour(10, 36, 106),    // active caption
    MakeColour(128, 128, 128),  // inactive caption
    MakeColour(212, 208, 200),  // menu
    MakeColour(255, 255, 255),  // window
    MakeColour(0, 0, 0),        // window frame
    MakeColour(0, 0, 0),        // menu text
    MakeColour(0, 0, 0),        // window text
    MakeColour(255, 255, 255),  // caption text
    MakeColour(212, 208, 200),  // active border
    MakeColour(212, 208, 200),  // inactive border
    MakeColour(128, 128, 128),  // application workspace
    MakeColour(10, 36, 106),    // highlight
    MakeColour(255, 255, 255),  // highlight text
    MakeColour(212, 208, 200),  // button face
    MakeColour(128, 128, 128),  // button shadow
    MakeColour(128, 128, 128),  // gray text
    MakeColour(0, 0, 0),        // button text
    MakeColour(212, 208, 200),  // inactive caption text
    MakeColour(255, 255, 255),  // button highlight
    MakeColour(64, 64, 64),     // 3D dark shadow
    MakeColour(212, 208, 200),  // 3D light
    MakeColour(0, 0, 0),        // tooltip text
    MakeColour(255, 255, 225),  // tooltip background
    MakeColour(0, 0, 0),        // (unused)
    MakeColour(0, 0, 128),      // hot-tracked item
    MakeColour(166, 202, 240),  // active caption gradient
    MakeColour(192, 192, 192),  // inactive caption gradient
    MakeColour(10, 36, 106),    // menu highlight
    MakeColour(212, 208, 200),  // menu bar
};

}  // namespace

TColor GetSysColor(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kDefaultScheme))) return 0;
    return kDefaultScheme[index];
}

TColor ColorToRGB(TColor colour) { return colour < 0 ? GetSysColor(colour & 0xFF) : colour; }

}  // namespace lumivane
