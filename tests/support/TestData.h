// Where the tests and the benchmarks find the shared test images: the
// folder named by the environment variable LUMIVANE_TESTDATA when it is set,
// else the one the build found (cmake/TestData.cmake compiles it in as
// LUMIVANE_TESTDATA). It holds pngsuite/ (PngSuite; the broken images start
// with 'x') and photos/ (large real images).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace lumivane::test {

namespace fs = std::filesystem;

inline fs::path TestDataDir() {
    if (const char* env = std::getenv("LUMIVANE_TESTDATA"); env && *env) return env;
    return LUMIVANE_TESTDATA;
}
inline fs::path PngSuiteDir() { return TestDataDir() / "pngsuite"; }
inline fs::path PhotosDir() { return TestDataDir() / "photos"; }

// Every PngSuite image (sorted by name): the broken ones or the others.
inline std::vector<fs::path> PngSuiteFiles(bool broken) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PngSuiteDir())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png" || name == "PngSuite.png") continue;
        if ((name[0] == 'x') == broken) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every photo (sorted by name).
inline std::vector<fs::path> PhotoFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(PhotosDir()))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace lumivane::test
