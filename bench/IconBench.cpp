// Small files: decoding every PNG icon under /usr/share/icons of at most
// 4096 pixels (most are 16 x 16 to 64 x 64), all held in memory, ours next
// to libpng. What dominates here is the fixed cost of a document (set-up,
// allocations, zlib state), not the pixels. The time reported is for the
// whole set; "files" counts them, so time / files is the cost per file.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "LibpngMemory.h"
#include "platform/Streams.h"
#include "png/PngObject.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The icons of at most maxPixels pixels, sorted by path so every run decodes
// the same set in the same order.
std::vector<Bytes> LoadIcons(std::uint64_t maxPixels) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it("/usr/share/icons", error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() == ".png") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> icons;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) continue;
        auto word = [&](int at) {
            return std::uint64_t{bytes[at]} << 24 | std::uint64_t{bytes[at + 1]} << 16 |
                   std::uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
        };
        if (word(16) * word(20) <= maxPixels) icons.push_back(std::move(bytes));
    }
    return icons;
}

const std::vector<Bytes>& Icons(std::uint64_t maxPixels) {
    static const std::vector<Bytes> small = LoadIcons(256);
    static const std::vector<Bytes> medium = LoadIcons(4096);
    return maxPixels <= 256 ? small : medium;
}

void DecodeIconsLumivane(benchmark::State& state) {
    const auto& icons = Icons(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        for (const Bytes& icon : icons) {
            lumivane::TPNGObject document;
            lumivane::TMemoryStream stream(icon.data(), icon.size());
            try {
                document.ReadPng(stream);
            } catch (const lumivane::Exception&) {
                // A damaged icon costs what it costs; the set is the same for both.
            }
            benchmark::DoNotOptimize(document.ChunkList.ItemCount);
        }
    }
    state.counters["files"] = static_cast<double>(icons.size());
}

void DecodeIconsLibpng(benchmark::State& state) {
    const auto& icons = Icons(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state)
        for (const Bytes& icon : icons) libpng_memory::DecodeOnce(icon);
    state.counters["files"] = static_cast<double>(icons.size());
}

BENCHMARK(DecodeIconsLumivane)->Name("Icons/lumivane")->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeIconsLibpng)->Name("Icons/libpng")->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
