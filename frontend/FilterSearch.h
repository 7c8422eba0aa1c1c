// The search for the smallest file: every filter choice (the five filters
// and the codec's per-row choice) with zlib's default and filtered
// strategies and memory levels 8 and 9, at one level, on several cores.
#pragma once

#include <cstdint>
#include <vector>

namespace lumivane {

class TPNGObject;

// One way of saving: a RowFilters mask, zlib's strategy (0 default, 1
// filtered) and memory level.
struct TSaveCandidate {
    std::uint8_t Filters;
    std::uint8_t Strategy;
    std::uint8_t MemoryLevel;
};

// The 24 candidates in a fixed order: filters None, Sub, Up, Average,
// Paeth, per-row choice; for each the strategies default and filtered; for
// each the memory levels 8 and 9.
std::vector<TSaveCandidate> AllSaveCandidates();

// Image data up to this many bytes is saved with every candidate at the
// full level; larger images are first ranked by a fast trial.
inline constexpr std::int64_t kExhaustiveSearchBytes = 1024 * 1024;

// The smallest file the document saves to at the level. Images with little
// data try every candidate at the level. Larger ones first save each filter
// choice at level 1 (zlib's fast match search, the cheap trial), then finish
// the two best filter choices with the four zlib settings each at the level. Candidates run
// on up to threads threads (0: one per core), each saving a copy of the
// document; a tie keeps the earlier candidate, so the result does not depend
// on the threads. The document's settings are restored.
std::vector<std::uint8_t> SaveSmallest(TPNGObject& document, std::uint8_t level, unsigned threads);

}  // namespace lumivane
