// The console dialogue: four questions, then load, clear, save.
#pragma once

namespace lumivane {

class TConsoleInput;
class TConsoleOutput;

// Runs the whole dialogue once and returns the exit status: 0 after every
// normal end, 1 after an error report on standard error.
int RunConsoleDialogue(TConsoleInput& input, TConsoleOutput& output);

}  // namespace lumivane
