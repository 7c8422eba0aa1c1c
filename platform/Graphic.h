// Base classes of the graphic objects of the run-time stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivane {

class TStream;

// An object that can be assigned from, and copied into, other objects.
class TPersistent {
public:
    virtual ~TPersistent();
    virtual const char* ClassName() const noexcept = 0;

    // Makes this object a copy of the source. By default the source is asked
    // to copy itself into this object (CopyToGraphic); a null source raises
    // EConvertError "Cannot assign a nil to a <class>".
    virtual void TakeFrom(const TPersistent* source);

    // Copies this object into the destination. By default no copy is known:
    // raises EConvertError "Cannot assign a <this class> to a <dest class>".
    virtual void CopyToGraphic(TPersistent& destination) const;
};

// A picture that can be loaded and saved through streams and files.
class TGraphic : public TPersistent {
public:
    virtual bool IsEmpty() const = 0;
    virtual std::int32_t PixelHeight() const = 0;
    virtual std::int32_t PixelWidth() const = 0;
    virtual void ReadPngFile(std::string_view path) = 0;
    virtual void WritePngFile(std::string_view path) = 0;
    virtual void ReadPng(TStream& stream) = 0;
    virtual void WritePng(TStream& stream) = 0;
};

}  // namespace lumivane
