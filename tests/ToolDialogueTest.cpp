// The console tool run as a process with its answers piped on standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include "TestSupport.h"
#include "ToolPrompts.h"

namespace lumivane::test {
namespace {

// Every test that needs a valid image with an alpha channel reads this PngSuite file; the first
// test shows that re-encoding it keeps a width of 32 pixels and colour type 6.
fs::path AlphaImage() { return PngSuiteDir() / "basn6a08.png"; }

// The report on standard error: kind, module, an eight-digit address, text.
void ExpectReport(const ToolRun& run, const std::string& kind, const std::string& message) {
    EXPECT_EQ(run.ExitCode, 1);
    std::string reportedKind, module, text;
    // An ASSERT inside a void helper returns only from this helper, so when the report cannot be
    // parsed the calling test still goes on to its own checks.
    ASSERT_TRUE(ParseErrorReport(run.Err, reportedKind, module, text)) << run.Err;
    EXPECT_EQ(reportedKind, kind);
    EXPECT_EQ(module, "lumivane");
    EXPECT_EQ(text, message);
}

// The four answers are the input path, the filter choice, the compression level and the output
// path; a good run prints every prompt and nothing on standard error.
TEST(ToolDialogue, ValidRunAsksFourQuestionsAndWritesTheImage) {
    TempDir dir;
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "2", "7", (dir / "out.png").string()));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, kAllPrompts);
    EXPECT_EQ(run.Err, "");
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(dir / "out.png"));
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Width, 32u);
    EXPECT_EQ(written.ColourType, 6);
}

TEST(ToolDialogue, EmptyPathsEndQuietlyAfterAllQuestions) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = (dir / "out.png").string();
    struct Case {
        const char* Name;
        std::string Input;
        std::string Output;
    };
    const std::vector<Case> cases{
        {"empty input path", "", output},
        {"empty output path", AlphaImage().string(), ""},
        {"empty input and output paths", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Filter and level are 1 here so that only the empty paths decide how the run ends.
        const ToolRun run = RunTool(Answers(c.Input, "1", "1", c.Output));
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Out, kAllPrompts);
        EXPECT_EQ(run.Err, "");
        // The listing must hold only the folder made above, which shows that no output file was
        // created in any case.
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{dir / "folder"});
    }
}

TEST(ToolDialogue, InputPathsThatCannotBeOpenedAreReportedAfterAllQuestions) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    const std::string output = (dir / "out.png").string();
    struct Case {
        const char* Name;
        fs::path Input;
        std::string Output;
        std::string SystemText;
    };
    const std::vector<Case> cases{
        {"missing input", dir / "missing.png", output, "No such file or directory"},
        {"input is a folder", dir / "folder", output, "Is a directory"},
        {"missing input, empty output path", dir / "missing.png", "", "No such file or directory"},
        {"input is a folder, empty output path", dir / "folder", "", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const ToolRun run = RunTool(Answers(c.Input.string(), "1", "1", c.Output));
        // The report follows all four prompts, so every answer is read before the input is opened;
        // the message is the quoted path, then the system's error text and a full stop.
        ExpectReport(run, "EFOpenError", "Cannot open file \"" + c.Input.string() + "\". " + c.SystemText + ".");
        EXPECT_EQ(run.Out, kAllPrompts);
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{dir / "folder"});
    }
}

TEST(ToolDialogue, BlankLinesBeforeANumberAreSkipped) {
    TempDir dir;
    // Lines holding only spaces, a tab or a carriage return are passed over while the tool waits
    // for a number. The level line shows that a hex number followed by a space and more words is
    // still accepted.
    const std::string input =
        AlphaImage().string() + "\n\n   \n\t\n5\n\r\n\n0x9 trailing words\n" + (dir / "out.png").string() + "\n";
    const ToolRun run = RunTool(input);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, kAllPrompts);
    EXPECT_TRUE(fs::exists(dir / "out.png"));
}

TEST(ToolDialogue, HexadecimalAndOutOfRangeChoicesAreAccepted) {
    TempDir dir;
    for (const auto& [filter, level] : std::vector<std::pair<std::string, std::string>>{
             {"$5", "$9"}, {"x3", "0X0"}, {"0", "10"}, {"6", "-1"}, {"-1", "$FFFFFFFF"}}) {
        SCOPED_TRACE(filter + " " + level);
        const fs::path output = dir / "out.png";
        // Removing the previous case's file keeps a stale output from passing the decode check.
        fs::remove(output);
        const ToolRun run = RunTool(Answers(AlphaImage().string(), filter, level, output.string()));
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_TRUE(DecodeWithLibpng(ReadFileBytes(output)).Ok);
    }
}

TEST(ToolDialogue, InvalidNumbersEndWithAReportBeforeTheNextQuestion) {
    TempDir dir;
    const std::string output = (dir / "out.png").string();
    // The values 2147483648 and -2147483649 lie one past the signed 32-bit range, $123456789 has
    // nine hex digits and 5x has trailing characters. By contrast, $FFFFFFFF in the test above is
    // accepted.
    for (const char* bad : {"abc", "2147483648", "-2147483649", "$123456789", "5x"}) {
        SCOPED_TRACE(bad);
        ToolRun run = RunTool(Answers(AlphaImage().string(), bad, "1", output));
        ExpectReport(run, "EInOutError", "Invalid numeric input.");
        // Output stops at the prompt whose answer was rejected, so no later question is asked.
        EXPECT_EQ(run.Out, kBanner + kAskInput + kAskFilter);

        run = RunTool(Answers(AlphaImage().string(), "1", bad, output));
        ExpectReport(run, "EInOutError", "Invalid numeric input.");
        EXPECT_EQ(run.Out, kBanner + kAskInput + kAskFilter + kAskLevel);
    }
    // None of the ten failed runs leaves an output file.
    EXPECT_FALSE(fs::exists(output));
}

TEST(ToolDialogue, InputEndingEarlyReadsZerosAndEmptyPaths) {
    // After the input path the stream ends, so filter and level read as zero and the output path
    // as empty; the run then ends quietly like an empty-path answer.
    const ToolRun run = RunTool(AlphaImage().string() + "\n");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, kAllPrompts);
    EXPECT_EQ(run.Err, "");
    const ToolRun nothing = RunTool("");
    EXPECT_EQ(nothing.ExitCode, 0);
    EXPECT_EQ(nothing.Out, kAllPrompts);
}

TEST(ToolDialogue, NonPngInputIsReportedAndNothingIsWritten) {
    TempDir dir;
    WriteFileBytes(dir / "text.png", AsBytes("just some text, not an image\n"));
    const ToolRun run = RunTool(Answers((dir / "text.png").string(), "1", "1", (dir / "out.png").string()));
    // The expected text is compared character for character, so it must match what the tool prints
    // exactly.
    ExpectReport(run, "EPNGInvalidFileHeader",
                 "The file being readed is not a valid \"Portable Network Graphics\" image because it contains "
                 "an invalid header. This file may be corruped, try obtaining it again.");
    EXPECT_EQ(run.Out, kAllPrompts);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(ToolDialogue, BrokenPngGetsItsErrorKindWithAFullStop) {
    TempDir dir;
    Bytes file = ReadFileBytes(AlphaImage());
    file[20] ^= 0xFF;  // inside the header chunk's data: its CRC no longer matches
    WriteFileBytes(dir / "broken.png", file);
    const ToolRun run = RunTool(Answers((dir / "broken.png").string(), "1", "1", (dir / "out.png").string()));
    // This kind name is written EPngInvalidCRC, while the header error above is written
    // EPNGInvalidFileHeader; each is checked exactly as printed.
    ExpectReport(run, "EPngInvalidCRC",
                 "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data "
                 "(crc error).");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(ToolDialogue, OutputInAMissingFolderIsReportedWithTheFullPath) {
    TempDir dir;
    // The relative output path is resolved against the working directory dir, and the report shows
    // it as dir/missing/out.png with the missing/.. step removed.
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", "missing/../missing/out.png"), dir.Path());
    ExpectReport(
        run, "EFCreateError",
        "Cannot create file \"" + (dir.Path() / "missing" / "out.png").string() + "\". No such file or directory.");
    EXPECT_EQ(run.Out, kAllPrompts);
    // Not even a missing folder may be created.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{});
}

TEST(ToolDialogue, UnreadableInputIsReportedAsOpenError) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    fs::copy_file(AlphaImage(), dir / "in.png");
    // With no permission bits the tool's open fails with EACCES, whose text is "Permission
    // denied".
    fs::permissions(dir / "in.png", fs::perms::none);
    const ToolRun run = RunTool(Answers((dir / "in.png").string(), "1", "1", (dir / "out.png").string()));
    ExpectReport(run, "EFOpenError", "Cannot open file \"" + (dir / "in.png").string() + "\". Permission denied.");
}

TEST(ToolDialogue, InputLockedByAWriterIsReportedAsOpenError) {
    TempDir dir;
    const fs::path input = dir / "in.png";
    fs::copy_file(AlphaImage(), input);
    const int writer = open(input.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // This process holds an exclusive flock on the input for the whole run.
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    const ToolRun run = RunTool(Answers(input.string(), "1", "1", (dir / "out.png").string()));
    // The lock is released before the checks so that a failed expectation cannot leave it held.
    close(writer);
    // The expected text is that of EAGAIN: the tool fails at once instead of waiting for the lock.
    ExpectReport(run, "EFOpenError", "Cannot open file \"" + input.string() + "\". Resource temporarily unavailable.");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(ToolDialogue, OutputPathEqualToInputReplacesTheFile) {
    TempDir dir;
    const fs::path path = dir / "image.png";
    fs::copy_file(AlphaImage(), path);
    // Mode 0640 is set so the check below can show the replaced file keeps the input's permission
    // bits.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const ToolRun run = RunTool(Answers(path.string(), "5", "9", path.string()));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(path));
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Width, 32u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{path});  // no stray new file
}

TEST(ToolDialogue, ImageWithoutAlphaIsNotSaved) {
    TempDir dir;
    const ToolRun run =
        RunTool(Answers((PngSuiteDir() / "basn2c08.png").string(), "1", "1", (dir / "out.png").string()) + "enter\n");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, kAllPrompts + "Not found alpha\r\n");
    EXPECT_EQ(run.Err, "");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST(ToolDialogue, SingleRowOrColumnImagesWithoutAlphaAreSaved) {
    TempDir dir;
    // 1 x 3 and 3 x 1 gray images: the clearing pass visits no pixel.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{1, 3}, {3, 1}};
    for (const auto& [width, height] : sizes) {
        Bytes raw;
        for (std::uint32_t y = 0; y < height; ++y) {
            // Each raw PNG row starts with its filter type byte, 0 meaning no filter.
            raw.push_back(0);
            // Gray samples are 40*(x+y), so the 3 x 1 image holds 0, 40, 80.
            for (std::uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<std::uint8_t>(40 * (x + y)));
        }
        const fs::path input = dir / "thin.png";
        const fs::path output = dir / "thin-out.png";
        // Colour type 0 at depth 8 is gray without alpha, which would print "Not found alpha" for
        // a larger image.
        WriteFileBytes(input, PngFile({MakeChunk("IHDR", HeaderData(width, height, 8, 0)),
                                       MakeChunk("IDAT", ZlibCompress(raw)), MakeChunk("IEND", {})}));
        const ToolRun run = RunTool(Answers(input.string(), "1", "1", output.string()));
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, kAllPrompts);
        const LibpngImage written = DecodeWithLibpng(ReadFileBytes(output));
        ASSERT_TRUE(written.Ok) << written.Error;
        EXPECT_EQ(written.Width, width);
        EXPECT_EQ(written.Height, height);
        fs::remove(output);
    }
}

TEST(ToolDialogue, FailedWriteIsReportedNotSuccess) {
    // Writes to /dev/full fail with ENOSPC, which the tool must report as a write error rather
    // than exit 0.
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", "/dev/full"));
    ExpectReport(run, "EWriteError", "Stream write error.");
}

TEST(ToolDialogue, FailedSaveLeavesTheOldFileAndNoNewOne) {
    TempDir dir;
    const fs::path output = dir / "old.png";
    const Bytes oldContent = AsBytes("the old content of the output file");
    WriteFileBytes(output, oldContent);
    // Under a 100-byte file size limit the new image cannot be written in full. The old content
    // must survive byte for byte, and no other file may be left in the folder.
    const ToolRun run = RunTool(Answers(AlphaImage().string(), "1", "1", output.string()), {}, LimitFileSizeTo100Bytes);
    ExpectReport(run, "EWriteError", "Stream write error.");
    EXPECT_EQ(ReadFileBytes(output), oldContent);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{output});
}

TEST(ToolDialogue, ImageTooLargeForMemoryIsReportedAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#endif
    // The header promises 65535 x 65535 RGBA pixels: some 17 GB of store.
    TempDir dir;
    // 65535 x 65535 pixels is 4,294,836,225, and times 4 bytes that is about 17,179 MB. That is
    // far past the 512 MB address space limit, so allocating the store fails even though the data
    // is only 100 zero bytes.
    WriteFileBytes(dir / "huge.png", PngFile({MakeChunk("IHDR", HeaderData(65535, 65535, 8, 6)),
                                              MakeChunk("IDAT", ZlibCompress(Bytes(100, 0))), MakeChunk("IEND", {})}));
    const ToolRun run = RunTool(Answers((dir / "huge.png").string(), "1", "1", (dir / "out.png").string()), {},
                                LimitAddressSpaceTo512Megabytes);
    ExpectReport(run, "EOutOfMemory", "Out of memory.");
    // The out-of-memory report comes before anything is written.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

}  // namespace
}  // namespace lumivane::test
