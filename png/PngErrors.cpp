#include "png/PngErrors.h"

#include <string>

namespace lumivane {

namespace {

template <class TError>
[[noreturn]] void Raise(std::string_view text, std::uintptr_t address) {
    TError error{std::string(text)};
    error.SetRaiseAddress(address);
    throw error;
}

}  // namespace

__attribute__((noinline)) void ThrowPngError(TPngErrorKind kind, std::string_view text) {
    const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    switch (kind) {
        case TPngErrorKind::EPNGOutMemory: Raise<EPNGOutMemory>(text, address);
        case TPngErrorKind::EPngError: Raise<EPngError>(text, address);
        case TPngErrorKind::EPngUnexpectedEnd: Raise<EPngUnexpectedEnd>(text, address);
        case TPngErrorKind::EPngInvalidCRC: Raise<EPngInvalidCRC>(text, address);
        case TPngErrorKind::EPngInvalidIHDR: Raise<EPngInvalidIHDR>(text, address);
        case TPngErrorKind::EPNGMissingMultipleIDAT: Raise<EPNGMissingMultipleIDAT>(text, address);
        case TPngErrorKind::EPNGZLIBError: Raise<EPNGZLIBError>(text, address);
        case TPngErrorKind::EPNGInvalidPalette: Raise<EPNGInvalidPalette>(text, address);
        case TPngErrorKind::EPNGInvalidFileHeader: Raise<EPNGInvalidFileHeader>(text, address);
        case TPngErrorKind::EPNGIHDRNotFirst: Raise<EPNGIHDRNotFirst>(text, address);
        case TPngErrorKind::EPNGSizeExceeds: Raise<EPNGSizeExceeds>(text, address);
        case TPngErrorKind::EPNGUnknownCriticalChunk: Raise<EPNGUnknownCriticalChunk>(text, address);
        case TPngErrorKind::EPNGUnknownCompression: Raise<EPNGUnknownCompression>(text, address);
        case TPngErrorKind::EPNGUnknownInterlace: Raise<EPNGUnknownInterlace>(text, address);
        case TPngErrorKind::EPNGNoImageData: Raise<EPNGNoImageData>(text, address);
        case TPngErrorKind::EPNGHeaderNotPresent: Raise<EPNGHeaderNotPresent>(text, address);
    }
    Raise<EPngError>(text, address);
}

}  // namespace lumivane
