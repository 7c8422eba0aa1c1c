// Re-encoding the benchmark photos: the codec's save of a loaded document
// next to libpng and libspng doing the same job (the same pixels, the same
// single filter on every row, the same zlib level, window, memory level and
// strategy, output in memory). Only the save is timed, as wall time:
// "lumivane" is the single-stream encoder, "lumivane-mt" compresses on every
// available core.
//
// Run: build with -DLUMIVANE_BENCH=ON, then bin/lumivane_bench
// --benchmark_filter=Encode. Each case reports its output size as "bytes".
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LibpngMemory.h"
#include "TestData.h"
#include "platform/Streams.h"
#include "png/PngCodec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// --- the photos: loaded by the codec, and the same pixels for the peers -----------

struct Photo {
    // The file name without its extension, used in the benchmark names.
    std::string Name;
    // Loaded once by LoadPhoto; LumivaneEncode changes its save settings and calls WritePng on it
    // again and again.
    std::unique_ptr<lumivane::TPNGObject> Document;
    // Taken from the header chunk's fields.
    std::uint32_t Width = 0, Height = 0;
    // Header values. PackedRow handles colour types 2, 3 and 6; any other type throws.
    int BitDepth = 0, ColourType = 0;
    Bytes Palette;            // R, G, B triples, as in the file
    std::vector<Bytes> Rows;  // the PNG samples the codec writes for the document, row by row
};

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The samples of image row y as the codec's packers write them: colours
// through the inverse gamma map, 16-bit samples as the stored byte and 0.
Bytes PackedRow(const lumivane::TPNGObject& document, const Photo& photo, std::uint32_t y) {
    // The alpha row pointer is null when the document has no alpha plane; then no alpha sample is
    // written.
    const std::uint8_t* pixels = document.RowPointer(static_cast<std::int32_t>(y));
    const std::uint8_t* alpha = document.AlphaRowPointer(static_cast<std::int32_t>(y));
    const auto& map = document.InverseGammaMap;
    Bytes row;
    // Appends one sample. At 16 bits, the stored byte becomes the high byte and 0 the low one, so
    // 0xAB becomes 0xAB, 0x00.
    auto put = [&](std::uint8_t value) {
        row.push_back(value);
        if (photo.BitDepth == 16) row.push_back(0);
    };
    switch (photo.ColourType) {
        // Colour types 2 and 6: each pixel's three bytes are read from offset 2 down to 0, which
        // reverses them into PNG's R, G, B order. Each colour is mapped through InverseGammaMap,
        // and alpha, when present, follows the colours.
        case 2:
        case 6:
            for (std::uint32_t x = 0; x < photo.Width; ++x) {
                put(map[pixels[3 * x + 2]]);
                put(map[pixels[3 * x + 1]]);
                put(map[pixels[3 * x]]);
                if (alpha) put(alpha[x]);
            }
            break;
        // Palette rows are copied as packed bytes, (Width x BitDepth + 7) / 8 of them. For
        // example, width 10 at depth 4 gives 47 / 8 = 5 bytes.
        case 3: row.assign(pixels, pixels + (std::size_t{photo.Width} * photo.BitDepth + 7) / 8); break;
        default: throw std::runtime_error("no benchmark photo of this colour type");
    }
    return row;
}

Photo LoadPhoto(const fs::path& path) {
    Photo photo;
    photo.Name = path.stem().string();
    // The file bytes live only for this function; the document is fully loaded before it returns.
    const Bytes file = ReadAll(path);
    lumivane::TMemoryStream stream(file);
    photo.Document = std::make_unique<lumivane::TPNGObject>();
    photo.Document->ReadPng(stream);
    const auto& h = photo.Document->HeaderChunk()->HeaderFields;
    photo.Width = h.Width;
    photo.Height = h.Height;
    photo.BitDepth = h.BitDepth;
    photo.ColourType = h.ColourType;
    // Only palette images scan the chunk list for PLTE. If there are several, the last one found
    // is kept.
    if (photo.ColourType == 3) {
        // The palette as the file holds it.
        for (std::int32_t i = 0; i < photo.Document->ChunkList.ItemCount; ++i) {
            const lumivane::TChunk* chunk = photo.Document->ChunkList.ItemAt(i);
            if (chunk->TypeCode == lumivane::MakeChunkType("PLTE"))
                photo.Palette.assign(chunk->Body, chunk->Body + chunk->BodySize);
        }
    }
    // Every row is packed here, once, so the peers' input is ready before any timing.
    for (std::uint32_t y = 0; y < photo.Height; ++y) photo.Rows.push_back(PackedRow(*photo.Document, photo, y));
    return photo;
}

const std::vector<Photo>& Photos() {
    // A function-local static, built on first use; registration touches it during static
    // initialisation.
    static const std::vector<Photo> photos = [] {
        std::vector<Photo> list;
        for (const auto& path : lumivane::test::PhotoFiles()) list.push_back(LoadPhoto(path));
        return list;
    }();
    return photos;
}

// --- Lumivane -----------------------------------------------------------------------

// threads: the document's DeflateThreads (0 = every available core).
void LumivaneEncode(benchmark::State& state, const Photo& photo, std::uint8_t filters, int level,
                    std::uint32_t threads) {
    // Photo is const, but the document sits behind a unique_ptr and can be changed. Settings carry
    // over between cases, so each case sets all three before timing.
    lumivane::TPNGObject& document = *photo.Document;
    document.RowFilters = filters;
    document.DeflateLevel = static_cast<std::uint8_t>(level);
    document.DeflateThreads = threads;
    std::size_t size = 0;
    for (auto _ : state) {
        // A new stream on each iteration, so buffer growth is part of the timed save.
        lumivane::TMemoryStream stream;
        document.WritePng(stream);
        size = stream.Bytes().size();
        benchmark::DoNotOptimize(stream.Bytes().data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- libpng -------------------------------------------------------------------------

void LibpngEncode(benchmark::State& state, const Photo& photo, int pngFilter, int level) {
    // Row pointers into photo.Rows are built once, outside the timed loop; the cast only satisfies
    // the png_bytep type.
    std::vector<png_bytep> pointers;
    for (const auto& row : photo.Rows) pointers.push_back(const_cast<png_bytep>(row.data()));
    libpng_memory::EncodeJob job;
    job.Width = photo.Width;
    job.Height = photo.Height;
    job.BitDepth = photo.BitDepth;
    job.ColourType = photo.ColourType;
    if (!photo.Palette.empty()) {
        // The palette bytes are viewed as png_color entries of three bytes each; the entry count
        // is the byte count / 3.
        job.Palette = reinterpret_cast<const png_color*>(photo.Palette.data());
        job.PaletteCount = static_cast<int>(photo.Palette.size() / 3);
    }
    job.Filter = pngFilter;
    job.Level = level;
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes out;
        if (!libpng_memory::EncodeInto(job, pointers.data(), out)) {
            state.SkipWithError("libpng failed");
            return;
        }
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- libspng ------------------------------------------------------------------------

void SpngEncode(benchmark::State& state, const Photo& photo, int filterChoice, int level) {
    // The rows are joined into one contiguous buffer, since spng_encode_image takes the whole
    // image at once.
    Bytes image;
    for (const auto& row : photo.Rows) image.insert(image.end(), row.begin(), row.end());
    std::size_t size = 0;
    for (auto _ : state) {
        // A new encoder context on each iteration, like the per-iteration output of the other
        // encoders.
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        // Encodes into a buffer that libspng owns, fetched after finalising with
        // spng_get_png_buffer.
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_set_option(ctx, SPNG_FILTER_CHOICE, filterChoice);
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
        // The memory level, window bits and strategy are set explicitly rather than left to
        // libspng's own choices.
        spng_set_option(ctx, SPNG_IMG_MEM_LEVEL, 8);
        spng_set_option(ctx, SPNG_IMG_WINDOW_BITS, 15);
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY);
        // The compression, filter and interlace methods are all 0, so the output is not
        // interlaced.
        spng_ihdr ihdr{photo.Width,
                       photo.Height,
                       static_cast<std::uint8_t>(photo.BitDepth),
                       static_cast<std::uint8_t>(photo.ColourType),
                       0,
                       0,
                       0};
        spng_set_ihdr(ctx, &ihdr);
        if (!photo.Palette.empty()) {
            // The entries are copied from the file's R, G, B triples.
            spng_plte plte{};
            plte.n_entries = static_cast<std::uint32_t>(photo.Palette.size() / 3);
            for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
                plte.entries[i].red = photo.Palette[3 * i];
                plte.entries[i].green = photo.Palette[3 * i + 1];
                plte.entries[i].blue = photo.Palette[3 * i + 2];
            }
            spng_set_plte(ctx, &plte);
        }
        // Raw format: the rows as they are, 16-bit samples big-endian.
        const int error = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE);
        // On failure the context is freed before the case stops, so nothing leaks.
        if (error) {
            spng_ctx_free(ctx);
            state.SkipWithError(spng_strerror(error));
            return;
        }
        size_t length = 0;
        int bufferError = 0;
        // The returned buffer belongs to the caller, which releases it with free after recording
        // its length.
        void* buffer = spng_get_png_buffer(ctx, &length, &bufferError);
        size = length;
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
        spng_ctx_free(ctx);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- registration -------------------------------------------------------------------

struct Job {
    const char* Name;
    std::uint8_t RowFilters;  // Lumivane
    int PngFilter;            // libpng
    int SpngChoice;           // libspng
    int Level;
};

// Each job names the same filter in each library's own constant, plus one zlib level shared by all
// three encoders.
const Job kJobs[] = {
    {"Sub7", lumivane::kRowFilterSub, PNG_FILTER_SUB, SPNG_FILTER_CHOICE_SUB, 7},
    {"Paeth9", lumivane::kRowFilterPaeth, PNG_FILTER_PAETH, SPNG_FILTER_CHOICE_PAETH, 9},
};

// Registration runs during static initialisation. The lambdas capture photo by reference, which is
// valid because Photos() returns a static vector.
const bool kRegistered = [] {
    for (const Photo& photo : Photos()) {
        for (const Job& job : kJobs) {
            const std::string prefix = "Encode/" + photo.Name + "/" + job.Name + "/";
            // Threads 1: the single-stream encoder.
            benchmark::RegisterBenchmark(
                (prefix + "lumivane").c_str(),
                [&photo, job](benchmark::State& state) { LumivaneEncode(state, photo, job.RowFilters, job.Level, 1); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            // Threads 0: compression on every available core.
            benchmark::RegisterBenchmark(
                (prefix + "lumivane-mt").c_str(),
                [&photo, job](benchmark::State& state) { LumivaneEncode(state, photo, job.RowFilters, job.Level, 0); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (prefix + "libpng").c_str(),
                [&photo, job](benchmark::State& state) { LibpngEncode(state, photo, job.PngFilter, job.Level); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(
                (prefix + "libspng").c_str(),
                [&photo, job](benchmark::State& state) { SpngEncode(state, photo, job.SpngChoice, job.Level); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace

// Defines main; the main in DecodeBench.cpp is weak, so this one wins when both are linked
// together.
BENCHMARK_MAIN();
