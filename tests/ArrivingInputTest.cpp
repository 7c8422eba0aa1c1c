// Inputs that arrive as they are read: pipes, FIFOs and devices that may
// never end, given as the image or as the tool's answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/FileStreams.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {
namespace {

void ExpectReport(const ToolRun& run, const std::string& kind, const std::string& message) {
    EXPECT_EQ(run.ExitCode, 1);
    std::string reportedKind, module, text;
    ASSERT_TRUE(ParseErrorReport(run.Err, reportedKind, module, text)) << run.Err;
    EXPECT_EQ(reportedKind, kind);
    EXPECT_EQ(text, message);
}

const std::string kInvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";

// Writes the bytes into the write end of a pipe or FIFO from a thread of its
// own, then closes it.
class TFeeder {
public:
    TFeeder(std::function<int()> open, Bytes bytes)
        : FThread([open = std::move(open), bytes = std::move(bytes)] {
              const int handle = open();
              if (handle < 0) return;
              for (std::size_t at = 0; at < bytes.size();) {
                  const ssize_t n = write(handle, bytes.data() + at, bytes.size() - at);
                  if (n <= 0) break;  // the reader is gone
                  at += static_cast<std::size_t>(n);
              }
              close(handle);
          }) {}
    ~TFeeder() { FThread.join(); }

private:
    std::thread FThread;
};

// A bound for a tool that would otherwise read for ever: a few seconds of
// processor time and 1 GB of address space.
void BoundTheTool() {
    const rlimit cpu{20, 20};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit space{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &space);
#endif
}

TEST(ArrivingInput, EndlessDevicesEndAtOnceWithTheHeaderError) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        TempDir dir;
        const ToolRun run = RunTool(Answers(device, "1", "1", (dir / "out.png").string()), {}, BoundTheTool);
        ExpectReport(run, "EPNGInvalidFileHeader", kInvalidFileHeader);
        EXPECT_FALSE(fs::exists(dir / "out.png")) << device;
    }
}

TEST(ArrivingInput, AFifoCarryingAnImageLoads) {
    TempDir dir;
    const fs::path fifo = dir / "image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes image = ReadFileBytes(PngSuiteDir() / "basn6a08.png");
    ToolRun run;
    {
        TFeeder feeder([&] { return open(fifo.c_str(), O_WRONLY); }, image);
        run = RunTool(Answers(fifo.string(), "5", "9", (dir / "out.png").string()), {}, BoundTheTool);
    }
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const LibpngImage original = DecodeWithLibpng(image);
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(dir / "out.png"));
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Width, original.Width);
    EXPECT_EQ(written.Height, original.Height);
}

TEST(ArrivingInput, AChunkLengthTheFifoDoesNotBackAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    // A text chunk that claims 2 GB and brings 100 bytes, through a FIFO,
    // with 512 MB of address space: a refused chunk, not a failed allocation.
    TempDir dir;
    const fs::path fifo = dir / "image.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes file = PngFile({MakeChunk("IHDR", HeaderData(4, 4, 8, 6))});
    const Bytes frame = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'};
    file.insert(file.end(), frame.begin(), frame.end());
    file.insert(file.end(), 100, 'x');
    ToolRun run;
    {
        TFeeder feeder([&] { return open(fifo.c_str(), O_WRONLY); }, file);
        run =
            RunTool(Answers(fifo.string(), "1", "1", (dir / "out.png").string()), {}, LimitAddressSpaceTo512Megabytes);
    }
    ExpectReport(run, "EPngInvalidCRC",
                 "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data "
                 "(crc error).");
}

TEST(ArrivingInput, APipeLoadsLikeTheFile) {
    // Images with chunks the loader skips (cHRM, a second image data run)
    // and image data in chunks of every size.
    const Bytes suiteImage = ReadFileBytes(PngSuiteDir() / "ccwn2c08.png");
    Bytes split = ReframeImageData(ReadFileBytes(PngSuiteDir() / "basi6a16.png"), {0, 1, 70000, 5});
    for (const Bytes& file : {suiteImage, split}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        TPNGObject fromPipe;
        {
            TFeeder feeder([&] { return ends[1]; }, file);
            TFileReadStream stream("/dev/fd/" + std::to_string(ends[0]));
            EXPECT_FALSE(stream.SizeKnown());
            fromPipe.ReadPng(stream);
        }
        close(ends[0]);
        auto fromMemory = LoadDocument(file);
        const TChunkIHDR* a = fromPipe.HeaderChunk();
        const TChunkIHDR* b = fromMemory->HeaderChunk();
        ASSERT_EQ(a->PixelRowsSize(), b->PixelRowsSize());
        EXPECT_TRUE(std::equal(a->PixelRows, a->PixelRows + a->PixelRowsSize(), b->PixelRows));
        EXPECT_EQ(fromPipe.ChunkList.ItemCount, fromMemory->ChunkList.ItemCount);
        EXPECT_EQ(SaveDocument(fromPipe), SaveDocument(*fromMemory));
    }
}

TEST(ArrivingInput, AStreamReadAsItArrivesSkipsForwardAndKnowsWhatArrived) {
    Bytes content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    TFeeder feeder([&] { return ends[1]; }, content);
    TFileReadStream stream("/dev/fd/" + std::to_string(ends[0]));
    close(ends[0]);
    Bytes part(10);
    EXPECT_EQ(stream.Read(part.data(), 10), 10);
    EXPECT_EQ(part, Bytes(content.begin(), content.begin() + 10));
    stream.Seek(150000, TSeekOrigin::Current);
    EXPECT_EQ(stream.Position(), 150010);
    EXPECT_EQ(stream.Read(part.data(), 10), 10);
    EXPECT_EQ(part, Bytes(content.begin() + 150010, content.begin() + 150020));
    EXPECT_LE(stream.Size(), 200000);
    EXPECT_GE(stream.Size(), 150020);
    stream.Seek(0, TSeekOrigin::Beginning);  // gone by
    EXPECT_EQ(stream.Read(part.data(), 10), 0);
    stream.Seek(199995, TSeekOrigin::Beginning);
    EXPECT_EQ(stream.Read(part.data(), 10), 5);
    EXPECT_EQ(stream.Size(), 200000);
    EXPECT_THROW(stream.Write("x", 1), EWriteError);
}

// The tool's peak resident memory after reading its answers from an endless
// source for a while; the tool is then ended.
std::int64_t PeakResidentWhileAnswering(const char* source) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int input = open(source, O_RDONLY);
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(input, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
        execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::int64_t peak = -1;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stoll(line.substr(6)) * 1024;
    kill(pid, SIGKILL);
    int end = 0;
    waitpid(pid, &end, 0);
    // Still reading when it was ended.
    EXPECT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL) << source << " " << end;
    return peak;
}

TEST(ArrivingInput, AnswersFromAnEndlessSourceKeepBoundedMemory) {
    // One line that never ends: the first answer.
    const std::int64_t peak = PeakResidentWhileAnswering("/dev/zero");
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 64 << 20);
}

TEST(ArrivingInput, PathAnswersLongerThanAnyPathNameNoFile) {
    TempDir dir;
    const std::string tooLong(100000, 'a');
    // As the input: like a path that does not exist, it cannot be opened.
    const ToolRun input = RunTool(Answers(tooLong, "1", "1", (dir / "out.png").string()), dir.Path());
    EXPECT_EQ(input.ExitCode, 1);
    {
        std::string kind, module, text;
        ASSERT_TRUE(ParseErrorReport(input.Err, kind, module, text)) << input.Err.substr(0, 200);
        EXPECT_EQ(kind, "EFOpenError");
        const std::string ending = "\". File name too long.";
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending);
        EXPECT_LT(text.size(), 2 * PATH_MAX);
    }
    // As the output: a file that cannot be created.
    const ToolRun output = RunTool(Answers((PngSuiteDir() / "basn6a08.png").string(), "1", "1", tooLong), dir.Path());
    EXPECT_EQ(output.ExitCode, 1);
    std::string kind, module, text;
    ASSERT_TRUE(ParseErrorReport(output.Err, kind, module, text)) << output.Err.substr(0, 200);
    EXPECT_EQ(kind, "EFCreateError");
    const std::string ending = "\". File name too long.";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending);
    EXPECT_LT(text.size(), 2 * PATH_MAX);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace lumivane::test
