// libFuzzer target: any bytes, loaded with ReadPng from a memory stream.
//
// The load may fail only with one of the system's error kinds (anything else
// escaping is a finding, as is every sanitizer report). Loading with zlib
// alone must give what the default (fast) inflater gave. After a load, the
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
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/Canvas.h"
#include "png/Crc.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkTextual.h"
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

namespace {

// What a load left: the error text (empty without one), where the stream
// stands, and the store, alpha plane and the samples kept at the file's
// depth when they are small enough to compare without touching a huge lazily
// zeroed block.
struct TLoadOutcome {
    std::string Error;
    std::int64_t Position = 0;
    Bytes Store;
    // The store's pixels alone, without the padding that ends each row (a
    // sub-byte row is unpacked a whole byte at a time, so the padding holds
    // whatever the file's unused bits held), then alpha and kept samples.
    Bytes Pixels;
    bool operator==(const TLoadOutcome&) const = default;
};

constexpr std::size_t kComparedStoreLimit = 1 << 20;

TLoadOutcome LoadInto(lumivane::TPNGObject& document, const std::uint8_t* data, std::size_t size) {
    TLoadOutcome outcome;
    lumivane::TMemoryStream stream(data, size);
    try {
        document.ReadPng(stream);
    } catch (const lumivane::Exception& error) {
        // Every refusal is one of the system's error kinds.
        outcome.Error = std::string(error.ClassName()) + error.Message();
    }
    outcome.Position = stream.Position();
    if (document.HasHeaderChunk()) {
        const lumivane::TChunkIHDR* header = document.HeaderChunk();
        const std::size_t rows = header->HeaderFields.Height;
        const std::size_t storeBytes = header->RowStride > 0 ? std::size_t(header->RowStride) * rows : 0;
        const std::size_t alphaBytes = header->AlphaPlane ? std::size_t(header->HeaderFields.Width) * rows : 0;
        const std::size_t exactBytes = header->ExactSamplesSize();
        if (header->PixelRows && storeBytes + alphaBytes + exactBytes <= kComparedStoreLimit) {
            outcome.Store.assign(header->PixelRows, header->PixelRows + storeBytes);
            if (alphaBytes)
                outcome.Store.insert(outcome.Store.end(), header->AlphaPlane, header->AlphaPlane + alphaBytes);
            if (exactBytes)
                outcome.Store.insert(outcome.Store.end(), header->ExactSamples, header->ExactSamples + exactBytes);
            const std::size_t rowBits = std::size_t{header->HeaderFields.Width} * document.StoreBitCount();
            for (std::size_t y = 0; y < rows; ++y) {
                const std::uint8_t* row = header->PixelRows + y * std::size_t(header->RowStride);
                outcome.Pixels.insert(outcome.Pixels.end(), row, row + rowBits / 8);
                if (rowBits % 8 != 0)
                    outcome.Pixels.push_back(static_cast<std::uint8_t>(row[rowBits / 8] & (0xFF00u >> (rowBits % 8))));
            }
            outcome.Pixels.insert(outcome.Pixels.end(), outcome.Store.begin() + static_cast<std::ptrdiff_t>(storeBytes),
                                  outcome.Store.end());
        }
    }
    return outcome;
}

// The concatenated image data of a saved file (its chunks are well formed).
Bytes ImageDataOf(const Bytes& file) {
    Bytes data;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    return data;
}

Bytes Inflated(const Bytes& stream) {
    Bytes out(1 << 16);
    Bytes all;
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        all.insert(all.end(), out.begin(), out.end() - z.avail_out);
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) __builtin_trap();  // not one complete, checked zlib stream
    return all;
}

// Saves with the thread count; the file, or the error text.
std::pair<Bytes, std::string> SaveWith(lumivane::TPNGObject& document, std::uint32_t threads) {
    document.DeflateThreads = threads;
    document.DeflateSegmentBytes = 61;
    document.DeflateSegmentFloor = 1;
    lumivane::TMemoryStream stream;
    try {
        document.WritePng(stream);
    } catch (const lumivane::Exception& error) {
        return {{}, std::string(error.ClassName()) + error.Message()};
    }
    return {stream.Bytes(), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumivane::TPNGObject document;
    const TLoadOutcome single = LoadInto(document, data, size);

    // Inflating ahead on a second thread, in batches of a size the input
    // picks, must store and raise exactly the same.
    {
        lumivane::TPNGObject pipelined;
        pipelined.InflateThreads = 2;
        pipelined.PipelineMinimumBytes = 0;
        pipelined.PipelineBatchBytes = 1 + static_cast<std::uint32_t>(size % 509);
        if (!(LoadInto(pipelined, data, size) == single)) __builtin_trap();
    }

    // zlib alone must leave exactly what the fast inflater (isa-l, falling
    // back to zlib on any doubt) left: the same error, position and store,
    // and the same compressed texts.
    {
        lumivane::TPNGObject zlibOnly;
        zlibOnly.Inflater = lumivane::TInflater::Zlib;
        if (!(LoadInto(zlibOnly, data, size) == single)) __builtin_trap();
        if (zlibOnly.ChunkList.ItemCount != document.ChunkList.ItemCount) __builtin_trap();
        for (std::int32_t i = 0; i < document.ChunkList.ItemCount; ++i) {
            const auto* fast = dynamic_cast<const lumivane::TChunkzTXt*>(document.ChunkList.ItemAt(i));
            const auto* slow = dynamic_cast<const lumivane::TChunkzTXt*>(zlibOnly.ChunkList.ItemAt(i));
            if ((fast == nullptr) != (slow == nullptr) || (fast && fast->Text != slow->Text)) __builtin_trap();
        }
    }

    // Small stores are saved by one thread and by several: the same filtered
    // data, or the same error.
    if (!single.Store.empty() && single.Store.size() <= (1u << 16)) {
        const auto one = SaveWith(document, 1);
        const auto several = SaveWith(document, 3);
        if (one.second != several.second) __builtin_trap();
        if (one.second.empty()) {
            // A document without an image data chunk writes none either way.
            const Bytes oneData = ImageDataOf(one.first);
            const Bytes severalData = ImageDataOf(several.first);
            if (oneData.empty() != severalData.empty()) __builtin_trap();
            if (!oneData.empty() && Inflated(oneData) != Inflated(severalData)) __builtin_trap();
            // A file loaded without error and saved unchanged loads again to
            // the same store and the same samples at the file's depth.
            if (single.Error.empty() && !oneData.empty()) {
                lumivane::TPNGObject again;
                const TLoadOutcome reloaded = LoadInto(again, one.first.data(), one.first.size());
                if (!reloaded.Error.empty() || reloaded.Pixels != single.Pixels) __builtin_trap();
            }
        }
    }

    TouchStore(document);
    DrawAndConvert(document);
    return 0;
}
