// Writing whole buffers to a file descriptor.
#include "frontend/HandleOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace lumivane {

bool WriteWhole(int handle, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(handle, next, count);
        // A signal interrupted the call before any byte was written, so the same pointer and count
        // are tried again.
        if (n < 0 && errno == EINTR) continue;
        // A zero return also fails, so a descriptor that accepts nothing cannot loop forever.
        if (n <= 0) return false;
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace lumivane
