// The encoder on several threads, beside the one-thread encoder: the lines
// of the image (in file order, pass by pass for Adam7) are cut into segments
// of whole lines (SegmentPlan.h), and each segment is packed, filtered and
// compressed on its own thread into one shared zlib stream
// (ParallelDeflate.h). The filter chosen for every line is the one the
// one-thread encoder chooses, so the filtered data is the same byte for
// byte; only the compressed form differs slightly.
#pragma once

#include <cstdint>
#include <vector>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/EncodeSettings.h"
#include "png/imagedata/SegmentPlan.h"

namespace lumivane {

class TPNGObject;
class TStoreLines;
class TStream;

// Encodes the lines of the runs, cut as planned (at least two segments), on
// up to threads threads; the document is told of the rows of every segment
// once it has been written.
void EncodeInSegments(const TStoreLines& lines, const std::vector<TLineRun>& runs, const TSegmentPlan& plan,
                      const TEncodeSettings& settings, std::uint32_t threads, TStream& stream, TPNGObject& document);

}  // namespace lumivane
