// File streams: reading with a shared lock, and saving through a new file that
// replaces the target only when it is complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/FileStreams.h"

namespace lumivane::test {
namespace {

// Counts what is left in the folder; the save tests expect one entry, the target itself, so no
// temporary file remains beside it.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Expected: "." and ".." are resolved, repeated slashes collapse, ".." above the root stays at the
// root, a relative name is joined to the current folder and a trailing slash is kept.
TEST(FilePaths, ExpandFileNameResolvesNames) {
    EXPECT_EQ(ExpandFileName("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(ExpandFileName("//a///b"), "/a/b");
    EXPECT_EQ(ExpandFileName("/.."), "/");
    EXPECT_EQ(ExpandFileName("x.png"), (fs::current_path() / "x.png").string());
    EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
}

// A link to a file counts as a file and a folder does not; a name with a NUL byte inside is not
// taken as the part before it, though that part names a real file.
TEST(FilePaths, FileExistsMeansAnExistingNonFolder) {
    TempDir dir;
    WriteFileBytes(dir / "file", AsBytes("x"));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    EXPECT_TRUE(FileExists((dir / "file").string()));
    EXPECT_TRUE(FileExists((dir / "link").string()));
    EXPECT_FALSE(FileExists((dir / "folder").string()));
    EXPECT_FALSE(FileExists((dir / "missing").string()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists((dir / "file").string() + std::string(1, '\0') + "tail"));
}

// After reading 10 bytes and seeking 100000 on from there, the stream is at 100010; reading 90000
// ends at 190010, leaving 200000 - 190010 = 9990.
TEST(FileReadStream, ReadsSeeksAndReportsItsSize) {
    TempDir dir;
    Bytes content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    WriteFileBytes(dir / "data", content);
    TFileReadStream stream((dir / "data").string());
    EXPECT_EQ(stream.Size(), 200000);
    Bytes part(10);
    EXPECT_EQ(stream.Read(part.data(), 10), 10);
    EXPECT_EQ(part, Bytes(content.begin(), content.begin() + 10));
    stream.Seek(100000, TSeekOrigin::Current);
    Bytes big(90000);
    EXPECT_EQ(stream.Read(big.data(), 90000), 90000);
    EXPECT_EQ(big, Bytes(content.begin() + 100010, content.begin() + 190010));
    EXPECT_EQ(stream.Remaining(), 9990);
    // A seek relative to the end that lands at or past it gives reads of 0 bytes and Remaining 0.
    stream.Seek(5, TSeekOrigin::End);
    EXPECT_EQ(stream.Read(part.data(), 10), 0);
    EXPECT_EQ(stream.Remaining(), 0);
}

// The open error message is the full path in quotes followed by the system's text for the failure.
TEST(FileReadStream, OpenFailuresNameTheFullPath) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    try {
        TFileReadStream stream((dir / "folder").string());
        FAIL() << "a folder was opened";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + (dir / "folder").string() + "\". Is a directory");
    }
    try {
        TFileReadStream stream((dir / "missing").string());
        FAIL() << "a missing file was opened";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(),
                  "Cannot open file \"" + (dir / "missing").string() + "\". No such file or directory");
    }
}

// While a reader is open, a second reader opens, but a replacing stream on the same file fails
// with EFCreateError.
TEST(FileReadStream, OtherReadersAreAllowedWritersRefused) {
    TempDir dir;
    WriteFileBytes(dir / "data", AsBytes("content"));
    {
        TFileReadStream first((dir / "data").string());
        EXPECT_NO_THROW(TFileReadStream((dir / "data").string()));
        // A save over a file being read is refused while the reader holds it.
        EXPECT_THROW(TReplacingFileStream((dir / "data").string()), EFCreateError);
    }
    // Opened only after the readers are closed, so the exclusive flock is granted; while it is
    // held, a reader's open fails with EFOpenError.
    const int writer = open((dir / "data").c_str(), O_RDWR);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_THROW(TFileReadStream((dir / "data").string()), EFOpenError);
    close(writer);
}

TEST(ReplacingFileStream, CommitReplacesTheTargetAndKeepsItsPermissions) {
    TempDir dir;
    const fs::path target = dir / "out.png";
    WriteFileBytes(target, AsBytes("old"));
    // Owner read and write plus others read is unlike the usual default for new files, so the
    // check below shows the permissions were carried over and not made afresh.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    {
        TReplacingFileStream stream(target.string());
        EXPECT_EQ(stream.Write("new content", 11), 11);
        EXPECT_EQ(ReadFileBytes(target), AsBytes("old"));  // untouched until the commit
        stream.Commit();
    }
    EXPECT_EQ(ReadFileBytes(target), AsBytes("new content"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // One entry means the written data replaced the target and no temporary file was left.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(ReplacingFileStream, NewFilesGetTheUsualPermissions) {
    TempDir dir;
    // With umask 022 a new file is expected to get owner read and write and read for group and
    // others; the old mask is restored before the check.
    const mode_t mask = umask(022);
    {
        TReplacingFileStream stream((dir / "fresh").string());
        stream.Write("x", 1);
        stream.Commit();
    }
    umask(mask);
    EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(ReplacingFileStream, AbandonedSaveLeavesTheTargetAndNoTrace) {
    TempDir dir;
    const fs::path target = dir / "out.png";
    WriteFileBytes(target, AsBytes("old"));
    {
        TReplacingFileStream stream(target.string());
        Bytes lots(300000, 0x55);
        stream.Write(lots.data(), static_cast<std::int32_t>(lots.size()));
        // destroyed without Commit, as when the save raises
    }
    EXPECT_EQ(ReadFileBytes(target), AsBytes("old"));
    // The target still holds "old" and only it remains, so the partly written file was removed
    // when the stream was destroyed.
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// The link stays a link and the file it points to gets the new bytes, so the save goes to the
// link's target instead of putting a file in place of the link.
TEST(ReplacingFileStream, WritesThroughASymbolicLink) {
    TempDir dir;
    WriteFileBytes(dir / "real.png", AsBytes("old"));
    fs::create_symlink(dir / "real.png", dir / "link.png");
    {
        TReplacingFileStream stream((dir / "link.png").string());
        stream.Write("new", 3);
        stream.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(ReadFileBytes(dir / "real.png"), AsBytes("new"));
}

// Both failures are reported while the stream is built: a target in a missing folder, and a target
// that is a folder.
TEST(ReplacingFileStream, CreationFailuresNameTheFullPath) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path Target;
        std::string SystemText;
    };
    for (const Case& c :
         {Case{dir / "missing" / "out.png", "No such file or directory"}, Case{dir / "folder", "Is a directory"}}) {
        try {
            TReplacingFileStream stream(c.Target.string());
            FAIL() << "created " << c.Target;
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.Message(), "Cannot create file \"" + c.Target.string() + "\". " + c.SystemText);
        }
    }
}

TEST(ReplacingFileStream, AWriteTheFileSystemRefusesRaisesWriteError) {
    TempDir dir;
    const fs::path target = dir / "out.png";
    WriteFileBytes(target, AsBytes("old"));
    // A file size limit makes the file system refuse the bytes.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of the signal
    // ending the test process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A 1000-byte limit is far below the 200000 bytes written, so the refusal happens.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    bool raised = false;
    try {
        TReplacingFileStream stream(target.string());
        Bytes lots(200000, 1);
        stream.Write(lots.data(), static_cast<std::int32_t>(lots.size()));
        // The refusal may surface at Write or at Commit; either way EWriteError is caught with the
        // stream's generic message.
        stream.Commit();
    } catch (const EWriteError& error) {
        raised = true;
        EXPECT_EQ(error.Message(), "Stream write error");
    }
    // The limit and the signal handler are put back before the checks, so a failing check cannot
    // leave later tests under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadFileBytes(target), AsBytes("old"));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// Devices are written where they are: /dev/null accepts the byte and stays a character device,
// while /dev/full refuses it and the failure shows at Commit.
TEST(ReplacingFileStream, DevicesAreWrittenInPlace) {
    {
        TReplacingFileStream stream("/dev/null");
        stream.Write("x", 1);
        EXPECT_NO_THROW(stream.Commit());
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    TReplacingFileStream full("/dev/full");
    full.Write("x", 1);
    EXPECT_THROW(full.Commit(), EWriteError);
}

}  // namespace
}  // namespace lumivane::test
