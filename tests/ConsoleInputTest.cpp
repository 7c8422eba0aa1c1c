// The console's reading rules for text and numeric answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "platform/Console.h"
#include "platform/Exceptions.h"

namespace lumivane::test {
namespace {

using namespace std::string_view_literals;

// The table checks ParseConsoleInteger. Decimal may carry a sign and leading zeros. Hexadecimal
// comes after an optional sign with a "$", "x", "X", "0x" or "0X" prefix. Up to eight hex digits
// wrap into the signed range, so "$FFFFFFFF" gives -1. Decimal past 2147483647 gives nullopt.
TEST(ConsoleInteger, ParsesSignedDecimalAndHexadecimal) {
    struct Case {
        std::string_view Text;
        std::optional<std::int32_t> Value;
    };
    const std::vector<Case> cases{
        {"0", 0},
        {"5", 5},
        {"+7", 7},
        {"-1", -1},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$10", 16},
        {"x1f", 31},
        {"X1F", 31},
        {"0x10", 16},
        {"0X7fffFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"-$10", -16},
        {"+0x3", 3},
        {"$123456789", std::nullopt},  // more than eight digits
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G", std::nullopt},
        {"abc", std::nullopt},
        {"3a", std::nullopt},
        {"1.5", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"--1", std::nullopt},
        {"0x-1", std::nullopt},
    };
    // The streamed text names the failing row, which EXPECT_EQ alone would not show.
    for (const auto& c : cases) EXPECT_EQ(ParseConsoleInteger(c.Text), c.Value) << "text: " << c.Text;
}

// A console input fed from a pipe holding the given bytes, then closed.
class PipedInput {
public:
    // A separate thread feeds the pipe, so input larger than the pipe buffer cannot block the
    // constructor. Closing the write end afterwards lets the reader see end of input once the
    // bytes are consumed.
    explicit PipedInput(std::string_view bytes) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        FReadEnd = fds[0];
        FWriter = std::thread([fd = fds[1], data = std::string(bytes)] {
            std::size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = write(fd, data.data() + done, data.size() - done);
                // A failed write stops the feed, so the thread still reaches close and can be
                // joined.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
        FInput = std::make_unique<TConsoleInput>(FReadEnd);
    }
    // The input goes before its descriptor is closed. The read end is closed before the join, so a
    // writer blocked on a full pipe fails instead of waiting forever.
    ~PipedInput() {
        FInput.reset();
        close(FReadEnd);
        FWriter.join();
    }
    TConsoleInput& operator*() { return *FInput; }
    TConsoleInput* operator->() { return FInput.get(); }

private:
    // Closed by this wrapper's destructor, after the console input that reads it is destroyed.
    int FReadEnd;
    std::thread FWriter;
    std::unique_ptr<TConsoleInput> FInput;
};

// Leading and trailing spaces are kept, and every CR is dropped wherever it stands, so
// "second\rline" becomes "secondline". A last line without a newline is still returned, and
// reading after the end gives an empty string.
TEST(ConsoleInput, TextAnswersTakeTheWholeLineWithoutCarriageReturns) {
    PipedInput input("  spaced path.png  \r\nsecond\rline\n\nlast without end"sv);
    EXPECT_EQ(input->ReadTextLine(), "  spaced path.png  ");
    EXPECT_EQ(input->ReadTextLine(), "secondline");
    EXPECT_EQ(input->ReadTextLine(), "");
    EXPECT_EQ(input->ReadTextLine(), "last without end");
    EXPECT_EQ(input->ReadTextLine(), "");  // end of input
}

TEST(ConsoleInput, NumbersSkipBlankLinesAndConsumeTheirLine) {
    PipedInput input("\n\n \t\r\n  3 5\n$1F\n-7\r\nnext line\n"sv);
    // ReadNumber skips lines of only spaces, tabs and CR and takes the first token. It discards
    // the rest of the line, so the 5 of "  3 5" is lost.
    EXPECT_EQ(input->ReadNumber(), 3);  // blank lines skipped; " 5" discarded
    EXPECT_EQ(input->ReadNumber(), 31);
    EXPECT_EQ(input->ReadNumber(), -7);
    EXPECT_EQ(input->ReadTextLine(), "next line");
    EXPECT_EQ(input->ReadNumber(), 0);  // end of input: 0, no error
}

TEST(ConsoleInput, NumberTokensAreAtMost32Characters) {
    // 32 zeros then a 5: the number is the 32 zeros; the rest of the line goes.
    PipedInput input(std::string(32, '0') + "5 tail\n42\n");
    // Only the first 32 characters form the token, so 32 zeros parse as 0. The "5 tail" goes with
    // the line, leaving "42" for the next read.
    EXPECT_EQ(input->ReadNumber(), 0);
    EXPECT_EQ(input->ReadNumber(), 42);
}

TEST(ConsoleInput, InvalidNumbersRaiseInvalidNumericInput) {
    for (const char* text : {"abc\n", "2147483648\n", "1e3\n", "$\n"}) {
        PipedInput input(text);
        try {
            input->ReadNumber();
            FAIL() << "no error for " << text;
        } catch (const EInOutError& error) {
            // Code 106 pairs with the fixed text checked in the InOutError table below.
            EXPECT_EQ(error.ErrorCode(), 106);
            EXPECT_EQ(error.Message(), "Invalid numeric input");
        }
    }
}

TEST(ConsoleInput, SkipLineWaitsForOneLineOnly) {
    PipedInput input("ignored words\nkept\n"sv);
    input->SkipLine();
    EXPECT_EQ(input->ReadTextLine(), "kept");
    // Reading afterwards shows that SkipLine consumed nothing more.
    input->SkipLine();  // at the end of input it returns at once
    EXPECT_EQ(input->ReadTextLine(), "");
}

// Codes without a fixed text fall back to "I/O error" and the number, as 6 and 999 show.
TEST(InOutError, CodesHaveTheirFixedTexts) {
    const std::vector<std::pair<int, std::string>> cases{{2, "File not found"},
                                                         {3, "Invalid filename"},
                                                         {4, "Too many open files"},
                                                         {5, "File access denied"},
                                                         {100, "Read beyond end of file"},
                                                         {101, "Disk full"},
                                                         {106, "Invalid numeric input"},
                                                         {6, "I/O error 6"},
                                                         {999, "I/O error 999"}};
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(EInOutError(code).Message(), text);
        EXPECT_EQ(EInOutError(code).ErrorCode(), code);
    }
}

TEST(ConsoleOutput, LinesEndWithCrLfAndFailuresAreReported) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        TConsoleOutput output(fds[1]);
        // Each line ends with CR LF, so the empty line is written as "\r\n" alone.
        output.WriteLine("first");
        output.WriteLine("");
        output.Flush();
    }
    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "first\r\n\r\n");
    close(fds[0]);
    // Writing into a pipe nobody reads any more is an output error.
    signal(SIGPIPE, SIG_IGN);
    TConsoleOutput broken(fds[1]);
    broken.WriteLine("lost");
    // The failure appears at Flush rather than WriteLine, since the line waits in the buffer until
    // then.
    EXPECT_THROW(broken.Flush(), EInOutError);
    close(fds[1]);
}

}  // namespace
}  // namespace lumivane::test
