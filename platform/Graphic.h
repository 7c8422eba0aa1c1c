// Base classes of the graphic objects of the run-time stand-in.
//
// The virtual operations are declared in the platform's slot order, so that
// a graphic class lists its overrides in the same order:
//   TPersistent: 1 CopyToGraphic, 3 TakeFrom;
//   TGraphic: 5 Changed, 6 Render, 7 Equals, 8 IsEmpty, 9 PixelHeight,
//   10 LogicalPalette, 11 IsTransparent, 12 PixelWidth, 13 ReadData,
//   14 ChangeHeight, 15 SetLogicalPalette, 16 SetTransparent, 17 ChangeWidth,
//   18 WriteData, 20 ReadPngFile, 21 WritePngFile, 22 ReadPng, 23 WritePng,
//   24 ImportClipboardFormat, 25 ExportClipboardFormat.
// The platform's slots 2 (declaring data for form files) and 4 (interface
// lookup) have no counterpart here, and slot 19, the constructor, is the
// C++ constructor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

class TStream;
class TCanvas;
struct TRect;

// Clipboard formats (see drawing/Clipboard.h).
using TClipboardFormat = std::uint16_t;

// An object that can be assigned from, and copied into, other objects.
class LUMIVANE_API TPersistent {
public:
    virtual ~TPersistent();
    virtual const char* ClassName() const noexcept = 0;

    // Copies this object into the destination. By default no copy is known:
    // raises EConvertError "Cannot assign a <this class> to a <dest class>".
    virtual void CopyToGraphic(TPersistent& destination) const;

    // Makes this object a copy of the source. By default the source is asked
    // to copy itself into this object (CopyToGraphic); a null source raises
    // EConvertError "Cannot assign a nil to a <class>".
    virtual void TakeFrom(const TPersistent* source);
};

// A picture that can be loaded, saved, drawn and exchanged.
class LUMIVANE_API TGraphic : public TPersistent {
public:
    // Marks the graphic modified and calls OnChange, if set.
    virtual void Changed();
    // Draws the picture into the rectangle of the canvas.
    virtual void Render(TCanvas& canvas, const TRect& rect) const = 0;
    // Same class and the same saved bytes.
    virtual bool Equals(TGraphic& other);
    virtual bool IsEmpty() const = 0;
    virtual std::int32_t PixelHeight() const = 0;
    // The palette handle of the picture, or null; it stays the picture's.
    virtual HPALETTE LogicalPalette();
    // The value of the transparent flag (SetTransparent).
    virtual bool IsTransparent() const;
    virtual std::int32_t PixelWidth() const = 0;
    // Loads the picture from a stream of its file format (ReadPng).
    virtual void ReadData(TStream& stream);
    virtual void ChangeHeight(std::int32_t value) = 0;
    // Takes the colours of a palette; the handle stays the caller's.
    virtual void SetLogicalPalette(HPALETTE palette);
    virtual void SetTransparent(bool value);
    virtual void ChangeWidth(std::int32_t value) = 0;
    // Saves the picture to a stream in its file format (WritePng).
    virtual void WriteData(TStream& stream);
    virtual void ReadPngFile(std::string_view path) = 0;
    virtual void WritePngFile(std::string_view path) = 0;
    virtual void ReadPng(TStream& stream) = 0;
    virtual void WritePng(TStream& stream) = 0;
    // Loads the picture from clipboard data: a bitmap and its palette.
    virtual void ImportClipboardFormat(TClipboardFormat format, HBITMAP data, HPALETTE palette) = 0;
    // Gives the picture as clipboard data; the caller owns what comes out.
    virtual void ExportClipboardFormat(TClipboardFormat& format, HBITMAP& data, HPALETTE& palette) const = 0;

    bool Modified = false;
    std::function<void(TGraphic&)> OnChange;

private:
    bool FTransparent = false;
};

}  // namespace lumivane
