// The run of image data chunks as one byte source: the inflated bytes come
// out the same however the data is cut into chunks (empty ones included) and
// however they are asked for, each chunk's CRC is checked as it is left, an
// error is raised only for a byte past the good ones, and finishing leaves
// the stream after the last CRC, with inflating ahead on a second thread
// giving the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngErrors.h"
#include "png/imagedata/ImageDataSource.h"

namespace lumivane::test {
namespace {

constexpr TChunkType kIDAT = MakeChunkType("IDAT");

Bytes SomeImageData(std::size_t count) {
    std::mt19937 random(static_cast<unsigned>(count));
    Bytes raw(count);
    for (std::size_t i = 0; i < count; ++i) raw[i] = static_cast<std::uint8_t>(i / 7 + random() % 4);
    return raw;
}

// A run of framed chunks followed by an end chunk, as the source meets it:
// the stream stands at the first chunk's data (its length and type already
// read). EndAt is where the end chunk starts.
struct ChunkRun {
    Bytes Stream;
    std::int32_t FirstSize = 0;
    std::int64_t EndAt = 0;
};

ChunkRun MakeRun(const std::vector<Bytes>& chunks) {
    ChunkRun run;
    for (const Bytes& chunk : chunks) run.Stream.insert(run.Stream.end(), chunk.begin(), chunk.end());
    run.EndAt = static_cast<std::int64_t>(run.Stream.size()) - 8;
    const Bytes end = MakeChunk("IEND", {});
    run.Stream.insert(run.Stream.end(), end.begin(), end.end());
    run.FirstSize = static_cast<std::int32_t>(LoadBigEndian32(run.Stream.data()));
    run.Stream.erase(run.Stream.begin(), run.Stream.begin() + 8);
    return run;
}

// The zlib stream cut into image data chunks of the given sizes (the rest in
// one more chunk).
ChunkRun CutInto(const Bytes& stream, const std::vector<std::size_t>& sizes) {
    std::vector<Bytes> chunks;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        chunks.push_back(MakeChunk("IDAT", Bytes(stream.begin() + at, stream.begin() + at + size)));
        at += size;
    }
    chunks.push_back(MakeChunk("IDAT", Bytes(stream.begin() + at, stream.end())));
    return MakeRun(chunks);
}

// Reads count bytes in requests of the given size; stops at a short read.
Bytes ReadInPieces(TImageDataSource& source, std::size_t count, std::int32_t piece) {
    Bytes out(count);
    std::size_t at = 0;
    while (at < count) {
        const auto want = static_cast<std::int32_t>(std::min<std::size_t>(piece, count - at));
        const std::int32_t got = source.Read(out.data() + at, want);
        at += static_cast<std::size_t>(got);
        if (got < want) break;
    }
    out.resize(at);
    return out;
}

TEST(ImageDataSource, OneChunkGivesTheImageAndFinishesAtItsCrc) {
    const Bytes raw = SomeImageData(20000);
    const ChunkRun run = CutInto(ZlibCompress(raw), {});
    TMemoryStream stream(run.Stream);
    TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()));
    EXPECT_EQ(ReadInPieces(source, raw.size(), 101), raw);
    std::uint8_t extra;
    EXPECT_EQ(source.Read(&extra, 1), 0) << "the data has ended";
    source.Finish();
    EXPECT_EQ(stream.Position(), run.EndAt);
}

TEST(ImageDataSource, AnyCutAndAnyRequestSizeGiveTheSameBytes) {
    const Bytes raw = SomeImageData(30000);
    const Bytes compressed = ZlibCompress(raw);
    const std::vector<std::vector<std::size_t>> cuts = {
        {}, {1}, {0}, {1, 0, 7, 0, 0}, {100, 100, 100, 0, 2000}, {compressed.size() / 2}, {compressed.size()}};
    for (const auto& cut : cuts) {
        for (std::int32_t piece : {1, 13, 1000, 8192, 30000}) {
            SCOPED_TRACE("cut into " + std::to_string(cut.size() + 1) + ", requests of " + std::to_string(piece));
            const ChunkRun run = CutInto(compressed, cut);
            TMemoryStream stream(run.Stream);
            TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()));
            EXPECT_EQ(ReadInPieces(source, raw.size(), piece), raw);
            source.Finish();
            EXPECT_LE(stream.Position(), run.EndAt);
        }
    }
}

// The error kind of reading the whole image from the first half of the data
// in one chunk (its CRC changed by crcDelta), an optional chunk between, and
// the second half in a chunk after.
std::string ErrorOfBrokenRun(std::uint32_t crcDelta, const Bytes& between) {
    const Bytes raw = SomeImageData(5000);
    const Bytes compressed = ZlibCompress(raw);
    const std::size_t half = compressed.size() / 2;
    std::vector<Bytes> chunks = {MakeChunk("IDAT", Bytes(compressed.begin(), compressed.begin() + half), crcDelta)};
    if (!between.empty()) chunks.push_back(between);
    chunks.push_back(MakeChunk("IDAT", Bytes(compressed.begin() + half, compressed.end())));
    const ChunkRun run = MakeRun(chunks);
    TMemoryStream stream(run.Stream);
    TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()));
    Bytes out(raw.size());
    try {
        source.Read(out.data(), static_cast<std::int32_t>(out.size()));
    } catch (const Exception& error) {
        return error.ClassName();
    }
    return "";
}

TEST(ImageDataSource, ABrokenRunFailsWhenItsChunkIsLeft) {
    EXPECT_EQ(ErrorOfBrokenRun(0, {}), "");
    EXPECT_EQ(ErrorOfBrokenRun(1, {}), "EPngInvalidCRC");
    EXPECT_EQ(ErrorOfBrokenRun(0, MakeChunk("tEXt", AsBytes("ab"))), "EPNGMissingMultipleIDAT");
}

TEST(ImageDataSource, ADamagedChecksumIsRaisedOnlyPastTheGoodBytes) {
    const Bytes raw = SomeImageData(20000);
    Bytes compressed = ZlibCompress(raw);
    compressed.back() ^= 0xFF;
    for (std::int32_t piece : {100, 20000}) {
        SCOPED_TRACE("requests of " + std::to_string(piece));
        const ChunkRun run = CutInto(compressed, {});
        TMemoryStream stream(run.Stream);
        TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()) + 1);
        EXPECT_EQ(ReadInPieces(source, raw.size(), piece), raw);
        std::uint8_t extra;
        try {
            source.Read(&extra, 1);
            ADD_FAILURE() << "no error past the good bytes";
        } catch (const EPNGZLIBError& error) {
            const std::string text = error.Message();
            EXPECT_EQ(text.substr(text.size() - 15), "data error (-3)");
        }
    }
}

TEST(ImageDataSource, ACutFileGivesWhatItHoldsAndFailsAtTheCrc) {
    const Bytes raw = SomeImageData(20000);
    const ChunkRun whole = CutInto(ZlibCompress(raw), {});
    Bytes cut(whole.Stream.begin(), whole.Stream.begin() + whole.FirstSize / 2);
    TMemoryStream stream(cut);
    TImageDataSource source(stream, kIDAT, whole.FirstSize, std::int64_t(raw.size()));
    const Bytes got = ReadInPieces(source, raw.size(), 500);
    EXPECT_LT(got.size(), raw.size());
    EXPECT_EQ(got, Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(got.size())));
    EXPECT_THROW(source.Finish(), EPngInvalidCRC);
}

TEST(ImageDataSource, FinishingReadsTheRestOfTheChunkIntoItsCrc) {
    // The image is complete long before the chunk's data ends (more than one
    // input area of data after the zlib stream).
    const Bytes raw = SomeImageData(3000);
    Bytes data = ZlibCompress(raw);
    data.resize(data.size() + 70000, 0x55);
    const ChunkRun run = MakeRun({MakeChunk("IDAT", data)});
    TMemoryStream stream(run.Stream);
    TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()));
    EXPECT_EQ(ReadInPieces(source, raw.size(), 64), raw);
    EXPECT_LT(stream.Position(), run.EndAt - 4);
    source.Finish();
    EXPECT_EQ(stream.Position(), run.EndAt);
}

TEST(ImageDataSource, InflatingAheadGivesTheSameBytesAndErrors) {
    const Bytes raw = SomeImageData(50000);
    const Bytes good = ZlibCompress(raw);
    const Bytes damaged = [&good] {
        Bytes bytes = good;
        bytes[bytes.size() / 2] ^= 0x55;
        return bytes;
    }();
    for (const Bytes* compressed : {&good, &damaged}) {
        for (std::int32_t batch : {1, 97, 65536}) {
            SCOPED_TRACE(std::string(compressed == &good ? "good" : "damaged") + ", batches of " +
                         std::to_string(batch));
            const ChunkRun run = CutInto(*compressed, {1000, 0, 3000});
            std::string errors[2];
            Bytes bytes[2];
            std::int64_t positions[2] = {};
            for (int ahead = 0; ahead < 2; ++ahead) {
                TMemoryStream stream(run.Stream);
                TImageDataSource source(stream, kIDAT, run.FirstSize, std::int64_t(raw.size()) + 1);
                if (ahead) source.StartInflatingAhead(batch);
                try {
                    // One byte past the image: the stream's end, or its error.
                    bytes[ahead] = ReadInPieces(source, raw.size() + 1, 333);
                    source.StopInflatingAhead();
                    source.Finish();
                } catch (const Exception& error) {
                    errors[ahead] = std::string(error.ClassName()) + ": " + error.Message();
                }
                positions[ahead] = stream.Position();
            }
            EXPECT_EQ(errors[1], errors[0]);
            EXPECT_EQ(bytes[1], bytes[0]);
            EXPECT_EQ(positions[1], positions[0]);
            if (compressed == &good) {
                EXPECT_EQ(bytes[0], raw);
                EXPECT_EQ(errors[0], "");
            } else {
                EXPECT_NE(errors[0], "");
            }
        }
    }
}

}  // namespace
}  // namespace lumivane::test
