// The kernel level setting, and every valid PngSuite image and every photo
// decoded, exported in every buffer format and imported back at every level
// the processor offers, with the same bytes as at the portable level: the
// unfilters, the unpackers' shuffles, the export's shuffles and gather and
// the import's shuffles, scalar and vector, on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "KernelLevels.h"
#include "TestSupport.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/render/PixelBuffers.h"

namespace lumivane::test {
namespace {

TEST(KernelLevel, IsLimitedToTheProcessor) {
    const KernelLevelRestorer restorer;
    EXPECT_EQ(SetKernelLevel(TKernelLevel::Portable), TKernelLevel::Portable);
    EXPECT_EQ(KernelLevel(), TKernelLevel::Portable);
    const TKernelLevel best = SetKernelLevel(TKernelLevel::Avx2);
    EXPECT_EQ(best, BestKernelLevel());
#if defined(__x86_64__)
    EXPECT_NE(best, TKernelLevel::Portable);  // SSE2 is part of x86-64
#endif
    EXPECT_EQ(KernelLevel(), best);
    // Every level up to the best one is set as asked.
    for (int i = 0; i <= static_cast<int>(best); ++i)
        EXPECT_EQ(SetKernelLevel(static_cast<TKernelLevel>(i)), static_cast<TKernelLevel>(i));
}

const TBufferFormat kFormats[] = {bfRGBA8, bfRGB8, bfBGRA8, bfGray8, bfGrayAlpha8};

// The pixel store and alpha plane of a document, or what stopped it.
struct TImageBytes {
    std::string Error;
    Bytes Store, Alpha;
};

TImageBytes ImageBytesOf(const TPNGObject& document) {
    TImageBytes bytes;
    const TChunkIHDR* header = document.HeaderChunk();
    bytes.Store.assign(header->PixelRows, header->PixelRows + header->PixelRowsSize());
    if (header->AlphaPlane)
        bytes.Alpha.assign(header->AlphaPlane,
                           header->AlphaPlane + std::size_t(document.PixelWidth()) * document.PixelHeight());
    return bytes;
}

// Everything the kernels produce for one file at the current level: the
// decoded image, its export in every format, and the import of each export.
struct TLevelResults {
    TImageBytes Decoded;
    TImageBytes Exported[std::size(kFormats)];  // the buffer in Store
    TImageBytes Imported[std::size(kFormats)];
};

TLevelResults ResultsAtCurrentLevel(const Bytes& file) {
    TLevelResults results;
    std::unique_ptr<TPNGObject> document;
    try {
        document = LoadDocument(file);
        results.Decoded = ImageBytesOf(*document);
    } catch (const std::exception& error) {
        results.Decoded.Error = error.what();
        return results;
    }
    const std::int32_t width = document->PixelWidth(), height = document->PixelHeight();
    for (std::size_t f = 0; f < std::size(kFormats); ++f) {
        Bytes buffer(std::size_t(width) * height * BufferPixelBytes(kFormats[f]));
        try {
            document->ExportPixels(buffer.data(), kFormats[f]);
        } catch (const std::exception& error) {
            results.Exported[f].Error = error.what();
            continue;
        }
        TPNGObject imported;
        try {
            imported.ImportPixels(buffer.data(), kFormats[f], width, height);
            results.Imported[f] = ImageBytesOf(imported);
        } catch (const std::exception& error) {
            results.Imported[f].Error = error.what();
        }
        results.Exported[f].Store = std::move(buffer);
    }
    return results;
}

// Where two byte runs first differ, or -1 when they are the same.
std::ptrdiff_t FirstDifference(const Bytes& a, const Bytes& b) {
    if (a == b) return -1;
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return x - a.begin();
}

void ExpectSameBytes(const TImageBytes& got, const TImageBytes& portable, const std::string& what) {
    EXPECT_EQ(got.Error, portable.Error) << what;
    EXPECT_EQ(got.Store.size(), portable.Store.size()) << what;
    EXPECT_EQ(FirstDifference(got.Store, portable.Store), -1) << what << ": pixel bytes";
    EXPECT_EQ(got.Alpha.size(), portable.Alpha.size()) << what;
    EXPECT_EQ(FirstDifference(got.Alpha, portable.Alpha), -1) << what << ": alpha bytes";
}

class KernelLevels : public ::testing::TestWithParam<fs::path> {};

TEST_P(KernelLevels, GiveThePortableBytesInEveryStep) {
    const Bytes file = ReadFileBytes(GetParam());
    TLevelResults portable;
    {
        const KernelLevelRestorer restorer;
        ASSERT_EQ(SetKernelLevel(TKernelLevel::Portable), TKernelLevel::Portable);
        portable = ResultsAtCurrentLevel(file);
    }
    ASSERT_EQ(portable.Decoded.Error, "");
    ASSERT_FALSE(portable.Decoded.Store.empty());
    AtEveryKernelLevel([&](TKernelLevel level) {
        if (level == TKernelLevel::Portable) return;
        const TLevelResults got = ResultsAtCurrentLevel(file);
        ExpectSameBytes(got.Decoded, portable.Decoded, "decode");
        for (std::size_t f = 0; f < std::size(kFormats); ++f) {
            const std::string format = "format " + std::to_string(kFormats[f]);
            ExpectSameBytes(got.Exported[f], portable.Exported[f], "export in " + format);
            ExpectSameBytes(got.Imported[f], portable.Imported[f], "import from " + format);
        }
    });
}

// Every valid PngSuite image, then the photos, named after their files.
std::vector<fs::path> Images() {
    std::vector<fs::path> images = PngSuiteFiles(false);
    const std::vector<fs::path> photos = PhotoFiles();
    images.insert(images.end(), photos.begin(), photos.end());
    return images;
}

std::string ImageName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.stem().string();
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Images, KernelLevels, ::testing::ValuesIn(Images()), ImageName);

}  // namespace
}  // namespace lumivane::test
