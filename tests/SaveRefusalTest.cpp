// Saves that cannot produce a readable file are refused before anything is
// written: a header chunk left without a pixel store by a failed load, and an
// interlace mode that no reader can decode.
#include <gtest/gtest.h>

#include "ChunkTestHelpers.h"
#include "platform/Exceptions.h"

namespace lumivane::test {
namespace {

const char* const kHeaderNotPresent = "This operation is not valid because the current image contains no valid header.";

struct BrokenHeaderCase {
    const char* Name;
    Bytes Header;
};

void PrintTo(const BrokenHeaderCase& c, std::ostream* out) { *out << c.Name; }

class HeaderLeftWithoutStore : public ::testing::TestWithParam<BrokenHeaderCase> {};

// The document as a load that failed in the header leaves it: the header
// chunk is listed, its store was never built.
std::unique_ptr<TPNGObject> FailedLoad(const Bytes& header) {
    auto document = std::make_unique<TPNGObject>();
    TMemoryStream stream(MinimalPng(header));
    EXPECT_ANY_THROW(document->ReadPng(stream));
    EXPECT_TRUE(document->HasHeaderChunk());
    return document;
}

TEST_P(HeaderLeftWithoutStore, IsNotSavedAndHasNoRows) {
    auto document = FailedLoad(GetParam().Header);
    TMemoryStream stream;
    ExpectError<EPNGHeaderNotPresent>([&] { document->WritePng(stream); }, kHeaderNotPresent);
    EXPECT_TRUE(stream.Bytes().empty());
    ExpectError<EPNGHeaderNotPresent>([&] { document->RowPointer(0); }, kHeaderNotPresent);
    ExpectError<EPNGHeaderNotPresent>([&] { document->RowPointer(document->PixelHeight() - 1); }, kHeaderNotPresent);

    TempDir dir;
    WriteFileBytes(dir / "old.png", AsBytes("old"));
    for (const char* name : {"old.png", "new.png"})
        EXPECT_THROW(document->WritePngFile((dir / name).string()), EPNGHeaderNotPresent) << name;
    EXPECT_EQ(ReadFileBytes(dir / "old.png"), AsBytes("old"));
    EXPECT_FALSE(fs::exists(dir / "new.png"));
}

INSTANTIATE_TEST_SUITE_P(, HeaderLeftWithoutStore,
                         ::testing::Values(BrokenHeaderCase{"Width70000", HeaderData(70000, 4, 8, 6)},
                                           BrokenHeaderCase{"ColourType5", HeaderData(4, 4, 8, 5)},
                                           BrokenHeaderCase{"Width0", HeaderData(0, 4, 8, 6)}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(HeaderWithoutStore, AnAlphaImageHasNoAlphaRowsEither) {
    // 65536 rows: the header is refused before its store is built.
    auto document = FailedLoad(HeaderData(4, 65536, 8, 6));
    EXPECT_THROW(document->AlphaRowPointer(1), EPNGHeaderNotPresent);
}

TEST(InterlaceModeOnSave, OnlyNoneAndAdam7AreWritten) {
    const Bytes file = MinimalPng(HeaderData(5, 3, 8, 6));
    for (const int mode : {0, 1}) {
        auto document = LoadDocument(file);
        document->InterlaceMode = static_cast<std::uint8_t>(mode);
        const LibpngImage saved = DecodeWithLibpng(SaveDocument(*document));
        ASSERT_TRUE(saved.Ok) << saved.Error;
        EXPECT_EQ(saved.Interlace, mode);
    }
    const char* const invalidHeader =
        "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) "
        "might be corrupted";
    TempDir dir;
    WriteFileBytes(dir / "old.png", AsBytes("old"));
    for (const int mode : {2, 7, 255}) {
        auto document = LoadDocument(file);
        document->InterlaceMode = static_cast<std::uint8_t>(mode);
        TMemoryStream stream;
        ExpectError<EPngInvalidIHDR>([&] { document->WritePng(stream); }, invalidHeader);
        EXPECT_TRUE(stream.Bytes().empty()) << mode;
        EXPECT_THROW(document->WritePngFile((dir / "old.png").string()), EPngInvalidIHDR);
        EXPECT_EQ(ReadFileBytes(dir / "old.png"), AsBytes("old"));
    }
}

}  // namespace
}  // namespace lumivane::test
