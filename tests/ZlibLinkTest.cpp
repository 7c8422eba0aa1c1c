// The zlib adaptor: contexts for the image data, whole-buffer routines for
// compressed text, and the texts of zlib's result codes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "TestSupport.h"
#include "png/Crc.h"
#include "png/PngCodec.h"
#include "png/imagedata/ZlibLink.h"

namespace lumivane::test {
namespace {

// Each byte takes a character of the 18-character phrase at i % 18, raised by (i / 997) % 3. Long
// texts therefore compress well without being a single pure period. For example, i = 1000 gives
// character 10 raised by 1.
Bytes Text(std::size_t size) {
    Bytes text(size);
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<std::uint8_t>("lorem ipsum dolor "[i % 18] + (i / 997) % 3);
    return text;
}

// Runs InflateBuffer; the output block is freed here.
struct InflateResult {
    // Ok is InflateBuffer's result. Output holds the bytes it reported, or none when the count
    // stayed negative. Error is blanked on success, so only failures carry text.
    bool Ok;
    Bytes Output;
    std::string Error;
};

// The output pointer starts null and count starts at -1, and the error gets a sentinel text, so a
// test can see what InflateBuffer wrote. The block is released with std::free, so it must come
// from the malloc family.
InflateResult Inflate(const Bytes& input) {
    std::uint8_t* output = nullptr;
    std::int32_t count = -1;
    std::string error = "untouched";
    const bool ok = InflateBuffer(input.data(), static_cast<std::int32_t>(input.size()), output, count, error);
    // std::max keeps a count left at -1 from turning into a huge iterator range.
    InflateResult result{ok, Bytes(output, output + std::max(count, 0)), ok ? "" : error};
    std::free(output);
    return result;
}

TEST(ZlibLink, InflatesWholeStreamsOfAnySize) {
    // The sizes run from empty input up to 300000 bytes and include both sides of 256.
    for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 10000u, 300000u}) {
        SCOPED_TRACE(size);
        const Bytes text = Text(size);
        const InflateResult result = Inflate(ZlibCompress(text));
        EXPECT_TRUE(result.Ok);
        EXPECT_EQ(result.Output, text);
    }
}

TEST(ZlibLink, InflateReportsBrokenStreams) {
    const Bytes text = Text(10000);
    const Bytes whole = ZlibCompress(text);
    // The first half: zlib makes no progress and sets no message.
    const InflateResult half =
        Inflate(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    // A stream cut in half fails with an empty message, but the bytes decoded so far are still
    // counted.
    EXPECT_FALSE(half.Ok);
    EXPECT_EQ(half.Error, "");
    EXPECT_GT(half.Output.size(), 0u);  // what was decoded before stays counted
    // The partial output must be an exact prefix of the original text.
    EXPECT_EQ(half.Output, Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(half.Output.size())));
    // A wrong header: zlib's own message.
    Bytes badHeader = whole;
    // Overwriting the two header bytes breaks zlib's header check, so zlib's own message text is
    // passed through.
    badHeader[0] = 0x12;
    badHeader[1] = 0x34;
    const InflateResult header = Inflate(badHeader);
    EXPECT_FALSE(header.Ok);
    EXPECT_EQ(header.Error, "incorrect header check");
    // No input at all.
    const InflateResult empty = Inflate({});
    // Empty input fails like a truncated stream, with no message.
    EXPECT_FALSE(empty.Ok);
    EXPECT_EQ(empty.Error, "");
}

TEST(ZlibLink, InflateStopsAtAPresetDictionaryRequest) {
    // A stream compressed against a preset dictionary makes inflate ask for that dictionary. The
    // adaptor is expected to fail there without a message and without output.
    const Bytes data = ZlibCompressWithDictionary(Text(500), AsBytes("lorem ipsum"), 9);
    const InflateResult result = Inflate(data);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Error, "");
    EXPECT_TRUE(result.Output.empty());
}

TEST(ZlibLink, InflateStopsAtTheOutputLimit) {
    // 5000 identical bytes. A limit below 5000 must fail with count equal to the limit (4999 gives
    // 4999, 100 gives 100). A limit of 5000 or more succeeds with 5000.
    const Bytes stream = ZlibCompress(Bytes(5000, 7));
    for (const auto& [limit, expectOk] : std::vector<std::pair<std::int32_t, bool>>{
             {4999, false}, {5000, true}, {5001, true}, {256, false}, {100, false}}) {
        SCOPED_TRACE(limit);
        std::uint8_t* output = nullptr;
        std::int32_t count = -1;
        std::string error = "unset";
        EXPECT_EQ(InflateBuffer(stream.data(), static_cast<std::int32_t>(stream.size()), output, count, error, limit),
                  expectOk);
        EXPECT_EQ(count, expectOk ? 5000 : limit);
        if (!expectOk) {
            EXPECT_EQ(error, "");
        }
        std::free(output);
    }
}

TEST(ZlibLink, InflateIgnoresBytesAfterTheStream) {
    Bytes data = ZlibCompress(Text(3000));
    // The five trailing bytes follow the end of the zlib stream and must not turn success into
    // failure.
    data.insert(data.end(), {1, 2, 3, 4, 5});
    const InflateResult result = Inflate(data);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Output, Text(3000));
}

TEST(ZlibLink, InflateReusesTheCallersBlock) {
    const Bytes text = Text(700);
    const Bytes data = ZlibCompress(text);
    // A 16-byte block cannot hold 700 bytes, so InflateBuffer has to enlarge or replace the
    // caller's block. The 0xEE fill would show up if stale bytes leaked into the result.
    auto* output = static_cast<std::uint8_t*>(std::malloc(16));
    std::memset(output, 0xEE, 16);
    std::int32_t count = 0;
    std::string error;
    ASSERT_TRUE(InflateBuffer(data.data(), static_cast<std::int32_t>(data.size()), output, count, error));
    EXPECT_EQ(Bytes(output, output + count), text);
    std::free(output);
}

TEST(ZlibLink, DeflateRoundTripsAtEveryLevel) {
    const Bytes text = Text(5000);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        std::uint8_t* output = nullptr;
        std::int32_t count = 0;
        std::string error;
        ASSERT_TRUE(DeflateBuffer(text.data(), 5000, level, output, count, error));
        const Bytes stream(output, output + count);
        std::free(output);
        // A zlib header, then the deflate data.
        EXPECT_EQ(stream[0], 0x78);
        // RFC 1950 requires the two header bytes, read big-endian, to be a multiple of 31. A first
        // byte of 0x78 means deflate with a 32 KiB window.
        EXPECT_EQ(((stream[0] << 8) | stream[1]) % 31, 0);
        // Level 0 stores: the first block's type bits are 00.
        if (level == 0)
            EXPECT_EQ((stream[2] >> 1) & 3, 0);
        else
            EXPECT_LT(stream.size(), text.size() / 2);
        // The Adler-32 trailer.
        const std::uint32_t adler = adler32(adler32(0, nullptr, 0), text.data(), 5000);
        EXPECT_EQ(LoadBigEndian32(stream.data() + stream.size() - 4), adler);
        const InflateResult back = Inflate(stream);
        EXPECT_TRUE(back.Ok);
        EXPECT_EQ(back.Output, text);
    }
}

TEST(ZlibLink, DeflateRefusesALevelZlibRejects) {
    const Bytes text = Text(100);
    std::uint8_t* output = nullptr;
    std::int32_t count = -1;
    std::string error = "untouched";
    // Level 10 is outside zlib's range, so deflateInit fails. The call must report false with
    // count 0 and an empty message.
    EXPECT_FALSE(DeflateBuffer(text.data(), 100, 10, output, count, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(count, 0);
    std::free(output);
}

TEST(ZlibLink, ContextsStartAsTheirUsersExpect) {
    TMemoryStream stream;
    TZlibContext deflating;
    // A level of 7 and a staging size of 65535 are given. The context must point its output at the
    // staging area with the full size available and remember the stream.
    OpenDeflate(stream, 7, 65535, deflating);
    EXPECT_EQ(deflating.ZStream.avail_out, 65535u);
    EXPECT_EQ(deflating.ZStream.next_out, deflating.Staging);
    EXPECT_EQ(deflating.Channel, &stream);
    // The context compresses into its staging area.
    const Bytes text = Text(4000);
    // zlib declares next_in non-const, though deflate only reads the input.
    deflating.ZStream.next_in = const_cast<Bytef*>(text.data());
    deflating.ZStream.avail_in = 4000;
    ASSERT_EQ(deflate(&deflating.ZStream, Z_FINISH), Z_STREAM_END);
    // The compressed length is the staging size minus what deflate left unused.
    const Bytes stream1(deflating.Staging, deflating.Staging + (65535 - deflating.ZStream.avail_out));
    CloseDeflate(deflating);
    // Closing frees the staging area and nulls the pointer, so a second close or a later check
    // sees no dangling block.
    EXPECT_EQ(deflating.Staging, nullptr);
    EXPECT_EQ(Inflate(stream1).Output, text);

    TZlibContext inflating;
    OpenInflate(stream, inflating);
    EXPECT_NE(inflating.Staging, nullptr);
    EXPECT_EQ(inflating.ZStream.avail_in, 0u);
    EXPECT_EQ(inflating.ZStream.next_in, nullptr);
    EXPECT_EQ(inflating.Channel, &stream);
    // The staging area holds 65535 bytes (any byte of it may be written).
    std::memset(inflating.Staging, 0, kInflateStagingSize);
    std::memcpy(inflating.Staging, stream1.data(), stream1.size());
    Bytes out(5000);
    inflating.ZStream.next_in = inflating.Staging;
    inflating.ZStream.avail_in = static_cast<uInt>(stream1.size());
    inflating.ZStream.next_out = out.data();
    inflating.ZStream.avail_out = 5000;
    // 5000 output bytes exceed the 4000-byte text, so a single call reaches the stream end.
    EXPECT_EQ(inflate(&inflating.ZStream, Z_NO_FLUSH), Z_STREAM_END);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4000), text);
    CloseInflate(inflating);
    EXPECT_EQ(inflating.Staging, nullptr);
}

TEST(ZlibLink, ResultTexts) {
    // The table is indexed by code + 6, so code -6 is entry 0. Code 0 has no name and reads just
    // "(0)".
    const char* expected[] = {"incompatible version (-6)",
                              "buffer error (-5)",
                              "insufficient memory (-4)",
                              "data error (-3)",
                              "stream error (-2)",
                              "file error (-1)",
                              "(0)",
                              "stream end (1)",
                              "need dictionary (2)"};
    for (int code = -6; code <= 2; ++code) {
        EXPECT_STREQ(ZlibResultTexts[code + 6], expected[code + 6]);
        EXPECT_EQ(ZlibResultText(code), expected[code + 6]);
    }
    // Codes outside -6..2 fall back to the bare number in parentheses.
    EXPECT_EQ(ZlibResultText(-7), "(-7)");
    EXPECT_EQ(ZlibResultText(5), "(5)");
}

}  // namespace
}  // namespace lumivane::test
