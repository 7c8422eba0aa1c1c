// Writing whole buffers to a file descriptor (standard output or error).
#pragma once

#include <cstddef>
#include <string_view>

namespace lumivane {

// Writes every byte, retrying after interruptions; false when the
// descriptor refuses them (a closed pipe, a full disk).
bool WriteWhole(int handle, const void* bytes, std::size_t count);

inline bool WriteWhole(int handle, std::string_view text) { return WriteWhole(handle, text.data(), text.size()); }

}  // namespace lumivane
