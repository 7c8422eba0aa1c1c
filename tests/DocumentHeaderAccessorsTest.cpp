// The document's header accessors (ColourType, StoreBitCount): what a
// program such as the tool's clearing pass reads instead of the header
// chunk's fields.
#include <gtest/gtest.h>

#include "ChunkTestHelpers.h"
#include "TestSupport.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

struct HeaderAccessorCase {
    const char* File;
    std::uint8_t ColourType;
    std::uint16_t StoreBitCount;
};

void PrintTo(const HeaderAccessorCase& c, std::ostream* out) { *out << c.File; }

class DocumentHeaderAccessors : public testing::TestWithParam<HeaderAccessorCase> {};

TEST_P(DocumentHeaderAccessors, GiveTheHeadersColourTypeAndTheStoresBitCount) {
    const HeaderAccessorCase& c = GetParam();
    TPNGObject document;
    document.ReadPngFile((PngSuiteDir() / c.File).string());
    EXPECT_EQ(document.ColourType(), c.ColourType);
    EXPECT_EQ(document.StoreBitCount(), c.StoreBitCount);
    EXPECT_EQ(document.ColourType(), document.HeaderChunk()->HeaderFields.ColourType);
    EXPECT_EQ(document.StoreBitCount(), document.HeaderChunk()->PlaneInfo.bmiHeader.biBitCount);
}

// Samples of 16 bits keep their high byte; 2-bit samples are held in 4-bit
// pixels; colour pixels take three bytes, alpha goes to its own plane.
INSTANTIATE_TEST_SUITE_P(PngSuite, DocumentHeaderAccessors,
                         testing::Values(HeaderAccessorCase{"basn0g01.png", kColourGray, 1},
                                         HeaderAccessorCase{"basn0g02.png", kColourGray, 4},
                                         HeaderAccessorCase{"basn0g08.png", kColourGray, 8},
                                         HeaderAccessorCase{"basn0g16.png", kColourGray, 8},
                                         HeaderAccessorCase{"basn2c08.png", kColourRGB, 24},
                                         HeaderAccessorCase{"basn2c16.png", kColourRGB, 24},
                                         HeaderAccessorCase{"basn3p02.png", kColourPalette, 4},
                                         HeaderAccessorCase{"basn3p08.png", kColourPalette, 8},
                                         HeaderAccessorCase{"basn4a08.png", kColourGrayAlpha, 8},
                                         HeaderAccessorCase{"basn6a16.png", kColourRGBAlpha, 24}),
                         [](const testing::TestParamInfo<HeaderAccessorCase>& info) {
                             return std::string(info.param.File).substr(0, 8);
                         });

TEST(DocumentHeaderAccessorsWithoutHeader, RaiseHeaderNotPresent) {
    TPNGObject document;
    ExpectError<EPNGHeaderNotPresent>([&] { document.ColourType(); }, PngMessages::HeaderNotPresent);
    ExpectError<EPNGHeaderNotPresent>([&] { document.StoreBitCount(); }, PngMessages::HeaderNotPresent);
}

}  // namespace
}  // namespace lumivane::test
