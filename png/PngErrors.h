// The sixteen error kinds of the codec. Each is derived directly from
// Exception; none is derived from another, so handling one kind never
// handles another.
//
// LUMIVANE_PNG_ERROR_KINDS is the one list of the kinds, in the order of
// TPngErrorKind: the classes, the enumeration and ThrowPngError's choice of
// class are all made from it.
#pragma once

#include <string_view>

#include "platform/Exceptions.h"
#include "platform/Export.h"

namespace lumivane {

// Applies Kind to the name of every error kind, in order, one a line.
// clang-format off
#define LUMIVANE_PNG_ERROR_KINDS(Kind) \
    Kind(EPNGOutMemory)                \
    Kind(EPngError)                    \
    Kind(EPngUnexpectedEnd)            \
    Kind(EPngInvalidCRC)               \
    Kind(EPngInvalidIHDR)              \
    Kind(EPNGMissingMultipleIDAT)      \
    Kind(EPNGZLIBError)                \
    Kind(EPNGInvalidPalette)           \
    Kind(EPNGInvalidFileHeader)        \
    Kind(EPNGIHDRNotFirst)             \
    Kind(EPNGSizeExceeds)              \
    Kind(EPNGUnknownCriticalChunk)     \
    Kind(EPNGUnknownCompression)       \
    Kind(EPNGUnknownInterlace)         \
    Kind(EPNGNoImageData)              \
    Kind(EPNGHeaderNotPresent)
// clang-format on

#define LUMIVANE_PNG_ERROR_CLASS(Name) LUMIVANE_ERROR_KIND(Name);
LUMIVANE_PNG_ERROR_KINDS(LUMIVANE_PNG_ERROR_CLASS)
#undef LUMIVANE_PNG_ERROR_CLASS

// Names an error kind for ThrowPngError.
enum class TPngErrorKind {
#define LUMIVANE_PNG_ERROR_ENUMERATOR(Name) Name,
    LUMIVANE_PNG_ERROR_KINDS(LUMIVANE_PNG_ERROR_ENUMERATOR)
#undef LUMIVANE_PNG_ERROR_ENUMERATOR
};

// Creates an error of the kind carrying the text and raises it; the error
// records the code address of the caller.
[[noreturn]] LUMIVANE_API void ThrowPngError(TPngErrorKind kind, std::string_view text);

}  // namespace lumivane
