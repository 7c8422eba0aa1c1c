// The photos every benchmark runs on: the PNG files of the test data's
// photos folder, sorted by name.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> BenchPhotoPaths() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(LUMIVANE_BENCH_DATA_DIR) / "photos"))
        if (entry.path().extension() == ".png") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}
