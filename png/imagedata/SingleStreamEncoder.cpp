// The one-thread encoder's loop over the lines of the image data.
#include "png/imagedata/SingleStreamEncoder.h"

#include "png/PngObject.h"
#include "png/imagedata/RowFilterChoice.h"
#include "png/imagedata/StoreLines.h"
#include "png/imagedata/StreamDeflater.h"

namespace lumivane {

void EncodeSingleStream(const TStoreLines& lines, const std::vector<TLineRun>& runs, const TEncodeSettings& settings,
                        TStream& stream, TPNGObject& document) {
    // The lines are sized for a whole row, the widest line of any pass.
    TFilterLines filterLines(lines.Format().LineBytes, settings.Filters);
    TStreamDeflater deflater(stream, settings.Level, settings.ChunkLimit, settings.Strategy, settings.MemoryLevel);
    TExactRowCheck exact(lines.Header());
    for (const TLineRun& run : runs) {
        // The first line of every pass is filtered against a line of zeros.
        filterLines.ClearPreviousLine(run.LineBytes);
        for (std::int32_t line = 0; line < run.Lines; ++line) {
            lines.Pack(run, line, filterLines.RawLine(), exact);
            const std::uint8_t type = filterLines.PickRowFilter(run.LineBytes, settings.Stride);
            deflater.FeedDeflate(&type, 1);
            deflater.FeedDeflate(filterLines.Candidate(type), run.LineBytes);
            document.NoteRowCompleted();
        }
    }
    deflater.FlushDeflate();
}

}  // namespace lumivane
