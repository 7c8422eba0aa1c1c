// The tool's progress indicator: drawn on a terminal only, after the quiet
// time, at most a few times a second, and cleared when the work ends; the
// built tool shows it on a pseudo-terminal while it saves a large image,
// clears it before an error report, and shows nothing more than before when
// standard error is a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "ToolPrompts.h"
#include "frontend/ProgressIndicator.h"

namespace lumivane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair in raw mode, closed when the object goes.
class Terminal {
public:
    Terminal() {
        if (openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        termios modes{};
        tcgetattr(FSlave, &modes);
        cfmakeraw(&modes);
        tcsetattr(FSlave, TCSANOW, &modes);
    }
    ~Terminal() {
        CloseSlave();
        close(FMaster);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int Master() const { return FMaster; }
    int Slave() const { return FSlave; }
    void CloseSlave() {
        if (FSlave >= 0) close(FSlave);
        FSlave = -1;
    }
    // Hands the slave over to whoever closes it next.
    int ReleaseSlave() { return std::exchange(FSlave, -1); }
    // Everything written to the slave since the last call: a marker byte is
    // written after it, and the master is read up to that marker.
    std::string Drain() {
        const char marker = '\x01';
        if (write(FSlave, &marker, 1) != 1) throw std::runtime_error("write to the terminal failed");
        std::string bytes;
        for (;;) {
            pollfd fd{FMaster, POLLIN, 0};
            if (poll(&fd, 1, 10000) <= 0) throw std::runtime_error("the terminal stayed silent");
            char buffer[256];
            const ssize_t n = read(FMaster, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the terminal closed");
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (bytes.back() == marker) {
                bytes.pop_back();
                return bytes;
            }
        }
    }

private:
    int FMaster = -1;
    int FSlave = -1;
};

TEST(ProgressIndicator, LineShowsLabelBarAndPercent) {
    struct Case {
        const char* Label;
        std::int64_t Done, Total;
        const char* Text;
    } const cases[] = {
        {"Saving", 0, 100, "Saving [                    ]   0%"},
        {"Saving", 1, 3, "Saving [######              ]  33%"},
        {"Loading", 2, 3, "Loading [#############       ]  66%"},
        {"Loading", 7, 7, "Loading [####################] 100%"},
        {"Saving", 0, 0, "Saving [                    ]   0%"},
        {"Saving", 9, 4, "Saving [####################] 100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TProgressIndicator::LineText(c.Label, c.Done, c.Total), c.Text) << c.Done << " of " << c.Total;
}

TEST(ProgressIndicator, LineFitsTheTerminalsWidth) {
    struct Case {
        std::size_t Columns;
        const char* Text;
    } const cases[] = {
        {0, "Saving [######              ]  33%"},  // width not known
        {80, "Saving [######              ]  33%"},
        {36, "Saving [######              ]  33%"},
        {35, "Saving [######              ]  33%"},
        {34, "Saving  33%"},  // the line would fill the last column
        {12, "Saving  33%"},
        {11, " 33%"},
        {5, " 33%"},
        {4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TProgressIndicator::LineText("Saving", 1, 3, c.Columns), c.Text) << c.Columns << " columns";
}

TEST(ProgressIndicator, FollowsTheTerminalsWidthAndRedrawsOnAResize) {
    Terminal terminal;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 12;
    ASSERT_EQ(ioctl(terminal.Slave(), TIOCSWINSZ, &size), 0);
    Clock::time_point now{};
    TProgressIndicator indicator(terminal.Slave(), [&now] { return now; });
    indicator.Begin("Saving");
    now += 600ms;
    indicator.Update(1, 2);
    EXPECT_EQ(terminal.Drain(), "\rSaving  50%");
    // Wider now: drawn again at once, within the refresh time, in full.
    size.ws_col = 80;
    ASSERT_EQ(ioctl(terminal.Slave(), TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);
    now += 10ms;
    indicator.Update(1, 2);
    const std::string full = TProgressIndicator::LineText("Saving", 1, 2);
    EXPECT_EQ(terminal.Drain(), std::string(1, '\r').append(full));
    // Narrower again: the old line is blanked only as far as the terminal is wide.
    size.ws_col = 8;
    ASSERT_EQ(ioctl(terminal.Slave(), TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);
    now += 10ms;
    indicator.Update(1, 2);
    EXPECT_EQ(terminal.Drain(), "\r 50%   ");
    indicator.End();
    EXPECT_EQ(terminal.Drain(), "\r       \r");
}

TEST(ProgressIndicator, OnATerminalDrawsAfterTheQuietTimeAFewTimesASecondAndClears) {
    Terminal terminal;
    Clock::time_point now{};
    const auto at = [&now](std::chrono::milliseconds t) { now = Clock::time_point{} + t; };
    {
        TProgressIndicator indicator(terminal.Slave(), [&now] { return now; });
        ASSERT_TRUE(indicator.Active());
        const std::string saving20 = "\r" + TProgressIndicator::LineText("Saving", 20, 100);
        const std::string saving40 = "\r" + TProgressIndicator::LineText("Saving", 40, 100);
        const std::string blank = "\r" + std::string(saving20.size() - 1, ' ') + "\r";

        // The updates of one piece of work, and what each draws.
        const struct {
            std::chrono::milliseconds At;
            std::int64_t Done;
            std::string Drawn;
            const char* Why;
        } updates[] = {
            {100ms, 10, "", "drawn within the quiet time"},         {600ms, 20, saving20, "after the quiet time"},
            {700ms, 30, "", "drawn again within the refresh time"}, {850ms, 40, saving40, "after the refresh time"},
            {1100ms, 40, "", "the same line drawn again"},
        };
        at(0ms);
        indicator.Begin("Saving");
        for (const auto& update : updates) {
            at(update.At);
            indicator.Update(update.Done, 100);
            EXPECT_EQ(terminal.Drain(), update.Drawn) << update.Why;
        }
        indicator.End();
        EXPECT_EQ(terminal.Drain(), blank);
        indicator.End();
        EXPECT_EQ(terminal.Drain(), "") << "cleared twice";

        // Each piece of work has its own quiet time.
        at(2000ms);
        indicator.Begin("Loading");
        at(2400ms);
        indicator.Update(3, 3);
        indicator.End();
        EXPECT_EQ(terminal.Drain(), "");

        // A shown line is cleared when the next work begins and when the
        // indicator goes.
        at(3000ms);
        indicator.Begin("Loading");
        at(3600ms);
        indicator.Update(1, 3);
        const std::string loading = "\r" + TProgressIndicator::LineText("Loading", 1, 3);
        EXPECT_EQ(terminal.Drain(), loading);
        indicator.Begin("Saving");
        EXPECT_EQ(terminal.Drain(), "\r" + std::string(loading.size() - 1, ' ') + "\r");
        at(4200ms);
        indicator.Update(1, 1);
        EXPECT_EQ(terminal.Drain(), "\r" + TProgressIndicator::LineText("Saving", 1, 1));
    }
    EXPECT_EQ(terminal.Drain(), "\r" + std::string(TProgressIndicator::LineText("Saving", 1, 1).size(), ' ') + "\r");
}

TEST(ProgressIndicator, OnAPipeWritesNothing) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Clock::time_point now{};
    {
        TProgressIndicator indicator(ends[1], [&now] { return now; });
        EXPECT_FALSE(indicator.Active());
        indicator.Begin("Saving");
        now += 5s;
        indicator.Update(1, 2);
        now += 5s;
        indicator.Update(2, 2);
        indicator.End();
        indicator.Begin("Loading");
        now += 5s;
        indicator.Update(1, 2);
    }
    close(ends[1]);
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0) << "something was written to the pipe";
    close(ends[0]);
}

// --- the built tool ------------------------------------------------------------

// An RGBA image large enough that saving it at level 9 takes seconds: a
// gradient with a little noise, so that deflate finds many short matches,
// and a transparent band.
Bytes LargeImage() {
    constexpr std::uint32_t kWidth = 2400, kHeight = 1800;
    std::vector<Bytes> rows(kHeight, Bytes(4 * kWidth));
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        Bytes& row = rows[y];
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const auto jitter = static_cast<std::uint8_t>((noise >> 28) & 7);
            row[4 * x] = static_cast<std::uint8_t>((x + y) / 16 + jitter);
            row[4 * x + 1] = static_cast<std::uint8_t>(x / 8 ^ jitter);
            row[4 * x + 2] = static_cast<std::uint8_t>(y / 8 + (jitter >> 1));
            row[4 * x + 3] = (y / 64) % 5 == 2 ? 0 : 255;
        }
    }
    return PngFile({MakeChunk("IHDR", HeaderData(kWidth, kHeight, 8, 6)), MakeChunk("IDAT", RawImageData(rows, 1)),
                    MakeChunk("IEND", {})});
}

// Runs the built tool with the answers on standard input, standard output a
// pipe and standard error the slave side of a pseudo-terminal.
// prepareChild, when given, runs in the child just before the tool starts.
ToolRun RunToolWithTerminalErrors(const std::string& input, void (*prepareChild)() = nullptr) {
    Terminal terminal;
    return RunProgram({LUMIVANE_TOOL_PATH}, input, {}, prepareChild, {terminal.ReleaseSlave(), terminal.Master()});
}

// An indicator line "<Loading|Saving> [<20 of # or blank>] <3 places>%",
// taken apart; nothing for any other text.
struct IndicatorLine {
    std::string Label;
    int Percent;
};
std::optional<IndicatorLine> ParseIndicatorLine(const std::string& text) {
    const std::size_t open = text.find(" [");
    if (open == std::string::npos) return std::nullopt;
    IndicatorLine line{text.substr(0, open), 0};
    if (line.Label != "Loading" && line.Label != "Saving") return std::nullopt;
    const std::string rest = text.substr(open + 2);
    if (rest.size() != 20 + 2 + 3 + 1 || rest.substr(20, 2) != "] " || rest.back() != '%') return std::nullopt;
    if (rest.find_first_not_of("# ") != 20) return std::nullopt;
    const std::string number = rest.substr(22, 3);
    const std::size_t digits = number.find_first_not_of(' ');
    if (digits == std::string::npos || number.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    line.Percent = std::stoi(number.substr(digits));
    return line;
}

TEST(ToolProgress, TheLineReaderOfTheseTestsKnowsIndicatorLines) {
    const auto saving = ParseIndicatorLine(TProgressIndicator::LineText("Saving", 37, 100));
    ASSERT_TRUE(saving);
    EXPECT_EQ(saving->Label, "Saving");
    EXPECT_EQ(saving->Percent, 37);
    const auto loading = ParseIndicatorLine(TProgressIndicator::LineText("Loading", 1, 1));
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->Percent, 100);
    for (const char* other : {"", "Saving", "Saving [####] 20%", "Writing [                    ]   0%",
                              "Saving [                    ]   0", "Saving [         x          ]   0%",
                              "Saving [                    ]  4a%", "Saving [                    ]    %"})
        EXPECT_FALSE(ParseIndicatorLine(other)) << other;
}

// Checks that the bytes are nothing but indicator lines, each begun with a
// carriage return, percentages rising within each piece of work, and after
// each piece a blank line that clears it and puts the cursor back; the line
// of the given label must be among them.
void ExpectIndicatorLines(const std::string& err, const std::string& mustShow) {
    ASSERT_FALSE(err.empty()) << "no indicator on the terminal";
    ASSERT_EQ(err.front(), '\r');
    std::vector<std::string> pieces;
    for (std::size_t at = 1; at <= err.size();) {
        const std::size_t next = err.find('\r', at);
        pieces.push_back(err.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    bool sawLabel = false;
    std::string shownLabel;
    int shownPercent = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (const auto line = ParseIndicatorLine(piece)) {
            if (line->Label != shownLabel) {
                ASSERT_TRUE(shownLabel.empty()) << "a new piece of work before the old line was cleared";
                shownPercent = -1;
            }
            shownLabel = line->Label;
            sawLabel |= shownLabel == mustShow;
            EXPECT_GT(line->Percent, shownPercent) << "piece " << i;
            shownPercent = line->Percent;
        } else if (piece.empty()) {
            // The carriage return that ends a blank line.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(pieces[i - 1].find_first_not_of(' '), std::string::npos) << "piece " << i;
        } else {
            ASSERT_EQ(piece.find_first_not_of(' '), std::string::npos) << "piece " << i << ": " << piece;
            shownLabel.clear();
        }
    }
    EXPECT_TRUE(sawLabel) << "no " << mustShow << " line in " << err;
    EXPECT_TRUE(shownLabel.empty()) << "the indicator was left on the terminal";
    EXPECT_TRUE(pieces.back().empty()) << "the cursor was not put back at the start of the line";
}

std::uint64_t gFileSizeLimit = 0;
void LimitFileSize() {
    const rlimit limit{gFileSizeLimit, gFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(ToolProgress, ATerminalSeesTheIndicatorWhileSavingAndAPipeSeesNothing) {
    TempDir folder;
    WriteFileBytes(folder / "large.png", LargeImage());
    const std::string input = (folder / "large.png").string();

    const ToolRun onTerminal = RunToolWithTerminalErrors(Answers(input, "5", "9", (folder / "terminal.png").string()));
    EXPECT_EQ(onTerminal.ExitCode, 0);
    EXPECT_EQ(onTerminal.Out, kAllPrompts);

    ExpectIndicatorLines(onTerminal.Err, "Saving");

    // The same answers with standard error a pipe: nothing on it, and the
    // very same file.
    const ToolRun onPipe = RunTool(Answers(input, "5", "9", (folder / "pipe.png").string()));
    EXPECT_EQ(onPipe.ExitCode, 0);
    EXPECT_EQ(onPipe.Out, kAllPrompts);
    EXPECT_EQ(onPipe.Err, "");
    const Bytes saved = ReadFileBytes(folder / "terminal.png");
    EXPECT_EQ(saved, ReadFileBytes(folder / "pipe.png"));
    const LibpngImage decoded = DecodeWithLibpng(saved);
    ASSERT_TRUE(decoded.Ok) << decoded.Error;
    EXPECT_EQ(decoded.Width, 2400u);
    EXPECT_EQ(decoded.Height, 1800u);

    // A save that fails late (the file may not grow to its full size):
    // the line is cleared before the error report, which stands alone.
    gFileSizeLimit = saved.size() * 3 / 4;
    const ToolRun failed =
        RunToolWithTerminalErrors(Answers(input, "5", "9", (folder / "failed.png").string()), LimitFileSize);
    EXPECT_EQ(failed.ExitCode, 1);
    const std::size_t reportAt = failed.Err.find("Exception ");
    ASSERT_NE(reportAt, std::string::npos) << failed.Err;
    ExpectIndicatorLines(failed.Err.substr(0, reportAt), "Saving");
    std::string kind, module, text;
    EXPECT_TRUE(ParseErrorReport(failed.Err.substr(reportAt), kind, module, text)) << failed.Err;
    EXPECT_FALSE(fs::exists(folder / "failed.png"));
}

TEST(ToolProgress, AQuickFailureShowsTheReportAlone) {
    // A file that is not a PNG file fails at once: no indicator, only the
    // error report.
    TempDir folder;
    WriteFileBytes(folder / "not.png", AsBytes("plain text, no image"));
    const ToolRun run =
        RunToolWithTerminalErrors(Answers((folder / "not.png").string(), "5", "9", (folder / "out.png").string()));
    EXPECT_EQ(run.ExitCode, 1);
    std::string kind, module, text;
    ASSERT_TRUE(ParseErrorReport(run.Err, kind, module, text)) << run.Err;
    EXPECT_EQ(kind, "EPNGInvalidFileHeader");
    EXPECT_EQ(run.Out, kAllPrompts);
}

}  // namespace
}  // namespace lumivane::test
