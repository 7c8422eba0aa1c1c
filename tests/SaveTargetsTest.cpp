// What a save by the tool does to the target it is given: it is replaced the
// way writing it would, and nothing else in its folder changes, also when the
// tool is ended by a signal half-way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "TestSupport.h"

namespace lumivane::test {
namespace {

constexpr uid_t kNobody = 65534;

fs::path AlphaImage() { return PngSuiteDir() / "basn6a08.png"; }

void ExpectTheSavedImage(const fs::path& path) {
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(path));
    ASSERT_TRUE(written.Ok) << path << ": " << written.Error;
    EXPECT_EQ(written.Width, 32u);
}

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

TEST(SaveTargets, AFailedSaveInPlaceLeavesTheOldContent) {
    TempDir dir;
    const Bytes old = AsBytes("the old content of the linked file");
    WriteFileBytes(dir / "a.png", old);
    fs::create_hard_link(dir / "a.png", dir / "b.png");
    const ToolRun run =
        RunTool(Answers(AlphaImage().string(), "1", "1", (dir / "a.png").string()), {}, LimitFileSizeTo100Bytes);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("EWriteError"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFileBytes(dir / "b.png"), old);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<fs::path>{dir / "a.png", dir / "b.png"}));
}

TEST(SaveTargets, ADanglingLinkGetsItsFileAndStays) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_symlink("real/image.png", dir / "link.png");
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", (dir / "link.png").string()));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(fs::read_symlink(dir / "link.png"), "real/image.png");
    ExpectTheSavedImage(dir / "real" / "image.png");
    EXPECT_EQ(FilesIn(dir / "real"), std::vector<fs::path>{dir / "real" / "image.png"});
}

TEST(SaveTargets, EveryNameTheFileSystemAcceptsWorks) {
    for (const std::size_t length : {247u, 248u, 255u}) {
        TempDir dir;
        const fs::path target = dir / (std::string(length - 4, 'n') + ".png");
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
    const std::uint32_t side = 2500;
    std::mt19937 random(7);
    std::vector<Bytes> rows(side, Bytes(4 * side));
    for (auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
    return PngFile({MakeChunk("IHDR", HeaderData(side, side, 8, 6)), MakeChunk("IDAT", RawImageData(rows, 0)),
                    MakeChunk("IEND", {})});
}

// True while the process has a file open in the folder (the new file of a
// save, named or not).
bool HasFileOpenIn(pid_t pid, const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path opened = fs::read_symlink(entry.path(), error);
        if (!error && opened.string().rfind(folder.string() + "/", 0) == 0) return true;
    }
    return false;
}

TEST(SaveTargets, ASignalDuringTheSaveLeavesNothingBehind) {
    TempDir dir;
    WriteFileBytes(dir / "in", SlowToSaveImage());
    fs::create_directory(dir / "out");
    const Bytes old = AsBytes("old");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        WriteFileBytes(dir / "out" / "image.png", old);
        int answers[2];
        ASSERT_EQ(pipe(answers), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(answers[0], 0);
            close(answers[0]);
            close(answers[1]);
            const int nothing = open("/dev/null", O_WRONLY);
            dup2(nothing, 1);
            dup2(nothing, 2);
            execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(answers[0]);
        const std::string text = Answers((dir / "in").string(), "5", "9", (dir / "out" / "image.png").string());
        ASSERT_EQ(write(answers[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(answers[1]);
        // Wait until the save has its new file open, then end the tool.
        bool caught = false;
        for (int i = 0; i < 60000 && !caught; ++i) {
            caught = HasFileOpenIn(pid, dir / "out");
            if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(caught) << "the save was not seen";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
        EXPECT_EQ(FilesIn(dir / "out"), std::vector<fs::path>{dir / "out" / "image.png"}) << signal;
        EXPECT_EQ(ReadFileBytes(dir / "out" / "image.png"), old) << signal;
    }
}

// --- as another user -------------------------------------------------------------

// True when a child can become the unprivileged user nobody.
bool CanBecomeNobody() {
    const pid_t pid = fork();
    if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BecomeNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
}

// A folder the user nobody can reach, holding a copy of the input image it
// can read.
struct SharedFolder {
    TempDir Dir;
    fs::path Input = Dir / "in.png";
    SharedFolder() {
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
    EXPECT_EQ(text, "Cannot create file \"" + (folder / "new.png").string() + "\". Permission denied.");
}

TEST(SaveTargetsAsAnotherUser, AnotherUsersFileInAStickyFolderIsWrittenAsRightsAllow) {
    if (!CanBecomeNobody()) GTEST_SKIP() << "this process cannot act as another user";
    SharedFolder shared;
    const fs::path folder = shared.Dir / "sticky";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);  // like /tmp, root's
    const fs::path writable = folder / "writable.png";
    const fs::path readOnly = folder / "readonly.png";
    WriteFileBytes(writable, AsBytes("old"));
    WriteFileBytes(readOnly, AsBytes("old"));
    fs::permissions(writable, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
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
    EXPECT_EQ(FilesIn(folder), (std::vector<fs::path>{readOnly, writable}));
}

}  // namespace
}  // namespace lumivane::test
