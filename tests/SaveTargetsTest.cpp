// What a save by the tool does to the target it is given: it is replaced the
// way writing it would, and nothing else in its folder changes, also when the
// tool is ended by a signal half-way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pty.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "TestSupport.h"

namespace lumivane::test {
namespace {

// Used as both the group id and the user id when a child drops to the user nobody.
constexpr uid_t kNobody = 65534;

// Every save in this file, except the slow ones, reads this input, so the width of 32 checked by
// ExpectTheSavedImage comes from this file.
fs::path AlphaImage() { return PngSuiteDir() / "basn6a08.png"; }

// The file is decoded with libpng rather than the tool's own reader, so a save counts only if an
// independent decoder accepts it. The ASSERT ends this helper on a failed decode, before the width
// is looked at.
void ExpectTheSavedImage(const fs::path& path) {
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(path));
    ASSERT_TRUE(written.Ok) << path << ": " << written.Error;
    EXPECT_EQ(written.Width, 32u);
}

// a.png and b.png are two names for one inode. If the target were replaced by renaming a new file
// over a.png, b.png would keep "old" and the link count would fall to 1. Together the checks show
// that the image went into the shared inode and that no new file was left in the folder.
TEST(SaveTargets, EveryHardLinkSeesTheNewImage) {
    TempDir dir;
    WriteFileBytes(dir / "a.png", AsBytes("old"));
    fs::create_hard_link(dir / "a.png", dir / "b.png");
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", (dir / "a.png").string()));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ExpectTheSavedImage(dir / "b.png");
    EXPECT_EQ(ReadFileBytes(dir / "a.png"), ReadFileBytes(dir / "b.png"));
    EXPECT_EQ(fs::hard_link_count(dir / "a.png"), 2u);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<fs::path>{dir / "a.png", dir / "b.png"}));
}

// LimitFileSizeTo100Bytes is handed to RunTool as a hook. With a limit far smaller than the image,
// the in-place write to the linked file cannot succeed. The test still demands every old byte
// under the other name, so the shared inode must not be truncated or partly written when the save
// fails.
TEST(SaveTargets, AFailedSaveInPlaceLeavesTheOldContent) {
    TempDir dir;
    const Bytes old = AsBytes("the old content of the linked file");
    WriteFileBytes(dir / "a.png", old);
    fs::create_hard_link(dir / "a.png", dir / "b.png");
    const ToolRun run =
        RunTool(Answers(AlphaImage().string(), "1", "1", (dir / "a.png").string()), {}, LimitFileSizeTo100Bytes);
    EXPECT_EQ(run.ExitCode, 1);
    // The error kind is matched as a substring of standard error. Exit code 1 tells a reported
    // failure apart from a crash or a signal.
    EXPECT_NE(run.Err.find("EWriteError"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFileBytes(dir / "b.png"), old);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<fs::path>{dir / "a.png", dir / "b.png"}));
}

// The link's text is relative to its folder and points at a file that does not exist yet. The save
// must create real/image.png through it and keep link.png a symlink with the same text, not turn
// it into a regular file.
TEST(SaveTargets, ADanglingLinkGetsItsFileAndStays) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_symlink("real/image.png", dir / "link.png");
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", (dir / "link.png").string()));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(fs::read_symlink(dir / "link.png"), "real/image.png");
    ExpectTheSavedImage(dir / "real" / "image.png");
    // real must hold only the created target, with no new file left beside it.
    EXPECT_EQ(FilesIn(dir / "real"), std::vector<fs::path>{dir / "real" / "image.png"});
}

// 255 bytes is the usual longest file name on Linux file systems. Names close to that limit leave
// no room for any longer name derived from them, so each length is tried both as a new file and
// over an existing one.
TEST(SaveTargets, EveryNameTheFileSystemAcceptsWorks) {
    for (const std::size_t length : {247u, 248u, 255u}) {
        TempDir dir;
        // Subtracting 4 leaves room for ".png", so the whole name is exactly length bytes. For 255
        // that is 251 'n's plus the suffix.
        const fs::path target = dir / (std::string(length - 4, 'n') + ".png");
        // One folder serves both passes. The first pass creates the target, and the second writes
        // "old" over the first pass's image and then saves over that. After each pass only the
        // target may be in the folder.
        for (const bool exists : {false, true}) {
            if (exists) WriteFileBytes(target, AsBytes("old"));
            const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", target.string()));
            EXPECT_EQ(run.ExitCode, 0) << length << " " << run.Err;
            ExpectTheSavedImage(target);
            EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{target});
        }
    }
}

// A noisy RGBA image that takes the tool a few seconds to save at level 9.
Bytes SlowToSaveImage() {
    // 2500 × 2500 pixels at 4 bytes each is 25,000,000 bytes of raw rows. The fixed seed makes
    // every run build the same noise.
    const std::uint32_t side = 2500;
    std::mt19937 random(7);
    std::vector<Bytes> rows(side, Bytes(4 * side));
    for (auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
    // In PNG terms, bit depth 8 with colour type 6 is 8-bit RGBA, which matches the four bytes per
    // pixel of the rows.
    return PngFile({MakeChunk("IHDR", HeaderData(side, side, 8, 6)), MakeChunk("IDAT", RawImageData(rows, 0)),
                    MakeChunk("IEND", {})});
}

// True while the process has a file open in the folder (the new file of a
// save, named or not).
// Polls the condition every millisecond for up to a minute; true once it
// holds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    // 60000 polls with 1 ms sleeps last at least a minute, and longer with the cost of each check.
    // The condition is tested before the first sleep, so one that already holds returns at once.
    for (int i = 0; i < 60000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Each entry under /proc/<pid>/fd is a symlink to what that descriptor refers to. This lets a file
// the tool never gave a name still be matched by its folder's path.
bool HasFileOpenIn(pid_t pid, const fs::path& folder) {
    std::error_code error;
    // The error_code overloads keep this from throwing. If the process has already gone and its
    // /proc entry with it, the loop yields nothing and the answer is false.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path opened = fs::read_symlink(entry.path(), error);
        // rfind at position 0 is a prefix test. The added "/" keeps a sibling folder such as
        // "out2" from matching "out".
        if (!error && opened.string().rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

// Each signal keeps its default action. The tool must leave image.png with its old bytes and no
// other file in out, and it must still die by that same signal rather than exit on its own.
TEST(SaveTargets, ASignalDuringTheSaveLeavesNothingBehind) {
    TempDir dir;
    WriteFileBytes(dir / "in", SlowToSaveImage());
    fs::create_directory(dir / "out");
    const Bytes old = AsBytes("old");
    // The old bytes are written again before each signal, so every round starts from the same
    // target whatever the last round left.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        WriteFileBytes(dir / "out" / "image.png", old);
        int answers[2];
        ASSERT_EQ(pipe(answers), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // The pipe becomes the tool's standard input, and both original ends are closed. The
            // tool then reads end of input once the parent closes its write end.
            dup2(answers[0], 0);
            close(answers[0]);
            close(answers[1]);
            const int nothing = open("/dev/null", O_WRONLY);
            dup2(nothing, 1);
            dup2(nothing, 2);
            // 127 is the shell's convention for a failed exec. That case then shows up as an exit,
            // not the expected signal.
            execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(answers[0]);
        const std::string text = Answers((dir / "in").string(), "5", "9", (dir / "out" / "image.png").string());
        ASSERT_EQ(write(answers[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(answers[1]);
        // Wait until the save has its new file open, then end the tool.
        const bool caught = WaitUntil([&] { return HasFileOpenIn(pid, dir / "out"); });
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(caught) << "the save was not seen";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
        EXPECT_EQ(FilesIn(dir / "out"), std::vector<fs::path>{dir / "out" / "image.png"}) << signal;
        EXPECT_EQ(ReadFileBytes(dir / "out" / "image.png"), old) << signal;
    }
}

// --- every ending signal ----------------------------------------------------------

// Makes openat with O_TMPFILE fail in this process as on a file system
// without unnamed files: a save then writes a named new file beside its
// target (and stages an in-place overwrite in memory).
void WithoutUnnamedFiles() {
    // O_TMPFILE includes the O_DIRECTORY bit, so only its other bits are tested. An ordinary
    // O_DIRECTORY open of a folder therefore passes the filter.
    constexpr unsigned kUnnamed = O_TMPFILE & ~O_DIRECTORY;
    // The filter loads the syscall number, and if it is not openat it jumps three ahead to allow.
    // It then loads the flags argument, and if none of the tested bits are set it skips one to
    // allow. Otherwise the call fails with EOPNOTSUPP without running.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // PR_SET_NO_NEW_PRIVS must come first for an unprivileged process to install a filter. If
    // either call fails, the child exits with 126 before exec, which the callers see as an exit
    // instead of the signal.
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        _exit(126);
}

// The tool started on the answers with its outputs to /dev/null; the answers
// are written and closed.
pid_t StartTool(const std::string& text, bool namedFiles) {
    int answers[2];
    // Returns -1 if the pipe cannot be made, and fork gives -1 on failure too. Callers assert that
    // the pid is positive.
    if (pipe(answers) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(answers[0], 0);
        close(answers[0]);
        close(answers[1]);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 1);
        dup2(nothing, 2);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (namedFiles) WithoutUnnamedFiles();
        execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(answers[0]);
    // If the answers cannot all be written, the tool is killed instead of being left waiting on
    // half a dialogue. The pid is still returned so that the caller reaps it.
    if (write(answers[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) kill(pid, SIGKILL);
    close(answers[1]);
    return pid;
}

// True when the folder holds a hidden new file of a save.
bool HasNamedNewFile(const fs::path& folder) {
    std::error_code error;
    // A folder that cannot be opened ends the loop and gives false, the same result as having no
    // hidden file.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().rfind(".lumivane-", 0) == 0) return true;
    return false;
}

// With unnamed files refused, the save must create a named file in out. SIGUSR1, SIGALRM and
// SIGXCPU all end a process by default, so the tool has to remove that file and still end by the
// signal.
TEST(SaveTargets, EveryEndingSignalDuringANamedFileSaveRemovesTheNewFile) {
    TempDir dir;
    WriteFileBytes(dir / "in", SlowToSaveImage());
    fs::create_directory(dir / "out");
    const Bytes old = AsBytes("old");
    for (const int signal : {SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal));
        WriteFileBytes(dir / "out" / "image.png", old);
        const pid_t pid =
            StartTool(Answers((dir / "in").string(), "5", "9", (dir / "out" / "image.png").string()), true);
        ASSERT_GT(pid, 0);
        // The hidden name is waited for, not just any open descriptor, which proves the named-file
        // path is the one in use.
        const bool caught = WaitUntil([&] { return HasNamedNewFile(dir / "out"); });
        if (signal == SIGXCPU) {
            // A CPU-time limit the tool has reached: the kernel sends SIGXCPU
            // (0 counts as 1 second, reached within the save).
            const rlimit limit{0, RLIM_INFINITY};
            // A soft limit of 0 with an unlimited hard limit leaves the kernel to send SIGXCPU. If
            // the hard limit were reached instead, the kernel would send SIGKILL.
            EXPECT_EQ(prlimit(pid, RLIMIT_CPU, &limit, nullptr), 0);
        } else {
            kill(pid, signal);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(caught) << "the save was not seen";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(FilesIn(dir / "out"), std::vector<fs::path>{dir / "out" / "image.png"});
        EXPECT_EQ(ReadFileBytes(dir / "out" / "image.png"), old);
    }
}

// An in-place overwrite cannot be undone once begun. The test accepts either outcome: the tool
// finishes the overwrite and then dies by the signal, or it exits 0 having finished before the
// signal came.
TEST(SaveTargets, AnEndingSignalDuringTheInPlaceOverwriteWaitsForItsEnd) {
    // A hard-linked target is overwritten in place; a signal arriving
    // meanwhile is held back until every name shows the whole new image.
    TempDir dir;
    WriteFileBytes(dir / "in", SlowToSaveImage());
    fs::create_directory(dir / "out");
    const Bytes old = AsBytes("the old content");
    // Counts the rounds in which the signal really met an overwrite and ended the tool. Without
    // any such round the test proved nothing about deferral and is skipped.
    int duringOverwrite = 0;
    for (const int signal : {SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal));
        // b.png is removed so the link can be made again to the freshly written a.png. fs::remove
        // returns false without throwing when the file is missing, as it is in the first round.
        fs::remove(dir / "out" / "b.png");
        WriteFileBytes(dir / "out" / "a.png", old);
        fs::create_hard_link(dir / "out" / "a.png", dir / "out" / "b.png");
        // The descriptor is opened on the shared inode before the tool starts, so pread sees the
        // overwrite as it happens. O_CLOEXEC keeps this descriptor out of the tool.
        const int watched = open((dir / "out" / "b.png").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(watched, 0);
        // false leaves unnamed files allowed. The hard link alone is what makes the save go in
        // place.
        const pid_t pid = StartTool(Answers((dir / "in").string(), "1", "1", (dir / "out" / "a.png").string()), false);
        ASSERT_GT(pid, 0);
        // The overwrite has begun once the target starts with a signature.
        int status = 0;
        bool ended = false;
        for (;;) {
            std::uint8_t first[2] = {};
            // 0x89 followed by 'P' is how the PNG signature begins. The old content starts with
            // 't', so these two bytes show that writing over the file has started.
            if (pread(watched, first, 2, 0) == 2 && first[0] == 0x89 && first[1] == 'P') break;
            // WNOHANG asks without blocking whether the tool has already ended. If it has, status
            // is filled in and no signal is sent.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            // The overwrite of 20 MB takes far longer than this.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        close(watched);
        if (!ended) {
            kill(pid, signal);
            waitpid(pid, &status, 0);
            // Only a tool that died by the signal counts. An exit means the signal was never sent
            // or came too late to matter.
            if (WIFSIGNALED(status)) ++duringOverwrite;
        }
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "status " << status;
        // The whole image under both names, whenever the signal came.
        const LibpngImage written = DecodeWithLibpng(ReadFileBytes(dir / "out" / "b.png"));
        EXPECT_TRUE(written.Ok) << written.Error;
        // The image was decoded under b.png, the name the tool was not given. a.png must match it
        // byte for byte, and out must hold no third file.
        EXPECT_EQ(ReadFileBytes(dir / "out" / "a.png"), ReadFileBytes(dir / "out" / "b.png"));
        EXPECT_EQ(FilesIn(dir / "out"), (std::vector<fs::path>{dir / "out" / "a.png", dir / "out" / "b.png"}));
    }
    if (duringOverwrite == 0) GTEST_SKIP() << "no signal arrived during an overwrite";
}

// --- standard output and open descriptors ----------------------------------------

// The PNG file at the end of what the tool wrote to its standard output.
Bytes ImageAtTheEnd(const std::string& out) {
    // The first occurrence of the signature's four bytes is taken as the image's start. No match
    // gives an empty byte vector.
    const std::size_t at = out.find("\x89PNG");
    return at == std::string::npos ? Bytes{} : Bytes(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
}

TEST(SaveTargets, StandardOutputAsAPipeGetsTheImageAfterTheDialogue) {
    // /dev/stdout names the tool's own standard output, captured here as run.Out. The image bytes
    // must therefore follow the dialogue in the same stream.
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", "/dev/stdout"));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out.rfind("Lumivane  Tool\r\n", 0), 0u);
    // The dialogue ends its lines with CRLF. The image must start straight after the last prompt's
    // line end.
    EXPECT_NE(run.Out.find("Where to save:\r\n\x89PNG"), std::string::npos);
    const LibpngImage written = DecodeWithLibpng(ImageAtTheEnd(run.Out));
    EXPECT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Width, 32u);
}

// On Linux, opening a socket through its /proc fd path fails. The image can reach the socket only
// through the descriptor the tool already holds.
TEST(SaveTargets, StandardOutputAsASocketGetsTheImageAfterTheDialogue) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of the tool. dup2 onto 1 makes a copy without that flag, so
    // standard output is the tool's only link to the socket.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(answers[0], 0);
        dup2(ends[1], 1);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 2);
        close(answers[1]);
        execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(answers[0]);
    // The parent drops its copy of the child's end, so reading ends[0] meets end of file once the
    // tool has exited.
    close(ends[1]);
    const std::string text = Answers(AlphaImage().string(), "1", "1", "/dev/stdout");
    ASSERT_EQ(write(answers[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(answers[1]);
    std::string out;
    char buffer[4096];
    // Output is read to its end before waitpid. A tool blocked on a full socket buffer would
    // otherwise never exit.
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(out.find("Where to save:\r\n\x89PNG"), std::string::npos);
    const LibpngImage written = DecodeWithLibpng(ImageAtTheEnd(out));
    EXPECT_TRUE(written.Ok) << written.Error;
}

TEST(SaveTargets, StandardOutputAsATerminalIsRefused) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int answers[2], errors[2];
    ASSERT_EQ(pipe(answers), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(answers[0], 0);
        dup2(slave, 1);
        dup2(errors[1], 2);
        close(answers[1]);
        close(errors[0]);
        // The child closes the master so that only the parent reads what the terminal shows.
        close(master);
        execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(answers[0]);
    close(errors[1]);
    close(slave);
    const std::string text = Answers(AlphaImage().string(), "1", "1", "/dev/stdout");
    ASSERT_EQ(write(answers[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(answers[1]);
    std::string err, shown;
    char buffer[4096];
    // Reading the error pipe to its end also waits for the tool to close standard error.
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The master is drained only after the tool has exited, and without blocking. The loop stops
    // when read returns no more data rather than waiting for output that will never come.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    std::string kind, module, message;
    // The module name is parsed but not checked.
    ASSERT_TRUE(ParseErrorReport(err, kind, module, message)) << err;
    EXPECT_EQ(kind, "EFCreateError");
    EXPECT_EQ(message,
              "Cannot create file \"/dev/stdout\". Standard output is a terminal, which is not given binary data.");
    EXPECT_EQ(shown.find("PNG"), std::string::npos);
}

TEST(SaveTargets, AnOpenDescriptorIsWrittenAsTheKernelResolvesIt) {
    // A deleted file and a memory file, each open as descriptor 9 of the
    // tool: the image goes into that file, and nothing is created anywhere.
    TempDir dir;
    // After the unlink, the file is reachable only through this descriptor. If the tool recreated
    // the file by path, a new file would appear in dir, which the empty-folder check rules out.
    const int deleted = open((dir / "gone.png").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(deleted, 0);
    fs::remove(dir / "gone.png");
    // The last check in the loop makes sure that the path shown for this memory file was not
    // created as a real file.
    const int memory = static_cast<int>(memfd_create("target", 0));
    ASSERT_GE(memory, 0);
    for (const int handle : {deleted, memory}) {
        SCOPED_TRACE(handle == deleted ? "deleted file" : "memory file");
        // The test relies on the tool inheriting this descriptor as its own 9, so that
        // /proc/self/fd/9 in the tool names the same file.
        ASSERT_EQ(dup2(handle, 9), 9);
        const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", "/proc/self/fd/9"), dir.Path());
        close(9);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        // lseek to the end gives the size. pread then reads from offset 0 without depending on the
        // file offset that the duplicated descriptors share.
        Bytes written(static_cast<std::size_t>(lseek(handle, 0, SEEK_END)));
        ASSERT_EQ(pread(handle, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
        const LibpngImage image = DecodeWithLibpng(written);
        EXPECT_TRUE(image.Ok) << image.Error;
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
        EXPECT_FALSE(fs::exists("/memfd:target (deleted)"));
    }
    close(deleted);
    close(memory);
}

// --- as another user -------------------------------------------------------------

// True when a child can become the unprivileged user nobody.
bool CanBecomeNobody() {
    // The attempt is made in a throwaway child, since setuid cannot be undone in the test process.
    // Supplementary groups are dropped first, and the group is changed before the user, because
    // after setuid the process could no longer change it.
    const pid_t pid = fork();
    if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BecomeNobody() {
    // Runs in the tool's child before exec. Exit 125 marks a failed switch, distinct from 126 for
    // the filter and 127 for exec.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
}

// A folder the user nobody can reach, holding a copy of the input image it
// can read.
struct SharedFolder {
    TempDir Dir;
    // Members are initialised in declaration order, so Dir already exists when this path is joined
    // onto it.
    fs::path Input = Dir / "in.png";
    SharedFolder() {
        // In octal, the folder gets 0755, which lets nobody enter and list it. The copy gets 0644,
        // which lets nobody read it but not change it.
        fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::copy_file(AlphaImage(), Input);
        fs::permissions(
            Input, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
};

TEST(SaveTargetsAsAnotherUser, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "this process cannot act as another user";
    SharedFolder shared;
    const fs::path folder = shared.Dir / "readonly";
    fs::create_directory(folder);  // root's, not writable for nobody
    const fs::path target = folder / "image.png";
    WriteFileBytes(target, AsBytes("old"));
    // The file belongs to nobody, but its folder does not. The tool can open the file for writing
    // yet cannot create a sibling, which leaves in-place as the only way to save.
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    const ToolRun run = RunTool(Answers(shared.Input.string(), "1", "1", target.string()), {}, BecomeNobody);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ExpectTheSavedImage(target);
    EXPECT_EQ(FilesIn(folder), std::vector<fs::path>{target});
    // A new file there is refused at once, by the target's name.
    const ToolRun refused =
        RunTool(Answers(shared.Input.string(), "1", "1", (folder / "new.png").string()), {}, BecomeNobody);
    EXPECT_EQ(refused.ExitCode, 1);
    std::string kind, module, text;
    ASSERT_TRUE(ParseErrorReport(refused.Err, kind, module, text)) << refused.Err;
    EXPECT_EQ(kind, "EFCreateError");
    // The message names the path that was asked for, followed by the system's text for EACCES.
    EXPECT_EQ(text, "Cannot create file \"" + (folder / "new.png").string() + "\". Permission denied.");
}

TEST(SaveTargetsAsAnotherUser, AnotherUsersFileInAStickyFolderIsWrittenAsRightsAllow) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "this process cannot act as another user";
    SharedFolder shared;
    const fs::path folder = shared.Dir / "sticky";
    fs::create_directory(folder);
    // fs::perms::all is 0777. With the sticky bit added, every user may create files in the
    // folder.
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);  // like /tmp, root's
    const fs::path writable = folder / "writable.png";
    const fs::path readOnly = folder / "readonly.png";
    WriteFileBytes(writable, AsBytes("old"));
    WriteFileBytes(readOnly, AsBytes("old"));
    fs::permissions(writable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    // 0604 leaves nobody only the others bits, which allow reading but not writing.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    const ToolRun run = RunTool(Answers(shared.Input.string(), "1", "1", writable.string()), {}, BecomeNobody);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ExpectTheSavedImage(writable);
    struct stat info {};
    ASSERT_EQ(stat(writable.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);  // still root's file

    const ToolRun refused = RunTool(Answers(shared.Input.string(), "1", "1", readOnly.string()), {}, BecomeNobody);
    EXPECT_EQ(refused.ExitCode, 1);
    std::string kind, module, text;
    ASSERT_TRUE(ParseErrorReport(refused.Err, kind, module, text)) << refused.Err;
    EXPECT_EQ(kind, "EFCreateError");
    EXPECT_EQ(text, "Cannot create file \"" + readOnly.string() + "\". Permission denied.");
    EXPECT_EQ(ReadFileBytes(readOnly), AsBytes("old"));
    // Neither run may leave a new file in the folder.
    EXPECT_EQ(FilesIn(folder), (std::vector<fs::path>{readOnly, writable}));
}

}  // namespace
}  // namespace lumivane::test
