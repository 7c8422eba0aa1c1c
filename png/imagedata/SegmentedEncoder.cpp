// Producing the segments of the segmented encoder: each starts by filtering
// the lines before it whose bytes form its dictionary, then feeds its own.
#include "png/imagedata/SegmentedEncoder.h"

#include <algorithm>
#include <cstring>

#include "png/PngObject.h"
#include "png/imagedata/DataChunkWriter.h"
#include "png/imagedata/ParallelDeflate.h"
#include "png/imagedata/RowFilterChoice.h"
#include "png/imagedata/StoreLines.h"

namespace lumivane {

namespace {

// The previous-line depth a segment's dictionary reaches back: deflate's
// window.
constexpr std::size_t kDictionaryBytes = 32768;

}  // namespace

void EncodeInSegments(const TStoreLines& lines, const std::vector<TLineRun>& runs, const TSegmentPlan& plan,
                      const TEncodeSettings& settings, std::uint32_t threads, TStream& stream, TPNGObject& document) {
    const std::vector<TSegment>& segments = plan.Segments;
    std::int32_t widestLine = 0;
    for (const TLineRun& run : runs) widestLine = std::max(widestLine, run.LineBytes);

    auto produce = [&](std::size_t index, TSegmentDeflater& deflater) {
        const TSegment& segment = segments[index];
        // Step back over the lines whose filtered bytes form the dictionary.
        std::size_t run = segment.Run;
        std::int32_t line = segment.First;
        std::size_t dictionaryBytes = 0;
        while (dictionaryBytes < kDictionaryBytes) {
            if (line > 0) {
                --line;
            } else if (run > 0) {
                --run;
                line = runs[run].Lines - 1;
            } else {
                break;
            }
            dictionaryBytes += static_cast<std::size_t>(runs[run].LineBytes) + 1;
        }

        TFilterLines filterLines(widestLine, settings.Filters);
        TExactRowCheck exact(lines.Header());
        std::vector<std::uint8_t> dictionary;
        dictionary.reserve(dictionaryBytes);
        // The line above the first one filtered: packed again here, or zero
        // at the start of a pass.
        if (line > 0) lines.Pack(runs[run], line - 1, filterLines.PreviousLine(), exact);
        const std::int32_t endLine = segment.First + segment.Count;
        bool primed = false;
        for (;;) {
            if (run == segment.Run && line == segment.First && !primed) {
                deflater.Prime(dictionary.data(), dictionary.size());
                primed = true;
            }
            const TLineRun& current = runs[run];
            const bool lastLine = run == segment.Run && line + 1 == endLine;
            if (line == 0) filterLines.ClearPreviousLine(current.LineBytes);
            lines.Pack(current, line, filterLines.RawLine(), exact);
            const std::uint8_t type = filterLines.PickRowFilter(current.LineBytes, settings.Stride);
            const std::uint8_t* filtered = filterLines.Candidate(type);
            if (primed) {
                deflater.Feed(&type, 1);
                deflater.Feed(filtered, static_cast<std::size_t>(current.LineBytes));
            } else {
                dictionary.push_back(type);
                dictionary.insert(dictionary.end(), filtered, filtered + current.LineBytes);
            }
            if (lastLine) break;
            if (++line == current.Lines) {
                ++run;
                line = 0;
            }
        }
    };

    TDataChunkWriter writer(stream, settings.ChunkLimit);
    TParallelDeflateJob job;
    job.SegmentCount = segments.size();
    job.Threads = static_cast<std::uint32_t>(std::min<std::size_t>(threads, segments.size()));
    job.Level = settings.Level;
    job.Strategy = settings.Strategy;
    job.MemoryLevel = settings.MemoryLevel;
    job.SegmentSizeHint = plan.TargetBytes;
    job.Produce = produce;
    job.Emit = [&writer](const std::uint8_t* bytes, std::size_t count) { writer.Write(bytes, count); };
    // Rows count as done, for the document's progress, once their segment
    // has been written.
    if (document.OnProgress)
        job.Emitted = [&](std::size_t index) {
            for (std::int32_t i = 0; i < segments[index].Count; ++i) document.NoteRowCompleted();
        };
    RunParallelDeflate(job);
    writer.Finish();
}

}  // namespace lumivane
