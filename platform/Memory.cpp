/*
 * Wraps the C allocators so that a null result raises EOutOfMemory. A zero size becomes one byte,
 * so a zero-sized request still yields a real block.
 */
#include "platform/Memory.h"

#include <cstdlib>

#include "platform/Exceptions.h"

namespace lumivane {

void RaiseOutOfMemory() { throw EOutOfMemory(); }

void* AllocateBytes(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) RaiseOutOfMemory();
    return block;
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
    if (count == 0 || size == 0) count = size = 1;
    void* block = std::calloc(count, size);
    if (!block) RaiseOutOfMemory();
    return block;
}

void* ReallocateBytes(void* block, std::size_t size) {
    // Asking for at least 1 byte means realloc never frees the block. If realloc fails, the old
    // block stays allocated.
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (!grown) RaiseOutOfMemory();
    return grown;
}

}  // namespace lumivane
