// libFuzzer target: any bytes, loaded with ReadPng from a memory stream.
//
// The load may fail only with one of the system's error kinds (anything else
// escaping is a finding, as is every sanitizer report). After a load, the
// first and last byte of every store row and alpha row is read, so that a
// store smaller than its header promises shows up; then the document is used
// as a program would: pixels, drawing, a bitmap copy.
//
// Random mutations almost never keep a chunk's CRC right, and almost never
// keep zlib data valid, so the custom mutator usually repairs the CRCs and
// sometimes mutates the inflated image data and compresses it again: the
// fuzzer then reaches the row filters and unpackers with hostile rows and
// headers that do not match their data.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/Canvas.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using Bytes = std::vector<std::uint8_t>;

volatile std::uint8_t gSink;

void TouchStore(const lumivane::TPNGObject& document) {
    if (!document.HasHeaderChunk()) return;
    const lumivane::TChunkIHDR* header = document.HeaderChunk();
    if (!header->PixelRows) return;
    const std::int32_t width = document.PixelWidth();
    const std::int32_t height = document.PixelHeight();
    for (std::int32_t y = 0; y < height; ++y) {
        if (header->RowStride > 0) {
            const std::uint8_t* row = document.RowPointer(y);
            gSink = static_cast<std::uint8_t>(row[0] ^ row[header->RowStride - 1]);
        }
        if (const std::uint8_t* alpha = document.AlphaRowPointer(y); alpha && width > 0)
            gSink = static_cast<std::uint8_t>(alpha[0] ^ alpha[width - 1]);
    }
}

// What a program does with a loaded (or partly loaded) document: pixels
// read and written, the transparency asked for, the image drawn scaled into
// a small canvas, and small images copied into a bitmap and back.
void DrawAndConvert(lumivane::TPNGObject& document) {
    try {
        // A header refused for its size still reports its width and height,
        // which may be any 32-bit value.
        const std::int64_t width = document.PixelWidth(), height = document.PixelHeight();
        for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{0, 0}, std::pair{width - 1, height - 1},
                                   std::pair{width / 2, height / 3}}) {
            const auto column = static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX));
            const auto row = static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX));
            const lumivane::TColor colour = document.ReadPixel(column, row);
            document.WritePixel(column, row, colour ^ 0x010203);
        }
        if (!document.HasHeaderChunk()) return;
        gSink = static_cast<std::uint8_t>(document.TransparencyKind());
        std::uint8_t pixels[16 * 16 * 4];
        lumivane::TBufferCanvas canvas(pixels, 16, 16, 64);
        document.Render(canvas, lumivane::TRect{-3, -2, 13, 14});
        if (width > 0 && height > 0 && width * height <= 1 << 16) {
            lumivane::TBitmap bitmap;
            bitmap.TakeFrom(&document);
            lumivane::TPNGObject copy;
            copy.TakeFrom(&bitmap);
        }
    } catch (const lumivane::Exception&) {
        // Refusals are the system's error kinds.
    }
}

struct TChunkSpan {
    std::size_t At;  // offset of the length field
    std::uint32_t Length;
};

// The chunks after the signature whose data lies inside the bytes.
std::vector<TChunkSpan> Chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<TChunkSpan> chunks;
    std::size_t at = 8;
    while (at + 12 <= size) {
        const std::uint32_t length = lumivane::LoadBigEndian32(data + at);
        if (length > size - at - 12) break;
        chunks.push_back({at, length});
        at += 12 + length;
    }
    return chunks;
}

void RepairCrcs(std::uint8_t* data, std::size_t size) {
    for (const auto& chunk : Chunks(data, size)) {
        const std::uint8_t* type = data + chunk.At + 4;
        const std::uint32_t crc = lumivane::ChunkCrc(type, type + 4, static_cast<std::int32_t>(chunk.Length));
        lumivane::StoreBigEndian32(data + chunk.At + 8 + chunk.Length, crc);
    }
}

// Inflates at most limit bytes of a zlib stream (also a damaged one).
Bytes InflateSome(const Bytes& input, std::size_t limit) {
    Bytes output(limit);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    inflate(&z, Z_FINISH);
    output.resize(z.total_out);
    inflateEnd(&z);
    return output;
}

// Mutates the inflated image data and writes it back, compressed again, as
// the file's image data. Returns the new size, or 0 when nothing was done.
std::size_t MutateImageData(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed) {
    const auto chunks = Chunks(data, size);
    Bytes compressed;
    std::size_t firstData = 0, lastDataEnd = 0;
    for (const auto& chunk : chunks) {
        if (std::memcmp(data + chunk.At + 4, "IDAT", 4) != 0) continue;
        if (!firstData) firstData = chunk.At;
        lastDataEnd = chunk.At + 12 + chunk.Length;
        compressed.insert(compressed.end(), data + chunk.At + 8, data + chunk.At + 8 + chunk.Length);
    }
    if (!firstData) return 0;
    Bytes raw = InflateSome(compressed, 1 << 20);
    const std::size_t rawSize = raw.size();
    raw.resize(rawSize * 2 + 64);
    raw.resize(LLVMFuzzerMutate(raw.data(), rawSize, raw.size()));
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  static_cast<int>(seed % 10)) != Z_OK)
        return 0;
    packed.resize(packedSize);

    // Head, the new data in one or two IDAT chunks, tail.
    Bytes file(data, data + firstData);
    auto append = [&](const std::uint8_t* bytes, std::size_t count) {
        const std::size_t at = file.size();
        file.resize(at + 12 + count);
        lumivane::StoreBigEndian32(file.data() + at, static_cast<std::uint32_t>(count));
        std::memcpy(file.data() + at + 4, "IDAT", 4);
        if (count) std::memcpy(file.data() + at + 8, bytes, count);
    };
    const std::size_t split = (seed / 10) % 2 ? packed.size() / 2 : packed.size();
    append(packed.data(), split);
    if (split < packed.size()) append(packed.data() + split, packed.size() - split);
    file.insert(file.end(), data + lastDataEnd, data + size);
    if (file.size() > maxSize) return 0;
    std::memcpy(data, file.data(), file.size());
    return file.size();
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::size_t result = 0;
    if (seed % 3 == 0) result = MutateImageData(data, size, maxSize, seed / 3);
    if (!result) result = LLVMFuzzerMutate(data, size, maxSize);
    // Now and then the CRCs stay as the mutation left them.
    if (seed % 16 != 0) RepairCrcs(data, result);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumivane::TPNGObject document;
    lumivane::TMemoryStream stream(data, size);
    try {
        document.ReadPng(stream);
    } catch (const lumivane::Exception&) {
        // Every refusal is one of the system's error kinds.
    }
    TouchStore(document);
    DrawAndConvert(document);
    return 0;
}
