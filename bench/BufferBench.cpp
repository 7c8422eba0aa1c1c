// Plain pixel buffers: the same jobs done by the codec and its peers on every
// photo.
//
// - DecodeToRgba: a PNG file in memory into a freshly allocated buffer of
//   RGBA8 rows, top-down. Ours: ReadPng, then ExportPixels bfRGBA8. libspng:
//   spng_decode_image with SPNG_FMT_RGBA8 and SPNG_DECODE_TRNS (the
//   transparency chunk becomes alpha, as ours does). libpng: the simplified
//   API, png_image_begin_read_from_memory and png_image_finish_read with
//   PNG_FORMAT_RGBA.
// - ExportRgba: ExportPixels alone, on a loaded document, into a buffer made
//   once: what the export adds to the decode.
// - EncodeFromRgba: a buffer of RGBA8 rows into a PNG file in memory, the Sub
//   filter on every row and zlib level 6 for both. Ours: ImportPixels, then
//   WritePng. libpng: png_write_image on the buffer's rows.
//
// Run: build with -DLUMIVANE_BENCH=ON, then bin/lumivane_bench
// --benchmark_filter='Rgba'. Encode cases report their output size as
// "bytes".
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "LibpngMemory.h"
#include "TestData.h"
#include "platform/Streams.h"
#include "png/PngCodec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The zlib level given to both encoders in the EncodeFromRgba cases, so their "bytes" counters
// compare output at the same compression level.
constexpr int kEncodeLevel = 6;

// One test photo, built once by Photos() and only read afterwards. It holds the file bytes that
// the decoders read, a document loaded from them for ExportRgba, and that document's RGBA8 export,
// which the encoders take as input.
struct Photo {
    std::string Name;
    Bytes File;
    std::unique_ptr<lumivane::TPNGObject> Document;  // loaded once, for ExportRgba
    std::int32_t Width = 0, Height = 0;
    Bytes Rgba;  // the codec's export, the input of the encoders
};

// Reads the whole file as bytes. A stream that fails to open yields no characters, so the result
// is then an empty vector.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const std::vector<Photo>& Photos() {
    // A function-local static, filled on the first call. Because registration calls Photos()
    // during static initialisation, every photo is decoded and exported before main runs and
    // before any timing starts.
    static const std::vector<Photo> photos = [] {
        std::vector<Photo> list;
        for (const auto& path : lumivane::test::PhotoFiles()) {
            Photo photo;
            photo.Name = path.filename().string();
            photo.File = ReadAll(path);
            lumivane::TMemoryStream stream(photo.File.data(), photo.File.size());
            photo.Document = std::make_unique<lumivane::TPNGObject>();
            photo.Document->ReadPng(stream);
            photo.Width = photo.Document->PixelWidth();
            photo.Height = photo.Document->PixelHeight();
            // The cast to size_t happens before the multiplication, so the byte count cannot
            // overflow 32 bits. For example, 4000 x 3000 x 4 gives 48,000,000 bytes.
            photo.Rgba.resize(std::size_t(photo.Width) * photo.Height * 4);
            photo.Document->ExportPixels(photo.Rgba.data(), lumivane::bfRGBA8);
            // Moving the photo keeps File's heap buffer and the document instead of copying them.
            list.push_back(std::move(photo));
        }
        return list;
    }();
    return photos;
}

// --- decode to RGBA8 -------------------------------------------------------------------

void DecodeToRgbaLumivane(benchmark::State& state, const Photo* photo) {
    // The stream is built once, outside the timed loop; SetPosition(0) rewinds it on each
    // iteration so every decode starts at the signature.
    lumivane::TMemoryStream stream(photo->File.data(), photo->File.size());
    for (auto _ : state) {
        // A new document on each iteration, so construction and teardown are timed, as the peers
        // create and free a context or image every time.
        lumivane::TPNGObject document;
        stream.SetPosition(0);
        document.ReadPng(stream);
        // The buffer is sized from the dimensions just decoded and allocated inside the loop,
        // matching the peers, which also allocate per iteration.
        const std::size_t size = std::size_t(document.PixelWidth()) * document.PixelHeight() * 4;
        auto* image = static_cast<std::uint8_t*>(std::malloc(size));
        document.ExportPixels(image, lumivane::bfRGBA8);
        benchmark::DoNotOptimize(image);
        std::free(image);
    }
    // Throughput counts the compressed file size rather than the decoded pixels, so the rates of
    // the three decoders of one file compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(photo->File.size()));
}

void DecodeToRgbaSpng(benchmark::State& state, const Photo* photo) {
    for (auto _ : state) {
        // A fresh decoder context on each iteration (flags 0); it reads straight from the photo's
        // file bytes.
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, photo->File.data(), photo->File.size());
        std::size_t size = 0;
        int error = spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size);
        // If the size query fails, image stays null, decoding is skipped and free(nullptr) does
        // nothing.
        auto* image = static_cast<std::uint8_t*>(error ? nullptr : std::malloc(size));
        if (!error) error = spng_decode_image(context, image, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        // Skipping does not leave the iteration early, so the buffer and the context below are
        // still released.
        if (error) state.SkipWithError(spng_strerror(error));
        benchmark::DoNotOptimize(image);
        std::free(image);
        spng_ctx_free(context);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(photo->File.size()));
}

void DecodeToRgbaLibpng(benchmark::State& state, const Photo* photo) {
    for (auto _ : state) {
        // Zero-initialised, with version set, as the simplified API requires before begin_read.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, photo->File.data(), photo->File.size())) {
            state.SkipWithError(image.message);
            return;
        }
        // The format must be set before PNG_IMAGE_SIZE, because that macro computes the byte count
        // from width, height and format.
        image.format = PNG_FORMAT_RGBA;
        auto* pixels = static_cast<std::uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
        // A row stride of 0 lets libpng use the minimal stride for the width and format; no
        // background and no colormap are passed.
        const int ok = png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
        benchmark::DoNotOptimize(pixels);
        // The buffer is freed before ok is checked, so a failed read does not leak it.
        std::free(pixels);
        if (!ok) {
            state.SkipWithError(image.message);
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(photo->File.size()));
}

// --- the export alone ---------------------------------------------------------------------

void ExportRgbaLumivane(benchmark::State& state, const Photo* photo) {
    // The destination is allocated once, outside the loop, so only ExportPixels is timed, on a
    // document decoded beforehand.
    Bytes image(photo->Rgba.size());
    for (auto _ : state) {
        photo->Document->ExportPixels(image.data(), lumivane::bfRGBA8);
        benchmark::DoNotOptimize(image.data());
    }
    // Unlike the decode cases, this counts the output bytes: width x height x 4 per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}

// --- encode from RGBA8 -----------------------------------------------------------------------

void EncodeFromRgbaLumivane(benchmark::State& state, const Photo* photo) {
    // Holds the size from the last iteration; each iteration encodes the same input, so it is the
    // output size of any of them.
    std::size_t size = 0;
    for (auto _ : state) {
        lumivane::TPNGObject document;
        // The Sub filter on every row, the same choice as PNG_FILTER_SUB in the libpng case.
        document.RowFilters = lumivane::kRowFilterSub;
        document.DeflateLevel = kEncodeLevel;
        // ImportPixels runs inside the loop, so the copy into the document is timed along with
        // WritePng.
        document.ImportPixels(photo->Rgba.data(), lumivane::bfRGBA8, photo->Width, photo->Height);
        lumivane::TMemoryStream stream;
        document.WritePng(stream);
        size = stream.Bytes().size();
        benchmark::DoNotOptimize(stream.Bytes().data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void EncodeFromRgbaLibpng(benchmark::State& state, const Photo* photo) {
    // Row pointers are built once, before timing. Row y starts at y x Width x 4; with a width of
    // 100, row 2 starts at byte 800. The const_cast only satisfies the png_bytep type.
    std::vector<png_bytep> rows;
    for (std::int32_t y = 0; y < photo->Height; ++y)
        rows.push_back(const_cast<png_bytep>(photo->Rgba.data()) + std::size_t(y) * photo->Width * 4);
    libpng_memory::EncodeJob job;
    job.Width = static_cast<png_uint_32>(photo->Width);
    job.Height = static_cast<png_uint_32>(photo->Height);
    job.Filter = PNG_FILTER_SUB;
    job.Level = kEncodeLevel;
    std::size_t size = 0;
    for (auto _ : state) {
        // A new output vector on each iteration, so its growth is timed as the codec's stream
        // growth is.
        Bytes out;
        if (!libpng_memory::EncodeInto(job, rows.data(), out)) {
            state.SkipWithError("libpng failed");
            return;
        }
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

// --- registration ---------------------------------------------------------------------------

void RegisterBufferBenchmarks() {
    // Photos() returns a static vector, so the Photo pointers passed to the cases stay valid for
    // the whole run.
    for (const Photo& photo : Photos()) {
        const Photo* p = &photo;
        const std::string name = photo.Name;
        benchmark::RegisterBenchmark(("DecodeToRgba/" + name + "/lumivane").c_str(), DecodeToRgbaLumivane, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeToRgba/" + name + "/libspng").c_str(), DecodeToRgbaSpng, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeToRgba/" + name + "/libpng").c_str(), DecodeToRgbaLibpng, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ExportRgba/" + name + "/lumivane").c_str(), ExportRgbaLumivane, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncodeFromRgba/" + name + "/lumivane").c_str(), EncodeFromRgbaLumivane, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncodeFromRgba/" + name + "/libpng").c_str(), EncodeFromRgbaLibpng, p)
            ->Unit(benchmark::kMillisecond);
    }
}

// The comma expression runs the registration during static initialisation, before main; the bool
// itself is never read.
const bool kRegistered = (RegisterBufferBenchmarks(), true);

}  // namespace
