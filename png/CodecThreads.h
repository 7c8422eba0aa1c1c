// How many threads the codec may use for one document, and the process-wide
// defaults a new document starts from.
//
// A document compresses its image data with up to DeflateThreads threads and
// inflates it ahead of the row decoding on a second thread when
// InflateThreads allows more than one. 0 means one thread per core this
// process may run on (its CPU affinity counts, not the machine's size); 1
// keeps all work on the calling thread, which gives exactly the output of
// the single-stream encoder. The library default is 1: a program that runs
// many documents at once keeps one core for each.
#pragma once

#include <cstdint>

#include "platform/Export.h"

namespace lumivane {

struct TCodecThreading {
    // Threads for compressing and for decoding (0 = one per available core).
    std::uint32_t Threads = 1;
    // Filtered bytes of image data per independently compressed segment. A
    // segment holds whole rows, at least one.
    std::uint32_t SegmentBytes = 512 * 1024;
    // The smallest SegmentBytes a save uses: a smaller setting counts as
    // this. A segment is compressed with the 32 KiB before it as its
    // dictionary, so segments smaller than that only cost time and size.
    // Lower it (down to 1) only to cut tiny images into many segments, as
    // tests of the segmented encoder do.
    std::uint32_t SegmentFloorBytes = 32 * 1024;
    // Images with less image data than this are decoded on one thread: below
    // it, inflating ahead gains less than the hand-over costs (zlib does most
    // of the work either way; the thread mostly hides unfiltering, unpacking
    // and the first touch of a large store).
    std::uint32_t PipelineMinimumBytes = 8 * 1024 * 1024;
    // Inflated bytes per batch handed from the inflating thread to the
    // decoding one.
    std::uint32_t PipelineBatchBytes = 128 * 1024;
};

// The defaults new documents copy. Safe to call from any thread; documents
// already made keep their settings.
LUMIVANE_API TCodecThreading CodecThreadingDefaults();
LUMIVANE_API void SetCodecThreadingDefaults(const TCodecThreading& defaults);

// The cores this process may run on, at least 1.
LUMIVANE_API std::uint32_t AvailableCores();
// The thread count a setting stands for: 0 becomes AvailableCores().
LUMIVANE_API std::uint32_t ResolveThreadCount(std::uint32_t setting);

}  // namespace lumivane
