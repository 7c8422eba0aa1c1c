// Saving one image with many candidates at once and keeping the smallest.
#include "frontend/FilterSearch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Streams.h"
#include "png/CodecThreads.h"
#include "png/PngObject.h"

namespace lumivane {

namespace {

constexpr std::uint8_t kFilterChoices[] = {
    kRowFilterNone,  kRowFilterSub,
    kRowFilterUp,    kRowFilterAverage,
    kRowFilterPaeth, kRowFilterNone | kRowFilterSub | kRowFilterUp | kRowFilterAverage | kRowFilterPaeth,
};

// The filter choices a ranked search finishes at the full level.
constexpr std::size_t kFinishedFilters = 2;

// The best candidate seen: its index in the list, its size and its file.
struct TBest {
    std::size_t Index = SIZE_MAX;
    std::vector<std::uint8_t> Bytes;
};

// Saves the document once per candidate at the level, spread over threads
// (each on its own copy of the document, the first on the document itself).
// Returns every candidate's size; the smallest file (the earliest on a tie)
// lands in best.
std::vector<std::size_t> RunTrials(TPNGObject& document, const std::vector<TSaveCandidate>& candidates,
                                   std::uint8_t level, unsigned threads, TBest& best) {
    std::vector<std::size_t> sizes(candidates.size(), 0);
    const unsigned workers = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(candidates.size())));
    // The copies are made before any thread starts, so no save runs while
    // the document is copied.
    std::vector<std::unique_ptr<TPNGObject>> copies;
    for (unsigned i = 1; i < workers; ++i) {
        copies.push_back(std::make_unique<TPNGObject>());
        copies.back()->CopyDocument(document);
    }
    std::atomic<std::size_t> next{0};
    std::mutex bestLock;
    std::exception_ptr failure;
    auto work = [&](TPNGObject& own) {
        try {
            own.DeflateThreads = 1;  // the cores are busy with other candidates
            own.DeflateLevel = level;
            for (std::size_t index = next++; index < candidates.size(); index = next++) {
                const TSaveCandidate& candidate = candidates[index];
                own.RowFilters = candidate.Filters;
                own.DeflateStrategy = candidate.Strategy;
                own.DeflateMemoryLevel = candidate.MemoryLevel;
                TMemoryStream stream;
                own.WritePng(stream);
                sizes[index] = stream.Bytes().size();
                const std::lock_guard<std::mutex> guard(bestLock);
                const bool smaller = best.Index == SIZE_MAX || sizes[index] < best.Bytes.size() ||
                                     (sizes[index] == best.Bytes.size() && index < best.Index);
                if (smaller) {
                    best.Index = index;
                    best.Bytes = std::move(stream.Bytes());
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> guard(bestLock);
            if (!failure) failure = std::current_exception();
            next = candidates.size();
        }
    };
    std::vector<std::thread> pool;
    for (auto& copy : copies) {
        try {
            pool.emplace_back(work, std::ref(*copy));
        } catch (const std::system_error&) {
            break;  // fewer workers than copies: the others take the candidates
        }
    }
    work(document);
    for (auto& thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);
    return sizes;
}

}  // namespace

std::vector<TSaveCandidate> AllSaveCandidates() {
    std::vector<TSaveCandidate> candidates;
    for (const std::uint8_t filters : kFilterChoices)
        for (const std::uint8_t strategy : {0, 1})
            for (const std::uint8_t memoryLevel : {8, 9}) candidates.push_back({filters, strategy, memoryLevel});
    return candidates;
}

std::vector<std::uint8_t> SaveSmallest(TPNGObject& document, std::uint8_t level, unsigned threads) {
    const std::uint8_t savedFilters = document.RowFilters, savedLevel = document.DeflateLevel;
    const std::uint8_t savedStrategy = document.DeflateStrategy, savedMemory = document.DeflateMemoryLevel;
    const std::uint32_t savedThreads = document.DeflateThreads;
    const unsigned workers = ResolveThreadCount(threads);

    std::int32_t rowBytes = 0, distance = 0;
    document.RowGeometry(rowBytes, distance);
    const std::int64_t dataBytes = static_cast<std::int64_t>(rowBytes) * document.PixelHeight();
    std::vector<TSaveCandidate> finalists = AllSaveCandidates();
    if (dataBytes > kExhaustiveSearchBytes && level > 1) {
        // Rank the filter choices by a save at level 1 and finish the best
        // few (the fast match search misjudges some images, so more than one).
        std::vector<TSaveCandidate> trials;
        for (const std::uint8_t filters : kFilterChoices) trials.push_back({filters, 0, 8});
        TBest fastest;
        const std::vector<std::size_t> sizes = RunTrials(document, trials, 1, workers, fastest);
        std::vector<std::size_t> order(trials.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
        std::vector<std::uint8_t> kept;
        for (std::size_t i = 0; i < kFinishedFilters; ++i) kept.push_back(trials[order[i]].Filters);
        std::erase_if(finalists, [&](const TSaveCandidate& c) {
            return std::find(kept.begin(), kept.end(), c.Filters) == kept.end();
        });
    }
    TBest best;
    RunTrials(document, finalists, level, workers, best);

    document.RowFilters = savedFilters;
    document.DeflateLevel = savedLevel;
    document.DeflateStrategy = savedStrategy;
    document.DeflateMemoryLevel = savedMemory;
    document.DeflateThreads = savedThreads;
    return std::move(best.Bytes);
}

}  // namespace lumivane
