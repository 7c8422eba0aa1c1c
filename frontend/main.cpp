// The console tool: re-encodes one PNG image after asking four questions.
#include <csignal>

#include "frontend/ConsoleDialogue.h"
#include "platform/Console.h"

int main() {
    // A closed output pipe is reported as an output error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    lumivane::TConsoleInput input(0);
    lumivane::TConsoleOutput output(1);
    return lumivane::RunConsoleDialogue(input, output);
}
