// Which inflater decodes a document's image data and compressed text: the
// fast one (isa-l, where the library was built with it) or zlib. Whatever is
// stored, raised or left in the stream is zlib's either way; the choice only
// changes the time a load takes, and lets tests and benchmarks compare.
#pragma once

#include <cstdint>

#include "platform/Export.h"

namespace lumivane {

enum class TInflater : std::uint8_t {
    // isa-l while the data is sound, zlib from the first byte again where
    // isa-l meets damage, an early end or a stream it does not take. Plain
    // zlib in a library built without isa-l.
    Fast,
    // zlib only.
    Zlib,
};

// True when the library was built with isa-l (CMake option LUMIVANE_ISAL).
LUMIVANE_API bool FastInflaterBuilt();

}  // namespace lumivane
