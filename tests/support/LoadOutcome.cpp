// Loading a file and recording what the load leaves behind.
#include "LoadOutcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {

namespace {

// The file's bytes as a pipe hands them out: the size is not known before
// the end, and nothing before the position can be read again (going back
// reads as the end from then on).
class TArrivingStream : public TStream {
public:
    // Keeps only a reference to the bytes, so the vector has to outlive the stream and every read
    // through it.
    explicit TArrivingStream(const Bytes& bytes) : FBytes(bytes) {}
    std::int32_t Read(void* buffer, std::int32_t count) override {
        // Once any seek has gone backwards, every later read returns 0, as it does at the end, so
        // the reader sees the file end early rather than the same bytes twice.
        if (FGone || count <= 0 || FPosition >= std::ssize(FBytes)) return 0;
        // Hands out at most what is left: at position 8 of a 10-byte file, a read of 4 gets 2.
        const auto got = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::ssize(FBytes) - FPosition));
        std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(got));
        FPosition += got;
        return got;
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    // A seek forward just moves the position; the bytes skipped over are never delivered.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t target = SeekTarget(FPosition, offset, origin);
        // The target comes from SeekTarget; any target below the current position marks the stream
        // as gone for good, even when a later seek moves forward again.
        if (target < FPosition) FGone = true;
        FPosition = target;
        return FPosition;
    }
    // Reports only the bytes passed so far, capped at the file's length. At position 100 of a
    // 1000-byte file it says 100, so a reader cannot learn the total ahead of time.
    std::int64_t Size() override { return std::min<std::int64_t>(FPosition, std::ssize(FBytes)); }
    bool SizeKnown() override { return false; }

private:
    const Bytes& FBytes;
    std::int64_t FPosition = 0;
    bool FGone = false;
};

// The same settings for both streams, so two outcomes differ only by thread count, batch size,
// inflater or stream kind. A minimum of 0 lets the pipeline run even on tiny files.
LoadOutcome LoadFrom(TStream& stream, std::uint32_t threads, std::uint32_t batchBytes, TInflater inflater) {
    TPNGObject document;
    document.InflateThreads = threads;
    document.PipelineMinimumBytes = 0;
    document.PipelineBatchBytes = batchBytes;
    document.Inflater = inflater;
    LoadOutcome outcome;
    try {
        // Only Exception and its subclasses are caught and recorded; any other exception leaves
        // this function and fails the test.
        document.ReadPng(stream);
    } catch (const Exception& error) {
        outcome.Error = std::string(error.ClassName()) + ": " + error.Message();
    }
    // The position and the chunk list are recorded after a failed load too, so two loads that stop
    // at different points do not compare equal.
    outcome.Position = stream.Position();
    for (std::int32_t i = 0; i < document.ChunkList.ItemCount; ++i)
        outcome.Chunks.emplace_back(document.ChunkList.ItemAt(i)->ChunkTypeName());
    if (document.HasHeaderChunk()) {
        const TChunkIHDR* header = document.HeaderChunk();
        // With no stored rows the pixels stay empty. Otherwise RowStride bytes are copied for each
        // of Height rows, padding included.
        if (header->PixelRows)
            outcome.Pixels.assign(header->PixelRows,
                                  header->PixelRows + std::size_t(header->RowStride) * header->HeaderFields.Height);
        // The alpha plane is copied as one byte per pixel, Width times Height.
        if (header->AlphaPlane)
            outcome.Alpha.assign(header->AlphaPlane, header->AlphaPlane + std::size_t(header->HeaderFields.Width) *
                                                                              header->HeaderFields.Height);
    }
    return outcome;
}

}  // namespace

LoadOutcome LoadOutcomeOf(const Bytes& file, std::uint32_t threads, std::uint32_t batchBytes, TInflater inflater) {
    TMemoryStream stream(file);
    return LoadFrom(stream, threads, batchBytes, inflater);
}

LoadOutcome LoadOutcomeFromPipe(const Bytes& file, std::uint32_t threads, std::uint32_t batchBytes,
                                TInflater inflater) {
    TArrivingStream stream(file);
    return LoadFrom(stream, threads, batchBytes, inflater);
}

// Uses EXPECT rather than ASSERT, so one comparison reports every field that differs, not just the
// first.
void ExpectSameOutcome(const LoadOutcome& got, const LoadOutcome& expected) {
    EXPECT_EQ(got.Error, expected.Error);
    EXPECT_EQ(got.Chunks, expected.Chunks);
    // EXPECT_TRUE on == keeps GoogleTest from printing whole image buffers; only the short message
    // is shown.
    EXPECT_TRUE(got.Pixels == expected.Pixels) << "the stored rows differ";
    EXPECT_TRUE(got.Alpha == expected.Alpha) << "the alpha planes differ";
    EXPECT_EQ(got.Position, expected.Position);
}

// The cuts keep the first third, the first half, all but 20 bytes and all but 13 bytes. When the
// file ends in a 12-byte IEND chunk, the last cut loses only the final CRC byte of the chunk
// before it.
std::vector<Bytes> DamagedForms(const Bytes& file) {
    std::vector<Bytes> forms;
    for (std::size_t cut : {file.size() / 3, file.size() / 2, file.size() - 20, file.size() - 13})
        forms.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes stream = ImageDataOf(file);
    // The two image data damages are made only when there are more than 8 bytes of compressed
    // data.
    if (stream.size() > 8) {
        Bytes flipped = file;
        const auto chunks = SplitChunks(file);
        // The first image data chunk's bytes start after every chunk before
        // it (length, type, data and CRC each) and its own length and type.
        std::size_t offset = 8;
        std::size_t index = 0;
        while (chunks[index].Type != "IDAT") offset += 12 + chunks[index++].Data.size();
        // Skips the 8 bytes of length and type and flips one bit in the middle of that chunk's
        // data. The stored CRC is left as it was, so it no longer matches.
        flipped[offset + 8 + chunks[index].Data.size() / 2] ^= 0x40;
        forms.push_back(flipped);

        Bytes damaged = stream;
        // From the middle of the joined compressed data onwards, every seventh byte is changed.
        // With 100 bytes, bytes 50, 57, 64 and so on up to 99 are changed.
        for (std::size_t i = damaged.size() / 2; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
        std::vector<Bytes> kept;
        // Every chunk is rebuilt by MakeChunk, so all CRCs are right. The damaged data goes into
        // one IDAT, and any chunks that came after the image data now come before it.
        for (const ChunkView& chunk : chunks)
            if (chunk.Type != "IDAT" && chunk.Type != "IEND") kept.push_back(MakeChunk(chunk.Type, chunk.Data));
        kept.push_back(MakeChunk("IDAT", damaged));
        kept.push_back(MakeChunk("IEND", {}));
        forms.push_back(PngFile(kept));
    }
    return forms;
}

std::vector<Bytes> FileAndDamagedForms(const Bytes& file, bool good) {
    std::vector<Bytes> forms{file};
    // A broken file is already damaged, so it is not cut or altered further.
    if (good) {
        const auto damaged = DamagedForms(file);
        forms.insert(forms.end(), damaged.begin(), damaged.end());
    }
    return forms;
}

}  // namespace lumivane::test
