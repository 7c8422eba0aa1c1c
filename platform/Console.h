// Console text input and output of the run-time stand-in.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Export.h"

namespace lumivane {

// Reads answers from a file descriptor (standard input by default).
class LUMIVANE_API TConsoleInput {
public:
    explicit TConsoleInput(int handle = 0) : FHandle(handle) {}

    // The whole line up to its LF, without the line end; carriage returns
    // are dropped. Empty at the end of input. Of a longer line only the
    // first kTextAnswerLimit bytes are kept: an answer that long is no path
    // the system accepts, and opening or creating it fails as for any path
    // of that length.
    std::string ReadTextLine();
    static constexpr std::size_t kTextAnswerLimit = PATH_MAX;

    // Skips every character of code 32 or less (across lines), takes up to
    // 32 characters above code 32 as a number, then consumes the rest of the
    // line. Returns 0 when the input ends first. Raises EInOutError 106
    // "Invalid numeric input" when the text is not a signed 32-bit integer.
    std::int32_t ReadNumber();

    // Consumes one line (waits for Enter); returns at once at the end of input.
    void SkipLine();

private:
    int Peek();  // next byte 0..255, or -1 at the end of input
    int Get();
    void SkipRestOfLine();

    int FHandle;
    char FBuffer[4096];
    std::size_t FStart = 0;
    std::size_t FEnd = 0;
    bool FAtEnd = false;
};

// Parses the text of a numeric answer: an optional sign, then decimal digits
// in the signed 32-bit range, or up to eight hexadecimal digits after "$",
// "x", "X", "0x" or "0X", taken as a 32-bit two's-complement value.
LUMIVANE_API std::optional<std::int32_t> ParseConsoleInteger(std::string_view text);

// Writes lines ended with CR LF. On a terminal every line is flushed at once;
// otherwise lines are buffered until the buffer fills or Flush is called.
class LUMIVANE_API TConsoleOutput {
public:
    explicit TConsoleOutput(int handle = 1);
    ~TConsoleOutput();

    void WriteLine(std::string_view text);
    // Raises EInOutError when the bytes cannot be written.
    void Flush();
    // Writes what is buffered without raising (for the error report path).
    void FlushQuietly() noexcept;
    // The descriptor written to, and whether it is a terminal.
    int Handle() const { return FHandle; }
    bool IsTerminal() const { return FIsTerminal; }

private:
    static constexpr std::size_t kBufferSize = 4096;
    int FHandle;
    bool FIsTerminal;
    std::string FPending;
};

}  // namespace lumivane
