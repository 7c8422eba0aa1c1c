// The console tool: re-encodes one PNG image after asking four questions,
// or the files named on its command line.
#include <csignal>

#include "frontend/CommandRun.h"
#include "frontend/ConsoleDialogue.h"
#include "platform/Console.h"
#include "platform/SaveSignals.h"

int main(int argc, char** argv) {
    // A signal that ends the tool during a save ends it as usual, but first
    // removes the new file of the save where it has a name already.
    lumivane::InstallSaveSignalCleanup();
    // A closed output pipe is reported as an output error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A file that grows past the size limit makes the write fail, which the
    // save reports, instead of killing the process half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1) return lumivane::RunCommandLine(argc, argv);
    lumivane::TConsoleInput input(0);
    lumivane::TConsoleOutput output(1);
    return lumivane::RunConsoleDialogue(input, output);
}
