/*
 * Defines the error kinds' constructors, which build each message from fixed text plus the
 * caller's values. The base constructor also records the return address of its caller as the raise
 * address. EInOutError turns a numeric code into its text, and CodeOfErrno maps operating-system
 * error numbers onto those codes.
 */
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace lumivane {

// Not inlined, so that the return address lies in the code that made the
// error object.
__attribute__((noinline)) Exception::Exception(std::string message)
    : FMessage(std::move(message)), FRaiseAddress(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0))) {}

Exception::~Exception() = default;

// The message is fixed from the code at construction, for example EInOutError(106) carries
// "Invalid numeric input".
EInOutError::EInOutError(int code) : Exception(TextOfCode(code)), FErrorCode(code) {}

std::string EInOutError::TextOfCode(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        case 101: return "Disk full";
        case 106: return "Invalid numeric input";
        // Codes without a fixed text keep their number, so code 6 gives "I/O error 6".
        default: return "I/O error " + std::to_string(code);
    }
}

int EInOutError::CodeOfErrno(int errnoValue) {
    switch (errnoValue) {
        case ENOENT: return kFileNotFound;
        case ENAMETOOLONG: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM: return kFileAccessDenied;
        case ENOSPC:
        case EDQUOT: return kDiskFull;
        case EBADF: return 6;
        // Unlisted error numbers are passed on unchanged as codes, and so usually print as "I/O
        // error N".
        default: return errnoValue;
    }
}

EFOpenError::EFOpenError(std::string_view fullPath, std::string_view systemText)
    : Exception("Cannot open file \"" + std::string(fullPath) + "\". " + std::string(systemText)) {}

EFCreateError::EFCreateError(std::string_view fullPath, std::string_view systemText)
    : Exception("Cannot create file \"" + std::string(fullPath) + "\". " + std::string(systemText)) {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

EInvalidCast::EInvalidCast() : Exception("Invalid class typecast") {}

EConvertError::EConvertError(std::string_view sourceClass, std::string_view destClass)
    : Exception("Cannot assign a " + std::string(sourceClass) + " to a " + std::string(destClass)) {}

EWriteError::EWriteError() : Exception("Stream write error") {}

std::string SystemErrorText(int errnoValue) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
    // A null result is turned into fixed text so that the returned string is always built from
    // valid characters.
    return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace lumivane
