// Saving the image data of documents whose store the test fills itself:
// libpng decodes what is written, the filter bytes are the chosen ones, and
// the zlib stream is cut into IDAT chunks of the chunk size limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngErrors.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {
namespace {

struct FormatCase {
    std::uint8_t ColourType;
    std::uint8_t BitDepth;
};

// Depth 2 is held at 4 bits and written at depth 2 while every pixel fits
// (random stores of more than a pixel or two do not), else at depth 4.
const FormatCase kFormats[] = {{0, 1}, {0, 2}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 2}, {3, 4},
                               {3, 8}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

struct Size {
    std::uint32_t Width, Height;
};
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 8}, {9, 7}, {33, 17}};

// The filter settings: each single filter, and two scored sets.
const std::uint8_t kFilterSettings[] = {1, 2, 4, 8, 16, 31, 2 | 16};

int SingleFilterType(std::uint8_t setting) {
    for (int t = 0; t < 5; ++t)
        if (setting == (1u << t)) return t;
    return -1;
}

// The types of the document's chunks in list order, up to (not including)
// the chunk of type stopAt.
std::vector<std::string> ListedTypes(const TPNGObject& document, const std::string& stopAt = "") {
    std::vector<std::string> types;
    for (std::int32_t i = 0; i < document.ChunkList.ItemCount; ++i) {
        const auto& code = document.ChunkList.ItemAt(i)->TypeCode;
        std::string type(code.begin(), code.end());
        if (type == stopAt) break;
        types.push_back(type);
    }
    return types;
}

// Checks one saved file against the document it came from.
void CheckSavedFile(const TPNGObject& document, const Bytes& file, std::uint8_t filters) {
    const auto& h = document.HeaderChunk()->HeaderFields;
    const LibpngImage image = DecodeWithLibpng(file);
    ASSERT_TRUE(image.Ok) << image.Error;
    EXPECT_EQ(image.Width, h.Width);
    EXPECT_EQ(image.Height, h.Height);
    EXPECT_EQ(image.Interlace, document.InterlaceMode);
    EXPECT_EQ(DecodedSamples(image), ExpectedSamples(document));

    // The IDAT chunks stand together at the place of the image data chunk.
    std::vector<std::string> types;
    for (const auto& type : ChunkTypes(file))
        if (types.empty() || types.back() != type || type != "IDAT") types.push_back(type);
    EXPECT_EQ(types, ListedTypes(document));
    const ImageData data = ReadImageData(file);
    ASSERT_TRUE(data.InflateOk);
    const FilterBytes lines =
        LineFilterTypes(data.Inflated, h.Width, h.Height, image.BitDepth, h.ColourType, document.InterlaceMode);
    EXPECT_TRUE(lines.LengthMatches);
    const int single = SingleFilterType(filters);
    for (std::uint8_t type : lines.Types) {
        if (single >= 0) {
            ASSERT_EQ(type, single);
        } else {
            ASSERT_LE(type, 4);
            // A scored set only ever yields its own filters or None.
            ASSERT_TRUE(type == 0 || (filters & (1u << type))) << int(type);
        }
    }
}

class EncodeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodeFormats, LibpngDecodesWhatIsWrittenWithEveryFilterSetting) {
    const FormatCase f = GetParam();
    std::mt19937 random(f.ColourType * 31 + f.BitDepth);
    int level = 0;
    for (std::uint8_t interlace : {0, 1}) {
        for (const Size& size : kSizes) {
            auto document = NewDocument(size.Width, size.Height, f.BitDepth, f.ColourType, interlace);
            FillStoreRandomly(*document, random);
            for (std::uint8_t filters : kFilterSettings) {
                SCOPED_TRACE("interlace " + std::to_string(interlace) + ", " + std::to_string(size.Width) + "x" +
                             std::to_string(size.Height) + ", filters " + std::to_string(filters));
                document->RowFilters = filters;
                document->DeflateLevel = static_cast<std::uint8_t>(level);
                level = (level + 1) % 10;
                CheckSavedFile(*document, SaveDocument(*document), filters);
            }
        }
    }
}

TEST_P(EncodeFormats, TruecolourSamplesPassThroughTheInverseGammaMap) {
    const FormatCase f = GetParam();
    std::mt19937 random(5);
    for (std::uint8_t interlace : {0, 1}) {
        auto document = NewDocument(13, 11, f.BitDepth, f.ColourType, interlace);
        const GammaTables tables = ExpectedGammaTables(100000);
        std::copy(std::begin(tables.Inverse), std::end(tables.Inverse), document->InverseGammaMap);
        FillStoreRandomly(*document, random);
        document->RowFilters = 16;
        // ExpectedSamples maps the colour samples of types 2 and 6 only.
        CheckSavedFile(*document, SaveDocument(*document), 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodeFormats, ::testing::ValuesIn(kFormats), [](const auto& info) {
    return "Type" + std::to_string(info.param.ColourType) + "Depth" + std::to_string(info.param.BitDepth);
});

TEST(EncodeAdam7, EmptyPassesWriteNothing) {
    // 1 x 1: only the first pass has a pixel; one type byte and one line.
    auto single = NewDocument(1, 1, 8, 6, 1);
    single->RowFilters = 4;
    ImageData data = ReadImageData(SaveDocument(*single));
    ASSERT_TRUE(data.InflateOk);
    EXPECT_EQ(data.Inflated.size(), 1u + 4u);

    // 8-bit RGB, 3 x 8: pass 1 (column 4 on) has no pixel although it has a
    // row. Lines per pass 1, 0, 1, 2, 2, 4, 4 with 1, 0, 1, 1, 2, 1, 3 pixels.
    auto narrow = NewDocument(3, 8, 8, 2, 1);
    narrow->RowFilters = 2;
    data = ReadImageData(SaveDocument(*narrow));
    ASSERT_TRUE(data.InflateOk);
    const std::size_t expected = 1 * (1 + 3) + 1 * (1 + 3) + 2 * (1 + 3) + 2 * (1 + 6) + 4 * (1 + 3) + 4 * (1 + 9);
    EXPECT_EQ(data.Inflated.size(), expected);
}

TEST(EncodeAdam7, FirstLineOfEveryPassIsFilteredAgainstZeros) {
    // With Up, the first line of each pass is its raw line; libpng decoding
    // the image shows each pass started from a zero line, and the raw lines
    // appear verbatim in the stream.
    auto document = NewDocument(16, 16, 8, 0, 1);
    auto* row = document->RowPointer(0);
    for (int x = 0; x < 16; ++x) row[x] = static_cast<std::uint8_t>(x + 1);
    for (int y = 1; y < 16; ++y)
        for (int x = 0; x < 16; ++x) document->RowPointer(y)[x] = static_cast<std::uint8_t>(100 + y * 16 + x);
    document->RowFilters = 4;
    const Bytes file = SaveDocument(*document);
    CheckSavedFile(*document, file, 4);
    const ImageData data = ReadImageData(file);
    ASSERT_TRUE(data.InflateOk);
    // Pass 0 starts the stream: type 2, then pixels 0 and 8 of row 0.
    ASSERT_GE(data.Inflated.size(), 3u);
    EXPECT_EQ(data.Inflated[0], 2);
    EXPECT_EQ(data.Inflated[1], 1);
    EXPECT_EQ(data.Inflated[2], 9);
}

// --- cutting the stream into chunks ----------------------------------------------

void CheckChunkCut(const Bytes& file, std::size_t limit) {
    const ImageData data = ReadImageData(file);
    ASSERT_TRUE(data.InflateOk);
    ASSERT_FALSE(data.ChunkLengths.empty());
    for (std::size_t i = 0; i + 1 < data.ChunkLengths.size(); ++i) EXPECT_EQ(data.ChunkLengths[i], limit) << i;
    EXPECT_GE(data.ChunkLengths.back(), 1u);
    EXPECT_LE(data.ChunkLengths.back(), limit);
    // The IDAT chunks follow each other directly, each with a good CRC.
    const auto chunks = SplitChunks(file);
    std::vector<std::string> types;
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.StoredCrc, ChunkCrc(reinterpret_cast<const std::uint8_t*>(chunk.Type.data()), chunk.Data.data(),
                                            static_cast<std::int32_t>(chunk.Data.size())));
        if (types.empty() || types.back() != chunk.Type) types.push_back(chunk.Type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

std::unique_ptr<TPNGObject> NoiseDocument(std::uint32_t width, std::uint32_t height) {
    auto document = NewDocument(width, height, 8, 6);
    std::mt19937 random(99);
    FillStoreRandomly(*document, random);
    return document;
}

TEST(EncodeChunkCutting, LongStreamsFillEveryChunkButTheLast) {
    auto document = NoiseDocument(300, 300);  // about 360,000 bytes of noise
    document->DeflateLevel = 0;
    const Bytes file = SaveDocument(*document);
    CheckChunkCut(file, 65535);
    EXPECT_GE(ReadImageData(file).ChunkLengths.size(), 5u);
    CheckSavedFile(*document, file, 2);
}

TEST(EncodeChunkCutting, TheLimitSetsTheChunkSize) {
    auto document = NoiseDocument(300, 300);
    document->DeflateLevel = 1;
    document->SetDataChunkLimit(100000);
    EXPECT_EQ(document->DataChunkLimit(), 100000u);
    const Bytes file = SaveDocument(*document);
    CheckChunkCut(file, 100000);
    EXPECT_GE(ReadImageData(file).ChunkLengths.size(), 3u);

    // Below 65535 the limit is 65535; above the PNG length limit it is that.
    document->SetDataChunkLimit(1000);
    EXPECT_EQ(document->DataChunkLimit(), 65535u);
    CheckChunkCut(SaveDocument(*document), 65535);
    document->SetDataChunkLimit(0xFFFFFFFFu);
    EXPECT_EQ(document->DataChunkLimit(), 2147483647u);
}

TEST(EncodeChunkCutting, TwoSavesAreByteIdentical) {
    for (std::uint8_t interlace : {0, 1}) {
        auto document = NoiseDocument(200, 150);
        document->InterlaceMode = interlace;
        document->RowFilters = 31;
        document->DeflateLevel = 0;  // several chunks
        const Bytes first = SaveDocument(*document);
        const Bytes second = SaveDocument(*document);
        EXPECT_EQ(first, second);
        EXPECT_GT(ReadImageData(first).ChunkLengths.size(), 1u);
    }
}

// --- failures -------------------------------------------------------------------

TEST(EncodeFailures, ALevelZlibRefusesEndsTheSaveWithACompressionError) {
    for (int level : {10, 255}) {
        auto document = NoiseDocument(40, 30);
        document->DeflateLevel = static_cast<std::uint8_t>(level);
        TMemoryStream stream;
        try {
            document->WritePng(stream);
            ADD_FAILURE() << "level " << level << " was saved";
        } catch (const EPNGZLIBError& error) {
            EXPECT_EQ(error.Message(), "Could not compress the image.\r\n Description: stream error (-2)");
        }
        // Nothing of the image data was written.
        Bytes file = stream.Bytes();
        EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR"}));
    }
}

TEST(EncodeFailures, AFailedSaveLeavesNoFile) {
    TempDir dir;
    auto document = NoiseDocument(10, 10);
    document->DeflateLevel = 12;
    EXPECT_THROW(document->WritePngFile((dir / "out.png").string()), EPNGZLIBError);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Saves the document and expects EPNGHeaderNotPresent before any image data.
void ExpectNotEncodable(TPNGObject& document) {
    TMemoryStream stream;
    try {
        document.WritePng(stream);
        ADD_FAILURE() << "saved";
    } catch (const EPNGHeaderNotPresent& error) {
        EXPECT_EQ(error.Message(), "This operation is not valid because the current image contains no valid header.");
    }
    EXPECT_EQ(ChunkTypes(stream.Bytes()), ListedTypes(document, "IDAT"));
}

TEST(EncodeFailures, HeadersWithoutPackersAreRefused) {
    // Formats outside the standard, as only an embedding program can set up.
    const FormatCase formats[] = {{1, 8}, {5, 8}, {4, 4}, {2, 4}, {0, 3}, {6, 1}};
    for (const auto& f : formats) {
        SCOPED_TRACE(std::to_string(f.ColourType) + "/" + std::to_string(f.BitDepth));
        auto document = NewDocument(4, 4, f.BitDepth, f.ColourType);
        ExpectNotEncodable(*document);
    }
}

TEST(EncodeFailures, AStoreThatNoLongerFitsItsHeaderIsNotRead) {
    // Header fields changed after the store was built.
    auto wider = NewDocument(4, 4, 8, 2);
    wider->HeaderChunk()->HeaderFields.Width = 5000;
    ExpectNotEncodable(*wider);
    auto deeper = NewDocument(4, 4, 8, 0);
    deeper->HeaderChunk()->HeaderFields.ColourType = 6;
    ExpectNotEncodable(*deeper);
    auto taller = NewDocument(4, 4, 1, 3);
    taller->HeaderChunk()->HeaderFields.Height = 4000;
    ExpectNotEncodable(*taller);
    // A header whose store was never built.
    auto document = std::make_unique<TPNGObject>();
    auto* header = new TChunkIHDR(document.get());
    document->ChunkList.Append(header);
    header->HeaderFields = {8, 8, 8, 6, 0, 0, 0};
    document->ChunkList.Append(new TChunkIDAT(document.get()));
    ExpectNotEncodable(*document);
}

TEST(EncodeFailures, AFirstChunkOtherThanTheHeaderIsAnInvalidCast) {
    auto document = std::make_unique<TPNGObject>();
    document->ChunkList.Append(new TChunkIEND(document.get()));
    document->ChunkList.Append(new TChunkIDAT(document.get()));
    TMemoryStream stream;
    EXPECT_THROW(document->WritePng(stream), EInvalidCast);
}

}  // namespace
}  // namespace lumivane::test
