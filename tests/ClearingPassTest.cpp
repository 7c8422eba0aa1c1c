// The pass that blackens the colour of transparent pixels, on documents
// whose store the test fills itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EncodeSupport.h"
#include "frontend/ClearingPass.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {
namespace {

using Store = std::vector<std::uint8_t>;

Store PixelBytes(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    return Store(header->PixelRows, header->PixelRows + header->PixelRowsSize());
}

Store AlphaBytes(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    return Store(header->AlphaPlane, header->AlphaPlane + header->AlphaPlaneSize());
}

// Every byte of the pixel rows, padding included, gets a non-zero value.
void FillColours(TPNGObject& document) {
    TChunkIHDR* header = document.HeaderChunk();
    for (std::size_t i = 0; i < header->PixelRowsSize(); ++i)
        header->PixelRows[i] = static_cast<std::uint8_t>(1 + i % 250);
}

void SetAlphaRows(TPNGObject& document, const std::vector<std::vector<std::uint8_t>>& rows) {
    for (std::size_t y = 0; y < rows.size(); ++y)
        std::copy(rows[y].begin(), rows[y].end(), document.AlphaRowPointer(static_cast<std::int32_t>(y)));
}

// The store after the pass, as the rule says: pixel (x, y), x and y from 1,
// is cleared when its own alpha and the three alpha bytes from 3k
// (k = (x + 1) / 3) of row y onward are zero, read across the row end;
// bytes past the end of the plane count as non-zero.
Store ModelClear(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    const auto width = static_cast<std::int64_t>(header->HeaderFields.Width);
    const auto height = static_cast<std::int64_t>(header->HeaderFields.Height);
    const bool gray = header->HeaderFields.ColourType == 4;
    const Store alpha = AlphaBytes(document);
    Store pixels = PixelBytes(document);
    for (std::int64_t y = 1; y < height; ++y) {
        for (std::int64_t x = 1; x < width; ++x) {
            const std::int64_t window = y * width + 3 * ((x + 1) / 3);
            if (window + 2 >= width * height) continue;
            if (alpha[y * width + x] || alpha[window] || alpha[window + 1] || alpha[window + 2]) continue;
            const std::int64_t row = (height - 1 - y) * header->RowStride;
            if (gray) {
                pixels[row + x] = 0;
            } else {
                pixels[row + 3 * x] = pixels[row + 3 * x + 1] = pixels[row + 3 * x + 2] = 0;
            }
        }
    }
    return pixels;
}

// Columns of image row y whose colour bytes are all zero.
std::vector<int> BlackColumns(const TPNGObject& document, int y) {
    const auto* header = document.HeaderChunk();
    const int width = static_cast<int>(header->HeaderFields.Width);
    const int size = header->HeaderFields.ColourType == 4 ? 1 : 3;
    std::vector<int> columns;
    const std::uint8_t* row = document.RowPointer(y);
    for (int x = 0; x < width; ++x) {
        bool black = true;
        for (int i = 0; i < size; ++i) black = black && row[size * x + i] == 0;
        if (black) columns.push_back(x);
    }
    return columns;
}

TEST(ClearingPass, FullyTransparentImageIsClearedFromRowAndColumnOne) {
    // Three rows of zero alpha; the last row's rightmost windows reach past
    // the plane, and those pixels keep their colour.
    struct Case {
        int Width;
        std::vector<int> LastRowBlack;
    };
    const Case cases[] = {
        {6, {1, 2, 3, 4}},  // a multiple of 3: the last column's window is outside
        {7, {1, 2, 3, 4}},  // remainder 1: the last two columns
        {8, {1, 2, 3, 4}},  // remainder 2: the last three columns
        {9, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.Width));
        for (std::uint8_t depth : {8, 16}) {
            auto document = NewDocument(c.Width, 3, depth, 6);
            FillColours(*document);
            const Store alphaBefore = AlphaBytes(*document);
            ClearTransparentPixels(*document);
            EXPECT_TRUE(BlackColumns(*document, 0).empty());
            std::vector<int> all;
            for (int x = 1; x < c.Width; ++x) all.push_back(x);
            EXPECT_EQ(BlackColumns(*document, 1), all);
            EXPECT_EQ(BlackColumns(*document, 2), c.LastRowBlack);
            EXPECT_EQ(AlphaBytes(*document), alphaBefore);
            EXPECT_EQ(PixelBytes(*document), ModelClear(*document));
        }
    }
}

TEST(ClearingPass, OneVisiblePixelKeepsItsWindowNeighbours) {
    // 8 x 3; in row 1 only column 4 is visible: columns 2 to 4 share the
    // window 3..5 and keep their colours; 1, 5, 6 and 7 are cleared.
    auto document = NewDocument(8, 3, 8, 6);
    FillColours(*document);
    SetAlphaRows(*document,
                 {std::vector<std::uint8_t>(8, 255), {0, 0, 0, 0, 200, 0, 0, 0}, std::vector<std::uint8_t>(8, 0)});
    const Store before = PixelBytes(*document);
    ClearTransparentPixels(*document);
    EXPECT_EQ(BlackColumns(*document, 1), (std::vector<int>{1, 5, 6, 7}));
    EXPECT_EQ(BlackColumns(*document, 0), std::vector<int>{});
    // Row 1's cleared pixels: blue, green and red bytes 0; the others as before.
    const std::uint8_t* row = document->RowPointer(1);
    const std::ptrdiff_t offset = row - document->HeaderChunk()->PixelRows;
    for (int x : {0, 2, 3, 4})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(row[3 * x + i], before[offset + 3 * x + i]) << x;
    EXPECT_EQ(PixelBytes(*document), ModelClear(*document));
}

TEST(ClearingPass, AVisiblePixelIsNeverCleared) {
    // Column 2 is judged by the window 3..5 to its right, which is all zero;
    // its own alpha is 255, so it keeps its colour.
    auto document = NewDocument(6, 2, 8, 6);
    FillColours(*document);
    SetAlphaRows(*document, {std::vector<std::uint8_t>(6, 0), {0, 0, 255, 0, 0, 0}});
    ClearTransparentPixels(*document);
    // Column 1's window 0..2 holds the 255; column 5's lies past the plane.
    EXPECT_EQ(BlackColumns(*document, 1), (std::vector<int>{3, 4}));

    // Every visible pixel of a random image keeps its colour.
    std::mt19937 random(4);
    auto noisy = NewDocument(31, 17, 8, 6);
    FillColours(*noisy);
    auto* alpha = noisy->HeaderChunk()->AlphaPlane;
    for (int i = 0; i < 31 * 17; ++i) alpha[i] = random() % 4 == 0 ? 9 : 0;
    const Store before = PixelBytes(*noisy);
    ClearTransparentPixels(*noisy);
    for (int y = 0; y < 17; ++y) {
        const std::ptrdiff_t offset = noisy->RowPointer(y) - noisy->HeaderChunk()->PixelRows;
        for (int x = 0; x < 31; ++x) {
            if (noisy->AlphaRowPointer(y)[x] == 0) continue;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(noisy->RowPointer(y)[3 * x + i], before[offset + 3 * x + i]) << x << "," << y;
        }
    }
    EXPECT_EQ(PixelBytes(*noisy), ModelClear(*noisy));
}

TEST(ClearingPass, GrayWithAlphaClearsOnlyTheGrayByte) {
    // One byte per pixel: only byte x of row y may change. Padding bytes and
    // the other rows are compared too (they are non-zero before the pass).
    for (std::uint32_t width : {2u, 3u, 5u, 8u, 13u}) {
        for (std::uint8_t depth : {8, 16}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", depth " + std::to_string(depth));
            auto document = NewDocument(width, 4, depth, 4);
            FillColours(*document);
            const Store expected = ModelClear(*document);
            ClearTransparentPixels(*document);
            EXPECT_EQ(PixelBytes(*document), expected);
            std::vector<int> all;
            for (int x = 1; x < static_cast<int>(width); ++x) all.push_back(x);
            EXPECT_EQ(BlackColumns(*document, 1), all);
            EXPECT_EQ(BlackColumns(*document, 0), std::vector<int>{});
        }
    }
}

TEST(ClearingPass, StoresOfOtherLayoutsAreNotWritten) {
    // Gray with alpha at 4 bits (outside the standard; an embedding program
    // can set it up) has a 4-bit store: byte x of a row is not pixel x, and
    // for the right half of the image lies outside the row.
    auto document = NewDocument(20, 3, 4, 4);
    FillColours(*document);
    const Store before = PixelBytes(*document);
    EXPECT_NO_THROW(ClearTransparentPixels(*document));
    EXPECT_EQ(PixelBytes(*document), before);
}

TEST(ClearingPass, AgreesWithTheRuleOnRandomImages) {
    std::mt19937 random(17);
    for (int trial = 0; trial < 200; ++trial) {
        const std::uint32_t width = 1 + random() % 20, height = 1 + random() % 6;
        const std::uint8_t colourType = random() % 2 ? 6 : 4;
        auto document = NewDocument(width, height, 8, colourType);
        FillColours(*document);
        auto* alpha = document->HeaderChunk()->AlphaPlane;
        for (std::uint32_t i = 0; i < width * height; ++i) alpha[i] = random() % 5 == 0 ? 1 : 0;
        const Store expected = ModelClear(*document);
        ClearTransparentPixels(*document);
        ASSERT_EQ(PixelBytes(*document), expected) << width << "x" << height << " type " << int(colourType);
    }
}

TEST(ClearingPass, ImagesWithoutAlphaFailBeforeWritingAnything) {
    struct Case {
        std::uint8_t ColourType, BitDepth;
        std::uint32_t Width, Height;
    };
    // Gray, truecolour and palette images have no alpha plane (a palette
    // with transparency has none either).
    const Case cases[] = {{2, 8, 2, 2}, {2, 16, 5, 4}, {0, 8, 3, 3}, {0, 1, 9, 2}, {3, 8, 2, 2}, {3, 4, 4, 7}};
    for (const auto& c : cases) {
        auto document = NewDocument(c.Width, c.Height, c.BitDepth, c.ColourType);
        FillColours(*document);
        const Store before = PixelBytes(*document);
        EXPECT_THROW(ClearTransparentPixels(*document), ENoAlphaPlane) << int(c.ColourType);
        EXPECT_EQ(PixelBytes(*document), before);
    }
}

TEST(ClearingPass, OnePixelWideOrHighImagesVisitNothing) {
    struct Case {
        std::uint8_t ColourType;
        std::uint32_t Width, Height;
    };
    const Case cases[] = {{2, 1, 1}, {2, 1, 9}, {2, 9, 1}, {0, 1, 5}, {3, 7, 1}, {6, 1, 9}, {6, 9, 1}, {4, 1, 4}};
    for (const auto& c : cases) {
        auto document = NewDocument(c.Width, c.Height, 8, c.ColourType);
        FillColours(*document);
        const Store before = PixelBytes(*document);
        EXPECT_NO_THROW(ClearTransparentPixels(*document)) << int(c.ColourType) << " " << c.Width << "x" << c.Height;
        EXPECT_EQ(PixelBytes(*document), before);
    }
}

TEST(ClearingPass, ADocumentWithoutImageIsLeftAlone) {
    TPNGObject empty;
    EXPECT_NO_THROW(ClearTransparentPixels(empty));
}

}  // namespace
}  // namespace lumivane::test
