// Drawing speed: a document with an alpha channel blended onto a 32-bit
// canvas of its own size (a caller's buffer, as a toolkit's image surface
// would be), in megapixels per second. Opaque photos are drawn too, for
// comparison with the plain transfer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestData.h"
#include "platform/drawing/Canvas.h"
#include "png/PngObject.h"

namespace {

struct TLoadedPhoto {
    std::string Name;
    std::unique_ptr<lumivane::TPNGObject> Document;
};

std::vector<TLoadedPhoto>& LoadedPhotos() {
    static std::vector<TLoadedPhoto> photos;
    return photos;
}

void Render(benchmark::State& state, const lumivane::TPNGObject* document) {
    const std::int32_t w = document->PixelWidth(), h = document->PixelHeight();
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, 0x80);
    lumivane::TBufferCanvas canvas(pixels.data(), w, h, 4 * w);
    for (auto _ : state) {
        document->Render(canvas, lumivane::TRect{0, 0, w, h});
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(w) * h / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

void RegisterPhotos() {
    for (const auto& path : lumivane::test::PhotoFiles()) {
        auto document = std::make_unique<lumivane::TPNGObject>();
        document->ReadPngFile(path.string());
        LoadedPhotos().push_back({path.filename().string(), std::move(document)});
    }
    for (const auto& photo : LoadedPhotos()) {
        const char* kind = photo.Document->TransparencyKind() == lumivane::tkAlpha ? "blended" : "opaque";
        benchmark::RegisterBenchmark(("Render/" + photo.Name + "/" + kind).c_str(), Render, photo.Document.get())
            ->Unit(benchmark::kMillisecond);
    }
}

const bool kRegistered = (RegisterPhotos(), true);

}  // namespace
