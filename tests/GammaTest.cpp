// The gamma chunk and the document's gamma maps: the sample rows, the
// inverse map, values 0 and 1, repeated chunks, malformed and late chunks
// (which leave the maps alone), copying and writing back.
#include <gtest/gtest.h>

#include <cstring>

#include "DecodeOracle.h"
#include "TestSupport.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

// The gAMA body is the value as four big-endian bytes.
Bytes GammaBody(std::uint32_t value) {
    Bytes body(4);
    StoreBigEndian32(body.data(), value);
    return body;
}

// A gray 1 x 1 image with the given chunks between header and image data.
Bytes ImageWith(const std::vector<Bytes>& beforeData, const std::vector<Bytes>& afterData = {}) {
    // A 1 x 1 header at depth 8 with colour type 2, so the image data is filter byte 0 followed by
    // one pixel with samples 10, 20, 30.
    std::vector<Bytes> chunks{MakeChunk("IHDR", HeaderData(1, 1, 8, 2))};
    chunks.insert(chunks.end(), beforeData.begin(), beforeData.end());
    chunks.push_back(MakeChunk("IDAT", ZlibCompress({0, 10, 20, 30})));
    chunks.insert(chunks.end(), afterData.begin(), afterData.end());
    chunks.push_back(MakeChunk("IEND", {}));
    return PngFile(chunks);
}

// True when every byte maps to itself, which is how maps look when no gamma chunk has been
// applied.
bool IsIdentity(const std::uint8_t (&map)[256]) {
    for (int i = 0; i < 256; ++i)
        if (map[i] != i) return false;
    return true;
}

TEST(GammaMaps, SampleRowsComeOutExactly) {
    struct Row {
        std::uint32_t Value;
        std::uint8_t At1, At2, At3, At4, At128, At254;
    };
    // Each row gives a value (gamma x 100000) and the expected map bytes at a few samples; 0 and
    // 255 always map to themselves.
    const Row rows[] = {
        {100000, 21, 28, 34, 39, 186, 255},
        {50000, 2, 3, 4, 6, 136, 254},
        {45455, 1, 2, 3, 4, 128, 254},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Value);
        const auto document = LoadDocument(ImageWith({MakeChunk("gAMA", GammaBody(row.Value))}));
        const std::uint8_t* map = document->GammaMap;
        EXPECT_EQ(map[0], 0);
        EXPECT_EQ(map[1], row.At1);
        EXPECT_EQ(map[2], row.At2);
        EXPECT_EQ(map[3], row.At3);
        EXPECT_EQ(map[4], row.At4);
        EXPECT_EQ(map[128], row.At128);
        EXPECT_EQ(map[254], row.At254);
        EXPECT_EQ(map[255], 255);
        // The pixel (10, 20, 30) went through that map.
        const std::uint8_t* pixel = document->RowPointer(0);
        // The store holds the pixel's samples last to first, so byte 0 is the mapped 30 and byte 2
        // the mapped 10.
        EXPECT_EQ(pixel[0], map[30]);
        EXPECT_EQ(pixel[1], map[20]);
        EXPECT_EQ(pixel[2], map[10]);
    }
}

TEST(GammaMaps, AgreeWithAPlainDoublePrecisionComputation) {
    // Away from exact halves, double and extended precision give the same
    // bytes; these values have no ties.
    for (std::uint32_t value : {1000u, 25000u, 45000u, 45455u, 55000u, 70000u, 100000u, 250000u, 1000000u}) {
        std::uint8_t map[256], inverse[256], oracle[256];
        // The inverse is zeroed first because the call also writes to it; only the forward map is
        // compared here.
        std::memset(inverse, 0, sizeof inverse);
        ComputeGammaMaps(value, map, inverse);
        OracleGammaMap(value, oracle);
        EXPECT_EQ(0, std::memcmp(map, oracle, 256)) << value;
    }
}

TEST(GammaMaps, InverseMapHoldsTheLastSampleReachingEachValue) {
    std::uint8_t map[256], inverse[256];
    // The inverse starts as the identity so that entries no sample reaches show up unchanged.
    for (int i = 0; i < 256; ++i) inverse[i] = static_cast<std::uint8_t>(i);
    ComputeGammaMaps(100000, map, inverse);
    EXPECT_EQ(map[1], 21);
    EXPECT_EQ(inverse[21], 1);
    EXPECT_EQ(map[254], 255);
    EXPECT_EQ(inverse[255], 255);  // both 254 and 255 reach 255; the later wins
    // Every value reached maps back to the largest sample reaching it.
    for (int i = 0; i < 256; ++i) {
        int largest = -1;
        for (int j = 0; j < 256; ++j)
            if (map[j] == map[i]) largest = j;
        EXPECT_EQ(inverse[map[i]], largest) << i;
    }
    // Values no sample reaches keep what they held: 1 .. 20 are skipped.
    for (int d = 1; d < 21; ++d) EXPECT_EQ(inverse[d], d);
}

// At value 1 every sample below 255 maps to 0, so the last sample reaching 0 is 254 and inverse[0]
// becomes 254; only 0 and 255 of the inverse change.
TEST(GammaMaps, ValueOneBlackensAndValueZeroChangesNothing) {
    std::uint8_t map[256], inverse[256];
    for (int i = 0; i < 256; ++i) inverse[i] = static_cast<std::uint8_t>(i);
    ComputeGammaMaps(1, map, inverse);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(map[i], 0) << i;
    EXPECT_EQ(map[255], 255);
    EXPECT_EQ(inverse[0], 254);
    EXPECT_EQ(inverse[255], 255);
    for (int d = 1; d < 255; ++d) EXPECT_EQ(inverse[d], d);

    // In a document, value 0 leaves both maps as the identity.
    const auto document = LoadDocument(ImageWith({MakeChunk("gAMA", GammaBody(0))}));
    EXPECT_TRUE(IsIdentity(document->GammaMap));
    EXPECT_TRUE(IsIdentity(document->InverseGammaMap));
}

// The document must equal the two computations run in order on the same arrays: the second map
// replaces the first, and the inverse keeps what the first wrote wherever the second map reaches
// no value.
TEST(GammaMaps, SecondChunkOverwritesTheMapAndTheInverseWhereItReaches) {
    const auto document =
        LoadDocument(ImageWith({MakeChunk("gAMA", GammaBody(1)), MakeChunk("gAMA", GammaBody(100000))}));
    std::uint8_t map[256], inverse[256];
    for (int i = 0; i < 256; ++i) inverse[i] = static_cast<std::uint8_t>(i);
    ComputeGammaMaps(1, map, inverse);
    ComputeGammaMaps(100000, map, inverse);
    EXPECT_EQ(0, std::memcmp(document->GammaMap, map, 256));
    EXPECT_EQ(0, std::memcmp(document->InverseGammaMap, inverse, 256));
    EXPECT_EQ(document->InverseGammaMap[0], 0);  // reached by 0 again
    EXPECT_EQ(document->InverseGammaMap[1], 1);  // never reached: identity
}

TEST(GammaMaps, MalformedChunkLeavesTheMapsAndIsKeptAsRead) {
    // Bodies of 0, 3, 5 and 8 bytes, none of the four a value needs: the maps stay the identity
    // and the chunk keeps its bytes as read.
    for (const Bytes& body : {Bytes{}, Bytes{0, 1, 0x86}, Bytes{0, 1, 0x86, 0xA0, 0}, Bytes(8, 0x11)}) {
        SCOPED_TRACE(body.size());
        const Bytes file = ImageWith({MakeChunk("gAMA", body)});
        const auto document = LoadDocument(file);
        EXPECT_TRUE(IsIdentity(document->GammaMap));
        EXPECT_TRUE(IsIdentity(document->InverseGammaMap));
        const TChunk* gamma = document->ChunkList.FirstOfClass(TChunkgAMA::Class);
        ASSERT_NE(gamma, nullptr);
        EXPECT_EQ(Bytes(gamma->Body, gamma->Body + gamma->BodySize), body);
        // The colours are decoded unchanged.
        EXPECT_EQ(document->RowPointer(0)[0], 30);
        // A copy of the document keeps the body as well.
        TPNGObject copy;
        copy.CopyDocument(*document);
        const TChunk* copied = copy.ChunkList.FirstOfClass(TChunkgAMA::Class);
        EXPECT_EQ(Bytes(copied->Body, copied->Body + copied->BodySize), body);
    }
}

TEST(GammaMaps, ChunkAfterPaletteOrImageDataLeavesTheMaps) {
    const Bytes palette = MakeChunk("PLTE", {1, 2, 3});
    const Bytes gamma = MakeChunk("gAMA", GammaBody(50000));
    // A gAMA after PLTE or after IDAT is kept in the chunk list but not applied, so the stored
    // samples stay as in the file: byte 2 is the 10.
    for (const auto& [name, file] : {std::pair<const char*, Bytes>{"after PLTE", ImageWith({palette, gamma})},
                                     std::pair<const char*, Bytes>{"after IDAT", ImageWith({}, {gamma})}}) {
        SCOPED_TRACE(name);
        const auto document = LoadDocument(file);
        EXPECT_TRUE(IsIdentity(document->GammaMap));
        EXPECT_TRUE(IsIdentity(document->InverseGammaMap));
        EXPECT_NE(document->ChunkList.FirstOfClass(TChunkgAMA::Class), nullptr);
        EXPECT_EQ(document->RowPointer(0)[2], 10);
    }
    // Before the palette it applies.
    const auto applied = LoadDocument(ImageWith({gamma, palette}));
    // The same chunk placed before PLTE does change the map.
    EXPECT_FALSE(IsIdentity(applied->GammaMap));
}

TEST(GammaChunk, ValueLivesInTheBody) {
    TPNGObject document;
    TChunkgAMA chunk(&document);
    // A new chunk's body holds the value 1; 45455 is stored as 0x0000B18F.
    EXPECT_EQ(Bytes(chunk.Body, chunk.Body + chunk.BodySize), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(chunk.GammaValue(), 1u);
    chunk.SetGammaValue(45455);
    EXPECT_EQ(Bytes(chunk.Body, chunk.Body + chunk.BodySize), (Bytes{0, 0, 0xB1, 0x8F}));
    EXPECT_EQ(chunk.GammaValue(), 45455u);
    // Asking a body of another length reads 1, and makes the body hold it.
    chunk.ResizeBody(2);
    EXPECT_EQ(chunk.GammaValue(), 1u);
    EXPECT_EQ(Bytes(chunk.Body, chunk.Body + chunk.BodySize), (Bytes{0, 0, 0, 1}));
}

TEST(GammaChunk, CopyTakesTheValueButNotTheMaps) {
    const auto source = LoadDocument(ImageWith({MakeChunk("gAMA", GammaBody(50000))}));
    EXPECT_FALSE(IsIdentity(source->GammaMap));
    TPNGObject copy;
    // The copy gets the chunk and its value, but its maps stay the identity: copying does not
    // apply the gamma.
    copy.CopyDocument(*source);
    auto* gamma = static_cast<TChunkgAMA*>(copy.ChunkList.FirstOfClass(TChunkgAMA::Class));
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->GammaValue(), 50000u);
    EXPECT_TRUE(IsIdentity(copy.GammaMap));

    TChunkgAMA target(&copy);
    TChunkIEND other(&copy);
    try {
        // Copying from a chunk of another class raises EPngError with this message.
        target.CopyFrom(other);
        ADD_FAILURE() << "no error";
    } catch (const EPngError& error) {
        EXPECT_EQ(error.Message(), "The chunks must be compatible to be assigned.");
    }
}

TEST(GammaChunk, IsWrittenBackAsRead) {
    // Each body, a normal value, value 0 and a malformed 3-byte one, is saved byte for byte, and
    // the saved CRC is computed over the type and that body.
    for (const Bytes& body : {GammaBody(45455), GammaBody(0), Bytes{9, 9, 9}}) {
        const auto document = LoadDocument(ImageWith({MakeChunk("gAMA", body)}));
        const Bytes saved = SaveDocument(*document);
        bool found = false;
        for (const auto& chunk : SplitChunks(saved)) {
            if (chunk.Type != "gAMA") continue;
            found = true;
            EXPECT_EQ(chunk.Data, body);
            EXPECT_EQ(chunk.StoredCrc, ChunkCrc(reinterpret_cast<const std::uint8_t*>("gAMA"), body.data(),
                                                static_cast<std::int32_t>(body.size())));
        }
        EXPECT_TRUE(found);
    }
}

TEST(GammaMaps, AlphaIsNeverMapped) {
    // The same RGBA image with and without a gamma chunk: the colours differ,
    // the alpha plane does not.
    const Bytes raw = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    auto file = [&](const std::vector<Bytes>& extra) {
        std::vector<Bytes> chunks{MakeChunk("IHDR", HeaderData(2, 1, 8, 6))};
        chunks.insert(chunks.end(), extra.begin(), extra.end());
        chunks.push_back(MakeChunk("IDAT", ZlibCompress(raw)));
        chunks.push_back(MakeChunk("IEND", {}));
        return PngFile(chunks);
    };
    const auto plain = LoadDocument(file({}));
    const auto mapped = LoadDocument(file({MakeChunk("gAMA", GammaBody(50000))}));
    EXPECT_EQ(Bytes(plain->AlphaRowPointer(0), plain->AlphaRowPointer(0) + 2), (Bytes{40, 80}));
    EXPECT_EQ(Bytes(mapped->AlphaRowPointer(0), mapped->AlphaRowPointer(0) + 2), (Bytes{40, 80}));
    EXPECT_EQ(plain->RowPointer(0)[0], 30);
    // The first stored byte is the last colour sample, 30, which the gamma map changes while the
    // alpha plane keeps 40 and 80.
    EXPECT_EQ(mapped->RowPointer(0)[0], mapped->GammaMap[30]);
    EXPECT_NE(mapped->RowPointer(0)[0], 30);
}

}  // namespace
}  // namespace lumivane::test
