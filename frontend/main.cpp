// The console tool: re-encodes one PNG image after asking four questions.
#include <csignal>

#include "frontend/ConsoleDialogue.h"
#include "platform/Console.h"
#include "platform/SaveSignals.h"

int main() {
    // A signal that ends the tool during a save ends it as usual, but first
    // removes the new file of the save where it has a name already.
    lumivane::InstallSaveSignalCleanup();
    // A closed output pipe is reported as an output error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A file that grows past the size limit makes the write fail, which the
    // save reports, instead of killing the process half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    lumivane::TConsoleInput input(0);
    lumivane::TConsoleOutput output(1);
    return lumivane::RunConsoleDialogue(input, output);
}
