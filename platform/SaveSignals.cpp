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

std::vector<int> EndingSignals() {
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                             SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

void InstallSaveSignalCleanup() {
    for (const int signal : EndingSignals()) {
        // A signal ignored by whoever started the program (nohup) stays ignored.
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0) continue;
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = EndOnSignal;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

}  // namespace lumivane
