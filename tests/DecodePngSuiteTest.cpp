// Every PngSuite image and every photo decoded into the pixel store and
// compared with libpng's decode of the same file, reduced to the store's
// form; every broken PngSuite image refused with its proper error kind.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>

#include "DecodeOracle.h"
#include "TestSupport.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

// Every image of the suite and every photo (large real images: wide rows
// inflated straight into the row buffer, narrow ones in batches, every filter
// on long rows) through one check.
class DecodedImage : public ::testing::TestWithParam<fs::path> {};

TEST_P(DecodedImage, MatchesLibpngDecode) {
    const Bytes file = ReadFileBytes(GetParam());
    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(file));
    ExpectDecodedLikeLibpng(file, *document);
    // The document holds exactly one image data chunk and ends with IEND.
    const auto& chunks = document->ChunkList;
    int imageDataChunks = 0;
    for (std::int32_t i = 0; i < chunks.ItemCount; ++i) imageDataChunks += chunks.ItemAt(i)->IsA(TChunkIDAT::Class);
    EXPECT_EQ(imageDataChunks, 1);
    EXPECT_TRUE(chunks.ItemAt(chunks.ItemCount - 1)->IsA(TChunkIEND::Class));
}

std::string FileNameOf(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(PngSuite, DecodedImage, ::testing::ValuesIn(PngSuiteFiles(false)), FileNameOf);
INSTANTIATE_TEST_SUITE_P(Photos, DecodedImage, ::testing::ValuesIn(PhotoFiles()), FileNameOf);

// The kind of error each broken PngSuite image must raise.
const std::map<std::string, std::function<void(const Bytes&)>>& BrokenExpectations() {
    static const auto expect = [](auto kind) {
        return [](const Bytes& file) { EXPECT_THROW(LoadDocument(file), decltype(kind)); };
    };
    static const std::map<std::string, std::function<void(const Bytes&)>> table = {
        {"xc1n0g08.png", expect(EPngInvalidIHDR{""})},        // colour type 1
        {"xc9n2c08.png", expect(EPngInvalidIHDR{""})},        // colour type 9
        {"xcrn0g04.png", expect(EPNGInvalidFileHeader{""})},  // signature with CR LF mangled
        {"xcsn0g01.png", expect(EPngInvalidCRC{""})},         // damaged IDAT checksum
        {"xd0n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 0
        {"xd3n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 3
        {"xd9n2c08.png", expect(EPngInvalidIHDR{""})},        // bit depth 99
        {"xdtn0g01.png", expect(EPNGNoImageData{""})},        // no IDAT chunk
        {"xhdn0g08.png", expect(EPngInvalidCRC{""})},         // damaged IHDR checksum
        {"xlfn0g04.png", expect(EPNGInvalidFileHeader{""})},  // signature with LF mangled
        {"xs1n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 1 damaged
        {"xs2n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 2 damaged
        {"xs4n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 4 damaged
        {"xs7n0g01.png", expect(EPNGInvalidFileHeader{""})},  // signature byte 7 damaged
    };
    return table;
}

TEST(PngSuiteBroken, EveryBrokenImageFailsWithItsKind) {
    const auto files = PngSuiteFiles(true);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto found = BrokenExpectations().find(path.filename().string());
        ASSERT_NE(found, BrokenExpectations().end()) << "no expectation for this file";
        found->second(ReadFileBytes(path));
    }
    EXPECT_EQ(files.size(), BrokenExpectations().size());
}

// The broken images are refused by libpng as well, so the table above does
// not merely repeat what the decoder happens to do.
TEST(PngSuiteBroken, LibpngRefusesThemToo) {
    for (const auto& path : PngSuiteFiles(true)) {
        EXPECT_FALSE(DecodeWithLibpng(ReadFileBytes(path)).Ok) << path.filename().string();
    }
}

}  // namespace
}  // namespace lumivane::test
