// The console dialogue: four questions, then load, clear, save.
#pragma once

namespace lumivane {

class TConsoleInput;
class TConsoleOutput;

// Runs the whole dialogue once and returns the exit status: 0 after every
// normal end (also after an empty path answer), 1 after an error report on
// standard error (also for an input path that cannot be opened).
int RunConsoleDialogue(TConsoleInput& input, TConsoleOutput& output);

}  // namespace lumivane
