// Inflating ahead on a second thread: the thread fills a small ring of
// batches with the image's inflated bytes while the calling thread takes
// them out row by row (reversing filters and unpacking as it goes).
//
// What the caller sees is exactly what inflating on its own thread gives:
// the same bytes in the same order, a short count where the data ends, and
// an error raised only when the caller asks for a byte past the point where
// inflating failed. The thread never inflates more than the bytes the image
// still needs, so it reads no further into the file than the calling thread
// would, and it has ended when the pipeline is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivane {

class TInflatePipeline {
public:
    // Inflates up to count bytes into the destination and returns how many
    // it delivered: fewer only where the data ends or fails. A failure is
    // reported in error, with the bytes inflated before it counted.
    using TFill = std::function<std::int32_t(std::uint8_t* destination, std::int32_t count, std::exception_ptr& error)>;

    // Starts the inflating thread for totalBytes of image data in batches of
    // batchBytes.
    TInflatePipeline(std::int64_t totalBytes, std::int32_t batchBytes, TFill fill);
    // Stops the thread (after the batch it is filling) and waits for it.
    ~TInflatePipeline();
    TInflatePipeline(const TInflatePipeline&) = delete;
    TInflatePipeline& operator=(const TInflatePipeline&) = delete;

    // Copies the next count bytes; returns fewer where the data ended, and
    // raises the inflating error when a byte past it is asked for.
    std::int32_t Take(std::uint8_t* destination, std::int32_t count);

private:
    static constexpr int kBatches = 4;

    struct TBatch {
        std::vector<std::uint8_t> Bytes;
        std::int32_t Count = 0;
        bool Filled = false;
        // After this batch's bytes nothing follows: the data ended, or
        // failed with Error.
        bool Last = false;
        std::exception_ptr Error;
    };

    void Produce();

    TFill FFill;
    std::int64_t FRemaining;
    std::int32_t FBatchBytes;
    TBatch FBatches[kBatches];
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FStopping = false;
    // The consumer's place: the batch being read and the position in it.
    int FReading = 0;
    std::int32_t FReadAt = 0;
    bool FFinished = false;  // the last batch has been read to its end
    std::thread FThread;
};

}  // namespace lumivane
