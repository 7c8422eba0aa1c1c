// Allocation helpers that turn a refused allocation into EOutOfMemory.
#pragma once

#include <cstddef>

namespace lumivane {

// malloc, calloc and realloc that raise EOutOfMemory instead of returning
// null. A size of 0 still yields a valid, freeable block. Free with std::free.
void* AllocateBytes(std::size_t size);
void* AllocateZeroed(std::size_t count, std::size_t size);
void* ReallocateBytes(void* block, std::size_t size);

[[noreturn]] void RaiseOutOfMemory();

}  // namespace lumivane
