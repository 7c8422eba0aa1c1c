// The report of an error that ends the process.
#pragma once

#include <string>

#include "platform/Export.h"

namespace lumivane {

class Exception;

// "Exception <kind> in module <executable> at <address>.\r\n<message><.>\r\n"
// where the address is the raise address relative to the start of the
// executable image, as eight upper-case hexadecimal digits, and "." is added
// when the message is not empty and does not already end with one.
LUMIVANE_API std::string FormatErrorReport(const Exception& error);

// The file name of the running executable, without its folder.
LUMIVANE_API std::string ExecutableName();

// Writes the report to standard error.
LUMIVANE_API void WriteErrorReport(const Exception& error) noexcept;

}  // namespace lumivane
