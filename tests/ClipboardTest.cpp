// The clipboard: its DIB block in every format is a BMP file stb_image reads
// to the same pixels and that reads back to the same block, it holds one
// bitmap and one palette, and blocks stay whole while threads change it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "DrawingSupport.h"
#include "platform/drawing/Clipboard.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/DibBlocks.h"
#include "platform/drawing/Palettes.h"

namespace lumivane::test {
namespace {

// The pixels stb_image reads from a file, as colours row by row from the top.
std::vector<TColor> StbColours(const Bytes& file, int& width, int& height) {
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    if (!pixels) {
        ADD_FAILURE() << "stb_image: " << stbi_failure_reason();
        return {};
    }
    std::vector<TColor> colours;
    for (int i = 0; i < width * height; ++i)
        colours.push_back(MakeColour(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]));
    stbi_image_free(pixels);
    return colours;
}

class DrawingSurfaceClipboard : public ::testing::TestWithParam<FormatCase> {
protected:
    void TearDown() override { Clipboard().Clear(); }
};

TEST_P(DrawingSurfaceClipboard, ItsDibBlockIsABmpFileStbImageReadsToTheSamePixels) {
    const FormatCase& c = GetParam();
    const DibImage image = MakeImage(c.BitCount, c.TopDown, 7, 5);
    Clipboard().SetBitmap(DibOf(image), nullptr);
    EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(Clipboard().HasFormat(CF_DIB));
    EXPECT_FALSE(Clipboard().HasFormat(CF_PALETTE));

    const Bytes block = Clipboard().DibBlock();
    const std::size_t table = c.BitCount <= 8 ? std::size_t{4} << c.BitCount : 0;
    const std::size_t rows = std::size_t(PaddedRowBytes(7, c.BitCount)) * 5;
    ASSERT_EQ(block.size(), 40 + table + rows);
    EXPECT_EQ(Load32(block, 0), 40u);
    EXPECT_EQ(Load32(block, 4), 7u);
    EXPECT_EQ(Load32(block, 8), 5u);  // bottom-up
    EXPECT_EQ(block[14], c.BitCount);
    EXPECT_EQ(Load32(block, 16), BI_RGB);
    // The rows in bottom-up order, the table as the bitmap's.
    const Bytes bottomUp = c.TopDown ? Flipped(image.Bits, 5) : image.Bits;
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            const std::size_t bits = std::size_t(x) * c.BitCount;
            const std::size_t at = 40 + table + std::size_t(PaddedRowBytes(7, c.BitCount)) * y + bits / 8;
            const std::uint32_t mask = c.BitCount < 8 ? ((1u << c.BitCount) - 1) << (8 - c.BitCount - bits % 8) : 0xFF;
            ASSERT_EQ(block[at] & mask, bottomUp[at - 40 - table] & mask) << x << ", " << y;
        }
    if (table) {
        EXPECT_EQ(std::memcmp(block.data() + 40, image.Info.bmiColors, table), 0);
    }

    const Bytes file = BmpFileFromDibBlock(block);
    ASSERT_EQ(file.size(), 14 + block.size());
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Load32(file, 2), file.size());
    EXPECT_EQ(Load32(file, 6), 0u);
    EXPECT_EQ(Load32(file, 10), 14 + 40 + table);
    int width = 0, height = 0;
    const std::vector<TColor> read = StbColours(file, width, height);
    ASSERT_EQ(width, 7);
    ASSERT_EQ(height, 5);
    ASSERT_EQ(read.size(), image.Colours.size());
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(read[std::size_t(y) * 7 + x], image.Colour(x, y)) << x << ", " << y;

    // The file read back gives the same block (naming the length of its
    // table), and the block the same pixels.
    Bytes named = block;
    if (table) Store32(named, 32, 1u << c.BitCount);
    EXPECT_EQ(DibBlockFromBmpFile(file), named);
    Clipboard().SetDibBlock(DibBlockFromBmpFile(file));
    ASSERT_NE(Clipboard().Bitmap(), nullptr);
    EXPECT_TRUE(Clipboard().Bitmap()->IsDibSection);
    EXPECT_EQ(Clipboard().Bitmap()->BitCount, c.BitCount);
    ExpectColours(*Clipboard().Bitmap(), image);
    EXPECT_EQ(Clipboard().DibBlock(), block);

    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(CF_DIB));
    EXPECT_TRUE(Clipboard().DibBlock().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawingSurfaceClipboard, kEveryFormat, ReadableParamName());

TEST(DrawingSurfaceClipboard, HoldsOneBitmapAndOnePalette) {
    const TPaletteEntry entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    HBITMAP first = CreateBitmap(1, 1, 1, 32, nullptr);
    Clipboard().SetBitmap(first, CreatePalette(0x300, entries, 2));
    EXPECT_EQ(Clipboard().Bitmap(), first);
    EXPECT_TRUE(Clipboard().HasFormat(CF_PALETTE));
    EXPECT_EQ(Clipboard().Palette()->Entries.size(), 2u);
    EXPECT_FALSE(Clipboard().HasFormat(1));
    // A new bitmap frees the old one and the palette (LeakSanitizer checks).
    HBITMAP second = MakeDib(2, 2, 24, false);
    Clipboard().SetBitmap(second, nullptr);
    EXPECT_EQ(Clipboard().Bitmap(), second);
    EXPECT_FALSE(Clipboard().HasFormat(CF_PALETTE));
    // A block that is not valid leaves the content alone.
    const Bytes bad(30, 0);
    ExpectError<EInvalidGraphic>([&] { Clipboard().SetDibBlock(bad); }, EInvalidGraphic::InvalidBitmap);
    EXPECT_EQ(Clipboard().Bitmap(), second);
    Clipboard().Clear();
    EXPECT_EQ(Clipboard().Bitmap(), nullptr);
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
    EXPECT_TRUE(DibBlockOfBitmap(nullptr).empty());
}

TEST(DrawingSurfaceClipboard, ABitmapACallerHasSelectedIsFreedWhenTheContentChanges) {
    Clipboard().SetBitmap(MakeDib(2, 2, 24, false), nullptr);
    HDC context = CreateCompatibleDC(nullptr);
    HBITMAP const previous = SelectObject(context, Clipboard().Bitmap());
    ASSERT_NE(previous, nullptr);
    // The clipboard takes its old bitmap out of the caller's context before
    // freeing it (LeakSanitizer checks it is freed); the context is left
    // with the stock bitmap.
    Clipboard().SetBitmap(MakeDib(1, 1, 24, false), nullptr);
    EXPECT_EQ(SelectObject(context, previous), StockBitmap());
    DeleteDC(context);
    Clipboard().Clear();
}

TEST(DrawingSurfaceClipboard, BlocksStayWholeWhileThreadsChangeTheContent) {
    // Several threads set and read blocks; every block read must be one of
    // those set (or empty), never a mix. AddressSanitizer watches the frees.
    std::vector<Bytes> blocks;
    for (const std::uint16_t bits : {std::uint16_t{4}, std::uint16_t{24}, std::uint16_t{32}}) {
        HBITMAP bitmap = DibOf(MakeImage(bits, false, 6, 4));
        blocks.push_back(DibBlockOfBitmap(bitmap));
        DeleteObject(bitmap);
    }
    std::atomic<int> torn = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                switch ((i + t) % 4) {
                    case 0: Clipboard().SetDibBlock(blocks[(i / 4 + t) % blocks.size()]); break;
                    case 1: Clipboard().Clear(); break;
                    default: {
                        const Bytes read = Clipboard().DibBlock();
                        if (!read.empty() && std::find(blocks.begin(), blocks.end(), read) == blocks.end()) ++torn;
                        Clipboard().HasFormat(CF_DIB);
                    }
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    Clipboard().Clear();
}

}  // namespace
}  // namespace lumivane::test
