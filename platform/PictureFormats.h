// The process-wide registry of picture file formats: which graphic class
// handles files of which extension.
#pragma once

#include <string>
#include <string_view>

#include "platform/Export.h"

namespace lumivane {

class TGraphic;

// A graphic class known by reference: its name and a factory.
struct TGraphicClass {
    const char* ClassName;
    TGraphic* (*Create)();
};

LUMIVANE_API void RegisterFileFormat(std::string_view extension, std::string_view description,
                                     const TGraphicClass& graphicClass);
// Removes every registration of the class.
LUMIVANE_API void UnregisterGraphicClass(const TGraphicClass& graphicClass);

// The class registered for an extension (compared without regard to case),
// or null.
LUMIVANE_API const TGraphicClass* GraphicClassOfExtension(std::string_view extension);
// The description registered for an extension, or an empty text.
LUMIVANE_API std::string FileFormatDescription(std::string_view extension);

}  // namespace lumivane
