// File-name helpers of the run-time stand-in.
#pragma once

#include <string>
#include <string_view>

namespace lumivane {

// The path made absolute against the working directory, with "." and ".."
// components and repeated separators resolved by name.
std::string ExpandFileName(std::string_view path);

// True when the path names an existing file system object that is not a
// directory (symbolic links are followed).
bool FileExists(std::string_view path);

// True when the path holds a zero byte, which no file name can contain.
bool HasEmbeddedZero(std::string_view path);

// The last component of a path (everything after the last '/').
std::string ExtractFileName(std::string_view path);

}  // namespace lumivane
