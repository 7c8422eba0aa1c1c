// The console tool's whole job on each photo, in memory: load the file,
// blacken the colour of fully transparent pixels (images with an alpha
// channel, by the tool's own rule for both), and save it with one filter on every row and a zlib level. Ours
// runs the codec as the tool does (every core: "lumivane-mt"; one thread:
// "lumivane"); libpng does the same job with its own decoder and encoder
// (samples as in the file, the same filter, level, window, memory level and
// strategy). Wall times; each case reports its output size as "bytes".
//
// Images without an alpha channel are loaded and saved (the tool itself
// stops after loading them, with "Not found alpha").
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LibpngMemory.h"
#include "TestData.h"
#include "frontend/ClearingPass.h"
#include "platform/Streams.h"
#include "png/PngObject.h"

namespace {

namespace fs = std::filesystem;
using namespace libpng_memory;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// --- Lumivane -----------------------------------------------------------------------

void LumivaneJob(benchmark::State& state, const Bytes* file, std::uint8_t filters, int level, std::uint32_t threads) {
    std::size_t size = 0;
    for (auto _ : state) {
        lumivane::TPNGObject document;
        document.InflateThreads = threads;
        document.DeflateThreads = threads;
        lumivane::TMemoryStream in(file->data(), file->size());
        document.ReadPng(in);
        if (document.AlphaRowPointer(0)) lumivane::ClearTransparentPixels(document);
        document.RowFilters = filters;
        document.DeflateLevel = static_cast<std::uint8_t>(level);
        lumivane::TMemoryStream out;
        document.WritePng(out);
        size = static_cast<std::size_t>(out.Size());
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- libpng -------------------------------------------------------------------------

// Blackens colours by the tool's own rule, on libpng's interleaved rows:
// pixel (x, y), x >= 1 and y >= 1, is cleared when its alpha is zero and so
// are the three alpha values 3k, 3k + 1, 3k + 2 (k = (x + 1) / 3) counted
// from the start of row y through the following rows; values past the last
// row count as non-zero. Alpha is zero as the tool reads it: every byte of
// its sample is 0 (a 16-bit alpha of 0x00FF is visible).
void ClearLikeTheTool(png_bytepp rows, png_uint_32 width, png_uint_32 height, int colourType, int depth) {
    const int channels = colourType == PNG_COLOR_TYPE_RGBA ? 4 : 2;
    const std::size_t sampleBytes = static_cast<std::size_t>(depth / 8);
    const std::size_t pixelBytes = channels * sampleBytes;
    const std::size_t colourBytes = (channels - 1) * sampleBytes;
    auto alphaAt = [&](std::uint64_t index) {
        const png_bytep alpha = rows[index / width] + (index % width) * pixelBytes + colourBytes;
        return sampleBytes == 2 ? alpha[0] | alpha[1] : alpha[0];
    };
    const std::uint64_t plane = std::uint64_t{width} * height;
    for (png_uint_32 y = 1; y + 1 <= height; ++y) {
        png_bytep row = rows[y];
        const std::uint64_t start = std::uint64_t{y} * width;
        for (png_uint_32 x = 1; x + 1 <= width; ++x) {
            png_bytep pixel = row + std::size_t{x} * pixelBytes;
            if (alphaAt(start + x) != 0) continue;
            const std::uint64_t window = start + 3 * ((std::uint64_t{x} + 1) / 3);
            if (window + 2 >= plane) continue;
            if (alphaAt(window) != 0 || alphaAt(window + 1) != 0 || alphaAt(window + 2) != 0) continue;
            std::memset(pixel, 0, colourBytes);
        }
    }
}

// One job; the output size, or 0 on an error.
std::size_t LibpngJobOnce(const Bytes* file, int pngFilter, int level, Bytes* out) {
    Image image;
    if (!DecodeInto(*file, image)) return 0;
    if (image.ColourType == PNG_COLOR_TYPE_RGBA || image.ColourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        ClearLikeTheTool(image.Rows.data(), image.Width, image.Height, image.ColourType, image.BitDepth);
    EncodeJob job;
    job.Width = image.Width;
    job.Height = image.Height;
    job.BitDepth = image.BitDepth;
    job.ColourType = image.ColourType;
    if (!image.Palette.empty()) {
        job.Palette = image.Palette.data();
        job.PaletteCount = static_cast<int>(image.Palette.size());
    }
    job.Filter = pngFilter;
    job.Level = level;
    return EncodeInto(job, image.Rows.data(), *out) ? out->size() : 0;
}

void LibpngJob(benchmark::State& state, const Bytes* file, int pngFilter, int level) {
    Bytes out;
    std::size_t size = 0;
    for (auto _ : state) {
        size = LibpngJobOnce(file, pngFilter, level, &out);
        if (size == 0) state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- registration -------------------------------------------------------------------

struct Job {
    const char* Name;
    std::uint8_t RowFilters;
    int PngFilter;
    int Level;
};

const Job kJobs[] = {
    {"Sub7", lumivane::kRowFilterSub, PNG_FILTER_SUB, 7},
    {"Paeth9", lumivane::kRowFilterPaeth, PNG_FILTER_PAETH, 9},
};

const bool kRegistered = [] {
    static std::vector<std::pair<std::string, Bytes>> photos;
    for (const auto& path : lumivane::test::PhotoFiles()) photos.emplace_back(path.stem().string(), ReadAll(path));
    for (const auto& [name, bytes] : photos) {
        const Bytes* file = &bytes;
        for (const Job& job : kJobs) {
            const std::string prefix = "Job/" + name + "/" + job.Name + "/";
            benchmark::RegisterBenchmark(
                (prefix + "lumivane-mt").c_str(),
                [file, job](benchmark::State& state) { LumivaneJob(state, file, job.RowFilters, job.Level, 0); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (prefix + "lumivane").c_str(),
                [file, job](benchmark::State& state) { LumivaneJob(state, file, job.RowFilters, job.Level, 1); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (prefix + "libpng").c_str(),
                [file, job](benchmark::State& state) { LibpngJob(state, file, job.PngFilter, job.Level); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
