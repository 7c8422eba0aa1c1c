// The one-thread encoder: every line of the image data, in file order, is
// packed, filtered with the filter chosen for it and compressed into one zlib
// stream that leaves as image data chunks.
#pragma once

#include <vector>

#include "png/imagedata/Adam7Geometry.h"
#include "png/imagedata/EncodeSettings.h"

namespace lumivane {

class TPNGObject;
class TStoreLines;
class TStream;

// Encodes the lines of the runs (ImageLineRuns) into the stream; the
// document is told of every completed row.
void EncodeSingleStream(const TStoreLines& lines, const std::vector<TLineRun>& runs, const TEncodeSettings& settings,
                        TStream& stream, TPNGObject& document);

}  // namespace lumivane
