// The one-line indicator of long work that the tool shows on a terminal while
// it loads or saves a large image.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumivane {

class TProgressIndicator {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Work shorter than this shows nothing.
    static constexpr std::chrono::milliseconds kQuietTime{500};
    // Once shown, the line is drawn again at most this often.
    static constexpr std::chrono::milliseconds kRefreshTime{200};

    // Shows itself on the file descriptor only when that is a terminal;
    // otherwise it never writes anything. The clock is the steady clock
    // unless another is given. On a terminal the line fits its current width
    // and is drawn again at the next update after a resize (SIGWINCH).
    explicit TProgressIndicator(int handle = 2, TClock clock = {});
    // Clears the line if it is shown.
    ~TProgressIndicator();
    TProgressIndicator(const TProgressIndicator&) = delete;
    TProgressIndicator& operator=(const TProgressIndicator&) = delete;

    // True when the descriptor is a terminal.
    bool Active() const { return FActive; }
    // A new piece of work, named by the label ("Loading", "Saving"); its
    // quiet time starts now.
    void Begin(std::string_view label);
    // Rows done of rows in all: draws the line when the work has run past the
    // quiet time and the last drawing is older than the refresh time.
    void Update(std::int64_t done, std::int64_t total);
    // The work is over: the line, if shown, is cleared and the cursor put
    // back at its start.
    void End();

    // The text of the line for the label and the rows, without the carriage
    // return before it, e.g. "Saving [##########          ]  50%". Given the
    // terminal's width in columns (0: not known), the text fits in one column
    // less, so that the line never wraps: the bar goes first ("Saving  50%"),
    // then the label (" 50%"), then everything.
    static std::string LineText(std::string_view label, std::int64_t done, std::int64_t total, std::size_t columns = 0);

private:
    void Write(const std::string& bytes);
    // The terminal's width now (TIOCGWINSZ); 0 when it does not say.
    std::size_t Columns() const;

    int FHandle;
    TClock FClock;
    bool FActive = false;
    std::string FLabel;
    std::chrono::steady_clock::time_point FStarted{};
    std::chrono::steady_clock::time_point FDrawn{};
    // Characters of the line now shown; 0 when nothing is shown.
    std::size_t FShownWidth = 0;
    std::string FShownText;
    // Whether this indicator set the SIGWINCH handler, and the one before.
    bool FWatchesResizes = false;
    struct sigaction FPreviousResizeAction {};
};

}  // namespace lumivane
