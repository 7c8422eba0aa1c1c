/*
 * Implements the default virtual behaviour of TPersistent and TGraphic. Assignment is
 * double-dispatched: TakeFrom asks the source to copy itself into this object, and the base
 * CopyToGraphic refuses with EConvertError. Changed marks the graphic modified and notifies
 * OnChange. ReadData and WriteData go through the PNG routines, which Equals relies on to compare
 * saved bytes.
 */
#include "platform/Graphic.h"

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace lumivane {

TPersistent::~TPersistent() = default;

void TPersistent::CopyToGraphic(TPersistent& destination) const {
    throw EConvertError(ClassName(), destination.ClassName());
}

void TPersistent::TakeFrom(const TPersistent* source) {
    if (!source) throw EConvertError("nil", ClassName());
    source->CopyToGraphic(*this);
}

void TGraphic::Changed() {
    Modified = true;
    if (OnChange) OnChange(*this);
}

bool TGraphic::Equals(TGraphic& other) {
    if (&other == this) return true;
    // Graphics are saved and compared only when the class names match.
    if (std::string_view(ClassName()) != other.ClassName()) return false;
    TMemoryStream mine, theirs;
    WriteData(mine);
    other.WriteData(theirs);
    return mine.Bytes() == theirs.Bytes();
}

HPALETTE TGraphic::LogicalPalette() { return nullptr; }

bool TGraphic::IsTransparent() const { return FTransparent; }

void TGraphic::ReadData(TStream& stream) { ReadPng(stream); }

void TGraphic::SetLogicalPalette(HPALETTE) {}

void TGraphic::SetTransparent(bool value) {
    // An unchanged value returns early, so Modified and OnChange react only to real changes.
    if (value == FTransparent) return;
    FTransparent = value;
    Changed();
}

void TGraphic::WriteData(TStream& stream) { WritePng(stream); }

}  // namespace lumivane
