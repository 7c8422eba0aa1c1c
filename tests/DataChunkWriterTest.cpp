// The image data chunk writer: however the stream arrives, every chunk but
// the last carries exactly the limit, the last one the rest (never an empty
// chunk), each framed with its length, type and CRC, and the data joined is
// the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/imagedata/DataChunkWriter.h"

namespace lumivane::test {
namespace {

// The chunks written, checked for type and CRC; their data lengths, and
// their data joined.
struct Written {
    std::vector<std::size_t> Lengths;
    Bytes Data;
};

Written ReadBack(const TMemoryStream& stream) {
    const Bytes& written = stream.Bytes();
    Bytes file(8 + written.size());
    std::copy(PngSignature, PngSignature + 8, file.begin());
    std::copy(written.begin(), written.end(), file.begin() + 8);
    Written result;
    for (const ChunkView& chunk : SplitChunks(file)) {
        EXPECT_EQ(chunk.Type, "IDAT");
        EXPECT_EQ(chunk.StoredCrc, ChunkCrc(reinterpret_cast<const std::uint8_t*>(chunk.Type.data()), chunk.Data.data(),
                                            static_cast<std::int32_t>(chunk.Data.size())));
        result.Lengths.push_back(chunk.Data.size());
        result.Data.insert(result.Data.end(), chunk.Data.begin(), chunk.Data.end());
    }
    return result;
}

Bytes Noise(std::size_t count) {
    std::mt19937 random(static_cast<unsigned>(count));
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(EmitDataChunk, FramesTheDataAsOneImageDataChunk) {
    TMemoryStream stream;
    const Bytes data = {1, 2, 3};
    EmitDataChunk(stream, data.data(), 3);
    const Bytes& bytes = stream.Bytes();
    ASSERT_EQ(bytes.size(), 4u + 4u + 3u + 4u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0, 0, 0, 3, 'I', 'D', 'A', 'T'}));
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 11), data);
    EXPECT_EQ(LoadBigEndian32(bytes.data() + 11), ChunkCrc(bytes.data() + 4, data.data(), 3));
}

struct CutCase {
    const char* Name;
    std::vector<std::size_t> Pieces;  // sizes of the Write calls, in order
    std::size_t Tail;                 // bytes given to Finish
    std::vector<std::size_t> Lengths;
};

// Limit 10 throughout.
const CutCase kCutCases[] = {
    {"NothingWritesNoChunk", {}, 0, {}},
    {"LessThanTheLimitIsOneShortChunk", {7}, 0, {7}},
    {"ExactlyTheLimitIsOneChunk", {10}, 0, {10}},
    {"OneMoreThanTheLimit", {10, 1}, 0, {10, 1}},
    {"SmallPiecesAreJoined", {3, 3, 3, 3, 3, 3, 3}, 0, {10, 10, 1}},
    {"LargePiecesAreCut", {25, 17}, 0, {10, 10, 10, 10, 2}},
    {"PiecesEndingOnTheLimitLeaveNoEmptyChunk", {4, 6, 10}, 0, {10, 10}},
    {"TailAloneLeavesDirectly", {}, 23, {10, 10, 3}},
    {"TailAfterWholeChunks", {10, 10}, 4, {10, 10, 4}},
    {"TailJoinsWhatWaits", {6}, 9, {10, 5}},
    {"TailFillingTheLimitExactly", {6}, 4, {10}},
};

class DataChunkCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(DataChunkCutting, CutsAtTheLimit) {
    const CutCase& c = GetParam();
    std::size_t total = c.Tail;
    for (std::size_t piece : c.Pieces) total += piece;
    const Bytes data = Noise(total);
    TMemoryStream stream;
    {
        TDataChunkWriter writer(stream, 10);
        std::size_t at = 0;
        for (std::size_t piece : c.Pieces) {
            writer.Write(data.data() + at, piece);
            at += piece;
        }
        writer.Finish(data.data() + at, c.Tail);
    }
    const Written written = ReadBack(stream);
    EXPECT_EQ(written.Lengths, c.Lengths);
    EXPECT_EQ(written.Data, data);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataChunkCutting, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DataChunkWriter, RandomPiecesGiveTheSameChunks) {
    // However a stream of 100,000 bytes is divided, the chunks are the same.
    const Bytes data = Noise(100000);
    std::mt19937 random(8);
    for (int trial = 0; trial < 20; ++trial) {
        TMemoryStream stream;
        {
            TDataChunkWriter writer(stream, 65535);
            std::size_t at = 0;
            while (at < data.size()) {
                const std::size_t piece = std::min<std::size_t>(data.size() - at, random() % 70000);
                writer.Write(data.data() + at, piece);
                at += piece;
            }
            writer.Finish();
        }
        const Written written = ReadBack(stream);
        EXPECT_EQ(written.Lengths, (std::vector<std::size_t>{65535, 34465})) << "trial " << trial;
        EXPECT_EQ(written.Data, data);
    }
}

}  // namespace
}  // namespace lumivane::test
