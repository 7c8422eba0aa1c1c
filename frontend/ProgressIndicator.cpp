#include "frontend/ProgressIndicator.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace lumivane {

namespace {

constexpr std::int64_t kBarWidth = 20;

}  // namespace

TProgressIndicator::TProgressIndicator(int handle, TClock clock)
    : FHandle(handle),
      FClock(clock ? std::move(clock) : TClock(&std::chrono::steady_clock::now)),
      FActive(::isatty(handle) == 1) {}

TProgressIndicator::~TProgressIndicator() { End(); }

void TProgressIndicator::Begin(std::string_view label) {
    End();
    FLabel = label;
    FStarted = FClock();
}

void TProgressIndicator::Update(std::int64_t done, std::int64_t total) {
    if (!FActive) return;
    const auto now = FClock();
    if (now - FStarted < kQuietTime) return;
    if (FShownWidth > 0 && now - FDrawn < kRefreshTime) return;
    std::string text = LineText(FLabel, done, total);
    FDrawn = now;
    if (text == FShownText) return;
    // A shorter line than the one shown is padded so that nothing old stays.
    std::string line = "\r" + text;
    if (text.size() < FShownWidth) line.append(FShownWidth - text.size(), ' ');
    FShownWidth = std::max(FShownWidth, text.size());
    FShownText = std::move(text);
    Write(line);
}

void TProgressIndicator::End() {
    if (FShownWidth == 0) return;
    std::string blank = "\r";
    blank.append(FShownWidth, ' ');
    blank += '\r';
    FShownWidth = 0;
    FShownText.clear();
    Write(blank);
}

std::string TProgressIndicator::LineText(std::string_view label, std::int64_t done, std::int64_t total) {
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
    return text;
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
