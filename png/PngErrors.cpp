// Raising the codec's error kinds by their TPngErrorKind.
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
    // noinline keeps this a real call, so the recorded address is that of the caller.
    const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    switch (kind) {
#define LUMIVANE_PNG_ERROR_CASE(Name) \
    case TPngErrorKind::Name: Raise<Name>(text, address);
        LUMIVANE_PNG_ERROR_KINDS(LUMIVANE_PNG_ERROR_CASE)
#undef LUMIVANE_PNG_ERROR_CASE
    }
    // Each case raises and never returns, so this runs only for a value outside the list.
    Raise<EPngError>(text, address);
}

}  // namespace lumivane
