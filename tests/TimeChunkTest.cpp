// The time chunk: decoding its seven bytes, rebuilding them, copying.
#include <gtest/gtest.h>

#include "ChunkTestHelpers.h"

namespace lumivane::test {
namespace {

struct TimeFields {
    // Plain ints, so out-of-range values such as a year of 65535 or a second of 128 can still be
    // compared.
    int Year, Month, Day, Hour, Minute, Second;
    bool operator==(const TimeFields&) const = default;
};

TimeFields FieldsOf(const TChunktIME& time) {
    return {time.Year, time.Month, time.Day, time.Hour, time.Minute, time.Second};
}

// Prints the fields as a date and time when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TimeFields& f) {
    return out << f.Year << '-' << f.Month << '-' << f.Day << ' ' << f.Hour << ':' << f.Minute << ':' << f.Second;
}

Bytes ImageWithTime(const Bytes& data) { return MinimalPng(HeaderData(2, 2, 8, 0), {MakeChunk("tIME", data)}); }

struct TimeCase {
    const char* Name;
    Bytes Data;
    TimeFields Fields;
    // The body expected on saving; the cases with bodies that are not seven bytes long expect
    // seven zero bytes.
    Bytes Written;
};

void PrintTo(const TimeCase& c, std::ostream* out) { *out << c.Name; }

class TimeBody : public ::testing::TestWithParam<TimeCase> {};

// Bodies of any length load; only seven bytes are decoded.
TEST_P(TimeBody, IsDecodedAndRebuilt) {
    const auto& param = GetParam();
    auto document = LoadDocument(ImageWithTime(param.Data));
    const auto* time = document->ChunkList.FirstOf<TChunktIME>();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(FieldsOf(*time), param.Fields);
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tIME"), param.Written);
}

// The year is big-endian: 0x07, 0xD5 gives 7 * 256 + 213 = 2005, and 0x0C, 0x1F are month 12 and
// day 31.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeBody,
    ::testing::Values(
        TimeCase{"EndOf2005",
                 {0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B},
                 {2005, 12, 31, 23, 59, 59},
                 {0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        TimeCase{"LeapSecond",
                 {0x07, 0xD0, 0x01, 0x01, 0x00, 0x00, 0x3C},
                 {2000, 1, 1, 0, 0, 60},
                 {0x07, 0xD0, 0x01, 0x01, 0x00, 0x00, 0x3C}},
        // No field's range is checked.
        TimeCase{"OutOfRange",
                 {0xFF, 0xFF, 0x0D, 0x00, 0x63, 0xFF, 0x80},
                 {65535, 13, 0, 99, 255, 128},
                 {0xFF, 0xFF, 0x0D, 0x00, 0x63, 0xFF, 0x80}},
        TimeCase{"EightBytes", {0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x00}, {0, 0, 0, 0, 0, 0}, Bytes(7, 0)},
        TimeCase{"SixBytes", {0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B}, {0, 0, 0, 0, 0, 0}, Bytes(7, 0)},
        TimeCase{"Empty", {}, {0, 0, 0, 0, 0, 0}, Bytes(7, 0)},
        TimeCase{"OneByte", {0x07}, {0, 0, 0, 0, 0, 0}, Bytes(7, 0)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TimeChunk, SetFieldsAreWrittenBigEndian) {
    auto document = LoadDocument(ImageWithTime({0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}));
    auto* time = document->ChunkList.FirstOf<TChunktIME>();
    time->Year = 1999;
    time->Month = 2;
    time->Second = 7;
    // 1999 is 0x07CF, so the year is written as 0x07, 0xCF; the day, hour and minute keep the
    // bytes they were read with.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tIME"), (Bytes{0x07, 0xCF, 0x02, 0x1F, 0x17, 0x3B, 0x07}));
    time->Year = 0x0102;
    // 0x0102 is written high byte first: 0x01, then 0x02.
    EXPECT_EQ(ChunkData(SaveDocument(*document), "tIME"), (Bytes{0x01, 0x02, 0x02, 0x1F, 0x17, 0x3B, 0x07}));
}

TEST(TimeChunk, AMalformedBodyKeepsTheFieldsItHad) {
    TPNGObject document;
    TChunktIME time(&document);
    ASSERT_TRUE(ReadChunkBody(time, "tIME", {0x07, 0xCF, 1, 2, 3, 4, 5}));
    // Reading a three-byte body still returns true but leaves the fields as the seven-byte body
    // set them.
    EXPECT_TRUE(ReadChunkBody(time, "tIME", {9, 9, 9}));
    EXPECT_EQ(FieldsOf(time), (TimeFields{1999, 1, 2, 3, 4, 5}));
    // The body holds what was read until the chunk is written.
    EXPECT_EQ(time.BodySize, 3);
    const auto written = SplitChunks(PngFile({WrittenChunk(time)}));
    // Writing builds the body from the fields, so the three bytes read last do not come out.
    EXPECT_EQ(written[0].Data, (Bytes{0x07, 0xCF, 1, 2, 3, 4, 5}));
}

TEST(TimeChunk, ABadChecksumIsACrcError) {
    const Bytes file = MinimalPng(HeaderData(2, 2, 8, 0), {MakeChunk("tIME", Bytes(7, 1), 0x8000)});
    // A time chunk whose checksum does not match is refused with the same error as the text
    // chunks.
    ExpectError<EPngInvalidCRC>([&] { LoadDocument(file); }, PngMessages::InvalidCrc);
}

TEST(TimeChunk, ACopiedDocumentWritesTheSameSevenBytes) {
    const Bytes body = {0x07, 0xD5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
    auto source = LoadDocument(ImageWithTime(body));
    TPNGObject copy;
    copy.CopyDocument(*source);
    // The copy holds the decoded fields, not only the raw body.
    EXPECT_EQ(FieldsOf(*copy.ChunkList.FirstOf<TChunktIME>()), (TimeFields{2005, 12, 31, 23, 59, 59}));
    EXPECT_EQ(ChunkData(SaveDocument(copy), "tIME"), ChunkData(SaveDocument(*source), "tIME"));
    EXPECT_EQ(ChunkData(SaveDocument(copy), "tIME"), body);
}

TEST(TimeChunk, CopyTakesFieldsAndDataAndRefusesOtherClasses) {
    TPNGObject document;
    TChunktIME source(&document);
    // An eight-byte body decodes to zero fields but is kept as the chunk's body.
    ASSERT_TRUE(ReadChunkBody(source, "tIME", {0x07, 0xCF, 1, 2, 3, 4, 5, 6}));
    source.Month = 11;
    TChunktIME copy(&document);
    copy.CopyFrom(source);
    // The copy takes the source's fields as they are now, zeros and the Month of 11 set after
    // reading, and does not decode the body again.
    EXPECT_EQ(FieldsOf(copy), (TimeFields{0, 11, 0, 0, 0, 0}));
    EXPECT_EQ(copy.BodySize, 8);
    // The raw body travels with the copy too, all eight bytes of it.
    EXPECT_EQ(Bytes(copy.Body, copy.Body + 8), (Bytes{0x07, 0xCF, 1, 2, 3, 4, 5, 6}));

    TChunktEXt text(&document);
    ExpectError<EPngError>([&] { copy.CopyFrom(text); }, PngMessages::ChunksNotCompatible);
    // The refused copy leaves the target's fields as they were.
    EXPECT_EQ(copy.Month, 11);
}

// The PngSuite time files: the fields are the standard's reading of the body,
// and the body comes back unchanged.
TEST(TimeSuite, TimeChunksComeBackByteForByte) {
    // Each file paired with the date and time its tIME chunk must decode to.
    const std::vector<std::pair<std::string, TimeFields>> files = {
        {"cm0n0g04.png", {2000, 1, 1, 12, 34, 56}},
        {"cm7n0g04.png", {1970, 1, 1, 0, 0, 0}},
        {"cm9n0g04.png", {1999, 12, 31, 23, 59, 59}},
    };
    for (const auto& [name, fields] : files) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(PngSuiteDir() / name);
        auto document = LoadDocument(file);
        EXPECT_EQ(FieldsOf(*document->ChunkList.FirstOf<TChunktIME>()), fields);
        const Bytes saved = SaveDocument(*document);
        EXPECT_EQ(ChunkData(saved, "tIME"), ChunkData(file, "tIME"));
        // Apart from the image data, the saved file has the same chunk types in the same order.
        EXPECT_EQ(ChunkTypes(DropChunks(saved, {"IDAT"})), ChunkTypes(DropChunks(file, {"IDAT"})));
    }
}

}  // namespace
}  // namespace lumivane::test
