// Progress of a document's long work: loading and saving tell an optional
// callback how many rows of image data they have completed.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Export.h"

namespace lumivane {

class TPNGObject;

// Told the rows of image data completed so far and the rows in all (for an
// interlaced image the rows of all seven passes together).
using TProgressCallback = std::function<void(std::int64_t rowsDone, std::int64_t rowsTotal)>;

// Rows of image data of an image of the given size: its height when not
// interlaced, otherwise the rows of the Adam7 passes that hold pixels.
LUMIVANE_API std::int64_t ImageDataRowCount(std::int32_t width, std::int32_t height, std::uint8_t interlaceMethod);

// The count of one load or save, kept by the document.
class LUMIVANE_API TRowProgress {
public:
    // Starts counting from zero; the total is taken at the first row.
    void Restart() noexcept {
        FRowsDone = 0;
        FRowsTotal = -1;
    }
    // Counts one completed row and calls the document's callback.
    void RowCompleted(const TPNGObject& document);

private:
    std::int64_t FRowsDone = 0;
    std::int64_t FRowsTotal = -1;
};

}  // namespace lumivane
