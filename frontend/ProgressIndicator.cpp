#include "frontend/ProgressIndicator.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace lumivane {

namespace {

constexpr std::int64_t kBarWidth = 20;

// Set by SIGWINCH: the terminal changed its size since the last drawing.
std::atomic<bool> TerminalResized{false};

void NoteResize(int) { TerminalResized.store(true); }

}  // namespace

TProgressIndicator::TProgressIndicator(int handle, TClock clock)
    : FHandle(handle),
      FClock(clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now)),
      FActive(::isatty(handle) == 1) {
    if (!FActive) return;
    struct sigaction action {};
    action.sa_handler = NoteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    FWatchesResizes = sigaction(SIGWINCH, &action, &FPreviousResizeAction) == 0;
}

TProgressIndicator::~TProgressIndicator() {
    End();
    if (FWatchesResizes) sigaction(SIGWINCH, &FPreviousResizeAction, nullptr);
}

std::size_t TProgressIndicator::Columns() const {
    winsize size{};
    if (::ioctl(FHandle, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void TProgressIndicator::Begin(std::string_view label) {
    End();
    FLabel = label;
    FStarted = FClock();
}

void TProgressIndicator::Update(std::int64_t done, std::int64_t total) {
    if (!FActive) return;
    const auto now = FClock();
    if (now - FStarted < kQuietTime) return;
    // A resize is drawn at once, to the new width.
    const bool resized = TerminalResized.exchange(false);
    if (FShownWidth > 0 && now - FDrawn < kRefreshTime && !resized) return;
    const std::size_t columns = Columns();
    std::string text = LineText(FLabel, done, total, columns);
    FDrawn = now;
    if (text == FShownText && !resized) return;
    // A shorter line than the one shown is padded so that nothing old stays
    // (as far as the terminal is wide).
    std::size_t shown = FShownWidth;
    if (columns > 0) shown = std::min(shown, columns - 1);
    std::string line = "\r" + text;
    if (text.size() < shown) line.append(shown - text.size(), ' ');
    FShownWidth = std::max(shown, text.size());
    FShownText = std::move(text);
    Write(line);
}

void TProgressIndicator::End() {
    if (FShownWidth == 0) return;
    std::size_t width = FShownWidth;
    if (const std::size_t columns = Columns(); columns > 0) width = std::min(width, columns - 1);
    std::string blank = "\r";
    blank.append(width, ' ');
    blank += '\r';
    FShownWidth = 0;
    FShownText.clear();
    Write(blank);
}

std::string TProgressIndicator::LineText(std::string_view label, std::int64_t done, std::int64_t total,
                                         std::size_t columns) {
    std::int64_t percent = total > 0 ? done * 100 / total : 0;
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const std::int64_t filled = percent * kBarWidth / 100;
    std::string text(label);
    text += " [";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    text += "] ";
    const std::string number = std::to_string(percent);
    text.append(3 - number.size(), ' ');
    text += number;
    text += '%';
    if (columns == 0 || text.size() < columns) return text;
    // Too narrow: without the bar, then without the label.
    const std::string percentText = text.substr(text.size() - 5);  // " 100%", "  50%"
    std::string shorter = std::string(label) + percentText;
    if (shorter.size() < columns) return shorter;
    shorter = percentText.substr(1);
    if (shorter.size() < columns) return shorter;
    return {};
}

void TProgressIndicator::Write(const std::string& bytes) {
    // The line is a courtesy to whoever watches: a terminal that refuses it
    // (hung up, say) ends the indicator, never the work. Errors that matter
    // show when the tool writes its real output or its error report.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(FHandle, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            FActive = false;
            FShownWidth = 0;
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace lumivane
