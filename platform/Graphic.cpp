#include "platform/Graphic.h"

#include "platform/Exceptions.h"

namespace lumivane {

TPersistent::~TPersistent() = default;

void TPersistent::TakeFrom(const TPersistent* source) {
    if (!source) throw EConvertError("nil", ClassName());
    source->CopyToGraphic(*this);
}

void TPersistent::CopyToGraphic(TPersistent& destination) const {
    throw EConvertError(ClassName(), destination.ClassName());
}

}  // namespace lumivane
