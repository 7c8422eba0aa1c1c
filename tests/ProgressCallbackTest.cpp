// The document's progress callback: loading and saving report every row of
// image data once, in order, against the rows in all that libpng counts in
// the same files; an error the callback raises ends the work.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "png/PngObject.h"

namespace lumivane::test {
namespace {

using Report = std::pair<std::int64_t, std::int64_t>;

// Rows of image data libpng reads from the file: its row callback runs once
// for every row in the data stream, pass by pass for an interlaced image.
std::int64_t LibpngRowCount(const fs::path& file) {
    FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream) return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    static thread_local std::int64_t rows;
    rows = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(stream);
        return -1;
    }
    png_init_io(png, stream);
    png_set_read_status_fn(png, [](png_structp, png_uint_32, int) { ++rows; });
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(stream);
    return rows;
}

// The reports of one run are 1, 2, ... total, each with the same total.
void ExpectEveryRowOnce(const std::vector<Report>& reports, std::int64_t total) {
    ASSERT_EQ(static_cast<std::int64_t>(reports.size()), total);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, static_cast<std::int64_t>(i) + 1) << "report " << i;
        EXPECT_EQ(reports[i].second, total) << "report " << i;
    }
}

struct ProgressCase {
    const char* File;
    // The interlace mode to save with; -1 keeps the loaded one.
    int SaveInterlace;
};

class ProgressCallbackTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressCallbackTest, LoadAndSaveReportEveryRowOnce) {
    const ProgressCase& c = GetParam();
    const fs::path source = PngSuiteDir() / c.File;
    const std::int64_t sourceRows = LibpngRowCount(source);
    ASSERT_GT(sourceRows, 0);

    TPNGObject document;
    std::vector<Report> reports;
    document.OnProgress = [&reports](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); };
    document.ReadPngFile(source.string());
    ExpectEveryRowOnce(reports, sourceRows);

    if (c.SaveInterlace >= 0) document.InterlaceMode = static_cast<std::uint8_t>(c.SaveInterlace);
    TempDir folder;
    reports.clear();
    document.WritePngFile((folder / "saved.png").string());
    const std::int64_t savedRows = LibpngRowCount(folder / "saved.png");
    ASSERT_GT(savedRows, 0);
    ExpectEveryRowOnce(reports, savedRows);

    // A second save counts afresh.
    reports.clear();
    document.WritePngFile((folder / "again.png").string());
    ExpectEveryRowOnce(reports, savedRows);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ProgressCallbackTest,
                         ::testing::Values(ProgressCase{"basn0g01.png", -1},  // 1-bit gray, 32 rows
                                           ProgressCase{"basn6a08.png", -1},  // RGBA
                                           ProgressCase{"basi0g01.png", -1},  // interlaced, all passes full
                                           ProgressCase{"basi3p02.png", -1},  // interlaced palette
                                           ProgressCase{"s01i3p01.png", -1},  // 1 x 1 interlaced: six empty passes
                                           ProgressCase{"s06i3p02.png", -1},  // 6 x 6 interlaced: an empty pass
                                           ProgressCase{"s07n3p02.png", 1},   // saved interlaced
                                           ProgressCase{"basi6a08.png", 0}),  // saved without interlace
                         [](const auto& info) {
                             std::string name = info.param.File;
                             name = name.substr(0, name.find('.'));
                             return name + (info.param.SaveInterlace == 1   ? "_toAdam7"
                                            : info.param.SaveInterlace == 0 ? "_toPlain"
                                                                            : "");
                         });

TEST(ProgressCallback, RowCountOfTheImageGeometry) {
    struct Case {
        std::int32_t Width, Height;
        std::uint8_t Interlace;
        std::int64_t Rows;
    } const cases[] = {
        {1, 1, 0, 1},
        {640, 480, 0, 480},
        {0, 5, 0, 0},
        {5, 0, 1, 0},
        // Adam7, worked out by hand: passes 1 to 7 take every 8th, 8th, 8th,
        // 4th, 4th, 2nd and 2nd row from row 0, 0, 4, 0, 2, 0, 1, and only
        // when they have a column (from column 0, 4, 0, 2, 0, 1, 0).
        {1, 1, 1, 1},   // only pass 1
        {8, 8, 1, 15},  // 1 + 1 + 1 + 2 + 2 + 4 + 4
        {5, 1, 1, 4},   // passes 1, 2, 4 and 6 (columns 0, 4, 2 and 1 of row 0)
        {2, 2, 1, 3},   // passes 1, 6 and 7
        {16, 3, 1, 7},  // 1 + 1 + 0 + 1 + 1 + 2 + 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageDataRowCount(c.Width, c.Height, c.Interlace), c.Rows)
            << c.Width << " x " << c.Height << " interlace " << int{c.Interlace};
}

TEST(ProgressCallback, AnErrorOfTheCallbackEndsTheSaveAndKeepsTheTarget) {
    auto document = LoadDocument(ReadFileBytes(PngSuiteDir() / "basn6a08.png"));
    TempDir folder;
    const Bytes before = AsBytes("the old file");
    WriteFileBytes(folder / "target.png", before);
    int calls = 0;
    document->OnProgress = [&calls](std::int64_t done, std::int64_t) {
        ++calls;
        if (done == 5) throw Exception("stopped by the caller");
    };
    try {
        document->WritePngFile((folder / "target.png").string());
        FAIL() << "the save went on";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "stopped by the caller");
    }
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(ReadFileBytes(folder / "target.png"), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a partial file was left beside the target";

    // Without the callback the same document saves completely.
    document->OnProgress = nullptr;
    document->WritePngFile((folder / "target.png").string());
    EXPECT_TRUE(DecodeWithLibpng(ReadFileBytes(folder / "target.png")).Ok);
}

TEST(ProgressCallback, AnErrorOfTheCallbackEndsTheLoad) {
    TPNGObject document;
    document.OnProgress = [](std::int64_t done, std::int64_t) {
        if (done == 3) throw Exception("stopped by the caller");
    };
    EXPECT_THROW(document.ReadPngFile((PngSuiteDir() / "basn2c08.png").string()), Exception);
}

}  // namespace
}  // namespace lumivane::test
