// System colours: the colours of the user interface scheme, named by
// negative TColor values. This stand-in has no user-chosen scheme; it answers
// with the platform's default ("Windows Standard") scheme.
#pragma once

#include <cstdint>

#include "platform/Export.h"
#include "platform/drawing/Colour.h"

namespace lumivane {

// Indices of the scheme (the low byte of a system colour value).
enum : std::int32_t {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

// The system colour value of an index: the index with the top bit set
// (clWindow = SystemColour(COLOR_WINDOW), ...).
constexpr TColor SystemColour(std::int32_t index) {
    return static_cast<TColor>(0x80000000u | static_cast<std::uint32_t>(index));
}

// The colour of a scheme index as a plain RGB value; 0 (black) for an index
// the scheme does not have.
LUMIVANE_API TColor GetSysColor(std::int32_t index);

// A plain RGB value for any colour: a system colour (negative value) is
// resolved through GetSysColor with its low byte, others come back as they are.
LUMIVANE_API TColor ColorToRGB(TColor colour);

}  // namespace lumivane
