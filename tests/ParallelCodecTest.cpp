// Compressing on several threads and inflating ahead on a second one: the
// one-thread encoder stays the plain single zlib stream, more threads give
// one valid zlib stream of exactly the same filtered data, and decoding
// stores and raises the same whatever the thread count.
#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LoadOutcome.h"
#include "RenderSupport.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "png/CodecThreads.h"
#include "png/PngErrors.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {
namespace {

// Everything inflated from a zlib stream; nullopt unless the stream is
// complete and its Adler-32 matches.
std::optional<Bytes> InflateWhole(const Bytes& stream) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    Bytes out;
    std::uint8_t buffer[65536];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    const bool complete = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!complete) return std::nullopt;
    return out;
}

// Every image data chunk but the last is exactly limit bytes long.
void ExpectChunksCutAtTheLimit(const Bytes& file, std::size_t limit) {
    std::vector<std::size_t> sizes;
    for (const ChunkView& chunk : SplitChunks(file))
        if (chunk.Type == "IDAT") sizes.push_back(chunk.Data.size());
    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], limit) << "chunk " << i;
    EXPECT_GT(sizes.back(), 0u);
    EXPECT_LE(sizes.back(), limit);
}

std::unique_ptr<TPNGObject> LoadWith(const Bytes& file, std::uint32_t threads, std::uint32_t segmentBytes) {
    auto document = std::make_unique<TPNGObject>();
    document->InflateThreads = 1;
    TMemoryStream stream(file);
    document->ReadPng(stream);
    document->DeflateThreads = threads;
    document->DeflateSegmentBytes = segmentBytes;
    document->DeflateSegmentFloor = 1;  // tiny segments on purpose
    return document;
}

std::vector<fs::path> ValidSuite() { return PngSuiteFiles(false); }

// --- one thread ---------------------------------------------------------------

TEST(ParallelDeflate, OneThreadWritesTheSingleStreamOfTheFilteredData) {
    for (const fs::path& path : ValidSuite()) {
        for (int level : {0, 7, 9}) {
            SCOPED_TRACE(path.filename().string() + " level " + std::to_string(level));
            auto document = LoadWith(ReadFileBytes(path), 1, 1);
            document->DeflateLevel = static_cast<std::uint8_t>(level);
            const Bytes saved = SaveDocument(*document);
            const Bytes stream = ImageDataOf(saved);
            const auto filtered = InflateWhole(stream);
            ASSERT_TRUE(filtered.has_value());
            // compress2: one call with the encoder's parameters (window
            // bits 15, memory level 8, default strategy).
            EXPECT_EQ(stream, ZlibCompress(*filtered, level));
            ExpectChunksCutAtTheLimit(saved, 65535);
        }
    }
}

// --- several threads ----------------------------------------------------------

struct SegmentCase {
    std::uint32_t Threads;
    std::uint32_t SegmentBytes;
    int Level;
};

class ParallelDeflateSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(ParallelDeflateSegments, OneValidStreamOfTheSameFilteredData) {
    const SegmentCase& c = GetParam();
    for (const fs::path& path : ValidSuite()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes original = ReadFileBytes(path);
        auto single = LoadWith(original, 1, c.SegmentBytes);
        single->DeflateLevel = static_cast<std::uint8_t>(c.Level);
        const Bytes singleFile = SaveDocument(*single);
        auto several = LoadWith(original, c.Threads, c.SegmentBytes);
        several->DeflateLevel = static_cast<std::uint8_t>(c.Level);
        const Bytes severalFile = SaveDocument(*several);

        const Bytes singleStream = ImageDataOf(singleFile);
        const Bytes severalStream = ImageDataOf(severalFile);
        const auto expected = InflateWhole(singleStream);
        const auto got = InflateWhole(severalStream);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(got.has_value()) << "not one complete zlib stream with a matching checksum";
        EXPECT_EQ(*got, *expected);
        // The same zlib header as the single stream for this level.
        EXPECT_EQ(severalStream[0], singleStream[0]);
        EXPECT_EQ(severalStream[1], singleStream[1]);
        ExpectChunksCutAtTheLimit(severalFile, 65535);
        // Everything around the image data is untouched.
        EXPECT_EQ(DropChunks(severalFile, {"IDAT"}), DropChunks(singleFile, {"IDAT"}));

        const LibpngImage decoded = DecodeWithLibpng(severalFile);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_EQ(decoded.Rows, DecodeWithLibpng(singleFile).Rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelDeflateSegments,
                         ::testing::Values(SegmentCase{2, 1, 9},      // one line per segment
                                           SegmentCase{4, 300, 0},    // stored blocks
                                           SegmentCase{3, 700, 6},    // segments cut mid-pass
                                           SegmentCase{8, 4096, 1}),  // more threads than segments
                         [](const auto& info) {
                             return "Threads" + std::to_string(info.param.Threads) + "Segment" +
                                    std::to_string(info.param.SegmentBytes) + "Level" +
                                    std::to_string(info.param.Level);
                         });

TEST(ParallelDeflate, LargeImageStaysWithinHalfAPercentOfTheSingleStream) {
    const Bytes original = ReadFileBytes(PhotosDir() / "fantasy_rgba.png");
    for (std::uint8_t filters : {kRowFilterSub, kRowFilterPaeth}) {
        auto single = LoadWith(original, 1, 512 * 1024);
        single->RowFilters = filters;
        auto several = LoadWith(original, 2, 512 * 1024);
        several->RowFilters = filters;
        const Bytes singleFile = SaveDocument(*single);
        const Bytes severalFile = SaveDocument(*several);
        EXPECT_NE(singleFile, severalFile) << "the image should have been cut into segments";
        EXPECT_LE(static_cast<double>(severalFile.size()), 1.005 * static_cast<double>(singleFile.size()));
        const auto got = InflateWhole(ImageDataOf(severalFile));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, *InflateWhole(ImageDataOf(singleFile)));
        ExpectChunksCutAtTheLimit(severalFile, 65535);
    }
}

TEST(ParallelDeflate, SmallImagesStayOnOneThread) {
    // Under 256 KiB of image data, threads cost more than they gain: the
    // file is the single stream, interlaced images (seven passes) included.
    for (const fs::path& path : ValidSuite()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes original = ReadFileBytes(path);
        auto single = LoadWith(original, 1, 512 * 1024);
        auto several = LoadWith(original, 4, 512 * 1024);
        for (std::uint8_t interlace : {0, 1}) {
            single->InterlaceMode = interlace;
            several->InterlaceMode = interlace;
            EXPECT_EQ(SaveDocument(*several), SaveDocument(*single)) << "interlace " << int{interlace};
        }
    }
}

TEST(ParallelDeflate, ManyThreadsDoNotMakeASmallImageLarger) {
    // 300 x 300 RGB: about 264 KiB of image data, room for two segments of
    // a sensible size however many threads are offered.
    const Bytes file = RuleFile(300, 300, 8, 2, [](std::uint32_t x, std::uint32_t y) {
        return PixelSamples{static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x * y / 7),
                            static_cast<std::uint8_t>((x + 3 * y) % 251)};
    });
    auto document = LoadWith(file, 2, 512 * 1024);
    document->DeflateSegmentFloor = TCodecThreading{}.SegmentFloorBytes;
    const Bytes two = SaveDocument(*document);
    for (const std::uint32_t threads : {64u, 256u}) {
        document->DeflateThreads = threads;
        EXPECT_EQ(SaveDocument(*document), two) << threads << " threads";
    }
}

TEST(ParallelDeflate, ASegmentSettingBelowTheFloorCountsAsTheFloor) {
    // 1 x 40,000 gray: 80,000 filtered bytes. One-byte segments would cut
    // every line apart; the floor keeps them at 32 KiB.
    Bytes lines;
    for (int y = 0; y < 40000; ++y) lines.insert(lines.end(), {0, static_cast<std::uint8_t>(y % 251)});
    const Bytes file = PngFile(
        {MakeChunk("IHDR", HeaderData(1, 40000, 8, 0)), MakeChunk("IDAT", ZlibCompress(lines)), MakeChunk("IEND", {})});
    auto tiny = LoadWith(file, 2, 1);
    tiny->DeflateSegmentFloor = TCodecThreading{}.SegmentFloorBytes;
    auto atFloor = LoadWith(file, 2, 32 * 1024);
    const Bytes saved = SaveDocument(*tiny);
    EXPECT_EQ(saved, SaveDocument(*atFloor));
    EXPECT_EQ(TCodecThreading{}.SegmentFloorBytes, 32u * 1024);
}

TEST(ParallelDeflate, LargerChunkLimitCutsTheJoinedStreamTheSameWay) {
    const Bytes original = ReadFileBytes(PhotosDir() / "kodim02.png");
    auto several = LoadWith(original, 2, 64 * 1024);
    several->SetDataChunkLimit(100000);
    const Bytes file = SaveDocument(*several);
    ExpectChunksCutAtTheLimit(file, 100000);
    ASSERT_TRUE(InflateWhole(ImageDataOf(file)).has_value());
}

// The threads of this process, from /proc. A thread is started and joined
// first, so that helper threads a runtime starts along with the first thread
// (a sanitizer's, for one) are already there when a count is taken.
int ThreadCount() {
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// The thread count once it has come down to the expected one, or what it
// is after two seconds: a joined thread has ended, but the kernel may list
// it for a moment longer while it is released.
int ThreadCountSettlingTo(int expected) {
    int count = ThreadCount();
    for (int i = 0; i < 200 && count > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

// A stream that fails on the write that would take it past a byte count.
class TFailingStream : public TMemoryStream {
public:
    explicit TFailingStream(std::int64_t limit) : FLimit(limit) {}
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        if (Position() + count > FLimit) throw EWriteError();
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::int64_t FLimit;
};

TEST(ParallelDeflate, AFailingWriteEndsEveryThreadAndRaisesTheWriteError) {
    const Bytes original = ReadFileBytes(PhotosDir() / "kodim02.png");
    const int threadsBefore = ThreadCount();
    for (std::int64_t limit : {std::int64_t{10}, std::int64_t{200000}, std::int64_t{600000}}) {
        auto document = LoadWith(original, 4, 16 * 1024);
        TFailingStream stream(limit);
        EXPECT_THROW(document->WritePng(stream), EWriteError) << "limit " << limit;
        EXPECT_EQ(ThreadCountSettlingTo(threadsBefore), threadsBefore);
    }
}

// A stream that, from a byte count on, accepts fewer bytes than it is given
// (half of them, or none) and says so without raising.
class TShortWritingStream : public TMemoryStream {
public:
    TShortWritingStream(std::int64_t limit, bool acceptsNone) : FLimit(limit), FAcceptsNone(acceptsNone) {}
    std::int32_t Write(const void* buffer, std::int32_t count) override {
        if (Position() + count <= FLimit) return TMemoryStream::Write(buffer, count);
        return FAcceptsNone ? 0 : TMemoryStream::Write(buffer, count / 2);
    }

private:
    std::int64_t FLimit;
    bool FAcceptsNone;
};

TEST(ParallelDeflate, AShortWriteRaisesTheWriteErrorOnOneThreadAndSeveral) {
    const Bytes original = ReadFileBytes(PngSuiteDir() / "basn2c16.png");
    for (const std::uint32_t threads : {1u, 3u})
        for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{5}, std::int64_t{40}, std::int64_t{300}})
            for (const bool acceptsNone : {false, true}) {
                auto document = LoadWith(original, threads, 100);
                TShortWritingStream stream(limit, acceptsNone);
                EXPECT_THROW(document->WritePng(stream), EWriteError)
                    << threads << " threads, limit " << limit << (acceptsNone ? ", none" : ", half");
            }
}

TEST(ParallelDeflate, ALevelZlibRefusesRaisesWhatTheSingleStreamRaises) {
    const Bytes original = ReadFileBytes(PngSuiteDir() / "basn2c08.png");
    std::string messages[2];
    for (int i = 0; i < 2; ++i) {
        auto document = LoadWith(original, i == 0 ? 1 : 3, 100);
        document->DeflateLevel = 42;
        TMemoryStream stream;
        try {
            document->WritePng(stream);
            ADD_FAILURE() << "level 42 was accepted";
        } catch (const EPNGZLIBError& error) {
            messages[i] = error.Message();
        }
        // Nothing of the image data was written.
        EXPECT_TRUE(SplitChunks(stream.Bytes()).size() <= 3);
        for (const ChunkView& chunk : SplitChunks(stream.Bytes())) EXPECT_NE(chunk.Type, "IDAT");
    }
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[1], messages[0]);
}

TEST(ParallelCodec, DocumentsOnManyThreadsAtOnceGiveTheSequentialBytes) {
    std::vector<fs::path> files;
    for (const fs::path& path : ValidSuite())
        if (files.size() < 24) files.push_back(path);
    files.push_back(PhotosDir() / "kodim02.png");
    auto roundTrip = [](const fs::path& path) {
        auto document = std::make_unique<TPNGObject>();
        document->InflateThreads = 2;
        document->PipelineMinimumBytes = 0;
        document->PipelineBatchBytes = 211;
        TMemoryStream in(ReadFileBytes(path));
        document->ReadPng(in);
        document->DeflateThreads = 2;
        document->DeflateSegmentBytes = 500;
        document->DeflateSegmentFloor = 1;
        return SaveDocument(*document);
    };
    std::vector<Bytes> sequential;
    for (const fs::path& path : files) sequential.push_back(roundTrip(path));

    std::vector<Bytes> concurrent(files.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < files.size(); i = next++) concurrent[i] = roundTrip(files[i]);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(concurrent[i], sequential[i]) << files[i];
}

// --- decoding ahead -----------------------------------------------------------

TEST(InflatePipeline, EveryPngSuiteFileLoadsAlikeOnOneAndTwoThreads) {
    for (bool broken : {false, true}) {
        for (const fs::path& path : PngSuiteFiles(broken)) {
            SCOPED_TRACE(path.filename().string());
            const Bytes file = ReadFileBytes(path);
            const std::vector<Bytes> forms = FileAndDamagedForms(file, !broken);
            for (std::size_t f = 0; f < forms.size(); ++f) {
                const LoadOutcome expected = LoadOutcomeOf(forms[f], 1, 65536);
                for (std::uint32_t batch : {1u, 97u, 65536u}) {
                    SCOPED_TRACE("form " + std::to_string(f) + " batch " + std::to_string(batch));
                    ExpectSameOutcome(LoadOutcomeOf(forms[f], 2, batch), expected);
                }
            }
        }
    }
}

TEST(InflatePipeline, WideRowsWithDamageAtEveryPlaceLoadAlike) {
    // Rows of 8400 bytes are inflated straight into the row buffer rather
    // than through a batch; the outcome must not depend on that either.
    Bytes raw;
    std::vector<Bytes> rows;
    for (int y = 0; y < 6; ++y) {
        Bytes row(1 + 2100 * 4);
        row[0] = static_cast<std::uint8_t>(y % 5);
        for (std::size_t i = 1; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 13);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    const Bytes stream = ZlibCompress(raw, 6);
    std::vector<Bytes> streams;
    Bytes badChecksum = stream;
    badChecksum.back() ^= 0xFF;  // every row arrives; only the checksum is wrong
    streams.push_back(badChecksum);
    for (std::size_t at : {stream.size() / 4, stream.size() / 2, stream.size() - 6}) {
        Bytes damaged = stream;
        damaged[at] ^= 0x55;
        streams.push_back(damaged);
        streams.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const Bytes file = PngFile(
            {MakeChunk("IHDR", HeaderData(2100, 6, 8, 6)), MakeChunk("IDAT", streams[i]), MakeChunk("IEND", {})});
        const LoadOutcome expected = LoadOutcomeOf(file, 1, 65536);
        if (i == 0) {
            EXPECT_EQ(expected.Error, "") << "a checksum met after the last row is not an error of the rows";
        }
        for (std::uint32_t batch : {1u, 4096u, 65536u}) ExpectSameOutcome(LoadOutcomeOf(file, 2, batch), expected);
    }
}

TEST(InflatePipeline, PhotosLoadAlikeAndTheThreadEnds) {
    const int threadsBefore = ThreadCount();
    for (const char* name : {"kodim02.png", "fantasy_rgba16.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(PhotosDir() / name);
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3));
        for (const Bytes* form : {&file, &cut}) {
            const LoadOutcome expected = LoadOutcomeOf(*form, 1, 128 * 1024);
            ExpectSameOutcome(LoadOutcomeOf(*form, 2, 128 * 1024), expected);
            EXPECT_EQ(ThreadCountSettlingTo(threadsBefore), threadsBefore);
        }
    }
}

}  // namespace
}  // namespace lumivane::test
