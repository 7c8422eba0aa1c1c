/*
 * Runs the fill callback on a worker thread that writes a ring of kBatches batches in turn, while
 * Take copies them out on the caller's thread in the same order. Each batch's Filled flag, set and
 * cleared under FLock, passes the batch between the two sides: the producer writes only batches
 * not filled, the consumer reads only filled ones, and FChanged wakes whichever side is waiting.
 * The producer stops after writing a batch marked Last, or when the destructor raises FStopping
 * and joins it.
 */
#include "png/imagedata/InflatePipeline.h"

#include <algorithm>
#include <cstring>

namespace lumivane {

TInflatePipeline::TInflatePipeline(std::int64_t totalBytes, std::int32_t batchBytes, TFill fill)
    : FFill(std::move(fill)), FRemaining(totalBytes), FBatchBytes(std::max(batchBytes, 1)) {
    // Each buffer holds no more than the whole data and at least one byte: totalBytes 100 with
    // batchBytes 4096 gives 100-byte buffers, and totalBytes 0 gives 1-byte buffers.
    const auto size =
        static_cast<std::size_t>(std::min<std::int64_t>(FBatchBytes, std::max<std::int64_t>(totalBytes, 1)));
    for (auto& batch : FBatches) batch.Bytes.resize(size);
    // FThread is the last member, so everything Produce reads is already built when the thread
    // starts.
    FThread = std::thread([this] { Produce(); });
}

TInflatePipeline::~TInflatePipeline() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TInflatePipeline::Produce() {
    int writing = 0;
    for (;;) {
        TBatch& batch = FBatches[writing];
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [&] { return FStopping || !batch.Filled; });
            if (FStopping) return;
        }
        // The batch is this thread's until it is marked filled.
        const auto wanted = static_cast<std::int32_t>(
            std::min<std::int64_t>(FRemaining, static_cast<std::int64_t>(batch.Bytes.size())));
        std::exception_ptr error;
        std::int32_t got = 0;
        if (wanted > 0) {
            try {
                got = FFill(batch.Bytes.data(), wanted, error);
            } catch (...) {
                error = std::current_exception();
            }
        }
        FRemaining -= got;
        // A short count or an error ends the data, so the producer never asks fill for bytes past
        // a failure or past totalBytes.
        const bool last = error || got < wanted || FRemaining == 0;
        {
            std::lock_guard guard(FLock);
            batch.Count = got;
            batch.Error = error;
            batch.Last = last;
            batch.Filled = true;
        }
        FChanged.notify_all();
        if (last) return;
        writing = (writing + 1) % kBatches;
    }
}

std::int32_t TInflatePipeline::Take(std::uint8_t* destination, std::int32_t count) {
    std::int32_t delivered = 0;
    while (delivered < count && !FFinished) {
        TBatch& batch = FBatches[FReading];
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [&] { return batch.Filled; });
        }
        // FReadAt keeps the place inside a batch, so one request can end mid-batch and the next
        // Take resumes there.
        const std::int32_t n = std::min(count - delivered, batch.Count - FReadAt);
        if (n > 0) std::memcpy(destination + delivered, batch.Bytes.data() + FReadAt, static_cast<std::size_t>(n));
        FReadAt += n;
        delivered += n;
        if (FReadAt < batch.Count) break;  // the request is complete
        if (batch.Last) {
            // Nothing follows this batch. An error counts only when a byte
            // past it is wanted.
            if (delivered < count && batch.Error) {
                FFinished = true;
                std::rethrow_exception(batch.Error);
            }
            // A request that still wants bytes after the last batch marks the pipeline finished,
            // so later calls return 0 at once. One that ended exactly at the batch's end leaves it
            // unfinished, so the next call returns to the same batch and raises its error then.
            if (delivered < count) FFinished = true;
            if (delivered == count) break;
            continue;
        }
        {
            std::lock_guard guard(FLock);
            // Clearing Filled lets the producer overwrite the batch, so it must come after the
            // copy out of it.
            batch.Filled = false;
        }
        FChanged.notify_all();
        FReading = (FReading + 1) % kBatches;
        FReadAt = 0;
    }
    return delivered;
}

}  // namespace lumivane
