// The signal clean-up for unfinished saves (InstallSaveSignalCleanup), as a
// program embedding the library installs it: which signals get its handler,
// and that a signal still ends the program with the signal's own status.
// Each case runs in a child process, whose signal settings it may change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

#include "platform/SaveSignals.h"

namespace lumivane::test {
namespace {

// The wait status of a child that runs the body and then exits with 0.
int StatusOfChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void (*HandlerOf(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(SaveSignals, EachEndingSignalStillEndsTheProgramWithItsOwnStatus) {
    for (const int signal : EndingSignals()) {
        const int status = StatusOfChild([signal] {
            std::signal(signal, SIG_DFL);  // as the program starts, whatever the test run ignores
            InstallSaveSignalCleanup();
            raise(signal);
            _exit(3);  // not reached when the signal ends the program
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
    }
}

TEST(SaveSignals, EveryEndingSignalGetsTheHandlerAndNoOtherSignal) {
    // Among them the four of old, the limits' and timers' signals, the
    // user signals, and SIGPIPE and SIGXFSZ (a program may ignore those two
    // afterwards); not the signals that do not end a program, nor those of a
    // fault in the program itself.
    const std::vector<int> ending = EndingSignals();
    for (const int expected : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1,
                               SIGUSR2, SIGPIPE, SIGABRT, SIGRTMIN, SIGRTMAX})
        EXPECT_NE(std::find(ending.begin(), ending.end(), expected), ending.end()) << expected;
    const int status = StatusOfChild([&ending] {
        for (const int other : {SIGCHLD, SIGWINCH, SIGCONT, SIGURG, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            signal(other, SIG_DFL);
        for (const int each : ending) signal(each, SIG_DFL);
        InstallSaveSignalCleanup();
        for (const int each : ending)
            if (HandlerOf(each) == SIG_DFL || HandlerOf(each) == SIG_IGN) _exit(10);
        for (const int other : {SIGCHLD, SIGWINCH, SIGCONT, SIGURG, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            if (HandlerOf(other) != SIG_DFL) _exit(4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SaveSignals, ASignalIgnoredBeforeStaysIgnored) {
    const int status = StatusOfChild([] {
        signal(SIGHUP, SIG_IGN);
        InstallSaveSignalCleanup();
        if (HandlerOf(SIGHUP) != SIG_IGN) _exit(4);
        if (HandlerOf(SIGTERM) == SIG_DFL || HandlerOf(SIGTERM) == SIG_IGN) _exit(5);
        raise(SIGHUP);  // ignored: the child goes on and exits with 0
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

void ExitWith6(int) { _exit(6); }

TEST(SaveSignals, AHandlerTheProgramHadIsReplaced) {
    const int status = StatusOfChild([] {
        signal(SIGTERM, ExitWith6);
        InstallSaveSignalCleanup();
        raise(SIGTERM);
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

TEST(SaveSignals, InstallingTwiceChangesNothing) {
    const int status = StatusOfChild([] {
        signal(SIGQUIT, SIG_IGN);
        InstallSaveSignalCleanup();
        void (*const first)(int) = HandlerOf(SIGINT);
        InstallSaveSignalCleanup();
        if (HandlerOf(SIGINT) != first || HandlerOf(SIGQUIT) != SIG_IGN) _exit(4);
        raise(SIGINT);
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
}

}  // namespace
}  // namespace lumivane::test
