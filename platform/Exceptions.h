// Error kinds of the run-time stand-in.
//
// Every error the system raises is an object derived from Exception, which
// carries the message text, the class name the error report prints, and the
// code address at which the error object was made.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/Export.h"

namespace lumivane {

class LUMIVANE_API Exception : public std::exception {
public:
    explicit Exception(std::string message);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

    // The name of the error kind, as the unhandled-error report prints it.
    virtual const char* ClassName() const noexcept { return "Exception"; }

    // Address of the code that created the error object.
    std::uintptr_t RaiseAddress() const noexcept { return FRaiseAddress; }
    // Used by raising helpers to name their own caller instead.
    void SetRaiseAddress(std::uintptr_t address) noexcept { FRaiseAddress = address; }

private:
    std::string FMessage;
    std::uintptr_t FRaiseAddress;
};

// Declares an error kind: a class derived directly from Exception that adds
// nothing but its name.
#define LUMIVANE_ERROR_KIND(Name)                                         \
    class LUMIVANE_API Name : public ::lumivane::Exception {              \
    public:                                                               \
        using ::lumivane::Exception::Exception;                           \
        const char* ClassName() const noexcept override { return #Name; } \
    }

// Console and file I/O failures, identified by a numeric code.
class LUMIVANE_API EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    const char* ClassName() const noexcept override { return "EInOutError"; }
    int ErrorCode() const noexcept { return FErrorCode; }

    // The fixed text of a code: 2 "File not found", ..., else "I/O error %d".
    static std::string TextOfCode(int code);

    // Codes the console uses.
    static constexpr int kFileNotFound = 2;
    static constexpr int kFileAccessDenied = 5;
    static constexpr int kReadBeyondEnd = 100;
    static constexpr int kDiskFull = 101;
    static constexpr int kInvalidNumericInput = 106;

    // The code for an operating-system error number.
    static int CodeOfErrno(int errnoValue);

private:
    int FErrorCode;
};

// "Cannot open file "%s". %s"
class LUMIVANE_API EFOpenError : public Exception {
public:
    EFOpenError(std::string_view fullPath, std::string_view systemText);
    const char* ClassName() const noexcept override { return "EFOpenError"; }
};

// "Cannot create file "%s". %s"
class LUMIVANE_API EFCreateError : public Exception {
public:
    EFCreateError(std::string_view fullPath, std::string_view systemText);
    const char* ClassName() const noexcept override { return "EFCreateError"; }
};

// "Out of memory"
class LUMIVANE_API EOutOfMemory : public Exception {
public:
    EOutOfMemory();
    const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};

// "Invalid class typecast"
class LUMIVANE_API EInvalidCast : public Exception {
public:
    EInvalidCast();
    const char* ClassName() const noexcept override { return "EInvalidCast"; }
};

// "Cannot assign a %s to a %s"
class LUMIVANE_API EConvertError : public Exception {
public:
    EConvertError(std::string_view sourceClass, std::string_view destClass);
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// "Stream write error": a write that the file system did not accept.
class LUMIVANE_API EWriteError : public Exception {
public:
    EWriteError();
    const char* ClassName() const noexcept override { return "EWriteError"; }
};

// A picture that cannot be read or exchanged: "Bitmap image is not valid"
// for malformed bitmap data, "Unsupported clipboard format" for clipboard
// data of another kind.
class LUMIVANE_API EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidGraphic"; }

    static constexpr const char* InvalidBitmap = "Bitmap image is not valid";
    static constexpr const char* UnknownClipboardFormat = "Unsupported clipboard format";
};

// The operating system's text for an error number.
LUMIVANE_API std::string SystemErrorText(int errnoValue);

}  // namespace lumivane
