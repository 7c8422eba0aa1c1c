// BMP files and DIB blocks: longer headers brought to the short form, plain
// bit fields, short tables, gaps and table hints; malformed files refused
// before anything is allocated, and random damage refused or read within
// the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "DrawingSupport.h"
#include "platform/drawing/Clipboard.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/DibBlocks.h"

namespace lumivane::test {
namespace {

// A BMP file made by hand: a header of headerSize bytes (the first 40 as
// given, the rest zero), the extra bytes (masks, table), then the rows at
// the offset (by default right after the extras).
Bytes HandMadeBmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                  std::uint32_t compression, std::uint32_t colours, const Bytes& extra, const Bytes& rows,
                  std::uint32_t offset = 0) {
    // The 14-byte file header and the info header start zeroed, so every field of a longer header
    // beyond the first 40 bytes stays zero unless a test writes it. Planes is always 1.
    Bytes file(14 + headerSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    Store32(file, 14, headerSize);
    Store32(file, 18, static_cast<std::uint32_t>(width));
    Store32(file, 22, static_cast<std::uint32_t>(height));
    Store16(file, 26, 1);
    Store16(file, 28, bitCount);
    Store32(file, 30, compression);
    Store32(file, 46, colours);
    file.insert(file.end(), extra.begin(), extra.end());
    // An offset of 0 puts the rows right after the extras. Any larger offset leaves a gap filled
    // with 0xEE, so gap bytes differ from table and row bytes if a reader takes them in by
    // mistake.
    if (!offset) offset = static_cast<std::uint32_t>(file.size());
    file.resize(offset, 0xEE);
    file.insert(file.end(), rows.begin(), rows.end());
    // The file size and row offset are written last because both depend on the final length. For
    // example, a 40-byte header with no extras and 16 row bytes gives offset 54 and size 70.
    Store32(file, 2, static_cast<std::uint32_t>(file.size()));
    Store32(file, 10, offset);
    return file;
}

// The masks are stored in the order red, green, blue, the order a reader expects after a 40-byte
// header.
Bytes Masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    Bytes masks(12);
    Store32(masks, 0, red);
    Store32(masks, 4, green);
    Store32(masks, 8, blue);
    return masks;
}

// Pixels of a 2 x 2 24-bit image, bottom row first: (1, 2, 3) (4, 5, 6) then
// (7, 8, 9) (10, 11, 12) as blue, green, red.
const Bytes kRows24 = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0};

// Each header size from 40 to 124 must give a block whose header is exactly 40 bytes, followed by
// the rows unchanged, so the block is 40 + 16 = 56 bytes. Each row holds 2 pixels × 3 bytes = 6
// bytes, padded to 8. The height of 2 is positive, so the first stored row is the bottom one and
// lands at y = 1.
TEST(DrawingSurfaceBmpFiles, LongerHeadersAreBroughtToTheShortForm) {
    for (const std::uint32_t headerSize : {40u, 52u, 56u, 108u, 124u}) {
        const Bytes file = HandMadeBmp(headerSize, 2, 2, 24, BI_RGB, 0, {}, kRows24);
        const Bytes block = DibBlockFromBmpFile(file);
        ASSERT_EQ(block.size(), 40 + kRows24.size()) << headerSize;
        EXPECT_EQ(Load32(block, 0), 40u);
        EXPECT_EQ(Load32(block, 4), 2u);
        EXPECT_EQ(Load32(block, 8), 2u);
        EXPECT_EQ(block[14], 24);
        EXPECT_EQ(Bytes(block.begin() + 40, block.end()), kRows24);
        HBITMAP bitmap = BitmapOfDibBlock(block);
        EXPECT_EQ(ColourAt(*bitmap, 0, 1), MakeColour(1, 2, 3));     // bottom-left
        EXPECT_EQ(ColourAt(*bitmap, 1, 0), MakeColour(10, 11, 12));  // top-right
        DeleteObject(bitmap);
    }
}

// Read with 5-5-5 masks, 0x001F (bytes 1F 00) is pure blue, 0x7C00 is red and 0x03E0 is green. The
// height of -2 makes the first stored row the top one. Because the masks equal the plain 5-5-5
// layout, the block must drop them and say BI_RGB.
TEST(DrawingSurfaceBmpFiles, PlainBitFieldsAreRead) {
    // 5-5-5 masks after a 40-byte header, and inside a 108-byte one.
    const Bytes rows16 = {0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03, 0x00, 0x00};
    for (const bool inside : {false, true}) {
        Bytes file = inside ? HandMadeBmp(108, 2, -2, 16, 3, 0, {}, rows16)
                            : HandMadeBmp(40, 2, -2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), rows16);
        // In a 108-byte header the masks sit inside the header at file offset 54, right after the
        // 40 base bytes. There are no extra bytes after the header.
        if (inside) {
            const Bytes masks = Masks(0x7C00, 0x03E0, 0x001F);
            std::copy(masks.begin(), masks.end(), file.begin() + 14 + 40);
        }
        const Bytes block = DibBlockFromBmpFile(file);
        EXPECT_EQ(Load32(block, 16), BI_RGB);
        EXPECT_EQ(static_cast<std::int32_t>(Load32(block, 8)), -2);  // top-down stays so
        HBITMAP bitmap = BitmapOfDibBlock(block);
        EXPECT_EQ(ColourAt(*bitmap, 0, 0), kBlue);
        EXPECT_EQ(ColourAt(*bitmap, 1, 0), kRed);
        EXPECT_EQ(ColourAt(*bitmap, 0, 1), kGreen);
        DeleteObject(bitmap);
    }
    // These are the plain 32-bit masks. The rows must follow the 40-byte header directly, so the
    // block keeps neither the masks nor any change to the pixels.
    const Bytes rows32 = {1, 2, 3, 0, 4, 5, 6, 0};
    const Bytes block = DibBlockFromBmpFile(HandMadeBmp(40, 2, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), rows32));
    EXPECT_EQ(Bytes(block.begin() + 40, block.end()), rows32);
}

// The row offset of 14 + 40 + 12 + 6 = 72 leaves a 6-byte gap after the three-entry table. The
// 3-pixel row is padded to 4 bytes. The block must keep the short table, drop the gap, and be 40 +
// 12 + 4 = 56 bytes.
TEST(DrawingSurfaceBmpFiles, ShortTablesGapsAndTableHintsAreRead) {
    // 8 bits with three colours, the rows 6 bytes after the table.
    Bytes table(12);
    Store32(table, 0, 0x00102030);
    Store32(table, 4, 0x00405060);
    Store32(table, 8, 0x00708090);
    const Bytes rows = {2, 0, 1, 0};
    const Bytes block = DibBlockFromBmpFile(HandMadeBmp(40, 3, 1, 8, BI_RGB, 3, table, rows, 14 + 40 + 12 + 6));
    ASSERT_EQ(block.size(), 40 + 12 + rows.size());
    EXPECT_EQ(Load32(block, 32), 3u);
    EXPECT_EQ(Bytes(block.begin() + 40, block.begin() + 52), table);
    EXPECT_EQ(Bytes(block.begin() + 52, block.end()), rows);
    HBITMAP bitmap = BitmapOfDibBlock(block);
    // The first pixel has index 2, which points to the third entry, 0x00708090. Its bytes are
    // stored as blue, green, red, so red is 0x70.
    EXPECT_EQ(ColourAt(*bitmap, 0, 0), MakeColour(0x70, 0x80, 0x90));
    EXPECT_EQ(ColourAt(*bitmap, 1, 0), MakeColour(0x10, 0x20, 0x30));
    EXPECT_EQ(ColourAt(*bitmap, 2, 0), MakeColour(0x40, 0x50, 0x60));
    DeleteObject(bitmap);
    // A table given with 24 bits is skipped.
    const Bytes hinted = DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 24, BI_RGB, 2, Bytes(8, 0x99), kRows24));
    // With 24 bits a colours-used count of 2 is only a hint. Its 8 bytes are skipped, the block
    // gets no table, and colours used is reset to 0.
    EXPECT_EQ(hinted.size(), 40 + kRows24.size());
    EXPECT_EQ(Load32(hinted, 32), 0u);
    EXPECT_EQ(Bytes(hinted.begin() + 40, hinted.end()), kRows24);
}

// Name is what a failure prints, and File is the complete input handed to the reader.
struct MalformedCase {
    const char* Name;
    Bytes File;
    bool FileOnly = false;  // a fault of the file header: the block alone is fine
};

// Google Test calls this to print a parameter, so a failing case shows its name rather than a dump
// of its bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.Name; }

// A valid 8-bit 4 x 3 file with a full table; the cases change it.
Bytes ValidBmp() {
    // 1024 bytes make 256 entries, the full table for 8 bits, with every fourth (reserved) byte
    // zero. The 12 row bytes are 3 rows of 4 one-byte pixels, and the file totals 1090 bytes.
    Bytes table(1024);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = i % 4 == 3 ? 0 : static_cast<std::uint8_t>(i * 7);
    return HandMadeBmp(40, 4, 3, 8, BI_RGB, 0, table, Bytes(12, 5));
}

// The file is taken by value, so each case changes its own copy. A size other than 4 writes the
// low 16 bits.
Bytes Changed(Bytes file, std::size_t at, std::uint32_t value, int size = 4) {
    if (size == 4) {
        Store32(file, at, value);
    } else {
        Store16(file, at, static_cast<std::uint16_t>(value));
    }
    return file;
}

Bytes Cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// Offsets in the file: header size 14, width 18, height 22, planes 26, bit
// count 28, compression 30, colours used 46; table at 54, rows at 1078.
std::vector<MalformedCase> MalformedFiles() {
    // Example sizes: bmp24 is 70 bytes, so a hint of 200 entries asks for 800 table bytes that are
    // not there. 100000 × 100000 at 8 bits would need 10^10 row bytes. 0x7FFFFFFF pixels at 4
    // bytes each overflow 31 bits. "offset leaving too few rows" leaves 11 of the 12 row bytes.
    // The mask cases write red at 54, green at 58 and blue at 62.
    const Bytes valid = ValidBmp();
    const Bytes rows16 = Bytes(8, 0);
    const Bytes bmp16 = HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), rows16);
    const Bytes bmp32 = HandMadeBmp(40, 1, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), Bytes(4, 0));
    const Bytes bmp24 = HandMadeBmp(40, 2, 2, 24, BI_RGB, 0, {}, kRows24);
    return {
        {"empty", {}},
        {"a file header alone", Cut(valid, 14)},
        {"headers one byte short", Cut(valid, 53), true},
        {"signature BA", Changed(valid, 0, 'B' | 'A' << 8, 2), true},
        {"header size 0", Changed(valid, 14, 0)},
        {"header size 12", Changed(valid, 14, 12)},
        {"header size 64", Changed(valid, 14, 64)},
        {"header size 2^32 - 1", Changed(valid, 14, 0xFFFFFFFF)},
        {"a 124-byte header cut short", Cut(Changed(valid, 14, 124), 14 + 100)},
        {"width 0", Changed(valid, 18, 0)},
        {"width -4", Changed(valid, 18, static_cast<std::uint32_t>(-4))},
        {"height 0", Changed(valid, 22, 0)},
        {"height INT_MIN", Changed(valid, 22, 0x80000000u)},
        {"a huge width", Changed(valid, 18, 0x7FFFFFFF)},
        {"a huge height", Changed(valid, 22, 0x7FFFFFFF)},
        {"a huge negative height", Changed(valid, 22, static_cast<std::uint32_t>(-0x7FFFFFFF))},
        {"huge width and height", Changed(Changed(valid, 18, 100000), 22, 100000)},
        {"rows too long for 31 bits", Changed(Changed(bmp32, 18, 0x7FFFFFFF), 22, 1)},
        {"bit count 0", Changed(valid, 28, 0, 2)},
        {"bit count 2", Changed(valid, 28, 2, 2)},
        {"bit count 3", Changed(valid, 28, 3, 2)},
        {"bit count 64", Changed(valid, 28, 64, 2)},
        {"planes 0", Changed(valid, 26, 0, 2)},
        {"planes 2", Changed(valid, 26, 2, 2)},
        {"run-length 8", Changed(valid, 30, 1)},
        {"run-length 4", Changed(Changed(valid, 28, 4, 2), 30, 2)},
        {"JPEG", Changed(valid, 30, 4)},
        {"PNG", Changed(valid, 30, 5)},
        {"compression 2^32 - 1", Changed(valid, 30, 0xFFFFFFFF)},
        {"bit fields on 8 bits", Changed(valid, 30, 3)},
        {"bit fields on 24 bits", HandMadeBmp(40, 2, 2, 24, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), kRows24)},
        {"colours used 257", Changed(valid, 46, 257)},
        {"colours used 2^32 - 1", Changed(valid, 46, 0xFFFFFFFF)},
        {"colours used 3 at 1 bit", Changed(Changed(valid, 28, 1, 2), 46, 3)},
        {"a table hint of 300 at 24 bits", Changed(bmp24, 46, 300)},
        {"a table hint running past the end", Changed(bmp24, 46, 200)},
        {"the table cut short", Cut(valid, 14 + 40 + 100)},
        {"the rows one byte short", Cut(valid, valid.size() - 1)},
        {"no rows", Cut(valid, 14 + 40 + 1024)},
        {"offset 0", Changed(valid, 10, 0), true},
        {"offset 13", Changed(valid, 10, 13), true},
        {"offset inside the header", Changed(valid, 10, 20), true},
        {"offset inside the table", Changed(valid, 10, 14 + 40 + 4), true},
        {"offset past the end", Changed(valid, 10, static_cast<std::uint32_t>(valid.size() + 1)), true},
        {"offset 2^32 - 1", Changed(valid, 10, 0xFFFFFFFF), true},
        {"offset leaving too few rows", Changed(valid, 10, static_cast<std::uint32_t>(valid.size() - 11)), true},
        {"5-6-5 bit fields", Changed(Changed(bmp16, 54, 0xF800), 58, 0x07E0)},
        {"zero bit fields", Changed(Changed(Changed(bmp16, 54, 0), 58, 0), 62, 0)},
        {"bit fields cut off", Cut(bmp16, 14 + 40 + 8)},
        {"32-bit fields in the other order", Changed(Changed(bmp32, 54, 0xFF), 62, 0xFF0000)},
        {"32-bit fields on 16 bits", Changed(bmp32, 28, 16, 2)},
    };
}

class DrawingSurfaceMalformedBmp : public ::testing::TestWithParam<MalformedCase> {};

// Every case must be refused when read as a file. The bytes after the file header, taken as a
// block, must then also be refused by the bitmap builder, the file writer and the clipboard.
TEST_P(DrawingSurfaceMalformedBmp, IsRefusedAsNotAValidBitmap) {
    const MalformedCase& c = GetParam();
    ExpectError<EInvalidGraphic>([&] { DibBlockFromBmpFile(c.File); }, EInvalidGraphic::InvalidBitmap);
    // Cases marked FileOnly carry a valid block, and inputs shorter than 14 bytes have no block to
    // take, so both stop after the file check.
    if (c.FileOnly || c.File.size() < 14) return;
    const Bytes block(c.File.begin() + 14, c.File.end());
    // Wrapping the call in DeleteObject frees the bitmap if the builder were to accept the block.
    ExpectError<EInvalidGraphic>([&] { DeleteObject(BitmapOfDibBlock(block)); }, EInvalidGraphic::InvalidBitmap);
    ExpectError<EInvalidGraphic>([&] { BmpFileFromDibBlock(block); }, EInvalidGraphic::InvalidBitmap);
    ExpectError<EInvalidGraphic>([&] { Clipboard().SetDibBlock(block); }, EInvalidGraphic::InvalidBitmap);
    // A refused block must leave the clipboard without a bitmap.
    EXPECT_EQ(Clipboard().Bitmap(), nullptr);
}

// ValuesIn makes one test per case from the list, in list order.
INSTANTIATE_TEST_SUITE_P(Table, DrawingSurfaceMalformedBmp, ::testing::ValuesIn(MalformedFiles()), ReadableParamName());

TEST(DrawingSurfaceMalformedBmp, TheFilesTheCasesStartFromAreValid) {
    // So that each case fails for its own change.
    // The block read states the size of its rows and the length of its table.
    const Bytes valid = ValidBmp();
    const Bytes block = DibBlockFromBmpFile(valid);
    // The block read from the valid file must equal its bytes after the file header, except that
    // the image size (offset 20) is 12 = 4 bytes × 3 rows and colours used (offset 32) is 256 = 1
    // << 8.
    Bytes named(valid.begin() + 14, valid.end());
    Store32(named, 20, 12);
    Store32(named, 32, 256);
    EXPECT_EQ(block, named);
    DeleteObject(BitmapOfDibBlock(block));
    // Writing the block back as a file must give the same 14-byte file header, signature, size
    // 1090 and offset 1078, so reading and writing round-trip.
    named.insert(named.begin(), valid.begin(), valid.begin() + 14);
    EXPECT_EQ(BmpFileFromDibBlock(block), named);
    DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), Bytes(8, 0)));
    DibBlockFromBmpFile(HandMadeBmp(40, 1, 1, 32, 3, 0, Masks(0xFF0000, 0xFF00, 0xFF), Bytes(4, 0)));
    DibBlockFromBmpFile(HandMadeBmp(40, 2, 2, 24, BI_RGB, 0, {}, kRows24));
    // The cases "run-length 4" and "colours used 3 at 1 bit" start from these bit counts, so both
    // must be readable before their own change.
    DibBlockFromBmpFile(Changed(valid, 28, 4, 2));
    DibBlockFromBmpFile(Changed(valid, 28, 1, 2));
}

TEST(DrawingSurfaceMalformedBmp, RandomDamageIsRefusedOrReadWithinTheInput) {
    // Valid files of several kinds, damaged in their headers, sizes and
    // offsets. Whatever is accepted must be a consistent block no larger than
    // the file; everything else must be refused as not valid.
    Bytes table16(64);
    // 64 bytes are the 16 entries a 4-bit image needs. The 5 × 3 4-bit base has rows of ceil(20 /
    // 8) = 3 bytes, padded to 4, giving 12 row bytes.
    for (std::size_t i = 0; i < table16.size(); ++i) table16[i] = static_cast<std::uint8_t>(i * 3);
    // The masks go inside the 108-byte header at file offset 54, after its 40 base bytes.
    Bytes masked108 = HandMadeBmp(108, 2, 2, 32, 3, 0, {}, Bytes(16, 7));
    const Bytes plainMasks = Masks(0xFF0000, 0xFF00, 0xFF);
    std::copy(plainMasks.begin(), plainMasks.end(), masked108.begin() + 54);
    const std::vector<Bytes> bases = {
        ValidBmp(),
        HandMadeBmp(40, 5, -3, 4, BI_RGB, 0, table16, Bytes(12, 0x12)),
        HandMadeBmp(40, 9, 2, 1, BI_RGB, 2, Bytes(8, 0xFF), Bytes(8, 0xA5)),
        HandMadeBmp(40, 2, 2, 16, 3, 0, Masks(0x7C00, 0x03E0, 0x001F), Bytes(8, 0x33)),
        HandMadeBmp(124, 2, 2, 24, BI_RGB, 0, {}, kRows24),
        masked108,
    };
    // These are the header fields as file offsets: 2 file size, 10 row offset, 34 image size, 46
    // colours used, the rest as listed above the case table. Offsets 26 and 28 hold 16-bit fields.
    const std::uint32_t fields[] = {2, 10, 14, 18, 22, 26, 28, 30, 34, 46};
    const std::uint32_t interesting[] = {0,   1,      2,          3,          4,          8,          12,      16,
                                         24,  32,     40,         52,         108,        124,        255,     256,
                                         257, 0x7FFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000, 0x7C00};
    // The fixed seed makes every run apply the same damage, so a failure reported by round number
    // can be repeated.
    std::mt19937 random(77);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes file = bases[random() % bases.size()];
        for (int change = 1 + random() % 3; change > 0; --change) {
            switch (random() % 4) {
                case 0:
                    // A random byte is overwritten within the file header plus the longest,
                    // 124-byte, info header.
                    file[random() % std::min<std::size_t>(file.size(), 14 + 124)] = static_cast<std::uint8_t>(random());
                    break;
                case 1: {
                    const std::uint32_t at = fields[random() % std::size(fields)];
                    const std::uint32_t value = interesting[random() % std::size(interesting)];
                    if (at == 26 || at == 28) {
                        Store16(file, at, static_cast<std::uint16_t>(value));
                    } else {
                        Store32(file, at, value);
                    }
                    break;
                }
                // The file is cut to any length from 0 up to its full size.
                case 2: file.resize(random() % (file.size() + 1)); break;
                // Up to 63 bytes of a random fill are appended.
                default: file.resize(file.size() + random() % 64, static_cast<std::uint8_t>(random())); break;
            }
            // Padding back to 64 bytes keeps each later field write, up to offset 46 + 4, inside
            // the buffer.
            if (file.size() < 64) file.resize(64, 0);
        }
        try {
            const Bytes block = DibBlockFromBmpFile(file);
            ++accepted;
            // A block never gains bytes. It is at most the file minus its 14-byte header.
            ASSERT_LE(block.size() + 14, file.size()) << "round " << round;
            const std::uint32_t bits = block[14] | block[15] << 8;
            const auto width = static_cast<std::int32_t>(Load32(block, 4));
            const auto height = static_cast<std::int32_t>(Load32(block, 8));
            // At 8 bits or fewer, a zero colours-used count means a full table of 1 << bits
            // entries, so the 4-bit base has 16 entries and 64 bytes. Above 8 bits the block has
            // no table.
            const std::size_t entries = bits <= 8 ? (Load32(block, 32) ? Load32(block, 32) : 1u << bits) : 0;
            // Height is negated in 64 bits so that INT_MIN, had it been accepted, would not
            // overflow here.
            ASSERT_EQ(block.size(), 40 + 4 * entries +
                                        std::size_t(PaddedRowBytes(width, static_cast<std::uint16_t>(bits))) *
                                            std::size_t(height < 0 ? -std::int64_t{height} : height))
                << "round " << round;
            HBITMAP bitmap = BitmapOfDibBlock(block);
            ASSERT_NE(bitmap, nullptr);
            // The block taken back from a bitmap carries a full table of 4 << bits bytes even when
            // the input table was short. For example, a 3-entry 8-bit table becomes 1024 bytes,
            // while the rows keep their length.
            EXPECT_EQ(DibBlockOfBitmap(bitmap).size(),
                      40 + (bits <= 8 ? std::size_t{4} << bits : 0) + block.size() - 40 - 4 * entries);
            DeleteObject(bitmap);
            EXPECT_EQ(BmpFileFromDibBlock(block).size(), 14 + block.size());
        } catch (const EInvalidGraphic& error) {
            ++refused;
            // Any refusal must carry exactly the InvalidBitmap message. Other error kinds fall
            // through and fail the test.
            ASSERT_STREQ(error.Message().c_str(), EInvalidGraphic::InvalidBitmap) << "round " << round;
        }
    }
    // With 20000 rounds, more than 1000 of each outcome shows the damage neither refuses nor
    // accepts nearly everything.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace lumivane::test
