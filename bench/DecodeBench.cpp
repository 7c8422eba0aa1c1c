// Decoding speed: the codec's ReadPng against libpng and libspng, each
// decoding the same PNG file from memory into a freshly allocated image in
// its own natural form (ours: the pixel store and alpha plane; libpng and
// libspng: the raw samples of every row, without transformations). Times are
// wall times; "lumivane-mt" inflates ahead on a second thread, "-zlib" marks
// the same with zlib as the inflater instead of the fast one (isa-l), and
// "-ahead" inflates ahead whatever the image's size.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibpngMemory.h"
#include "TestData.h"
#include "platform/Streams.h"
#include "png/PngObject.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// --- the codec ------------------------------------------------------------------

// threads: the document's InflateThreads (0 = inflate ahead on a second
// thread where the image is large enough, from aheadFrom bytes of image data
// on, or from the document's default when aheadFrom is 0).
void DecodeLumivane(benchmark::State& state, const Bytes* file, std::uint32_t threads, lumivane::TInflater inflater,
                    std::uint32_t aheadFrom) {
    lumivane::TMemoryStream stream(file->data(), file->size());
    for (auto _ : state) {
        lumivane::TPNGObject document;
        document.InflateThreads = threads;
        document.Inflater = inflater;
        if (aheadFrom) document.PipelineMinimumBytes = aheadFrom;
        stream.SetPosition(0);
        document.ReadPng(stream);
        benchmark::DoNotOptimize(document.RowPointer(0));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file->size()));
}

// --- libpng -----------------------------------------------------------------------

void DecodeLibpng(benchmark::State& state, const Bytes* file) {
    for (auto _ : state)
        if (!libpng_memory::DecodeOnce(*file)) state.SkipWithError("libpng failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file->size()));
}

// --- libspng ----------------------------------------------------------------------

void DecodeSpng(benchmark::State& state, const Bytes* file) {
    for (auto _ : state) {
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, file->data(), file->size());
        std::size_t size = 0;
        int error = spng_decoded_image_size(context, SPNG_FMT_PNG, &size);
        auto* image = static_cast<std::uint8_t*>(error ? nullptr : std::malloc(size));
        if (!error) error = spng_decode_image(context, image, size, SPNG_FMT_PNG, 0);
        if (error) state.SkipWithError(spng_strerror(error));
        benchmark::DoNotOptimize(image);
        std::free(image);
        spng_ctx_free(context);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file->size()));
}

// --- registration -------------------------------------------------------------------

std::vector<std::pair<std::string, Bytes>>& Photos() {
    static std::vector<std::pair<std::string, Bytes>> photos;
    return photos;
}

void RegisterPhotos() {
    const std::vector<fs::path> paths = lumivane::test::PhotoFiles();
    Photos().reserve(paths.size());
    for (const auto& path : paths) Photos().emplace_back(path.filename().string(), ReadFile(path));
    for (const auto& [name, bytes] : Photos()) {
        const Bytes* file = &bytes;
        using lumivane::TInflater;
        struct TWay {
            const char* Name;
            std::uint32_t Threads;
            TInflater Inflater;
            std::uint32_t AheadFrom;
        };
        for (const TWay& way :
             {TWay{"lumivane", 1, TInflater::Fast, 0}, TWay{"lumivane-mt", 0, TInflater::Fast, 0},
              TWay{"lumivane-mt-ahead", 0, TInflater::Fast, 1}, TWay{"lumivane-zlib", 1, TInflater::Zlib, 0},
              TWay{"lumivane-mt-zlib", 0, TInflater::Zlib, 0}})
            benchmark::RegisterBenchmark(("Decode/" + name + "/" + way.Name).c_str(), DecodeLumivane, file, way.Threads,
                                         way.Inflater, way.AheadFrom)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(("Decode/" + name + "/libpng").c_str(), DecodeLibpng, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Decode/" + name + "/libspng").c_str(), DecodeSpng, file)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

const bool kRegistered = (RegisterPhotos(), true);

}  // namespace

// The benchmark target is built from every file of this folder; a weak main
// lets another file of the folder provide its own without a clash.
__attribute__((weak)) int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
