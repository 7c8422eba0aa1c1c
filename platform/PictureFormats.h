// The process-wide registry of picture file formats: which graphic class
// handles files of which extension.
#pragma once

#include <string>
#include <string_view>

namespace lumivane {

class TGraphic;

// A graphic class known by reference: its name and a factory.
struct TGraphicClass {
    const char* ClassName;
    TGraphic* (*Create)();
};

void RegisterFileFormat(std::string_view extension, std::string_view description, const TGraphicClass& graphicClass);
// Removes every registration of the class.
void UnregisterGraphicClass(const TGraphicClass& graphicClass);

// The class registered for an extension (compared without regard to case),
// or null.
const TGraphicClass* GraphicClassOfExtension(std::string_view extension);
// The description registered for an extension, or an empty text.
std::string FileFormatDescription(std::string_view extension);

}  // namespace lumivane
