// The one-thread encoder's zlib stream: what is fed comes out as one zlib
// stream in image data chunks of the limit, the last one shorter, and a
// level zlib refuses ends the save with the compression error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "platform/Streams.h"
#include "png/PngErrors.h"
#include "png/imagedata/StreamDeflater.h"

namespace lumivane::test {
namespace {

// Feeds the bytes (in pieces of at most piece bytes) at the level with a
// 65535-byte output area and reads back the chunks written.
ImageData DeflateIntoImageData(const Bytes& input, std::uint8_t level, std::size_t piece) {
    TMemoryStream stream;
    {
        TStreamDeflater deflater(stream, level, 65535);
        for (std::size_t at = 0; at < input.size(); at += piece) {
            const std::size_t count = std::min(piece, input.size() - at);
            deflater.FeedDeflate(input.data() + at, static_cast<std::int32_t>(count));
        }
        deflater.FlushDeflate();
    }
    const Bytes& written = stream.Bytes();
    Bytes file(8 + written.size());
    std::copy(PngSignature, PngSignature + 8, file.begin());
    std::copy(written.begin(), written.end(), file.begin() + 8);
    return ReadImageData(file);
}

TEST(StreamDeflater, WhatComesOutInflatesToWhatWentIn) {
    std::mt19937 random(12);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, std::size_t{300000}}) {
        Bytes input(size);
        for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<std::uint8_t>(i % 251 + random() % 3);
        for (std::uint8_t level : {0, 6, 9}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, level " + std::to_string(level));
            const ImageData data = DeflateIntoImageData(input, level, 1000);
            ASSERT_TRUE(data.InflateOk);
            EXPECT_EQ(data.Inflated, input);
            ASSERT_FALSE(data.ChunkLengths.empty());
            for (std::size_t i = 0; i + 1 < data.ChunkLengths.size(); ++i) EXPECT_EQ(data.ChunkLengths[i], 65535u);
        }
    }
}

TEST(StreamDeflater, ALevelZlibRefusesRaisesTheCompressionError) {
    TMemoryStream stream;
    const Bytes input(100, 7);
    try {
        TStreamDeflater deflater(stream, 10, 65535);
        deflater.FeedDeflate(input.data(), static_cast<std::int32_t>(input.size()));
        deflater.FlushDeflate();
        ADD_FAILURE() << "level 10 was accepted";
    } catch (const EPNGZLIBError& error) {
        EXPECT_EQ(error.Message(), "Could not compress the image.\r\n Description: stream error (-2)");
    }
    EXPECT_TRUE(stream.Bytes().empty());
}

// Runs bytes through the deflate feeding in one piece and returns the data
// lengths of the chunks written.
std::vector<std::size_t> DeflateIntoChunks(const Bytes& input) {
    return DeflateIntoImageData(input, 1, input.size()).ChunkLengths;
}

TEST(StreamDeflater, StreamsEndingAtTheLimitMakeNoEmptyChunk) {
    // Incompressible input grows the stream byte by byte; find the inputs
    // whose streams are exactly 65535 and 65536 bytes long.
    std::mt19937 random(3);
    Bytes noise(66000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    bool seenExact = false, seenOneMore = false;
    for (std::size_t n = 65300; n < 65600 && !(seenExact && seenOneMore); ++n) {
        const auto lengths = DeflateIntoChunks(Bytes(noise.begin(), noise.begin() + n));
        std::size_t total = 0;
        for (auto l : lengths) total += l;
        if (total == 65535) {
            seenExact = true;
            EXPECT_EQ(lengths, (std::vector<std::size_t>{65535}));
        } else if (total == 65536) {
            seenOneMore = true;
            EXPECT_EQ(lengths, (std::vector<std::size_t>{65535, 1}));
        }
    }
    EXPECT_TRUE(seenExact);
    EXPECT_TRUE(seenOneMore);
}

}  // namespace
}  // namespace lumivane::test
