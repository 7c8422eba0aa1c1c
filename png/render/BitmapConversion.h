// Conversion between documents and platform bitmaps (the document's
// BuildFromBitmap, CopyToGraphic, TakeFrom and clipboard operations; the
// header step is a routine of its own).
#pragma once

#include "platform/drawing/GdiObjects.h"

namespace lumivane {

class TChunkIHDR;

// Fills the header from the bitmap's description (bitmaps of fewer than 16
// bits per pixel become palette images of that bit depth, others 8-bit RGB),
// builds its store and pulls the bitmap's pixels (and, for palette images,
// its colours) into it. EPNGOutMemory when the pixels cannot be read.
void HeaderFromBitmap(TChunkIHDR& header, HBITMAP handle, const TBitmapDescription& description);

}  // namespace lumivane
