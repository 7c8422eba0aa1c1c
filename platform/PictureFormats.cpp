/*
 * Keeps a process-wide list that maps file extensions to a description and a graphic class.
 * Registering appends an entry, and unregistering removes every entry of a class. Lookups match
 * the extension case-insensitively and return the first registered match.
 */
#include "platform/PictureFormats.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace lumivane {

namespace {

struct TFormatEntry {
    std::string Extension;
    std::string Description;
    const TGraphicClass* GraphicClass;
};

std::vector<TFormatEntry>& Formats() {
    // A function-local static is built on its first call, so the list exists before any
    // registration, whatever the initialization order.
    static std::vector<TFormatEntry> formats;
    return formats;
}

bool SameExtension(std::string_view a, std::string_view b) {
    // Sizes must match, so "pn" never matches "png". The cast to unsigned char keeps tolower
    // defined for negative chars.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const TFormatEntry* Find(std::string_view extension) {
    for (const auto& entry : Formats())
        if (SameExtension(entry.Extension, extension)) return &entry;
    return nullptr;
}

}  // namespace

void RegisterFileFormat(std::string_view extension, std::string_view description, const TGraphicClass& graphicClass) {
    // Duplicate extensions are appended, but Find returns the earliest one until it is removed.
    Formats().push_back({std::string(extension), std::string(description), &graphicClass});
}

void UnregisterGraphicClass(const TGraphicClass& graphicClass) {
    auto& formats = Formats();
    // Entries are matched by class address, so every extension of that class goes.
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const TFormatEntry& entry) { return entry.GraphicClass == &graphicClass; }),
                  formats.end());
}

const TGraphicClass* GraphicClassOfExtension(std::string_view extension) {
    const TFormatEntry* entry = Find(extension);
    return entry ? entry->GraphicClass : nullptr;
}

std::string FileFormatDescription(std::string_view extension) {
    const TFormatEntry* entry = Find(extension);
    // An unknown extension yields an empty string.
    return entry ? entry->Description : std::string();
}

}  // namespace lumivane
