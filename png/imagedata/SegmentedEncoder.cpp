// Writing the image data on several threads: the lines of the image (in
// file order, pass by pass for Adam7) are cut into segments of whole lines,
// and each segment is packed, filtered and compressed on its own thread into
// one shared zlib stream (ParallelDeflate.h). The filter chosen for every
// line is the one the single-stream encoder chooses, so the filtered data is
// the same byte for byte; only the compressed form differs slightly.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/imagedata/ParallelDeflate.h"
#include "png/imagedata/RowFilters.h"

namespace lumivane {

namespace {

// The lines of one pass (or of the whole image, pass -1): image rows Start,
// Start + Step, ..., Lines of them, each LineBytes of data after its filter
// byte.
struct TLineRun {
    int Pass;
    std::int32_t Start;
    std::int32_t Step;
    std::int32_t Lines;
    std::int32_t LineBytes;
};

// Lines First .. First + Count - 1 of run Run.
struct TSegment {
    std::size_t Run;
    std::int32_t First;
    std::int32_t Count;
};

// The previous-line depth a segment's dictionary reaches back: deflate's
// window.
constexpr std::size_t kDictionaryBytes = 32768;

// Images of less than two segments of this size stay on one thread.
constexpr std::uint64_t kSmallestSegment = 128 * 1024;

// One allocation for the worker's lines: raw, then the five candidates.
class TLineBuffers {
public:
    explicit TLineBuffers(std::int32_t lineBytes) {
        const auto size = static_cast<std::size_t>(std::max(lineBytes, 1));
        FBlock = static_cast<std::uint8_t*>(AllocateZeroed(6 * size, 1));
        Raw = FBlock;
        for (int i = 0; i < 5; ++i) Candidates[i] = FBlock + (i + 1) * size;
    }
    ~TLineBuffers() { std::free(FBlock); }
    TLineBuffers(const TLineBuffers&) = delete;
    TLineBuffers& operator=(const TLineBuffers&) = delete;

    std::uint8_t* Raw;
    std::uint8_t* Candidates[5];

private:
    std::uint8_t* FBlock;
};

}  // namespace

bool TChunkIDAT::EncodeInSegments(TStream& stream, std::uint32_t threads) {
    const TChunkIHDR& header = *LinkedHeader;
    const auto& fields = header.HeaderFields;
    std::vector<TLineRun> runs;
    if (Document->InterlaceMode == 0) {
        runs.push_back({-1, 0, 1, CodecHeight, LineBytes});
    } else {
        for (int pass = 0; pass < 7; ++pass) {
            const std::int32_t lineBytes = RowDataSize(Adam7PassWidth(pass, CodecWidth), fields.ColourType,
                                                       fields.BitDepth);
            if (lineBytes == 0 || CodecHeight <= Adam7RowStart[pass]) continue;
            const std::int32_t lines =
                (CodecHeight - Adam7RowStart[pass] + Adam7RowStep[pass] - 1) / Adam7RowStep[pass];
            runs.push_back({pass, Adam7RowStart[pass], Adam7RowStep[pass], lines, lineBytes});
        }
    }

    // Segments of whole lines, never spanning two passes, of at most about
    // DeflateSegmentBytes each. Their number is a multiple of the thread
    // count, so the threads finish together; an image of less than two
    // segments of the setting is still cut into one per thread, down to
    // kSmallestSegment bytes, below which starting threads does not pay.
    std::uint64_t totalBytes = 0;
    for (const TLineRun& run : runs) totalBytes += std::uint64_t(run.Lines) * (std::uint64_t(run.LineBytes) + 1);
    const std::uint64_t setting = std::max<std::uint32_t>(Document->DeflateSegmentBytes, 1);
    std::uint64_t wanted = (totalBytes + setting - 1) / setting;
    if (wanted < threads) wanted = std::min<std::uint64_t>(threads, totalBytes / std::min(setting, kSmallestSegment));
    if (wanted < 2) return false;
    wanted = (wanted + threads - 1) / threads * threads;
    const auto target = static_cast<std::size_t>((totalBytes + wanted - 1) / wanted);
    std::vector<TSegment> segments;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto perSegment = static_cast<std::int32_t>(
            std::min<std::size_t>(std::max<std::size_t>(1, target / (std::size_t(runs[r].LineBytes) + 1)),
                                  static_cast<std::size_t>(runs[r].Lines)));
        for (std::int32_t first = 0; first < runs[r].Lines; first += perSegment)
            segments.push_back({r, first, std::min(perSegment, runs[r].Lines - first)});
    }
    if (segments.size() < 2) return false;

    const TRowPacker rowPacker = ChooseRowPacker();
    const TPassPacker passPacker = ChoosePassPacker();
    std::int32_t widestLine = 0;
    for (const TLineRun& run : runs) widestLine = std::max(widestLine, run.LineBytes);
    const std::uint8_t filters = Document->RowFilters;
    const std::int32_t stride = FilterStride;

    auto pack = [&](const TLineRun& run, std::int32_t line, std::uint8_t* destination) {
        const std::int32_t y = run.Start + line * run.Step;
        const std::uint8_t* source = header.PixelRows + std::ptrdiff_t{header.RowStride} * (CodecHeight - 1 - y);
        const std::uint8_t* alpha = header.AlphaPlane ? header.AlphaPlane + std::ptrdiff_t{CodecWidth} * y : nullptr;
        if (run.Pass < 0) {
            (this->*rowPacker)(source, destination, alpha);
        } else {
            (this->*passPacker)(run.Pass, source, destination, alpha);
        }
    };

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

        TLineBuffers lines(widestLine);
        std::vector<std::uint8_t> dictionary;
        dictionary.reserve(dictionaryBytes);
        // The line above the first one filtered: packed again here, or zero
        // at the start of a pass.
        if (line > 0) {
            pack(runs[run], line - 1, lines.Candidates[kFilterNone]);
        }
        const std::int32_t endLine = segment.First + segment.Count;
        bool primed = false;
        for (;;) {
            if (run == segment.Run && line == segment.First && !primed) {
                deflater.Prime(dictionary.data(), dictionary.size());
                primed = true;
            }
            const TLineRun& current = runs[run];
            const bool lastLine = run == segment.Run && line + 1 == endLine;
            if (line == 0) std::memset(lines.Candidates[kFilterNone], 0, static_cast<std::size_t>(current.LineBytes));
            pack(current, line, lines.Raw);
            const std::uint8_t type = ChooseRowFilter(filters, lines.Raw, lines.Candidates, current.LineBytes, stride);
            const std::uint8_t* filtered = lines.Candidates[type];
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

    // The compressed stream leaves in image data chunks of exactly
    // DataChunkLimit bytes, the last one shorter.
    const auto limit = static_cast<std::size_t>(Document->DataChunkLimit());
    auto* staging = static_cast<std::uint8_t*>(AllocateBytes(limit));
    struct TStagingOwner {
        std::uint8_t* Block;
        ~TStagingOwner() { std::free(Block); }
    } owner{staging};
    std::size_t staged = 0;
    auto emit = [&](const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t part = std::min(count, limit - staged);
            std::memcpy(staging + staged, bytes, part);
            staged += part;
            bytes += part;
            count -= part;
            if (staged == limit) {
                EmitDataChunk(stream, staging, static_cast<std::int32_t>(limit));
                staged = 0;
            }
        }
    };

    TParallelDeflateJob job;
    job.SegmentCount = segments.size();
    job.Threads = static_cast<std::uint32_t>(std::min<std::size_t>(threads, segments.size()));
    job.Level = Document->DeflateLevel;
    job.SegmentSizeHint = target;
    job.Produce = produce;
    job.Emit = emit;
    // Rows count as done, for the document's progress, once their segment
    // has been written.
    if (Document->OnProgress)
        job.Emitted = [&](std::size_t index) {
            for (std::int32_t i = 0; i < segments[index].Count; ++i) Document->NoteRowCompleted();
        };
    RunParallelDeflate(job);
    if (staged > 0) EmitDataChunk(stream, staging, static_cast<std::int32_t>(staged));
    return true;
}

}  // namespace lumivane
