/*
 * Compresses one zlib stream on several threads. Segment numbers are claimed in order by the
 * workers and the calling thread, each of which runs the job's Produce into its own
 * TSegmentDeflater and publishes the raw deflate output in the slot at segment modulo the window.
 * Only the calling thread emits: the header, then the slots strictly in segment order while
 * combining their Adler-32 values, then the trailer. Output buffers go from deflater to slot to a
 * free pool and back. The first error stored in FError stops new claims and is rethrown from
 * Execute, whose joiner then stops and joins the workers.
 */
#include "png/imagedata/ParallelDeflate.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Memory.h"
#include "png/imagedata/ZlibLink.h"

namespace lumivane {

namespace {

constexpr std::size_t kWindowSize = 32768;

}  // namespace

void ZlibStreamHeader(int level, std::uint8_t header[2]) {
    // As zlib: method 8 with a 32 KiB window, then the level class and the
    // check bits that make the pair a multiple of 31.
    unsigned levelClass = 3;
    // For level 6 the class is 2: 0x7800 | 0x80 = 30848, which leaves 3 modulo 31, so 28 is added
    // to give 30876, the bytes 0x78 0x9C.
    if (level < 2) {
        levelClass = 0;
    } else if (level < 6) {
        levelClass = 1;
    } else if (level == 6) {
        levelClass = 2;
    }
    unsigned value = (0x78u << 8) | (levelClass << 6);
    value += 31 - value % 31;
    header[0] = static_cast<std::uint8_t>(value >> 8);
    header[1] = static_cast<std::uint8_t>(value);
}

// --- one segment's deflate stream ---------------------------------------------

TSegmentDeflater::TSegmentDeflater(int level, std::size_t sizeHint, int strategy, int memoryLevel) {
    // Window bits of -15 give a raw deflate stream with no header or trailer of its own, since the
    // run writes those once for the whole stream.
    const int result = deflateInit2(&FStream, level, Z_DEFLATED, -15, memoryLevel, strategy);
    if (result != Z_OK) RaiseCompressError(result);
    FOpen = true;
    // The extra 64 bytes match the least free room Run keeps before each deflate call.
    FFirstCapacity = std::max<std::size_t>(deflateBound(&FStream, static_cast<uLong>(sizeHint)) + 64, 4096);
}

TSegmentDeflater::~TSegmentDeflater() {
    if (FOpen) deflateEnd(&FStream);
    std::free(FOutput);
}

void TSegmentDeflater::Adopt(std::uint8_t* buffer, std::size_t capacity) {
    std::free(FOutput);
    FOutput = buffer;
    FCapacity = capacity;
}

void TSegmentDeflater::Release(std::uint8_t*& buffer, std::size_t& capacity) {
    buffer = FOutput;
    capacity = FCapacity;
    FOutput = nullptr;
    FCapacity = 0;
}

void TSegmentDeflater::Begin() {
    if (!FOutput) {
        FOutput = static_cast<std::uint8_t*>(AllocateBytes(FFirstCapacity));
        FCapacity = FFirstCapacity;
    }
    // The reset drops the previous segment's history, so matches reach back across a cut only
    // through what Prime supplies after it.
    deflateReset(&FStream);
    FLength = 0;
    FAdler = adler32(0, nullptr, 0);
    FFed = 0;
}

void TSegmentDeflater::Prime(const std::uint8_t* bytes, std::size_t count) {
    // Only the last 32 KiB can be matched against: a 50000-byte prefix is cut to its final 32768
    // bytes, starting at offset 17232.
    if (count > kWindowSize) {
        bytes += count - kWindowSize;
        count = kWindowSize;
    }
    if (count == 0) return;
    const int result = deflateSetDictionary(&FStream, bytes, static_cast<uInt>(count));
    if (result != Z_OK) RaiseCompressError(result);
}

void TSegmentDeflater::Grow() {
    const std::size_t grown = FCapacity * 2;
    FOutput = static_cast<std::uint8_t*>(ReallocateBytes(FOutput, grown));
    FCapacity = grown;
}

void TSegmentDeflater::Run(int flush) {
    for (;;) {
        if (FCapacity - FLength < 64) Grow();
        // The room of one call is capped at 2^30 so it fits avail_out's uInt.
        const std::size_t room = std::min<std::size_t>(FCapacity - FLength, 1u << 30);
        FStream.next_out = FOutput + FLength;
        FStream.avail_out = static_cast<uInt>(room);
        const int result = deflate(&FStream, flush);
        FLength += room - FStream.avail_out;
        if (result == Z_STREAM_END) return;
        if (result < 0 && result != Z_BUF_ERROR) RaiseCompressError(result);
        // Done when the input is used up and zlib had room to spare: for a
        // flush, it has then written everything the flush asks for.
        if (FStream.avail_in == 0 && FStream.avail_out > 0) {
            // Z_FINISH is not done here: it loops until Z_STREAM_END returns above.
            if (flush == Z_NO_FLUSH || flush == Z_SYNC_FLUSH) return;
        }
        // A buffer error while output room remains means zlib could not go on for another reason,
        // and it is raised instead of looping.
        if (result == Z_BUF_ERROR && FStream.avail_out > 0) RaiseCompressError(result);
    }
}

void TSegmentDeflater::Feed(const std::uint8_t* bytes, std::size_t count) {
    // The checksum and count cover only the segment's own bytes, not the primed ones, so Execute
    // can chain segments end to end.
    FAdler = adler32_z(FAdler, bytes, count);
    FFed += count;
    while (count > 0) {
        const std::size_t part = std::min<std::size_t>(count, 1u << 30);
        FStream.next_in = const_cast<Bytef*>(bytes);
        FStream.avail_in = static_cast<uInt>(part);
        Run(Z_NO_FLUSH);
        bytes += part;
        count -= part;
    }
}

void TSegmentDeflater::End(bool last) {
    FStream.next_in = nullptr;
    FStream.avail_in = 0;
    // A sync flush ends the segment on a byte boundary without a final block, so the next
    // segment's output can follow it directly.
    Run(last ? Z_FINISH : Z_SYNC_FLUSH);
}

// --- the run --------------------------------------------------------------------

class TParallelDeflateRun {
public:
    explicit TParallelDeflateRun(const TParallelDeflateJob& job)
        : FJob(job), FWindow(std::max<std::size_t>(2 * std::size_t{job.Threads}, 2)), FSlots(FWindow) {}

    ~TParallelDeflateRun() {
        for (auto& slot : FSlots) std::free(slot.Output);
        for (auto& buffer : FFreeBuffers) std::free(buffer.Bytes);
    }
    TParallelDeflateRun(const TParallelDeflateRun&) = delete;
    TParallelDeflateRun& operator=(const TParallelDeflateRun&) = delete;

    void Execute() {
        // The calling thread's deflater first: a level zlib refuses fails
        // here, before anything is emitted or started.
        TSegmentDeflater own(FJob.Level, FJob.SegmentSizeHint, FJob.Strategy, FJob.MemoryLevel);
        std::uint8_t header[2];
        ZlibStreamHeader(FJob.Level, header);

        std::vector<std::thread> workers;
        struct TJoiner {
            TParallelDeflateRun& Run;
            std::vector<std::thread>& Workers;
            // As a local's destructor it runs on every way out of Execute after it is built, so no
            // worker outlives the run's members.
            ~TJoiner() {
                {
                    std::lock_guard guard(Run.FLock);
                    Run.FStopping = true;
                }
                Run.FChanged.notify_all();
                for (auto& worker : Workers) worker.join();
            }
        } joiner{*this, workers};
        for (std::uint32_t i = 1; i < FJob.Threads; ++i) {
            try {
                workers.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for: the others do the work
            }
        }

        FJob.Emit(header, 2);
        uLong adler = adler32(0, nullptr, 0);
        std::unique_lock lock(FLock);
        while (FWritten < FJob.SegmentCount) {
            if (FError) std::rethrow_exception(FError);
            TSlot& slot = FSlots[FWritten % FWindow];
            if (slot.Done) {
                // The lock is dropped for Emit so workers keep claiming and publishing; no one can
                // claim a segment that reuses this slot until FWritten advances.
                lock.unlock();
                FJob.Emit(slot.Output, slot.Length);
                // The segment's byte count lets its checksum be appended to the running one as if
                // computed over the joined data.
                adler = adler32_combine64(adler, slot.Adler, static_cast<z_off64_t>(slot.Fed));
                if (FJob.Emitted) FJob.Emitted(FWritten);
                lock.lock();
                FFreeBuffers.push_back({slot.Output, slot.Capacity});
                slot = TSlot{};
                ++FWritten;
                FChanged.notify_all();
                continue;
            }
            // With nothing ready to emit, the calling thread compresses a segment itself instead
            // of waiting.
            if (CanClaim()) {
                const std::size_t segment = FNext++;
                lock.unlock();
                ProduceInto(segment, own);
                lock.lock();
                continue;
            }
            FChanged.wait(lock);
        }
        lock.unlock();
        // The trailer is the whole data's Adler-32, most significant byte first.
        const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                         static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        FJob.Emit(trailer, 4);
    }

private:
    struct TBuffer {
        std::uint8_t* Bytes;
        std::size_t Capacity;
    };
    // The finished output of one segment, waiting to be emitted.
    struct TSlot {
        bool Done = false;
        std::uint8_t* Output = nullptr;
        std::size_t Capacity = 0;
        std::size_t Length = 0;
        // 1 is the Adler-32 of no bytes.
        uLong Adler = 1;
        std::uint64_t Fed = 0;
    };

    // A segment may start when it fits in the window of segments not yet
    // emitted: that bounds the output held in memory.
    bool CanClaim() const { return !FStopping && !FError && FNext < FJob.SegmentCount && FNext < FWritten + FWindow; }

    // Compresses the segment into an output buffer of the pool (or a new
    // one) and publishes it in its slot.
    void ProduceInto(std::size_t segment, TSegmentDeflater& deflater) {
        try {
            {
                std::lock_guard guard(FLock);
                if (!FFreeBuffers.empty()) {
                    // The most recently freed buffer is reused before a new one is allocated;
                    // Adopt frees whatever the deflater still holds.
                    deflater.Adopt(FFreeBuffers.back().Bytes, FFreeBuffers.back().Capacity);
                    FFreeBuffers.pop_back();
                }
            }
            deflater.Begin();
            FJob.Produce(segment, deflater);
            deflater.End(segment + 1 == FJob.SegmentCount);
        } catch (...) {
            std::lock_guard guard(FLock);
            // Only the first error is kept; the failed segment's slot is never marked Done, so
            // Execute meets FError before it.
            if (!FError) FError = std::current_exception();
            FChanged.notify_all();
            return;
        }
        std::lock_guard guard(FLock);
        TSlot& slot = FSlots[segment % FWindow];
        // The slot takes the deflater's output buffer over, leaving the deflater to take a pooled
        // one for its next segment.
        slot.Length = deflater.FLength;
        slot.Adler = deflater.FAdler;
        slot.Fed = deflater.FFed;
        deflater.Release(slot.Output, slot.Capacity);
        slot.Done = true;
        FChanged.notify_all();
    }

    void WorkerLoop() {
        std::unique_ptr<TSegmentDeflater> deflater;
        try {
            deflater =
                std::make_unique<TSegmentDeflater>(FJob.Level, FJob.SegmentSizeHint, FJob.Strategy, FJob.MemoryLevel);
        } catch (...) {
            std::lock_guard guard(FLock);
            if (!FError) FError = std::current_exception();
            FChanged.notify_all();
            return;
        }
        std::unique_lock lock(FLock);
        for (;;) {
            // Waking when every segment is claimed lets an idle worker end.
            FChanged.wait(lock, [&] { return FStopping || FError || CanClaim() || FNext >= FJob.SegmentCount; });
            if (FStopping || FError || FNext >= FJob.SegmentCount) return;
            const std::size_t segment = FNext++;
            lock.unlock();
            ProduceInto(segment, *deflater);
            lock.lock();
        }
    }

    const TParallelDeflateJob& FJob;
    const std::size_t FWindow;
    std::vector<TSlot> FSlots;
    std::vector<TBuffer> FFreeBuffers;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::size_t FNext = 0;     // next segment to claim
    std::size_t FWritten = 0;  // segments emitted
    bool FStopping = false;
    std::exception_ptr FError;
};

void RunParallelDeflate(const TParallelDeflateJob& job) {
    TParallelDeflateRun run(job);
    run.Execute();
}

}  // namespace lumivane
