/*
 * Reads console answers through a byte buffer and writes lines ended with CR LF, both over raw
 * file descriptors. Peek and Get share the window FStart..FEnd of FBuffer and refill it only when
 * it is empty. FAtEnd latches the end of input, and every reader then sees -1. ReadNumber gathers
 * one token and hands it to ParseConsoleInteger. Read failures, write failures and bad numbers are
 * raised as EInOutError.
 */
#include "platform/Console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Exceptions.h"

namespace lumivane {

int TConsoleInput::Peek() {
    // Once the end has been seen, the descriptor is not read again, so one end-of-input on a
    // terminal stays the end.
    if (FStart == FEnd) {
        if (FAtEnd) return -1;
        ssize_t got;
        do {
            got = read(FHandle, FBuffer, sizeof FBuffer);
        } while (got < 0 && errno == EINTR);
        // Any error other than an interrupted call becomes an EInOutError whose code comes from
        // CodeOfErrno.
        if (got < 0) throw EInOutError(EInOutError::CodeOfErrno(errno));
        if (got == 0) {
            FAtEnd = true;
            return -1;
        }
        FStart = 0;
        FEnd = static_cast<std::size_t>(got);
    }
    // The cast to unsigned char keeps bytes 128..255 positive, so that they can never be mistaken
    // for the -1 that marks the end.
    return static_cast<unsigned char>(FBuffer[FStart]);
}

int TConsoleInput::Get() {
    const int c = Peek();
    // The window advances only past a real byte, so repeated calls at the end keep returning -1.
    if (c >= 0) ++FStart;
    return c;
}

void TConsoleInput::SkipRestOfLine() {
    for (int c = Get(); c >= 0 && c != '\n'; c = Get()) {
    }
}

std::string TConsoleInput::ReadTextLine() {
    std::string line;
    for (int c = Get(); c >= 0 && c != '\n'; c = Get()) {
        // Past the limit the rest of the line is consumed, not kept: a line
        // of any length costs the same memory.
        if (c != '\r' && line.size() < kTextAnswerLimit) line.push_back(static_cast<char>(c));
    }
    return line;
}

void TConsoleInput::SkipLine() { SkipRestOfLine(); }

std::int32_t TConsoleInput::ReadNumber() {
    int c = Peek();
    // Codes 0..32 cover spaces, tabs, CR and LF, so blank lines before the number are skipped too.
    while (c >= 0 && c <= 32) {
        Get();
        c = Peek();
    }
    if (c < 0) return 0;
    std::string text;
    // Only the first 32 characters of the token are parsed; the rest of a longer token goes with
    // the rest of the line.
    while (c > 32 && text.size() < 32) {
        text.push_back(static_cast<char>(Get()));
        c = Peek();
    }
    SkipRestOfLine();
    const auto value = ParseConsoleInteger(text);
    if (!value) throw EInOutError(EInOutError::kInvalidNumericInput);
    return *value;
}

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> ParseConsoleInteger(std::string_view text) {
    bool negative = false;
    // The sign comes before any hex prefix, so "-$10" gives -16.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    bool hex = false;
    if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
        hex = true;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;

    if (hex) {
        // Eight hex digits already fill 32 bits, and more are refused.
        if (text.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (const char c : text) {
            const int digit = HexDigitValue(c);
            if (digit < 0) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        // The negation wraps modulo 2^32: "-$1" and "$FFFFFFFF" both give 0xFFFFFFFF, which is
        // read as -1.
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    // Decimal: accumulate the magnitude and check it against the range.
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit sum far from overflow. 2147483648 is let
        // through so that "-2147483648" parses; without a sign it is refused just below.
        if (magnitude > 2147483648ull) return std::nullopt;
    }
    if (!negative && magnitude > 2147483647ull) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

TConsoleOutput::TConsoleOutput(int handle) : FHandle(handle), FIsTerminal(isatty(handle) == 1) {}

TConsoleOutput::~TConsoleOutput() { FlushQuietly(); }

void TConsoleOutput::WriteLine(std::string_view text) {
    FPending.append(text);
    FPending.append("\r\n");
    if (FIsTerminal || FPending.size() >= kBufferSize) Flush();
}

void TConsoleOutput::Flush() {
    std::size_t written = 0;
    while (written < FPending.size()) {
        const ssize_t n = write(FHandle, FPending.data() + written, FPending.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that accepts no bytes is reported as disk full (101).
            const int code = n < 0 ? EInOutError::CodeOfErrno(errno) : EInOutError::kDiskFull;
            // The pending text is dropped before raising, so a later flush, such as the one in the
            // destructor, does not retry the same bytes.
            FPending.clear();
            throw EInOutError(code);
        }
        written += static_cast<std::size_t>(n);
    }
    FPending.clear();
}

void TConsoleOutput::FlushQuietly() noexcept {
    try {
        Flush();
    } catch (...) {
        // The output is gone; the caller reports on standard error anyway.
    }
}

}  // namespace lumivane
