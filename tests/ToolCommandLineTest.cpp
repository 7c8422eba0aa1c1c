// The console tool run as a process with arguments: every option and its
// errors, files in place, -o, -j, the status codes and the search of -f all.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "TestSupport.h"
#include "ToolPrompts.h"

namespace lumivane::test {
namespace {

// "lumivane X.Y.Z" and a line feed, X, Y and Z decimal numbers.
bool IsVersionLine(const std::string& text) {
    const std::string prefix = "lumivane ";
    // The text must start with the prefix, have something after it and end with a line feed.
    if (text.rfind(prefix, 0) != 0 || text.size() <= prefix.size() || text.back() != '\n') return false;
    int dots = 0;
    bool digitBefore = false;
    // Only the characters between the prefix and the final line feed are scanned.
    for (std::size_t i = prefix.size(); i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else if (c == '.' && digitBefore) {
            ++dots;
            digitBefore = false;
        } else {
            return false;
        }
    }
    // "lumivane 1.2.3\n" passes with two dots and a final digit; "lumivane 1.2.\n" fails because
    // no digit follows the last dot.
    return digitBefore && dots == 2;
}

fs::path AlphaImage() { return PngSuiteDir() / "basn6a08.png"; }
fs::path GrayAlphaImage() { return PngSuiteDir() / "basn4a16.png"; }
// This image has no alpha, so the tool reports "Not found alpha" for it and leaves it unchanged.
fs::path OpaqueImage() { return PngSuiteDir() / "basn2c08.png"; }

ToolRun RunWith(const std::vector<std::string>& arguments, const fs::path& workingDirectory = {},
                void (*prepareChild)() = nullptr) {
    // The tool's path comes first, then the arguments as given; prepareChild is handed on to
    // RunProgram unchanged.
    std::vector<std::string> all{LUMIVANE_TOOL_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(all, {}, workingDirectory, prepareChild);
}

// The filter type of every line of a written file; empty when it cannot be
// read.
std::vector<std::uint8_t> FilterTypesOf(const Bytes& file) {
    const LibpngImage image = DecodeWithLibpng(file);
    const ImageData data = ReadImageData(file);
    // Empty when libpng cannot decode the file or its image data cannot be inflated, so callers
    // check for emptiness before comparing.
    if (!image.Ok || !data.InflateOk) return {};
    return LineFilterTypes(data.Inflated, image.Width, image.Height, image.BitDepth, image.ColourType, image.Interlace)
        .Types;
}

// The level class zlib writes into the stream header: 0 for levels 0 and 1,
// 1 for 2 to 5, 2 for 6, 3 for 7 to 9.
int LevelClassOf(const Bytes& file) { return ImageDataOf(file).at(1) >> 6; }

std::string SizeLine(const fs::path& path, std::size_t before, std::size_t after) {
    char change[32];
    // The change is signed with one decimal place: 200 bytes becoming 150 gives "(-25.0 %)".
    std::snprintf(change, sizeof change, "(%+.1f %%)", (double(after) - double(before)) * 100.0 / double(before));
    return path.string() + ": " + std::to_string(before) + " -> " + std::to_string(after) + " bytes " + change + "\n";
}

ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    // Returns 0 when stat fails; comparing inodes tells a file replaced by a new one from a file
    // left alone.
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The report on standard error after the line naming the failed file.
void ExpectFileReport(const std::string& err, const fs::path& path, const std::string& kind,
                      const std::string& message) {
    const std::string head = path.string() + ": failed\n";
    ASSERT_EQ(err.substr(0, head.size()), head) << err;
    std::string reportedKind, module, text;
    // What follows the head line must parse as an error report naming the kind, the module and the
    // message.
    ASSERT_TRUE(ParseErrorReport(err.substr(head.size()), reportedKind, module, text)) << err;
    EXPECT_EQ(reportedKind, kind);
    EXPECT_EQ(module, "lumivane");
    EXPECT_EQ(text, message);
}

TEST(ToolCommandLine, HelpAndVersionGoToStandardOutput) {
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const ToolRun run = RunWith({option});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out.rfind("Usage: lumivane", 0), 0u) << run.Out;
        // The help must mention every long option.
        for (const char* documented : {"--filter", "--level", "--output", "--jobs", "--force", "--quiet"})
            EXPECT_NE(run.Out.find(documented), std::string::npos) << documented;
    }
    for (const char* option : {"-V", "--version"}) {
        SCOPED_TRACE(option);
        const ToolRun run = RunWith({option});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_TRUE(IsVersionLine(run.Out)) << run.Out;
    }
}

TEST(ToolCommandLine, UsageErrorsEndWithStatusTwoAndTheUsageOnStandardError) {
    TempDir dir;
    const fs::path input = dir / "in.png";
    fs::copy_file(AlphaImage(), input);
    const Bytes original = ReadFileBytes(input);
    const std::string in = input.string();
    struct Case {
        std::vector<std::string> Arguments;
        std::string Reason;
    };
    // Each case is a usage error that must be caught before any file is touched.
    const std::vector<Case> cases{
        {{"-x", in}, "unknown option '-x'"},
        {{"--bogus", in}, "unknown option '--bogus'"},
        {{"-q"}, "no input file"},
        {{in, "-f"}, "missing value for -f"},
        {{in, "-f", "0"}, "invalid value '0' for -f"},
        {{in, "-f", "6"}, "invalid value '6' for -f"},
        {{in, "--filter=fast"}, "invalid value 'fast' for --filter"},
        {{in, "-l", "10"}, "invalid value '10' for -l"},
        {{in, "-l-1"}, "invalid value '-1' for -l"},
        {{in, "--level", "x"}, "invalid value 'x' for --level"},
        {{in, "-j", "0"}, "invalid value '0' for -j"},
        {{in, "--jobs=many"}, "invalid value 'many' for --jobs"},
        {{in, "-o"}, "missing value for -o"},
        {{in, "--output="}, "invalid value '' for --output"},
        {{in, in, "-o", (dir / "out.png").string()}, "-o takes only one input file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        const ToolRun run = RunWith(c.Arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(run.Out, "");
        // The reason comes first, prefixed with the program name, and the usage follows on the
        // next line.
        EXPECT_EQ(run.Err.rfind("lumivane: " + c.Reason + "\nUsage: lumivane", 0), 0u) << run.Err;
    }
    EXPECT_EQ(ReadFileBytes(input), original);
    // After all the failed runs, the directory still holds only the untouched input.
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<fs::path>{input});
}

TEST(ToolCommandLine, EveryFormOfTheOptionsChoosesTheFilterAndLevel) {
    TempDir dir;
    const fs::path output = dir / "out.png";
    const std::string in = AlphaImage().string(), out = output.string();
    struct Case {
        std::vector<std::string> Arguments;
        int Filter;  // the type of every line; -1: any
        int LevelClass;
    };
    // The numeric values of -f run one above the filter type: "-f 1" gives type 0 (none), "-f 2"
    // type 1 (Sub), up to "-f 5" for type 4 (Paeth).
    const std::vector<Case> cases{
        {{in, "-o", out}, 1, 3},  // defaults: Sub, level 7
        {{"-f", "1", in, "-o", out}, 0, 3},
        {{"-f", "none", "-l", "0", in, "-o", out}, 0, 0},
        {{"-f2", "-l1", in, "--output", out}, 1, 0},
        {{"--filter=up", "--level=4", in, "--output=" + out}, 2, 1},
        {{"--filter", "average", "--level", "6", in, "-o" + out}, 3, 2},
        {{"-f", "paeth", "-l", "9", "-j", "2", in, "-o", out}, 4, 3},
        {{"-f", "5", "-q", "--force", "--jobs=1", in, "-o", out}, 4, 3},
        {{"-f", "adaptive", "-l", "9", in, "-o", out}, -1, 3},
        {{"-l", "2", "-o", out, "--", in}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Arguments));
        fs::remove(output);
        const ToolRun run = RunWith(c.Arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const Bytes file = ReadFileBytes(output);
        const std::vector<std::uint8_t> types = FilterTypesOf(file);
        ASSERT_FALSE(types.empty());
        // The adaptive case gives -1, and only its level class is checked here.
        if (c.Filter >= 0) {
            for (std::uint8_t type : types) ASSERT_EQ(type, c.Filter);
        }
        EXPECT_EQ(LevelClassOf(file), c.LevelClass);
    }
    // The codec's own choice picks more than one filter for this image.
    ASSERT_EQ(RunWith({"-f", "adaptive", in, "-o", out}).ExitCode, 0);
    const std::vector<std::uint8_t> adaptive = FilterTypesOf(ReadFileBytes(output));
    // If the first line's type covered every line, only one filter would have been used.
    EXPECT_NE(std::count(adaptive.begin(), adaptive.end(), adaptive.front()), std::ptrdiff_t(adaptive.size()));
}

TEST(ToolCommandLine, OutputEqualsTheDialoguesForTheSameAnswers) {
    TempDir dir;
    struct Case {
        fs::path Input;
        std::vector<std::string> Options;
        std::string Filter, Level;
    };
    // The dialogue's filter answers use the same numbering as -f: "1" matches "-f none" and "5"
    // matches "-f 5"; "0" and "-1" keep the defaults.
    const std::vector<Case> cases{
        {AlphaImage(), {"-f", "5", "-l", "9"}, "5", "9"},
        {GrayAlphaImage(), {"-f", "5", "-l", "9"}, "5", "9"},
        {AlphaImage(), {}, "0", "-1"},  // both keep the defaults, Sub and 7
        {GrayAlphaImage(), {"-f", "none", "-l", "0"}, "1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input.filename().string() + " " + c.Filter + " " + c.Level);
        std::vector<std::string> arguments = c.Options;
        arguments.insert(arguments.end(), {c.Input.string(), "-o", (dir / "line.png").string()});
        const ToolRun line = RunWith(arguments);
        ASSERT_EQ(line.ExitCode, 0) << line.Err;
        const ToolRun dialogue = RunTool(Answers(c.Input.string(), c.Filter, c.Level, (dir / "dialogue.png").string()));
        ASSERT_EQ(dialogue.ExitCode, 0) << dialogue.Err;
        // The dialogue prints every prompt and nothing else on standard output.
        EXPECT_EQ(dialogue.Out, kAllPrompts);
        // The two ways of asking must write identical files.
        EXPECT_EQ(ReadFileBytes(dir / "line.png"), ReadFileBytes(dir / "dialogue.png"));
        EXPECT_EQ(line.Out, SizeLine(c.Input, fs::file_size(c.Input), fs::file_size(dir / "line.png")));
    }
}

TEST(ToolCommandLine, FilesInPlaceAreReplacedOnlyWhenSmallerUnlessForced) {
    TempDir dir;
    // Fixtures written by the tool itself: a stored image (level 0), which
    // level 1 makes smaller; the tool's own level 1 output, which it cannot
    // make smaller; an image without alpha; a path naming nothing.
    const fs::path stored = dir / "stored.png", same = dir / "same.png", opaque = dir / "opaque.png";
    const fs::path missing = dir / "missing.png";
    ASSERT_EQ(RunWith({"-f", "1", "-l", "0", AlphaImage().string(), "-o", stored.string()}).ExitCode, 0);
    ASSERT_EQ(RunWith({"-f", "1", "-l", "1", AlphaImage().string(), "-o", same.string()}).ExitCode, 0);
    fs::copy_file(OpaqueImage(), opaque);
    const Bytes storedBefore = ReadFileBytes(stored), sameBefore = ReadFileBytes(same);
    const Bytes opaqueBefore = ReadFileBytes(opaque);
    const ino_t storedInode = InodeOf(stored), sameInode = InodeOf(same);

    // One run over all four files: the missing one makes the status 1, but the others are still
    // handled.
    ToolRun run = RunWith({"-f", "1", "-l", "1", stored.string(), same.string(), opaque.string(), missing.string()});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(ReadFileBytes(same).size(), sameBefore.size());
    // The stored image shrinks to what level 1 gives, which is the same size as "same"; "same"
    // cannot shrink; the opaque image has no alpha; the missing file reports only on standard
    // error.
    EXPECT_EQ(run.Out, SizeLine(stored, storedBefore.size(), sameBefore.size()) + same.string() +
                           ": kept (not smaller)\n" + opaque.string() + ": Not found alpha\n");
    ExpectFileReport(run.Err, missing, "EFOpenError",
                     "Cannot open file \"" + missing.string() + "\". No such file or directory.");
    // The replaced file has a new inode, so it was swapped for a new file rather than rewritten in
    // place.
    EXPECT_NE(InodeOf(stored), storedInode);
    EXPECT_EQ(ReadFileBytes(stored), sameBefore);
    // The kept file is not touched at all: same inode, same bytes.
    EXPECT_EQ(InodeOf(same), sameInode);
    EXPECT_EQ(ReadFileBytes(same), sameBefore);
    EXPECT_EQ(ReadFileBytes(opaque), opaqueBefore);
    EXPECT_FALSE(fs::exists(missing));

    // A larger result is kept out, then forced in; -q silences the line.
    run = RunWith({"-f", "1", "-l", "0", same.string()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, same.string() + ": kept (not smaller)\n");
    EXPECT_EQ(ReadFileBytes(same), sameBefore);
    // With --force the larger stored result replaces it, and the size line shows the growth.
    run = RunWith({"--force", "-f", "1", "-l", "0", same.string()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, SizeLine(same, sameBefore.size(), storedBefore.size()));
    EXPECT_EQ(ReadFileBytes(same), storedBefore);
    // Level 1 gives back the earlier bytes, and -q leaves standard output empty.
    run = RunWith({"-q", "-f", "1", "-l", "1", same.string()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadFileBytes(same), sameBefore);
    // No temporary or extra files are left behind in the directory.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<fs::path>{opaque, same, stored}));
}

TEST(ToolCommandLine, InputsThatCannotBeOpenedFailWithTheirPath) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    WriteFileBytes(dir / "text.png", AsBytes("not an image\n"));
    struct Case {
        fs::path Input;
        std::string Kind, Message;
    };
    // A missing file, a directory and a file that is not a PNG, each expected to fail with its own
    // kind and message.
    const std::vector<Case> cases{
        {dir / "missing.png", "EFOpenError",
         "Cannot open file \"" + (dir / "missing.png").string() + "\". No such file or directory."},
        {dir / "folder", "EFOpenError", "Cannot open file \"" + (dir / "folder").string() + "\". Is a directory."},
        {dir / "text.png", "EPNGInvalidFileHeader",
         "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
         "header. This file may be corruped, try obtaining it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input.filename().string());
        // Each input is tried both in place and with -o, and both must fail the same way.
        for (const bool toFile : {false, true}) {
            std::vector<std::string> arguments{c.Input.string()};
            if (toFile) arguments.insert(arguments.end(), {"-o", (dir / "out.png").string()});
            const ToolRun run = RunWith(arguments);
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_EQ(run.Out, "");
            ExpectFileReport(run.Err, c.Input, c.Kind, c.Message);
        }
    }
    // No run leaves an output file behind.
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// The terminal end of the pseudo-terminal that StandardOutputToTerminal puts on descriptor 1.
int gStandardOutputTerminal = -1;
// Handed to RunWith as prepareChild, so the tool's standard output is the terminal.
void StandardOutputToTerminal() { dup2(gStandardOutputTerminal, 1); }

TEST(ToolCommandLine, StandardOutputTakesThePngOnlyWhenItIsNoTerminal) {
    TempDir dir;
    const std::string in = AlphaImage().string();
    ASSERT_EQ(RunWith({"-f", "3", in, "-o", (dir / "file.png").string()}).ExitCode, 0);
    const Bytes file = ReadFileBytes(dir / "file.png");
    // A pipe: the PNG on standard output, the line on standard error.
    const ToolRun piped = RunWith({"-f", "3", in, "-o", "-"});
    EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
    // Through a pipe, the PNG written to standard output is byte for byte the file written with
    // -o.
    EXPECT_TRUE(AsBytes(piped.Out) == file);
    // When the PNG goes to standard output, the size line goes to standard error instead.
    EXPECT_EQ(piped.Err, SizeLine(in, fs::file_size(in), file.size()));
    // A terminal: refused as a usage error, nothing written to it.
    int master = -1;
    ASSERT_EQ(openpty(&master, &gStandardOutputTerminal, nullptr, nullptr, nullptr), 0);
    const ToolRun terminal = RunWith({"-f", "3", in, "-o", "-"}, {}, StandardOutputToTerminal);
    // The parent's copy of the terminal end is closed once the run is over.
    close(gStandardOutputTerminal);
    EXPECT_EQ(terminal.ExitCode, 2);
    EXPECT_EQ(terminal.Err.rfind("lumivane: standard output is a terminal", 0), 0u) << terminal.Err;
    char buffer[64];
    EXPECT_LE(read(master, buffer, sizeof buffer), 0);  // the slave is closed: nothing arrived
    close(master);
}

TEST(ToolCommandLine, SeveralJobsWriteWhatOneJobWrites) {
    TempDir dir;
    const std::vector<fs::path> sources{AlphaImage(), GrayAlphaImage(), PngSuiteDir() / "basi6a08.png",
                                        PngSuiteDir() / "basn4a08.png", OpaqueImage()};
    // Index 0 holds the run with one job, index 1 the run with four jobs.
    std::vector<std::string> lines[2];
    std::vector<Bytes> results[2];
    for (int round = 0; round < 2; ++round) {
        const fs::path folder = dir / (round == 0 ? "one" : "four");
        fs::create_directory(folder);
        // --force makes every image with alpha be rewritten even when not smaller, so both runs
        // write all of them.
        std::vector<std::string> arguments{"-j", round == 0 ? "1" : "4", "--force", "-f", "adaptive", "-l", "6"};
        for (const auto& source : sources) {
            fs::copy_file(source, folder / source.filename());
            arguments.push_back(source.filename().string());
        }
        // Run inside the folder, so the files are named by relative paths and the lines of both
        // runs read the same.
        const ToolRun run = RunWith(arguments, folder);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        lines[round].push_back(run.Out);
        for (const auto& source : sources) results[round].push_back(ReadFileBytes(folder / source.filename()));
    }
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(results[0], results[1]);
    // Every file was handled: the ones with alpha re-encoded, in input order.
    EXPECT_EQ(std::count(lines[0][0].begin(), lines[0][0].end(), '\n'), std::ptrdiff_t(sources.size()));
    EXPECT_NE(results[0][0], ReadFileBytes(sources[0]));
    // The last source has no alpha, so its file is left unchanged.
    EXPECT_EQ(results[0][4], ReadFileBytes(sources[4]));
}

TEST(ToolCommandLine, SearchAllIsNoLargerThanAnySingleFilter) {
    TempDir dir;
    for (const fs::path& source : {AlphaImage(), GrayAlphaImage()}) {
        SCOPED_TRACE(source.filename().string());
        const fs::path best = dir / "all.png";
        const ToolRun run = RunWith({"-f", "all", "-l", "9", source.string(), "-o", best.string()});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const Bytes smallest = ReadFileBytes(best);
        const LibpngImage pixels = DecodeWithLibpng(smallest);
        ASSERT_TRUE(pixels.Ok) << pixels.Error;
        EXPECT_TRUE(PassesPngcheck(best));
        for (const char* filter : {"1", "2", "3", "4", "5", "adaptive"}) {
            SCOPED_TRACE(filter);
            const fs::path single = dir / "single.png";
            ASSERT_EQ(RunWith({"-f", filter, "-l", "9", source.string(), "-o", single.string()}).ExitCode, 0);
            const Bytes file = ReadFileBytes(single);
            // The search over every filter must never be larger than any single choice at the same
            // level.
            EXPECT_LE(smallest.size(), file.size());
            // Every choice must decode to the same pixels as the searched file.
            EXPECT_TRUE(DecodedSamples(DecodeWithLibpng(file)) == DecodedSamples(pixels)) << "pixels differ";
        }
    }
}

}  // namespace
}  // namespace lumivane::test
