// The pass that blackens the colour of fully transparent pixels, so that
// transparent areas carry uniform values and compress better.
#pragma once

#include "platform/Exceptions.h"

namespace lumivane {

class TPNGObject;

// Raised by the pass when the image has no alpha plane.
LUMIVANE_ERROR_KIND(ENoAlphaPlane);

// For every pixel (x, y) with x >= 1 and y >= 1: when its own alpha is zero
// and the three alpha bytes of its window (the plane bytes at 3k, 3k + 1,
// 3k + 2 from the start of row y, k = (x + 1) / 3, read across the row end;
// bytes past the plane count as non-zero) are zero too, its colour becomes
// black. RGB + alpha pixels get blue, green and red 0; gray + alpha pixels
// get gray 0. An alpha counts as zero only when its sample is 0 at the file's
// depth (the kept samples of a 16-bit image decide, not the store's high
// byte), and the kept colour samples of a cleared pixel become 0 as well, so
// that the saved pixel is 0 in full. Raises ENoAlphaPlane at the first pixel it would visit in an
// image without an alpha plane; images of width or height 1 visit none.
void ClearTransparentPixels(TPNGObject& document);

}  // namespace lumivane
