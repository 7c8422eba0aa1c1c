// Running the command line's files: each gets the dialogue's job (load,
// clear the fully transparent pixels, save with the filter and level), one
// or several files at once.
#pragma once

namespace lumivane {

struct TCommandLine;

// Handles every input of the command line and returns the exit status: 0
// when every file was handled, 1 when any failed (its error report, after a
// line naming it, is on standard error; the other files go on).
int RunFileJobs(const TCommandLine& line);

// How a file ended, for its line.
enum class TFileOutcome { Written, Kept, NoAlpha, Failed };

}  // namespace lumivane
