// Drawing the document onto a canvas: opaque, through a key colour, or
// blended by alpha (the document's Render and RenderBlended; the key-colour
// path is a routine of its own, independent of the document).
#pragma once

#include "platform/drawing/BitmapInfo.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/GdiObjects.h"

namespace lumivane {

// Draws an image given as pixel memory (bits, described by header and
// description) into the rectangle of the context, scaled to it: where the
// scaled image has exactly the key colour (plain RGB) the context's pixels
// stay, elsewhere the image's show. The image memory is not changed.
void RenderKeyed(HDC context, const void* bits, const TBitmapInfoHeader& header, const TPlaneInfo& description,
                 const TRect& rect, TColor key);

}  // namespace lumivane
