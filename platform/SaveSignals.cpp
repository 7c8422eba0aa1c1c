// The signal handler that removes unfinished saves before the program ends.
#include "platform/SaveSignals.h"

#include <csignal>

#include "platform/FileStreams.h"

namespace lumivane {

namespace {

// Ends the program on the signal as it would have ended without a handler,
// after removing the new files of the saves in progress that have a name.
void EndOnSignal(int signal) {
    RemoveUnfinishedFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void InstallSaveSignalCleanup() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored by whoever started the program (nohup) stays ignored.
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = EndOnSignal;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

}  // namespace lumivane
