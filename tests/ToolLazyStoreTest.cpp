// The pixel store is allocated zeroed and lazily: rows that never arrive
// must cost the tool no memory, whatever the header declares.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "TestSupport.h"

namespace lumivane::test {
namespace {

// Runs the tool in a child of its own and returns the tool's exit status and
// the peak resident memory the kernel accounted to it.
std::pair<int, std::int64_t> RunToolCountingPeak(const std::string& answers) {
    int report[2];
    if (pipe(report) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        const ToolRun run = RunTool(answers);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);  // the tool is this process's only child
        const std::int64_t values[2] = {run.ExitCode, static_cast<std::int64_t>(usage.ru_maxrss) * 1024};
        if (write(report[1], values, sizeof values) != sizeof values) _exit(1);
        _exit(0);
    }
    close(report[1]);
    std::int64_t values[2] = {-1, -1};
    if (read(report[0], values, sizeof values) != sizeof values) values[0] = values[1] = -1;
    close(report[0]);
    waitpid(pid, nullptr, 0);
    return {static_cast<int>(values[0]), values[1]};
}

TEST(ToolLazyStore, RowsThatNeverArriveCostNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own bookkeeping of a 1.6 GB store is not the tool's";
#endif
    // 157 bytes: 20000 x 20000 RGBA pixels declared, one row delivered. The
    // store (1.2 GB of colour, 400 MB of alpha) stays untouched but for it.
    TempDir dir;
    Bytes row(4 * 20000, 0);
    row[0] = 200, row[3] = 255;  // one visible pixel
    WriteFileBytes(dir / "in.png", PngFile({MakeChunk("IHDR", HeaderData(20000, 20000, 8, 6)),
                                            MakeChunk("IDAT", RawImageData({row}, 9)), MakeChunk("IEND", {})}));
    ASSERT_LT(fs::file_size(dir / "in.png"), 200u);
    const auto [exitCode, peak] =
        RunToolCountingPeak(Answers((dir / "in.png").string(), "1", "1", (dir / "out.png").string()));
    EXPECT_EQ(exitCode, 0);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 << 20);
    // The whole declared image was written, its first row as it arrived.
    const Bytes file = ReadFileBytes(dir / "out.png");
    const auto chunks = SplitChunks(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Data, HeaderData(20000, 20000, 8, 6));
    EXPECT_EQ(chunks.back().Type, "IEND");
    Bytes firstRows(2 * (1 + row.size()));
    const Bytes stream = ImageDataOf(file);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = firstRows.data();
    z.avail_out = static_cast<uInt>(firstRows.size());
    inflate(&z, Z_SYNC_FLUSH);
    inflateEnd(&z);
    EXPECT_EQ(z.avail_out, 0u);
    EXPECT_EQ(Bytes(firstRows.begin() + 1, firstRows.begin() + 5), (Bytes{200, 0, 0, 255}));
    EXPECT_EQ(firstRows[row.size() + 2], 0);
}

}  // namespace
}  // namespace lumivane::test
