/*
 * Builds the one-paragraph report of an error that ends the process and writes it to descriptor 2.
 * The executable's name comes from /proc/self/exe, with the process's short invocation name as the
 * fallback. The raise address is made relative to its loaded image through dladdr.
 */
#include "platform/ErrorReport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FilePaths.h"

namespace lumivane {

std::string ExecutableName() {
    std::vector<char> path(4096);
    // readlink does not add a terminating zero, so only the returned length n is used.
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n > 0) return ExtractFileName(std::string_view(path.data(), static_cast<std::size_t>(n)));
    return program_invocation_short_name ? program_invocation_short_name : "lumivane";
}

namespace {

// The raise address as an offset into the image that holds it.
std::uint32_t RelativeAddress(std::uintptr_t address) {
    Dl_info info{};
    std::uintptr_t base = 0;
    if (address != 0 && dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase)
        base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // When the lookup fails, the base stays 0 and the report prints the absolute address, cut to
    // 32 bits.
    return static_cast<std::uint32_t>(address - base);
}

}  // namespace

std::string FormatErrorReport(const Exception& error) {
    char address[16];
    // The address is printed as eight upper-case hex digits, for example 0x1A2B gives "00001A2B".
    std::snprintf(address, sizeof address, "%08X", RelativeAddress(error.RaiseAddress()));
    const std::string& message = error.Message();
    std::string report = "Exception ";
    report += error.ClassName();
    report += " in module ";
    report += ExecutableName();
    report += " at ";
    report += address;
    report += ".\r\n";
    report += message;
    if (!message.empty() && message.back() != '.') report += '.';
    report += "\r\n";
    return report;
}

void WriteErrorReport(const Exception& error) noexcept {
    try {
        const std::string report = FormatErrorReport(error);
        std::size_t written = 0;
        // Partial writes are continued until the whole report is out; an error or a zero-byte
        // write ends the attempt silently.
        while (written < report.size()) {
            const ssize_t n = write(2, report.data() + written, report.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    } catch (...) {
        // Nothing more can be reported.
    }
}

}  // namespace lumivane
