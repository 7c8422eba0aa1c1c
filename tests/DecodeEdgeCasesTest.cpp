// Image data decoding against awkward and hostile input: IDAT runs cut into
// chunks of any size, zlib streams that end early, late or ask for a
// dictionary, damaged checksums and compressed data, files cut anywhere,
// absurd lengths and huge headers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <tuple>

#include "ParamNames.h"
#include "TestSupport.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

// The pixel rows and the alpha plane of a loaded document.
struct StoreImage {
    Bytes Pixels;
    Bytes Alpha;
    bool operator==(const StoreImage&) const = default;
};

StoreImage Snapshot(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    StoreImage image;
    image.Pixels.assign(header->PixelRows, header->PixelRows + header->PixelRowsSize());
    if (header->AlphaPlane) image.Alpha.assign(header->AlphaPlane, header->AlphaPlane + header->AlphaPlaneSize());
    return image;
}

// Gray 8-bit test image: row y, column x holds (7x + 13y) mod 256, every
// row with filter type None.
Bytes GrayRows(std::uint32_t width, std::uint32_t height) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < width; ++x) raw.push_back(static_cast<std::uint8_t>(7 * x + 13 * y));
    }
    return raw;
}

std::uint8_t GrayAt(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(7 * x + 13 * y); }

Bytes GrayImageFile(std::uint32_t width, std::uint32_t height, const Bytes& zlibData,
                    const std::vector<Bytes>& after = {}) {
    std::vector<Bytes> chunks{MakeChunk("IHDR", HeaderData(width, height, 8, 0)), MakeChunk("IDAT", zlibData)};
    chunks.insert(chunks.end(), after.begin(), after.end());
    chunks.push_back(MakeChunk("IEND", {}));
    return PngFile(chunks);
}

// Runs a load that must fail; returns the error's class name and message.
std::pair<std::string, std::string> LoadError(const Bytes& file) {
    TPNGObject document;
    TMemoryStream stream(file);
    try {
        document.ReadPng(stream);
    } catch (const Exception& error) {
        return {error.ClassName(), error.Message()};
    }
    return {"(no error)", ""};
}

// --- IDAT runs cut into chunks of any sizes ---------------------------------------

struct SplitCase {
    const char* Name;
    std::vector<std::size_t> Sizes;
};

class ImageDataSplitting : public ::testing::TestWithParam<const char*> {};

TEST_P(ImageDataSplitting, DecodesIdenticallyWhateverTheChunkSizes) {
    const Bytes original = ReadFileBytes(PngSuiteDir() / GetParam());
    const Bytes data = ImageDataOf(original);
    ASSERT_GT(data.size(), 20u);
    const StoreImage reference = Snapshot(*LoadDocument(ReframeImageData(original, {})));

    std::vector<SplitCase> cases = {
        {"one chunk", {data.size()}},
        {"empty chunk first", {0}},
        {"empty chunk last", {data.size(), 0}},
        {"several empty chunks in a row", {5, 0, 0, 0, 7}},
        {"one byte per chunk", std::vector<std::size_t>(data.size(), 1)},
        {"zlib header alone", {2}},
        {"all but the last byte", {data.size() - 1}},
    };
    std::mt19937 random(1234);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::size_t> sizes;
        for (std::size_t total = 0; total < data.size();) {
            sizes.push_back(random() % 4 == 0 ? 0 : random() % 97);
            total += sizes.back();
        }
        cases.push_back({"random sizes with empty chunks", sizes});
    }
    for (const auto& split : cases) {
        SCOPED_TRACE(split.Name);
        const Bytes file = ReframeImageData(original, split.Sizes);
        std::unique_ptr<TPNGObject> document;
        ASSERT_NO_THROW(document = LoadDocument(file));
        EXPECT_TRUE(Snapshot(*document) == reference);
        EXPECT_EQ(DocumentChunkTypes(*document).back(), "IEND");
    }
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ImageDataSplitting,
                         ::testing::Values("basn2c08.png", "basi6a16.png", "basn0g01.png", "basi0g02.png",
                                           "basn3p08.png", "basi4a08.png", "s09i3p02.png"),
                         ReadableParamName());

// --- where the stream is left ---------------------------------------------------

TEST(ImageDataChunk, RowsCompleteBeforeAChunkEndsTheRestStillCounts) {
    // One IDAT of more than 65535 bytes whose zlib stream ends early in it:
    // the rest of its data must be read into the checksum so that the loader
    // continues at the next chunk.
    Bytes data = ZlibCompress(GrayRows(16, 16));
    data.resize(data.size() + 100000, 0x5A);
    const Bytes file = GrayImageFile(16, 16, data, {MakeChunk("teSt", AsBytes("after")), MakeChunk("IDAT", {1, 2})});
    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(file));
    EXPECT_EQ(DocumentChunkTypes(*document), (std::vector<std::string>{"IHDR", "IDAT", "teSt", "IEND"}));
    EXPECT_EQ(document->RowPointer(15)[3], GrayAt(3, 15));

    // The same with the checksum of that chunk wrong.
    Bytes damaged = file;
    const std::size_t crcAt = 8 + 25 + 8 + data.size();
    damaged[crcAt] ^= 0x01;
    EXPECT_EQ(LoadError(damaged).first, "EPngInvalidCRC");
}

TEST(ImageDataChunk, LaterImageDataChunksAfterTheImageIsCompleteAreSkipped) {
    // The zlib stream's last bytes sit in a second IDAT that the decoder does
    // not need; the loader skips it and keeps going.
    const Bytes data = ZlibCompress(GrayRows(8, 8));
    const Bytes head(data.begin(), data.end() - 4), tail(data.end() - 4, data.end());
    const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(8, 8, 8, 0)), MakeChunk("IDAT", head),
                                MakeChunk("IDAT", tail), MakeChunk("teSt", {}), MakeChunk("IEND", {})});
    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(file));
    EXPECT_EQ(DocumentChunkTypes(*document), (std::vector<std::string>{"IHDR", "IDAT", "teSt", "IEND"}));
    EXPECT_EQ(document->RowPointer(7)[7], GrayAt(7, 7));
}

// --- broken runs of image data chunks -----------------------------------------------

// Gray 8-bit 16 x 16 image data in three IDAT chunks, with a chunk list
// to edit: [IHDR, IDAT, IDAT, IDAT, IEND].
std::vector<Bytes> ThreePartImage() {
    const Bytes data = ZlibCompress(GrayRows(16, 16), 0);  // stored blocks: every part carries pixels
    const std::size_t third = data.size() / 3;
    return {MakeChunk("IHDR", HeaderData(16, 16, 8, 0)),
            MakeChunk("IDAT", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(third))),
            MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(third),
                                    data.begin() + static_cast<std::ptrdiff_t>(2 * third))),
            MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(2 * third), data.end())),
            MakeChunk("IEND", {})};
}

TEST(ImageDataChunk, BrokenRunsFailWithTheirKind) {
    struct Case {
        const char* Name;
        std::function<void(std::vector<Bytes>&)> Edit;
        const char* Kind;
    };
    auto damageCrc = [](std::size_t index) {
        return [index](std::vector<Bytes>& chunks) { chunks[index].back() ^= 0x80; };
    };
    auto setLength = [](std::size_t index, std::uint32_t length) {
        return [index, length](std::vector<Bytes>& chunks) { StoreBigEndian32(chunks[index].data(), length); };
    };
    const std::vector<Case> cases = {
        {"intact", [](std::vector<Bytes>&) {}, "(no error)"},
        {"first checksum wrong", damageCrc(1), "EPngInvalidCRC"},
        {"middle checksum wrong", damageCrc(2), "EPngInvalidCRC"},
        {"last checksum wrong", damageCrc(3), "EPngInvalidCRC"},
        {"wrong checksum on an empty chunk between",
         [](std::vector<Bytes>& c) { c.insert(c.begin() + 2, MakeChunk("IDAT", {}, 1)); }, "EPngInvalidCRC"},
        {"another chunk between the parts",
         [](std::vector<Bytes>& c) { c.insert(c.begin() + 2, MakeChunk("teSt", {})); }, "EPNGMissingMultipleIDAT"},
        {"end chunk while rows are missing", [](std::vector<Bytes>& c) { c.erase(c.begin() + 2, c.begin() + 4); },
         "EPNGMissingMultipleIDAT"},
        {"first length with its top bit set", setLength(1, 0x80000010u), "EPngInvalidCRC"},
        {"second length all ones", setLength(2, 0xFFFFFFFFu), "EPngInvalidCRC"},
        {"last length beyond the file", setLength(3, 1000000u), "EPngInvalidCRC"},
        {"a lone empty image data chunk",
         [](std::vector<Bytes>& c) {
             c.erase(c.begin() + 1, c.begin() + 4);
             c.insert(c.begin() + 1, MakeChunk("IDAT", {}));
         },
         "EPNGMissingMultipleIDAT"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Name);
        auto chunks = ThreePartImage();
        test.Edit(chunks);
        EXPECT_EQ(LoadError(PngFile(chunks)).first, test.Kind);
    }
}

TEST(ImageDataChunk, DamagedCompressedDataNamesZlibsResult) {
    Bytes data = ZlibCompress(GrayRows(16, 16));
    data[0] ^= 0x01;  // the header check fails
    auto [kind, message] = LoadError(GrayImageFile(16, 16, data));
    EXPECT_EQ(kind, "EPNGZLIBError");
    EXPECT_EQ(message,
              "Could not decompress the image because it contains invalid compressed data.\r\n Description: data "
              "error (-3)");

    // A deflate block of the reserved type 3.
    Bytes reserved = {0x78, 0x9C, 0x07, 0x00};
    std::tie(kind, message) = LoadError(GrayImageFile(16, 16, reserved));
    EXPECT_EQ(kind, "EPNGZLIBError");
    EXPECT_TRUE(message.ends_with("data error (-3)")) << message;
}

TEST(ImageDataChunk, RowsDecodedBeforeAnErrorStayInTheStore) {
    // 50 rows of 64 gray pixels in a stored deflate block, then a block of
    // the reserved type: the error comes after those rows.
    const Bytes rows = GrayRows(64, 50);
    const auto length = static_cast<std::uint16_t>(rows.size());
    Bytes data = {0x78, 0x01, 0x00};
    for (const std::uint16_t field : {length, static_cast<std::uint16_t>(~length)}) {
        data.push_back(static_cast<std::uint8_t>(field & 0xFF));
        data.push_back(static_cast<std::uint8_t>(field >> 8));
    }
    for (const std::uint8_t b : rows) data.push_back(b);
    data.push_back(0x07);
    {
        TPNGObject document;
        TMemoryStream stream(GrayImageFile(64, 100, data));
        EXPECT_THROW(document.ReadPng(stream), EPNGZLIBError);
        for (std::uint32_t y = 0; y < 50; ++y) ASSERT_EQ(document.RowPointer(y)[63], GrayAt(63, y)) << y;
        EXPECT_EQ(document.RowPointer(50)[0], 0);
    }
    {
        // A damaged checksum on the first of three chunks is found when the
        // second is entered; the rows of the first are already stored.
        auto chunks = ThreePartImage();
        chunks[1].back() ^= 0x01;
        TPNGObject document;
        TMemoryStream stream(PngFile(chunks));
        EXPECT_THROW(document.ReadPng(stream), EPngInvalidCRC);
        for (std::uint32_t y = 0; y < 4; ++y) ASSERT_EQ(document.RowPointer(y)[15], GrayAt(15, y)) << y;
        EXPECT_EQ(document.RowPointer(15)[15], 0);
    }
}

TEST(ImageDataChunk, StreamEndingEarlyLeavesTheMissingRowsZero) {
    // The zlib stream holds 5 of 12 rows and a row in part.
    Bytes rows = GrayRows(10, 12);
    rows.resize(5 * 11 + 4);
    for (std::uint8_t interlace : {0, 1}) {
        SCOPED_TRACE(interlace ? "interlaced" : "sequential");
        const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(10, 12, 8, 0, interlace)),
                                    MakeChunk("IDAT", ZlibCompress(rows)), MakeChunk("IEND", {})});
        std::unique_ptr<TPNGObject> document;
        ASSERT_NO_THROW(document = LoadDocument(file));
        if (interlace) {
            // Pass 0 (columns 0 and 8 of rows 0 and 8) comes first; its two
            // rows need 6 of the 59 bytes; pass 1 (column 4) too.
            EXPECT_NE(document->RowPointer(8)[8], 0);
            EXPECT_EQ(document->RowPointer(11)[9], 0);  // in the last pass, never delivered
        } else {
            for (std::uint32_t y = 0; y < 5; ++y)
                for (std::uint32_t x = 0; x < 10; ++x) ASSERT_EQ(document->RowPointer(y)[x], GrayAt(x, y));
            // Row 5 arrived in part: 3 data bytes; the rest of its buffer
            // still holds row 3, decoded into the same buffer.
            EXPECT_EQ(document->RowPointer(5)[2], GrayAt(2, 5));
            EXPECT_EQ(document->RowPointer(5)[3], GrayAt(3, 3));
            for (std::uint32_t y = 6; y < 12; ++y)
                for (std::uint32_t x = 0; x < 10; ++x) ASSERT_EQ(document->RowPointer(y)[x], 0);
        }
        EXPECT_EQ(DocumentChunkTypes(*document).back(), "IEND");
    }
}

TEST(ImageDataChunk, StreamLongerThanTheImageIsCutOff) {
    const Bytes rows = GrayRows(10, 40);  // the header says 10 x 12
    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(GrayImageFile(10, 12, ZlibCompress(rows))));
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) ASSERT_EQ(document->RowPointer(y)[x], GrayAt(x, y));
}

TEST(ImageDataChunk, StreamAskingForADictionaryStopsDecoding) {
    const Bytes raw = GrayRows(8, 8);
    const Bytes data = ZlibCompressWithDictionary(raw, AsBytes("a preset dictionary"));

    std::unique_ptr<TPNGObject> document;
    ASSERT_NO_THROW(document = LoadDocument(GrayImageFile(8, 8, data, {MakeChunk("teSt", {})})));
    const StoreImage image = Snapshot(*document);
    EXPECT_EQ(std::count(image.Pixels.begin(), image.Pixels.end(), 0),
              static_cast<std::ptrdiff_t>(image.Pixels.size()));
    EXPECT_EQ(DocumentChunkTypes(*document), (std::vector<std::string>{"IHDR", "IDAT", "teSt", "IEND"}));
}

TEST(ImageDataChunk, FileCutAnywhereFailsWithoutHanging) {
    const auto chunks = ThreePartImage();
    const Bytes file = PngFile(chunks);
    const std::size_t firstIdat = 8 + chunks[0].size();
    const std::size_t lastIdatEnd = firstIdat + chunks[1].size() + chunks[2].size() + chunks[3].size();
    for (std::size_t cut = firstIdat; cut < file.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes truncated(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        // Inside the frame of the first image data chunk or of the end chunk
        // the loader finds the file ended; anywhere inside the image data
        // (and in the end chunk's checksum) the checksum of the chunk
        // concerned cannot be read.
        const bool inFrame = cut < firstIdat + 8 || (cut >= lastIdatEnd && cut < lastIdatEnd + 8);
        EXPECT_EQ(LoadError(truncated).first, inFrame ? "EPngUnexpectedEnd" : "EPngInvalidCRC");
    }
}

// --- huge headers -------------------------------------------------------------------

TEST(ImageDataChunk, HugeHeaderCostsOnlyTheRowsDecoded) {
    // 65535 x 65535 RGBA: a store of almost 13 GB and an alpha plane of 4 GB
    // that exist as address space only; two rows of data follow.
    constexpr std::uint32_t kSide = 65535;
    Bytes rows;
    for (int y = 0; y < 2; ++y) {
        rows.push_back(0);
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const Bytes pixel = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 200, 77};
            rows.insert(rows.end(), pixel.begin(), pixel.end());
        }
    }
    for (std::uint8_t interlace : {0, 1}) {
        SCOPED_TRACE(interlace ? "interlaced" : "sequential");
        const Bytes file = PngFile({MakeChunk("IHDR", HeaderData(kSide, kSide, 8, 6, interlace)),
                                    MakeChunk("IDAT", ZlibCompress(rows)), MakeChunk("IEND", {})});
        const std::int64_t before = ResidentBytes();
        std::unique_ptr<TPNGObject> document;
        try {
            document = LoadDocument(file);
        } catch (const EOutOfMemory&) {
            // A system that refuses the address space refuses the image the
            // same way; nothing else is acceptable.
            std::cout << "[ NOTE     ] the system refused the address space of a 65535 x 65535 store\n";
            continue;
        }
        EXPECT_LT(ResidentBytes() - before, std::int64_t{256} << 20);
        const std::uint8_t* row0 = document->RowPointer(0);
        if (!interlace) {
            EXPECT_EQ(row0[3 * 1000], 200);  // blue of pixel 1000
            EXPECT_EQ(row0[3 * 1000 + 2], static_cast<std::uint8_t>(1000));
            EXPECT_EQ(document->AlphaRowPointer(1)[kSide - 1], 77);
            EXPECT_EQ(document->AlphaRowPointer(2)[0], 0);
        } else {
            // Pass 0 has 8192 pixels per row at every eighth column; its
            // first row comes from the start of the data.
            EXPECT_EQ(document->AlphaRowPointer(0)[8], 77);
            EXPECT_EQ(document->RowPointer(0)[3 * 8 + 2], 1);  // red of data pixel 1
            EXPECT_EQ(document->AlphaRowPointer(0)[4], 0);
        }
    }
}

}  // namespace
}  // namespace lumivane::test
