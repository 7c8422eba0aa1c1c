// The header chunk: the order of its checks, the formats it admits, the
// layout of the pixel store it builds, row addressing, writing and copying.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <set>

#include "ChunkTestHelpers.h"

namespace lumivane::test {
namespace {

// A document whose first chunk is a header chunk, read from a body.
struct HeaderRig {
    TPNGObject Document;
    // The header is appended to the document's chunk list, so the document's row helpers find the
    // store it builds.
    TChunkIHDR* Header;

    HeaderRig() {
        Document.ResetGammaMaps();
        Header = new TChunkIHDR(&Document);
        Document.ChunkList.Append(Header);
    }
    void Read(const Bytes& body, std::uint32_t crcDelta = 0) {
        // A nonzero crcDelta changes the checksum that follows the body, so the read must fail its
        // check.
        TMemoryStream stream(BodyAndCrc("IHDR", body, crcDelta));
        Header->ReadBody(stream, MakeChunkType("IHDR"), static_cast<std::int32_t>(body.size()));
    }
    // The error class name of a read, or "(read)".
    std::string ReadResult(const Bytes& body, std::uint32_t crcDelta = 0) {
        try {
            Read(body, crcDelta);
        } catch (const Exception& error) {
            // The reported name is compared with the expected class names. A read that throws
            // nothing returns "(read)".
            return error.ClassName();
        }
        return "(read)";
    }
};

// This builds the 13-byte header body: width and height as four big-endian bytes each, then depth,
// colour type, compression, filter and interlace. For example, a width of 65536 becomes 00 01 00
// 00.
Bytes Body(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colourType,
           std::uint8_t compression = 0, std::uint8_t filter = 0, std::uint8_t interlace = 0) {
    return {static_cast<std::uint8_t>(width >> 24),
            static_cast<std::uint8_t>(width >> 16),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(height >> 24),
            static_cast<std::uint8_t>(height >> 16),
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            depth,
            colourType,
            compression,
            filter,
            interlace};
}

// The outcomes fix the order of the checks. The checksum comes first: a short body with a bad CRC
// reports only the CRC. Next comes the 65535 size limit, which wins over bad compression.
// Compression comes before interlace and before a zero width. Interlace comes before the colour
// type. The remaining field and length checks come last.
TEST(HeaderChunk, ChecksInTheirOrder) {
    struct Case {
        const char* Name;
        Bytes Body;
        std::uint32_t CrcDelta;
        const char* Result;
    };
    // One body is a byte short and one is a byte long. Only the short one is refused.
    Bytes twelve = Body(1, 1, 8, 0);
    twelve.pop_back();
    Bytes fourteen = Body(1, 1, 8, 0);
    fourteen.push_back(0xEE);
    const std::vector<Case> cases = {
        {"plain", Body(1, 1, 8, 0), 0, "(read)"},
        {"width 65535", Body(65535, 1, 8, 0), 0, "(read)"},
        {"height 65535", Body(1, 65535, 1, 3), 0, "(read)"},
        {"width 65536", Body(65536, 1, 8, 0), 0, "EPNGSizeExceeds"},
        {"height 65536", Body(1, 65536, 8, 0), 0, "EPNGSizeExceeds"},
        {"top bit of the width, bad compression", Body(0x80000001u, 1, 8, 0, 1), 0, "EPNGSizeExceeds"},
        {"compression 1", Body(1, 1, 8, 0, 1), 0, "EPNGUnknownCompression"},
        {"compression 1 and interlace 2", Body(1, 1, 8, 0, 1, 0, 2), 0, "EPNGUnknownCompression"},
        {"compression 1 and width 0", Body(0, 1, 8, 0, 1), 0, "EPNGUnknownCompression"},
        {"interlace 2", Body(1, 1, 8, 0, 0, 0, 2), 0, "EPNGUnknownInterlace"},
        {"interlace 2 and colour type 1", Body(1, 1, 8, 1, 0, 0, 2), 0, "EPNGUnknownInterlace"},
        {"width 0", Body(0, 1, 8, 0), 0, "EPngInvalidIHDR"},
        {"height 0", Body(1, 0, 8, 0), 0, "EPngInvalidIHDR"},
        {"colour type 1", Body(1, 1, 8, 1), 0, "EPngInvalidIHDR"},
        {"gray depth 3", Body(1, 1, 3, 0), 0, "EPngInvalidIHDR"},
        {"filter method 7 is not checked", Body(1, 1, 8, 0, 0, 7), 0, "(read)"},
        {"12-byte body", twelve, 0, "EPngInvalidIHDR"},
        {"empty body", {}, 0, "EPngInvalidIHDR"},
        {"14-byte body", fourteen, 0, "(read)"},
        {"bad checksum before anything", twelve, 1, "EPngInvalidCRC"},
        {"bad checksum on a good body", Body(1, 1, 8, 0), 0x100, "EPngInvalidCRC"},
    };
    for (const auto& test : cases) {
        HeaderRig rig;
        EXPECT_EQ(rig.ReadResult(test.Body, test.CrcDelta), test.Result) << test.Name;
    }
    // A 14-byte body keeps its extra byte and ignores it.
    HeaderRig rig;
    rig.Read(fourteen);
    // BodySize keeps all 14 bytes, while the fields come from the first 13.
    EXPECT_EQ(rig.Header->BodySize, 14);
    EXPECT_EQ(rig.Header->HeaderFields.Width, 1u);
}

// Every colour type from 0 to 8 is crossed with a range of depths, including 0 and 255. The reader
// and IsStandardFormat must agree with the same 15 pairs.
TEST(HeaderChunk, AdmitsExactlyTheStandardFormats) {
    const std::set<std::pair<int, int>> standard = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                                    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (int colourType = 0; colourType <= 8; ++colourType) {
        for (int depth : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 32, 255}) {
            HeaderRig rig;
            const bool admitted = standard.count({colourType, depth}) > 0;
            EXPECT_EQ(
                rig.ReadResult(Body(2, 2, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType))),
                admitted ? "(read)" : "EPngInvalidIHDR")
                << "colour type " << colourType << ", depth " << depth;
            EXPECT_EQ(IsStandardFormat(static_cast<std::uint8_t>(colourType), static_cast<std::uint8_t>(depth)),
                      admitted);
        }
    }
}

TEST(HeaderChunk, BuildsTheStoreLayoutOfEachFormat) {
    struct Case {
        std::uint8_t ColourType, Depth;
        std::uint32_t Width;
        std::uint16_t BitCount;
        std::int32_t Stride;
        bool ColourTable, Alpha;
    };
    // The store depth can differ from the file depth. 16-bit RGB is stored at 24 bits, with width
    // 3 giving 9 bytes padded to 12. 2-bit samples are stored at 4 bits, with width 9 giving 36
    // bits, which is 5 bytes padded to 8. 16-bit gray and gray with alpha are stored at 8 bits. A
    // width of 65535 at 8 bits pads to 65536.
    const Case cases[] = {
        {2, 8, 1, 24, 4, false, false},
        {2, 16, 3, 24, 12, false, false},
        {6, 8, 5, 24, 16, false, true},
        {0, 1, 5, 1, 4, true, false},
        {0, 1, 33, 1, 8, true, false},
        {3, 4, 9, 4, 8, true, false},
        {0, 2, 5, 4, 4, true, false},
        {3, 2, 9, 4, 8, true, false},
        {0, 16, 5, 8, 8, true, false},
        {4, 8, 3, 8, 4, true, true},
        {4, 16, 4, 8, 4, true, true},
        {3, 8, 65535, 8, 65536, true, false},
        {2, 8, 65535, 24, 3 * 65536, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ColourType) + "/" + std::to_string(c.Depth) + " width " +
                     std::to_string(c.Width));
        HeaderRig rig;
        rig.Read(Body(c.Width, 2, c.Depth, c.ColourType));
        const TChunkIHDR& h = *rig.Header;
        EXPECT_EQ(h.PlaneInfo.bmiHeader.biBitCount, c.BitCount);
        EXPECT_EQ(h.RowStride, c.Stride);
        EXPECT_EQ(h.UsesColourTable, c.ColourTable);
        EXPECT_EQ(h.AlphaPlane != nullptr, c.Alpha);
        EXPECT_EQ(h.PlaneInfo.bmiHeader.biSize, 40u);
        EXPECT_EQ(h.PlaneInfo.bmiHeader.biWidth, static_cast<std::int32_t>(c.Width));
        EXPECT_EQ(h.PlaneInfo.bmiHeader.biHeight, 2);  // positive: bottom-up
        EXPECT_EQ(h.PlaneInfo.bmiHeader.biPlanes, 1);
        EXPECT_EQ(h.PixelRowsSize(), static_cast<std::size_t>(c.Stride) * 2);
        // The alpha plane holds one byte per pixel with no padding, so it takes width times the
        // height of 2.
        EXPECT_EQ(h.AlphaPlaneSize(), c.Alpha ? std::size_t{c.Width} * 2 : 0);
    }
}

// A 3 x 2 RGBA image gets a stride of 12 and a 24-byte store, with 6 alpha bytes. All of it starts
// at zero.
TEST(HeaderChunk, AddressesRowsBottomUpAndAlphaTopDown) {
    HeaderRig rig;
    rig.Read(Body(3, 2, 8, 6));
    const TChunkIHDR& h = *rig.Header;
    EXPECT_EQ(h.RowStride, 12);
    ASSERT_EQ(h.PixelRowsSize(), 24u);
    ASSERT_EQ(h.AlphaPlaneSize(), 6u);
    EXPECT_EQ(std::count(h.PixelRows, h.PixelRows + 24, 0), 24);
    EXPECT_EQ(std::count(h.AlphaPlane, h.AlphaPlane + 6, 0), 6);
    // The store is bottom-up, so row 0 is the last stride in memory. Alpha rows run top-down and
    // unpadded, so row 1 starts 3 bytes in.
    EXPECT_EQ(rig.Document.RowPointer(0), h.PixelRows + 12);
    EXPECT_EQ(rig.Document.RowPointer(1), h.PixelRows);
    EXPECT_EQ(rig.Document.AlphaRowPointer(0), h.AlphaPlane);
    EXPECT_EQ(rig.Document.AlphaRowPointer(1), h.AlphaPlane + 3);
    // The colour table stays zero for colour images.
    for (const auto& entry : h.PlaneInfo.bmiColors) EXPECT_EQ(entry.rgbRed | entry.rgbGreen | entry.rgbBlue, 0);

    HeaderRig rgb;
    rgb.Read(Body(3, 2, 8, 2));
    // An image without alpha has no alpha plane, so its alpha row pointer is null.
    EXPECT_EQ(rgb.Document.AlphaRowPointer(0), nullptr);
}

TEST(HeaderChunk, TwoBitImagesAreWrittenBackAtDepthFour) {
    HeaderRig rig;
    rig.Read(Body(5, 1, 2, 0));
    // Five 2-bit pixels are stored at 4 bits, which is 20 bits padded to a 4-byte stride. In the
    // file a row is 10 bits, so 2 bytes, with a filter distance of 1.
    EXPECT_EQ(rig.Header->StoreBitCount(), 4);
    EXPECT_EQ(rig.Header->RowStride, 4);
    std::int32_t rowDataSize = 0, filterDistance = 0;
    rig.Document.RowGeometry(rowDataSize, filterDistance);
    EXPECT_EQ(rowDataSize, 2);
    EXPECT_EQ(filterDistance, 1);
    // While every store pixel is a 2-bit level (0, 5, 10, 15), the file's
    // depth is written; a pixel beyond it makes the depth 4 for good.
    EXPECT_EQ(WrittenChunk(*rig.Header), MakeChunk("IHDR", Body(5, 1, 2, 0)));
    EXPECT_EQ(rig.Header->HeaderFields.BitDepth, 2);
    // 0x70 puts the level 7 into a 4-bit sample. No 2-bit level gives 7, so the written depth
    // becomes 4.
    rig.Header->PixelRows[0] = 0x70;
    EXPECT_EQ(WrittenChunk(*rig.Header), MakeChunk("IHDR", Body(5, 1, 4, 0)));
    EXPECT_EQ(rig.Header->HeaderFields.BitDepth, 4);
    rig.Header->PixelRows[0] = 0;
    // Clearing the sample does not bring depth 2 back, because the change was stored in
    // HeaderFields.
    EXPECT_EQ(WrittenChunk(*rig.Header), MakeChunk("IHDR", Body(5, 1, 4, 0)));

    // A document that keeps only its store writes depth 4 at once.
    HeaderRig storeOnly;
    // With KeepExactSamples off, the first write already uses depth 4 and stores it in the fields.
    storeOnly.Document.KeepExactSamples = false;
    storeOnly.Read(Body(5, 1, 2, 0));
    EXPECT_EQ(WrittenChunk(*storeOnly.Header), MakeChunk("IHDR", Body(5, 1, 4, 0)));
    EXPECT_EQ(storeOnly.Header->HeaderFields.BitDepth, 4);
}

TEST(HeaderChunk, InterlaceMethodGoesToTheDocumentAndBackIntoTheFile) {
    HeaderRig rig;
    rig.Read(Body(7, 7, 8, 2, 0, 0, 1));
    // The interlace method is copied to the document on reading. Writing takes it from the
    // document, not from HeaderFields.
    EXPECT_EQ(rig.Document.InterlaceMode, 1);
    EXPECT_EQ(WrittenChunk(*rig.Header), MakeChunk("IHDR", Body(7, 7, 8, 2, 0, 0, 1)));
    // The document's setting decides what is written; the field stays.
    rig.Document.InterlaceMode = 0;
    EXPECT_EQ(WrittenChunk(*rig.Header), MakeChunk("IHDR", Body(7, 7, 8, 2)));
    EXPECT_EQ(rig.Header->HeaderFields.InterlaceMethod, 1);
}

TEST(HeaderChunk, CopyTakesFieldsPixelsAlphaAndColourTable) {
    HeaderRig source;
    source.Read(Body(5, 3, 8, 4));
    TChunkIHDR& from = *source.Header;
    for (std::size_t i = 0; i < from.PixelRowsSize(); ++i) from.PixelRows[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < from.AlphaPlaneSize(); ++i) from.AlphaPlane[i] = static_cast<std::uint8_t>(200 - i);
    for (int i = 0; i < 256; ++i) from.PlaneInfo.bmiColors[i] = {static_cast<std::uint8_t>(i), 1, 2, 0};

    HeaderRig target;
    // The target starts as a 1 x 1 RGB image, so the copy must also rebuild its store to the
    // source's sizes. The store is in separate memory.
    target.Read(Body(1, 1, 8, 2));
    TChunkIHDR& to = *target.Header;
    to.CopyFrom(from);
    EXPECT_EQ(0, std::memcmp(&to.HeaderFields, &from.HeaderFields, sizeof from.HeaderFields));
    ASSERT_EQ(to.PixelRowsSize(), from.PixelRowsSize());
    ASSERT_EQ(to.AlphaPlaneSize(), from.AlphaPlaneSize());
    EXPECT_EQ(0, std::memcmp(to.PixelRows, from.PixelRows, from.PixelRowsSize()));
    EXPECT_EQ(0, std::memcmp(to.AlphaPlane, from.AlphaPlane, from.AlphaPlaneSize()));
    EXPECT_EQ(0, std::memcmp(to.PlaneInfo.bmiColors, from.PlaneInfo.bmiColors, sizeof from.PlaneInfo.bmiColors));
    EXPECT_NE(to.PixelRows, from.PixelRows);

    // A chunk of another class is refused before anything changes.
    TChunkgAMA gamma(&target.Document);
    // A gAMA chunk is refused with EPngError, and the width stays at 5 from the earlier copy.
    ExpectError<EPngError>([&] { to.CopyFrom(gamma); }, "The chunks must be compatible to be assigned.");
    EXPECT_EQ(to.HeaderFields.Width, 5u);
}

TEST(HeaderChunk, RowSizesAndFilterDistances) {
    struct Case {
        std::uint8_t ColourType, Depth;
        std::int32_t Pixels, RowDataSize, FilterDistance;
    };
    // The row size is bytes of sample data for the pixels, rounded up. For example, 9 one-bit
    // pixels take 2 bytes, and 3 pixels of 16-bit RGB take 18. The filter distance is the bytes in
    // one whole pixel, with a minimum of 1, so 16-bit RGB gives 6. Colour types 1 and 5 give 0 for
    // both. Zero pixels still give RGBA 8 a distance of 4.
    const Case cases[] = {
        {0, 1, 9, 2, 1},  {0, 2, 5, 2, 1},   {0, 4, 3, 2, 1}, {0, 8, 3, 3, 1},   {0, 16, 3, 6, 2}, {3, 1, 8, 1, 1},
        {3, 2, 1, 1, 1},  {3, 8, 4, 4, 1},   {2, 8, 3, 9, 3}, {2, 16, 3, 18, 6}, {4, 8, 3, 6, 2},  {4, 16, 3, 12, 4},
        {6, 8, 3, 12, 4}, {6, 16, 3, 24, 8}, {6, 8, 0, 0, 4}, {1, 8, 3, 0, 0},   {5, 8, 3, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowDataSize(c.Pixels, c.ColourType, c.Depth), c.RowDataSize)
            << int{c.ColourType} << "/" << int{c.Depth} << " x " << c.Pixels;
        EXPECT_EQ(FilterDistance(c.ColourType, c.Depth), c.FilterDistance) << int{c.ColourType} << "/" << int{c.Depth};
    }
    // Without a header both are 0.
    TPNGObject empty;
    // The starting values of -1 show that RowGeometry writes both outputs even when there is no
    // header.
    std::int32_t rowDataSize = -1, filterDistance = -1;
    empty.RowGeometry(rowDataSize, filterDistance);
    EXPECT_EQ(rowDataSize, 0);
    EXPECT_EQ(filterDistance, 0);
}

TEST(HeaderChunk, FormatsWithoutALayoutGetNoStoreWhenBuiltDirectly) {
    // The reader refuses these; building the store for them by hand leaves
    // no pixel bytes rather than a wrong layout.
    HeaderRig rig;
    // A palette image is read first so that UsesColourTable starts true. This shows that
    // BuildPixelStore leaves it unchanged.
    rig.Read(Body(4, 4, 8, 3));
    ASSERT_TRUE(rig.Header->UsesColourTable);
    for (auto [colourType, depth] : {std::pair{1, 8}, std::pair{5, 8}, std::pair{0, 3}}) {
        rig.Header->HeaderFields.ColourType = static_cast<std::uint8_t>(colourType);
        rig.Header->HeaderFields.BitDepth = static_cast<std::uint8_t>(depth);
        // For formats with no layout, BuildPixelStore leaves the stride, the store size and biSize
        // all at zero.
        rig.Header->BuildPixelStore();
        EXPECT_EQ(rig.Header->RowStride, 0);
        EXPECT_EQ(rig.Header->PixelRowsSize(), 0u);
        EXPECT_EQ(rig.Header->PlaneInfo.bmiHeader.biSize, 0u);
        EXPECT_TRUE(rig.Header->UsesColourTable);  // keeps its previous value
    }
}

TEST(HeaderChunk, RebuildingTheStoreDropsThePlatformPalette) {
    HeaderRig rig;
    rig.Read(Body(2, 2, 8, 3));
    const TPaletteEntry entry{1, 2, 3, 0};
    rig.Document.PaletteHandle = CreatePalette(0x300, &entry, 1);
    // Reading a header a second time sets the document's palette handle to null and lays the store
    // out again for a 4 x 4, 4-bit image.
    rig.Read(Body(4, 4, 4, 3));
    EXPECT_EQ(rig.Document.PaletteHandle, nullptr);
    EXPECT_EQ(rig.Header->RowStride, 4);
}

// At 65535 x 65535, 16-bit RGBA is stored at 24 bits. The rows are 196605 bytes padded to 196608,
// which makes about 12.9 GB, plus about 4.3 GB of alpha. Resident memory may grow by less than 64
// MiB, so the zeroed store must not be touched page by page when it is made.
TEST(HeaderChunk, LargestStoreCostsNothingUntilUsed) {
    HeaderRig rig;
    const std::int64_t before = ResidentBytes();
    try {
        rig.Read(Body(65535, 65535, 16, 6));
    } catch (const EOutOfMemory&) {
        // Refusing the address space is the one other acceptable outcome.
        EXPECT_EQ(rig.Header->PixelRows, nullptr);
        EXPECT_EQ(rig.Header->AlphaPlane, nullptr);
        return;
    }
    EXPECT_LT(ResidentBytes() - before, std::int64_t{64} << 20);
    EXPECT_EQ(rig.Header->PixelRowsSize(), std::size_t{3 * 65536} * 65535);
    EXPECT_EQ(rig.Header->AlphaPlaneSize(), std::size_t{65535} * 65535);
    // This reads the first byte of the last pixel in row 65534, which is far inside the untouched
    // store, and it must read as zero.
    EXPECT_EQ(rig.Document.RowPointer(65534)[3 * 65534], 0);
    EXPECT_EQ(rig.Document.AlphaRowPointer(65534)[65534], 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Reads the largest header with too little address space for its store;
// ends the process with 0 when the store is left absent.
[[noreturn]] void ReadHugeHeaderWithLittleMemory() {
    // The address space is capped at 256 MiB, so the store cannot be reserved. The exit code shows
    // the outcome: 0 when no part of the store is left, 1 when some is left, and 2 when nothing
    // was thrown.
    const rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    HeaderRig rig;
    try {
        rig.Read(Body(65535, 65535, 16, 6));
    } catch (const EOutOfMemory&) {
        const bool absent = rig.Header->PixelRows == nullptr && rig.Header->AlphaPlane == nullptr &&
                            rig.Header->RowStride == 0 && rig.Header->PlaneInfo.bmiHeader.biBitCount == 0;
        std::exit(absent ? 0 : 1);
    }
    std::exit(2);
}
#endif

TEST(HeaderChunk, StoreThatCannotBeAllocatedIsAbsent) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer needs more address space than the limit leaves";
#else
    // EXPECT_EXIT runs the read in a child process, so the address-space limit never reaches the
    // other tests.
    EXPECT_EXIT(ReadHugeHeaderWithLittleMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace lumivane::test
