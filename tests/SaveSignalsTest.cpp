// The signal clean-up for unfinished saves (InstallSaveSignalCleanup), as a
// program embedding the library installs it: which signals get its handler,
// and that a signal still ends the program with the signal's own status.
// Each case runs in a child process, whose signal settings it may change.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/SaveSignals.h"

namespace lumivane::test {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
    for (const int signal : kEndingSignals) {
        const int status = StatusOfChild([signal] {
            InstallSaveSignalCleanup();
            raise(signal);
            _exit(3);  // not reached when the signal ends the program
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
    }
}

TEST(SaveSignals, TheFourEndingSignalsGetTheHandlerAndNoOtherSignal) {
    const int status = StatusOfChild([] {
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        signal(SIGUSR1, SIG_DFL);
        InstallSaveSignalCleanup();
        for (const int ending : kEndingSignals)
            if (HandlerOf(ending) == SIG_DFL || HandlerOf(ending) == SIG_IGN) _exit(10 + ending);
        if (HandlerOf(SIGPIPE) != SIG_DFL || HandlerOf(SIGXFSZ) != SIG_DFL || HandlerOf(SIGUSR1) != SIG_DFL) _exit(4);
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
