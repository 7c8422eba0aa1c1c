// The sixteen error kinds of the codec. Each is derived directly from
// Exception; none is derived from another, so handling one kind never
// handles another.
#pragma once

#include <string_view>

#include "platform/Exceptions.h"

namespace lumivane {

LUMIVANE_ERROR_KIND(EPNGOutMemory);
LUMIVANE_ERROR_KIND(EPngError);
LUMIVANE_ERROR_KIND(EPngUnexpectedEnd);
LUMIVANE_ERROR_KIND(EPngInvalidCRC);
LUMIVANE_ERROR_KIND(EPngInvalidIHDR);
LUMIVANE_ERROR_KIND(EPNGMissingMultipleIDAT);
LUMIVANE_ERROR_KIND(EPNGZLIBError);
LUMIVANE_ERROR_KIND(EPNGInvalidPalette);
LUMIVANE_ERROR_KIND(EPNGInvalidFileHeader);
LUMIVANE_ERROR_KIND(EPNGIHDRNotFirst);
LUMIVANE_ERROR_KIND(EPNGSizeExceeds);
LUMIVANE_ERROR_KIND(EPNGUnknownCriticalChunk);
LUMIVANE_ERROR_KIND(EPNGUnknownCompression);
LUMIVANE_ERROR_KIND(EPNGUnknownInterlace);
LUMIVANE_ERROR_KIND(EPNGNoImageData);
LUMIVANE_ERROR_KIND(EPNGHeaderNotPresent);

// Names an error kind for ThrowPngError.
enum class TPngErrorKind {
    EPNGOutMemory,
    EPngError,
    EPngUnexpectedEnd,
    EPngInvalidCRC,
    EPngInvalidIHDR,
    EPNGMissingMultipleIDAT,
    EPNGZLIBError,
    EPNGInvalidPalette,
    EPNGInvalidFileHeader,
    EPNGIHDRNotFirst,
    EPNGSizeExceeds,
    EPNGUnknownCriticalChunk,
    EPNGUnknownCompression,
    EPNGUnknownInterlace,
    EPNGNoImageData,
    EPNGHeaderNotPresent,
};

// Creates an error of the kind carrying the text and raises it; the error
// records the code address of the caller.
[[noreturn]] void ThrowPngError(TPngErrorKind kind, std::string_view text);

}  // namespace lumivane
