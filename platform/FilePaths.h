// File-name helpers of the run-time stand-in.
#pragma once

#include <string>
#include <string_view>

#include "platform/Export.h"

namespace lumivane {

// The path made absolute against the working directory, with "." and ".."
// components and repeated separators resolved by name.
LUMIVANE_API std::string ExpandFileName(std::string_view path);

// True when the path names an existing file system object that is not a
// directory (symbolic links are followed).
LUMIVANE_API bool FileExists(std::string_view path);

// True when the path holds a zero byte, which no file name can contain.
LUMIVANE_API bool HasEmbeddedZero(std::string_view path);

// The last component of a path (everything after the last '/').
LUMIVANE_API std::string ExtractFileName(std::string_view path);

}  // namespace lumivane
