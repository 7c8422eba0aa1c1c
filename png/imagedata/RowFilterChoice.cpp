// The per-line filter choice and the encoder's line buffers.
#include "png/imagedata/RowFilterChoice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/PngObject.h"
#include "png/imagedata/RowFilterKernels.h"
#include "png/imagedata/RowFilters.h"

namespace lumivane {

std::uint8_t ChooseRowFilter(std::uint8_t filters, const std::uint8_t* raw, std::uint8_t* const candidates[5],
                             std::int32_t lineBytes, std::int32_t stride) {
    // previous is the None buffer itself, so each filter that reads it must run before the copy
    // below replaces it with raw.
    const std::uint8_t* previous = candidates[kFilterNone];
    if (filters & kRowFilterSub) FilterSubLine(raw, candidates[kFilterSub], lineBytes, stride);
    if (filters & kRowFilterUp) FilterUpLine(raw, previous, candidates[kFilterUp], lineBytes);
    if (filters & kRowFilterAverage) FilterAverageLine(raw, previous, candidates[kFilterAverage], lineBytes, stride);
    if (filters & kRowFilterPaeth) FilterPaethLine(raw, previous, candidates[kFilterPaeth], lineBytes, stride);
    // The line itself is the None candidate and the previous line of the next.
    if (lineBytes > 0) std::memcpy(candidates[kFilterNone], raw, static_cast<std::size_t>(lineBytes));

    // The copy has already run, so even without scoring, the next line gets this one as its
    // previous line.
    if (filters == kRowFilterNone || filters == 0) return kFilterNone;
    std::uint8_t chosen = kFilterNone;
    // The comparison is strict, so a tie keeps the lower type: if Sub and Up both score 7, Sub
    // stays chosen.
    std::int32_t bestScore = 0;
    for (std::uint8_t type = kFilterNone; type <= kFilterPaeth; ++type) {
        const unsigned bit = 1u << type;
        if (!(filters & bit)) continue;
        // This test is met at the first set bit, so a lone filter returns before any scoring.
        if (filters == bit) return type;  // a single filter needs no scoring
        const std::int32_t score = RepeatScore(candidates[type], lineBytes);
        if (score > bestScore) {
            chosen = type;
            bestScore = score;
        }
    }
    return chosen;
}

TFilterLines::TFilterLines(std::int32_t lineBytes, std::uint8_t filters) : FFilters(filters) {
    // A zero or negative lineBytes still gets one-byte buffers, so the raw and None buffers are
    // never null.
    const auto size = static_cast<std::size_t>(std::max(lineBytes, 1));
    try {
        FRaw = static_cast<std::uint8_t*>(AllocateZeroed(size, 1));
        // The None buffer starts zeroed because it serves as the previous line of the first line.
        FCandidates[kFilterNone] = static_cast<std::uint8_t*>(AllocateZeroed(size, 1));
        // These are left unzeroed because each filter writes every byte that is later scored;
        // slots for filters outside the set stay null.
        for (int type = kFilterSub; type <= kFilterPaeth; ++type)
            if (filters & (1u << type)) FCandidates[type] = static_cast<std::uint8_t*>(AllocateBytes(size));
    } catch (...) {
        // Frees whatever was allocated before the failure; slots not yet reached are still null,
        // which std::free ignores.
        Release();
        throw;
    }
}

TFilterLines::~TFilterLines() { Release(); }

void TFilterLines::Release() {
    std::free(FRaw);
    FRaw = nullptr;
    for (auto*& line : FCandidates) {
        std::free(line);
        line = nullptr;
    }
}

void TFilterLines::ClearPreviousLine(std::int32_t lineBytes) {
    if (lineBytes > 0) std::memset(FCandidates[kFilterNone], 0, static_cast<std::size_t>(lineBytes));
}

}  // namespace lumivane
