// The tool and the library re-encoding real images end to end: PngSuite
// images and a photo, checked with pngcheck and decoded by libpng.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "ToolPrompts.h"

namespace lumivane::test {
namespace {

// The PngSuite images with or without an alpha channel, told apart by the
// colour type in their header (read directly: this runs when the tests are
// listed, so it stays cheap).
std::vector<fs::path> SuiteImages(bool withAlpha) {
    std::vector<fs::path> images;
    for (const auto& path : PngSuiteFiles(false)) {
        std::ifstream in(path, std::ios::binary);
        char header[26] = {};
        in.read(header, sizeof header);
        const int colourType = static_cast<unsigned char>(header[25]);
        if ((colourType == 4 || colourType == 6) == withAlpha) images.push_back(path);
    }
    return images;
}

// The chunk types of a file with cHRM left out and each run of IDAT chunks
// counted once.
std::vector<std::string> ChunkOrder(const Bytes& file) {
    std::vector<std::string> order;
    for (const auto& type : ChunkTypes(file)) {
        if (type == "cHRM") continue;
        if (type == "IDAT" && !order.empty() && order.back() == "IDAT") continue;
        order.push_back(type);
        if (type == "IEND") break;
    }
    return order;
}

// The pixels the tool must write for an image with an alpha channel: the
// input's samples at their full depth, except that cleared pixels get colour
// 0. A pixel is transparent when its alpha sample is 0 at the file's depth
// (a 16-bit alpha of 0x00FF is visible).
SampleRows ReencodedSamples(const LibpngImage& input) {
    const std::size_t width = input.Width, height = input.Height;
    const bool wide = input.BitDepth == 16;
    const std::size_t channels = input.ColourType == 6 ? 4 : 2;
    auto sampleAt = [&](std::size_t y, std::size_t sample) -> std::uint16_t {
        return wide ? static_cast<std::uint16_t>(input.Rows[y][2 * sample] << 8 | input.Rows[y][2 * sample + 1])
                    : input.Rows[y][sample];
    };
    // Whether each alpha sample is 0, one row after another.
    std::vector<bool> transparent(width * height);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            transparent[y * width + x] = sampleAt(y, x * channels + channels - 1) == 0;
    SampleRows rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            // The clearing rule with its window of three alpha samples from
            // the multiple of three nearest to x; samples past the plane
            // count as non-zero, and a visible pixel is never cleared.
            bool cleared = false;
            if (x >= 1 && y >= 1) {
                const std::size_t window = y * width + 3 * ((x + 1) / 3);
                cleared = window + 2 < width * height && transparent[y * width + x] && transparent[window] &&
                          transparent[window + 1] && transparent[window + 2];
            }
            for (std::size_t c = 0; c < channels; ++c) {
                const bool colour = c + 1 < channels;
                rows[y].push_back(colour && cleared ? 0 : sampleAt(y, x * channels + c));
            }
        }
    }
    return rows;
}

// Checks the tool's output file for one run with filter choice 1..5.
void CheckToolOutput(const fs::path& output, const LibpngImage& input, const SampleRows& expected, int filter) {
    ASSERT_TRUE(fs::exists(output));
    EXPECT_TRUE(PassesPngcheck(output));
    const Bytes file = ReadFileBytes(output);
    const LibpngImage written = DecodeWithLibpng(file);
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.Interlace, input.Interlace);
    EXPECT_EQ(written.BitDepth, input.BitDepth);
    EXPECT_EQ(written.ColourType, input.ColourType);
    EXPECT_TRUE(DecodedSamples(written) == expected) << "pixels differ";
    const ImageData data = ReadImageData(file);
    ASSERT_TRUE(data.InflateOk);
    for (std::size_t i = 0; i + 1 < data.ChunkLengths.size(); ++i) EXPECT_EQ(data.ChunkLengths[i], 65535u);
    const FilterBytes lines = LineFilterTypes(data.Inflated, written.Width, written.Height, written.BitDepth,
                                              written.ColourType, written.Interlace);
    EXPECT_TRUE(lines.LengthMatches);
    ASSERT_FALSE(lines.Types.empty());
    for (std::uint8_t type : lines.Types) ASSERT_EQ(type, filter - 1);
}

// --- images with alpha: every filter and the levels 0, 1, 6, 9 ---------------------

class ToolAlphaImages : public ::testing::TestWithParam<fs::path> {};

TEST_P(ToolAlphaImages, ReencodeWithEveryFilterAndLevel) {
    const fs::path source = GetParam();
    const LibpngImage input = DecodeWithLibpng(ReadFileBytes(source));
    ASSERT_TRUE(input.Ok);
    const SampleRows expected = ReencodedSamples(input);
    TempDir dir;
    for (int filter = 1; filter <= 5; ++filter) {
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE("filter " + std::to_string(filter) + ", level " + std::to_string(level));
            const fs::path output = dir / ("out-" + std::to_string(filter) + "-" + std::to_string(level) + ".png");
            const ToolRun run =
                RunTool(Answers(source.string(), std::to_string(filter), std::to_string(level), output.string()));
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            EXPECT_EQ(run.Out, kAllPrompts);
            CheckToolOutput(output, input, expected, filter);
        }
    }
    // A second run with the same answers writes the same bytes (one filter
    // and level per image, turning through the combinations).
    std::size_t index = 0;
    for (char c : source.filename().string()) index += static_cast<unsigned char>(c);
    const int filter = 1 + static_cast<int>(index % 5);
    const int level = static_cast<int>(index % 4) * 3;
    const fs::path first = dir / ("out-" + std::to_string(filter) + "-" + std::to_string(level) + ".png");
    const fs::path again = dir / "again.png";
    auto answers = [&](const fs::path& output) {
        return Answers(source.string(), std::to_string(filter), std::to_string(level), output.string());
    };
    if (!fs::exists(first)) {
        ASSERT_EQ(RunTool(answers(first)).ExitCode, 0);
    }
    ASSERT_EQ(RunTool(answers(again)).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(again));
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ToolAlphaImages, ::testing::ValuesIn(SuiteImages(true)),
                         [](const auto& info) { return info.param.stem().string(); });

TEST(ToolReencode, LargeImageIsCutIntoFullChunks) {
    // A photo with alpha at level 0 makes a stream of several chunks.
    const fs::path source = PhotosDir() / "Transparency.png";
    const LibpngImage input = DecodeWithLibpng(ReadFileBytes(source));
    ASSERT_TRUE(input.Ok);
    const SampleRows expected = ReencodedSamples(input);
    TempDir dir;
    for (const auto& [filter, level] : std::vector<std::pair<int, int>>{{1, 0}, {5, 9}}) {
        const fs::path output = dir / ("photo-" + std::to_string(level) + ".png");
        const ToolRun run =
            RunTool(Answers(source.string(), std::to_string(filter), std::to_string(level), output.string()));
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        CheckToolOutput(output, input, expected, filter);
        if (level == 0) {
            EXPECT_GE(ReadImageData(ReadFileBytes(output)).ChunkLengths.size(), 5u);
        }
    }
}

// The 16-bit photo keeps every sample but the colour of fully transparent
// pixels (alpha 0 at 16 bits), which becomes 0.
TEST(ToolReencode, SixteenBitPhotoChangesOnlyTransparentPixels) {
    const fs::path source = PhotosDir() / "fantasy_rgba16.png";
    const LibpngImage input = DecodeWithLibpng(ReadFileBytes(source));
    ASSERT_TRUE(input.Ok);
    ASSERT_EQ(input.BitDepth, 16);
    TempDir dir;
    const fs::path output = dir / "photo16.png";
    const ToolRun run = RunTool(Answers(source.string(), "2", "1", output.string()));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const LibpngImage written = DecodeWithLibpng(ReadFileBytes(output));
    ASSERT_TRUE(written.Ok) << written.Error;
    EXPECT_EQ(written.BitDepth, 16);
    EXPECT_TRUE(DecodedSamples(written) == ReencodedSamples(input)) << "pixels differ";
    // Some samples were cleared, and every other one kept its low byte.
    std::size_t changed = 0, lowBytes = 0;
    for (std::size_t y = 0; y < input.Height; ++y)
        for (std::size_t i = 0; i < input.Rows[y].size(); ++i) {
            changed += input.Rows[y][i] != written.Rows[y][i];
            lowBytes += i % 2 == 1 && written.Rows[y][i] != 0;
        }
    EXPECT_GT(changed, 0u);
    EXPECT_GT(lowBytes, 1000000u);
}

// --- images without alpha -------------------------------------------------------------

TEST(ToolReencode, ImagesWithoutAlphaAreNotSavedUnlessThinOrShort) {
    TempDir dir;
    int notSaved = 0, saved = 0;
    for (const auto& source : SuiteImages(false)) {
        SCOPED_TRACE(source.filename().string());
        const LibpngImage input = DecodeWithLibpng(ReadFileBytes(source));
        const fs::path output = dir / "out.png";
        const ToolRun run = RunTool(Answers(source.string(), "3", "6", output.string()) + "enter\n");
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        if (input.Width >= 2 && input.Height >= 2) {
            EXPECT_EQ(run.Out, kAllPrompts + "Not found alpha\r\n");
            EXPECT_FALSE(fs::exists(output));
            ++notSaved;
        } else {
            // The pass visits no pixel of a 1 x n or n x 1 image.
            EXPECT_EQ(run.Out, kAllPrompts);
            EXPECT_TRUE(fs::exists(output));
            EXPECT_TRUE(PassesPngcheck(output));
            fs::remove(output);
            ++saved;
        }
    }
    EXPECT_GT(notSaved, 100);
    EXPECT_GE(saved, 2);  // s01i3p01 and s01n3p01
}

// Thin images of every kind without alpha are saved with their pixels.
TEST(ToolReencode, ThinImagesWithoutAlphaKeepTheirPixels) {
    struct Case {
        std::uint32_t Width, Height;
        std::uint8_t BitDepth, ColourType, Interlace;
    };
    const Case cases[] = {{1, 7, 8, 2, 0},  {7, 1, 8, 2, 1}, {1, 5, 16, 0, 0},
                          {9, 1, 16, 2, 0}, {1, 9, 1, 0, 1}, {6, 1, 4, 3, 0}};
    TempDir dir;
    std::mt19937 random(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " type " +
                     std::to_string(c.ColourType));
        // Build the file through the library from a random store, then let
        // the tool re-encode it.
        auto document = NewDocument(c.Width, c.Height, c.BitDepth, c.ColourType, c.Interlace);
        FillStoreRandomly(*document, random);
        const fs::path input = dir / "thin.png";
        const fs::path output = dir / "thin-out.png";
        WriteFileBytes(input, SaveDocument(*document));
        const ToolRun run = RunTool(Answers(input.string(), "5", "9", output.string()));
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, kAllPrompts);
        const LibpngImage written = DecodeWithLibpng(ReadFileBytes(output));
        ASSERT_TRUE(written.Ok) << written.Error;
        EXPECT_EQ(written.Interlace, c.Interlace);
        EXPECT_EQ(DecodedSamples(written), ExpectedSamples(*document));
    }
}

// Runs the tool with the answers, keeps its standard input open, and tells
// whether, after "Not found alpha", it waited for one more line: it must be
// found blocked reading standard input, and a single line must let it end.
struct WaitObservation {
    bool SawMessage = false;
    bool BlockedOnInput = false;
    int ExitCode = -1;
};

WaitObservation ObserveWaitForEnter(const std::string& answers) {
    WaitObservation seen;
    // A tool that ended early must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return seen;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (int fd : {in[0], in[1], out[0], out[1], null}) close(fd);
        execl(LUMIVANE_TOOL_PATH, LUMIVANE_TOOL_PATH, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (write(in[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) return seen;
    std::string text;
    char buffer[4096];
    while (text.find("Not found alpha\r\n") == std::string::npos) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    seen.SawMessage = text.find("Not found alpha\r\n") != std::string::npos;
#if defined(__x86_64__)
    const std::string readCall = "0";  // read(2) on x86-64
#elif defined(__aarch64__)
    const std::string readCall = "63";
#else
    const std::string readCall;
#endif
    // Watch the process until it sits in read(0, ...) or has ended.
    while (seen.SawMessage && !readCall.empty()) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            seen.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            close(in[1]);
            close(out[0]);
            return seen;
        }
        std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
        std::string number, firstArgument;
        syscall >> number >> firstArgument;
        if (number == readCall && firstArgument == "0x0") {
            seen.BlockedOnInput = true;
            break;
        }
        usleep(1000);
    }
    // One line, and the input stays open: the tool must end by itself.
    const std::string enter = "\n";
    if (write(in[1], enter.data(), enter.size()) != 1) seen.BlockedOnInput = false;
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    seen.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    close(in[1]);
    close(out[0]);
    return seen;
}

TEST(ToolReencode, NotFoundAlphaWaitsForOneLine) {
    TempDir dir;
    const fs::path output = dir / "out.png";
    const WaitObservation seen =
        ObserveWaitForEnter(Answers((PngSuiteDir() / "basn2c08.png").string(), "2", "7", output.string()));
    EXPECT_TRUE(seen.SawMessage);
    EXPECT_TRUE(seen.BlockedOnInput);
    EXPECT_EQ(seen.ExitCode, 0);
    EXPECT_FALSE(fs::exists(output));

    // At the end of input it does not wait.
    const ToolRun run = RunTool(Answers((PngSuiteDir() / "basn0g08.png").string(), "2", "7", output.string()));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, kAllPrompts + "Not found alpha\r\n");
    EXPECT_FALSE(fs::exists(output));
}

// --- the library: every PngSuite image loaded and saved with each filter ---------

class LibraryReencode : public ::testing::TestWithParam<fs::path> {};

TEST_P(LibraryReencode, SavedPixelsAreThoseOfTheFile) {
    const Bytes original = ReadFileBytes(GetParam());
    const LibpngImage input = DecodeWithLibpng(original);
    ASSERT_TRUE(input.Ok);
    auto document = LoadDocument(original);
    const SampleRows held = ExpectedSamples(*document);
    for (int filter = 0; filter < 5; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        document->RowFilters = static_cast<std::uint8_t>(1u << filter);
        const Bytes saved = SaveDocument(*document);
        const LibpngImage written = DecodeWithLibpng(saved);
        ASSERT_TRUE(written.Ok) << written.Error;
        // Nothing was changed: the file's samples come back at its depth.
        EXPECT_EQ(DecodedSamples(written), DecodedSamples(input));
        EXPECT_EQ(written.BitDepth, input.BitDepth);
        EXPECT_EQ(written.Interlace, input.Interlace);
        EXPECT_EQ(ChunkOrder(saved), ChunkOrder(original));
    }
    // What the document held is the input reduced to 8 bits per sample, with
    // colours of truecolour images through the gamma map and back. Depth 2
    // is held at 4 bits (gray levels p as 5p) and, every pixel fitting,
    // written at depth 2 again: the samples are the file's.
    SampleRows reduced = DecodedSamples(input);
    for (auto& row : reduced) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::uint16_t& sample = row[i];
            if (input.BitDepth == 16) sample &= 0xFF00;
            const bool truecolour = input.ColourType == 2 || input.ColourType == 6;
            const bool alpha = input.ColourType == 6 && i % 4 == 3;
            if (truecolour && !alpha) {
                const std::uint8_t value = input.BitDepth == 16 ? sample >> 8 : sample;
                const std::uint8_t mapped = document->InverseGammaMap[document->GammaMap[value]];
                sample = static_cast<std::uint16_t>(input.BitDepth == 16 ? mapped * 256 : mapped);
            }
        }
    }
    EXPECT_EQ(held, reduced);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, LibraryReencode, ::testing::ValuesIn(PngSuiteFiles(false)),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace
}  // namespace lumivane::test
