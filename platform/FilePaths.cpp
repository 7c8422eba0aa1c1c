/*
 * Path helpers that work on the text of a path, consulting the file system only for the working
 * directory and stat.
 */
#include "platform/FilePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace lumivane {

bool HasEmbeddedZero(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string ExpandFileName(std::string_view path) {
    std::string joined;
    // A relative or empty path is joined to the working directory; the buffer doubles while getcwd
    // reports it too small.
    if (path.empty() || path.front() != '/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (cwd.size() > (1u << 20)) break;
            cwd.resize(cwd.size() * 2);
        }
        joined = cwd.data();
        joined += '/';
    }
    joined.append(path);

    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." at the root has nothing to drop and is ignored, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const auto part : parts) {
        result += '/';
        result.append(part);
    }
    if (result.empty()) result.push_back('/');
    // A trailing separator names a folder; keep it visible.
    if (!path.empty() && path.back() == '/' && result != "/") result += '/';
    return result;
}

bool FileExists(std::string_view path) {
    if (path.empty() || HasEmbeddedZero(path)) return false;
    struct stat info {};
    if (stat(std::string(path).c_str(), &info) != 0) return false;
    // Anything stat accepts except a directory counts, including devices and pipes.
    return !S_ISDIR(info.st_mode);
}

std::string ExtractFileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace lumivane
