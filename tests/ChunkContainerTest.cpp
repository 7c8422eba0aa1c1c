// Chunk framing, CRC, the pointer lists and the chunk class registry.
#include <gtest/gtest.h>

#include <random>

#include "RenderSupport.h"
#include "TestSupport.h"
#include "platform/PictureFormats.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

TEST(Crc, MatchesKnownChecksums) {
    // The CRC of an empty IEND chunk is fixed by the standard.
    const TChunkType iend = MakeChunkType("IEND");
    // ChunkCrc covers the four type bytes followed by the data; a null data pointer is accepted
    // when the length is 0.
    EXPECT_EQ(ChunkCrc(iend.data(), nullptr, 0), 0xAE426082u);
    // "123456789" is the customary check value of CRC-32.
    const Bytes digits = AsBytes("123456789");
    // AccumulateCrc neither starts nor ends with inversion: the caller seeds it with 0xFFFFFFFF
    // and complements the final register.
    EXPECT_EQ(~AccumulateCrc(0xFFFFFFFFu, digits.data(), 9), 0xCBF43926u);
    // Feeding in pieces gives the same register as feeding at once.
    std::uint32_t running = AccumulateCrc(0xFFFFFFFFu, digits.data(), 4);
    running = AccumulateCrc(running, digits.data() + 4, 5);
    EXPECT_EQ(~running, 0xCBF43926u);
    // Zero and negative lengths return the register unchanged.
    EXPECT_EQ(AccumulateCrc(0x12345678u, digits.data(), 0), 0x12345678u);
    EXPECT_EQ(AccumulateCrc(0x12345678u, digits.data(), -5), 0x12345678u);
}

TEST(ByteOrder, SwapsBytes) {
    // All four bytes are reversed.
    EXPECT_EQ(BigEndian32(0x11223344u), 0x44332211u);
    // Only the low half, 0x1234, is used and swapped; the upper 16 bits are dropped.
    EXPECT_EQ(BigEndian16(0xABCD1234u), 0x3412u);
}

TEST(Chunk, EndChunkIsWrittenAsItsTwelveBytes) {
    TPNGObject document;
    TChunkIEND end(&document);
    TMemoryStream out;
    EXPECT_TRUE(end.WriteChunk(out));
    // These are a zero length, the type bytes spelling "IEND", and the same CRC as in the checksum
    // test.
    EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST(Chunk, TypeNameComesFromTheClassName) {
    EXPECT_EQ(TChunk::Class.ChunkTypeName(), "");
    EXPECT_EQ(TChunkIHDR::Class.ChunkTypeName(), "IHDR");
    EXPECT_EQ(TChunktEXt::Class.ChunkTypeName(), "tEXt");
    EXPECT_EQ(TChunkzTXt::Class.ChunkTypeName(), "zTXt");
    TPNGObject document;
    TChunk plain(&document);
    // A base chunk has no type name, so its type is four zero bytes.
    EXPECT_EQ(plain.TypeCode, (TChunkType{0, 0, 0, 0}));  // no four-byte name: zero type
    TChunkgAMA gamma(&document);
    EXPECT_EQ(gamma.TypeCode, MakeChunkType("gAMA"));
}

TEST(Chunk, ResizeBodyKeepsContentsAndAByteForEmptyBodies) {
    TPNGObject document;
    TChunk chunk(&document);
    chunk.ResizeBody(3);
    chunk.Body[0] = 7;
    chunk.Body[2] = 9;
    // Growing the body keeps the bytes already written.
    chunk.ResizeBody(100);
    EXPECT_EQ(chunk.BodySize, 100);
    EXPECT_EQ(chunk.Body[0], 7);
    EXPECT_EQ(chunk.Body[2], 9);
    // Resizing to zero still leaves one allocated byte, so Body is never null and writing Body[0]
    // is allowed.
    chunk.ResizeBody(0);
    EXPECT_EQ(chunk.BodySize, 0);
    ASSERT_NE(chunk.Body, nullptr);
    chunk.Body[0] = 1;  // the spare byte is still owned

    TChunk copy(&document);
    copy.ResizeBody(5);
    // CopyFrom takes both the body size and the type of the source, so a 5-byte body shrinks to 0.
    copy.CopyFrom(chunk);
    EXPECT_EQ(copy.BodySize, 0);
    EXPECT_EQ(copy.TypeCode, chunk.TypeCode);
}

// Reads one chunk (after its length and type) from bytes with the base reader.
void ReadBaseChunk(const Bytes& chunkBytes, TChunk& chunk) {
    TMemoryStream stream(chunkBytes);
    // This skips the 4-byte length and 4-byte type, leaving the stream at the data; ReadBody then
    // reads the data and the 4-byte CRC.
    stream.Seek(8, TSeekOrigin::Beginning);
    TChunkType type;
    std::copy_n(chunkBytes.begin() + 4, 4, type.begin());
    // The stored length is big-endian. Casting it to a signed 32-bit value makes any length with
    // its top bit set negative; for example, 0x80000000 becomes INT32_MIN.
    const auto length = static_cast<std::int32_t>(LoadBigEndian32(chunkBytes.data()));
    chunk.ReadBody(stream, type, length);
}

TEST(Chunk, UnregisteredAncillaryChunkRoundTripsByteForByte) {
    const Bytes original = MakeChunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1});
    TPNGObject document;
    TChunk chunk(&document);
    ReadBaseChunk(original, chunk);
    // The type is set by hand so that the write uses pHYs rather than the base chunk's zero type.
    chunk.TypeCode = MakeChunkType("pHYs");
    TMemoryStream out;
    chunk.WriteChunk(out);
    EXPECT_EQ(out.Bytes(), original);
}

TEST(Chunk, BaseReaderRejectsBadOrMissingChecksums) {
    const Bytes good = MakeChunk("teSt", {1, 2, 3, 4, 5});
    struct Case {
        const char* Name;
        Bytes Input;
    };
    Bytes wrongCrc = MakeChunk("teSt", {1, 2, 3, 4, 5}, 1);
    // These are the 8 header bytes and only 2 of the 5 data bytes.
    Bytes cutInData(good.begin(), good.begin() + 10);
    // This drops the last two bytes of the CRC.
    Bytes cutInCrc(good.begin(), good.end() - 2);
    Bytes flippedData = good;
    // Byte 9 is the second data byte; flipping one bit makes it disagree with the stored CRC.
    flippedData[9] ^= 0x40;
    for (const Case& c : std::vector<Case>{{"wrong crc", wrongCrc},
                                           {"cut inside data", cutInData},
                                           {"cut inside crc", cutInCrc},
                                           {"damaged data", flippedData}}) {
        SCOPED_TRACE(c.Name);
        TPNGObject document;
        TChunk chunk(&document);
        // Every one of these failures, truncation included, surfaces as EPngInvalidCRC.
        EXPECT_THROW(ReadBaseChunk(c.Input, chunk), EPngInvalidCRC);
    }
    TPNGObject document;
    TChunk chunk(&document);
    EXPECT_NO_THROW(ReadBaseChunk(good, chunk));
    EXPECT_EQ(chunk.BodySize, 5);
}

TEST(Chunk, ImpossibleLengthsFailWithoutAllocating) {
    // A length larger than the rest of the stream, or with its top bit set,
    // is a chunk cut short; the body is never sized to it.
    for (const std::uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 1000u}) {
        SCOPED_TRACE(length);
        Bytes bytes = MakeChunk("teSt", {1, 2, 3});
        StoreBigEndian32(bytes.data(), length);
        TPNGObject document;
        TChunk chunk(&document);
        EXPECT_THROW(ReadBaseChunk(bytes, chunk), EPngInvalidCRC);
        // BodySize stays 0, showing the body was never resized to the claimed length.
        EXPECT_EQ(chunk.BodySize, 0);
    }
}

TEST(PointerList, IndexingOutsideTheListChangesNothing) {
    TPNGPointerList list(nullptr);
    int a = 0, b = 0, c = 0;
    list.Append(&a);
    list.Append(&b);
    EXPECT_EQ(list.ItemCount, 2);
    // Any index below zero or at ItemCount or beyond reads as nullptr.
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(2), nullptr);
    EXPECT_EQ(list.ItemAt(1), &b);
    // Writes outside the list are ignored rather than growing it.
    list.SetItemAt(-1, &c);
    list.SetItemAt(2, &c);
    EXPECT_EQ(list.ItemAt(0), &a);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemCount, 2);
    list.SetItemAt(1, &c);
    EXPECT_EQ(list.ItemAt(1), &c);
    list.Resize(0);
    EXPECT_EQ(list.ItemCount, 0);
    // Resizing to zero frees the slot array itself.
    EXPECT_EQ(list.Slots, nullptr);
}

TEST(PointerList, RemoveItemTakesTheLastOccurrence) {
    TPNGPointerList list(nullptr);
    int a = 0, b = 0, absent = 0;
    list.Append(&a);
    list.Append(&b);
    list.Append(&a);
    list.Append(&b);
    // The search runs from the end: removing a from [a, b, a, b] drops index 2 and leaves [a, b,
    // b]. The removed pointer is returned, and nullptr is returned when the pointer is absent.
    EXPECT_EQ(list.RemoveItem(&a), &a);
    ASSERT_EQ(list.ItemCount, 3);
    EXPECT_EQ(list.ItemAt(0), &a);
    EXPECT_EQ(list.ItemAt(1), &b);
    EXPECT_EQ(list.ItemAt(2), &b);
    EXPECT_EQ(list.RemoveItem(&absent), nullptr);
    EXPECT_EQ(list.ItemCount, 3);
}

TEST(ChunkList, FirstOfClassFindsDerivedClasses) {
    TPNGObject document;
    auto* header = new TChunkIHDR(&document);
    auto* compressed = new TChunkzTXt(&document);
    auto* text = new TChunktEXt(&document);
    document.ChunkList.Append(header);
    document.ChunkList.Append(compressed);
    document.ChunkList.Append(text);
    // A match includes derived classes, so looking for tEXt finds the zTXt at index 1 before the
    // tEXt at index 2.
    EXPECT_EQ(document.ChunkList.FirstOfClass(TChunktEXt::Class), compressed);
    EXPECT_EQ(document.ChunkList.FirstOfClass(TChunkzTXt::Class), compressed);
    // Every chunk is a TChunk, so the first entry matches.
    EXPECT_EQ(document.ChunkList.FirstOfClass(TChunk::Class), header);
    EXPECT_EQ(document.ChunkList.FirstOfClass(TChunkPLTE::Class), nullptr);
}

// The first chunk of a class, found by looking through the whole list.
TChunk* FirstByScanning(const TPNGList& list, const TChunkClass& chunkClass) {
    // This reference search keeps no memory between calls and skips null slots.
    for (std::int32_t i = 0; i < list.ItemCount; ++i)
        if (auto* chunk = list.ItemAt(i); chunk && chunk->IsA(chunkClass)) return chunk;
    return nullptr;
}

TEST(ChunkList, FirstOfClassFollowsEveryChangeOfTheList) {
    // The list remembers earlier answers: every way of changing it must
    // still give the chunk a search from the start finds.
    TPNGObject document;
    std::vector<std::unique_ptr<TChunk>> owned;
    for (int i = 0; i < 6; ++i) {
        owned.push_back(std::make_unique<TChunkgAMA>(&document));
        owned.push_back(std::make_unique<TChunktEXt>(&document));
        owned.push_back(std::make_unique<TChunkzTXt>(&document));
        owned.push_back(std::make_unique<TChunkPLTE>(&document));
    }
    const TChunkClass* const classes[] = {&TChunkgAMA::Class, &TChunktEXt::Class, &TChunkzTXt::Class,
                                          &TChunkPLTE::Class, &TChunkIDAT::Class, &TChunk::Class};
    TPNGList& list = document.ChunkList;
    // The fixed seed makes the 600-step sequence the same on every run.
    std::mt19937 random(19);
    int mismatches = 0;
    for (int step = 0; step < 600; ++step) {
        TChunk* const some = owned[random() % owned.size()].get();
        // When the list is empty, at is 0, which is itself outside the list.
        const auto at = static_cast<std::int32_t>(list.ItemCount ? random() % list.ItemCount : 0);
        switch (random() % 5) {
            case 0: list.Append(some); break;
            case 1: list.SetItemAt(at, some); break;
            case 2: list.SetItemAt(at, nullptr); break;
            case 3: list.RemoveItem(list.ItemAt(at)); break;
            // The new size is drawn from 0 to ItemCount + 2, so this both shrinks and grows the
            // list.
            default: list.Resize(static_cast<std::int32_t>(random() % (list.ItemCount + 3))); break;
        }
        // IDAT chunks are never added, so that class must always give nullptr; TChunk::Class must
        // give the first non-null slot.
        for (const TChunkClass* chunkClass : classes)
            if (list.FirstOfClass(*chunkClass) != FirstByScanning(list, *chunkClass) && ++mismatches <= 5)
                ADD_FAILURE() << "step " << step << ": " << chunkClass->ChunkTypeName();
    }
    // owned was declared after document, so it is destroyed first; the list must be empty before
    // then.
    list.Resize(0);  // the chunks are owned here, not by the list
    EXPECT_EQ(mismatches, 0);
}

TEST(ChunkList, LookupsCostWorkLinearInTheChunksNotInThePixels) {
    // 20,000 unknown chunks and 20,000 gamma chunks before the image data:
    // loading, and then reading and writing every pixel, look at each entry
    // of the list a few times in all, not once per chunk loaded or per pixel.
    constexpr int kRepeats = 20000;
    std::vector<Bytes> extra;
    for (int i = 0; i < kRepeats; ++i) {
        extra.push_back(MakeChunk("quIT", {static_cast<std::uint8_t>(i)}));
        extra.push_back(MakeChunk("gAMA", {0, 0, 0xAF, 0xC8}));
    }
    const auto rule = [](std::uint32_t x, std::uint32_t y) {
        return PixelSamples{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 77};
    };
    auto document = LoadDocument(RuleFile(64, 64, 8, 2, rule, extra));
    const TPNGList& list = document->ChunkList;
    // These are the 2 × 20,000 extra chunks plus three more.
    ASSERT_EQ(list.ItemCount, 2 * kRepeats + 3);
    // A few looks at each entry per class looked for (searching the whole
    // list once per chunk would be 800 million).
    EXPECT_LE(list.EntriesSearched(), 16 * std::int64_t{list.ItemCount});
    // The gamma of the repeated chunks (0.45) is the one in effect.
    auto single = LoadDocument(RuleFile(64, 64, 8, 2, rule, {MakeChunk("gAMA", {0, 0, 0xAF, 0xC8})}));
    // Pixels must match a document holding a single gAMA chunk.
    for (std::int32_t x = 0; x < 64; ++x) EXPECT_EQ(document->ReadPixel(x, 5), single->ReadPixel(x, 5)) << x;
    // The count from loading is subtracted, so only the pixel pass is measured.
    const std::int64_t beforePixels = list.EntriesSearched();
    for (std::int32_t y = 0; y < 64; ++y)
        for (std::int32_t x = 0; x < 64; ++x) document->WritePixel(x, y, document->ReadPixel(63 - x, y));
    EXPECT_LE(list.EntriesSearched() - beforePixels, 4 * std::int64_t{list.ItemCount});
}

TEST(Registry, HoldsTheNineStandardClassesInOrder) {
    ASSERT_NE(ChunkClassRegistry, nullptr);
    const std::vector<std::string> expected{"IEND", "IHDR", "IDAT", "PLTE", "gAMA", "tRNS", "tIME", "tEXt", "zTXt"};
    ASSERT_EQ(ChunkClassRegistry->ItemCount, 9);
    for (int i = 0; i < 9; ++i) {
        // Each registry item points to a slot holding a class pointer, hence the cast and the
        // dereference.
        const TChunkClass* chunkClass = *static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i));
        EXPECT_EQ(chunkClass->ChunkTypeName(), expected[static_cast<std::size_t>(i)]);
    }
}

TEST(Registry, NewChunkOfTypeMatchesExactTypesOnly) {
    TPNGObject document;
    struct Case {
        TChunkType Type;
        const TChunkClass* Expected;
    };
    const std::vector<Case> cases{
        {MakeChunkType("IHDR"), &TChunkIHDR::Class},    {MakeChunkType("IDAT"), &TChunkIDAT::Class},
        {MakeChunkType("idat"), &TChunk::Class},        {MakeChunkType("zTXt"), &TChunkzTXt::Class},
        {MakeChunkType("tEXt"), &TChunktEXt::Class},    {MakeChunkType("pHYs"), &TChunk::Class},
        {TChunkType{'I', 'E', 'N', 0}, &TChunk::Class}, {TChunkType{0, 0, 0, 0}, &TChunk::Class},
    };
    for (const auto& c : cases) {
        // NewChunkOfType returns a new chunk that the caller deletes, which the unique_ptr does
        // here.
        std::unique_ptr<TChunk> chunk(NewChunkOfType(&document, c.Type));
        EXPECT_EQ(&chunk->ClassType(), c.Expected);
        EXPECT_EQ(chunk->TypeCode, c.Type);  // kept exactly, zero bytes included
        EXPECT_EQ(chunk->Document, &document);
    }
}

TEST(PictureFormats, DocumentClassHandlesPngFiles) {
    EXPECT_EQ(GraphicClassOfExtension("PNG"), &TPNGObject::GraphicClass);
    // Extension lookup ignores case, and an unhandled extension gives nullptr.
    EXPECT_EQ(GraphicClassOfExtension("png"), &TPNGObject::GraphicClass);
    EXPECT_EQ(FileFormatDescription("PNG"), "Portable Network Graphics");
    EXPECT_EQ(GraphicClassOfExtension("bmp"), nullptr);
    // A document created through the graphic class starts empty.
    std::unique_ptr<TGraphic> graphic(TPNGObject::GraphicClass.Create());
    EXPECT_STREQ(graphic->ClassName(), "TPNGObject");
    EXPECT_TRUE(graphic->IsEmpty());
}

}  // namespace
}  // namespace lumivane::test
