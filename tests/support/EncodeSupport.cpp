// Fixtures of the encoder tests (see EncodeSupport.h).
#include "EncodeSupport.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane::test {

// The header fields are set before BuildPixelStore, which sizes the store from them. Chunks are
// appended in the order IHDR, PLTE (indexed only), IDAT, IEND.
std::unique_ptr<TPNGObject> NewDocument(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                        std::uint8_t colourType, std::uint8_t interlace) {
    auto document = std::make_unique<TPNGObject>();
    document->DiscardChunks();  // identity gamma maps
    auto* header = new TChunkIHDR(document.get());
    document->ChunkList.Append(header);
    header->HeaderFields = {width, height, bitDepth, colourType, 0, 0, interlace};
    header->BuildPixelStore();
    if (colourType == kColourPalette) {
        // A palette written as it is, whatever the palette chunk's own code
        // does: a gray ramp of every index the depth allows.
        auto* palette = new TChunk(document.get());
        palette->TypeCode = MakeChunkType("PLTE");
        // At depth 2 there are 4 entries, with grays 0, 85, 170 and 255. The std::max keeps the
        // divisor at 1 or more when there is only one entry.
        const int entries = bitDepth <= 8 ? 1 << bitDepth : 256;
        palette->ResizeBody(3 * entries);
        for (int i = 0; i < 3 * entries; ++i)
            palette->Body[i] = static_cast<std::uint8_t>(i / 3 * 255 / std::max(entries - 1, 1));
        document->ChunkList.Append(palette);
    }
    document->ChunkList.Append(new TChunkIDAT(document.get()));
    document->ChunkList.Append(new TChunkIEND(document.get()));
    // The interlace method is set both in the header fields and on the document.
    document->InterlaceMode = interlace;
    return document;
}

void FillStoreRandomly(TPNGObject& document, std::mt19937& random) {
    const TChunkIHDR* header = document.HeaderChunk();
    const auto& h = header->HeaderFields;
    // Rows are filled to ceil(bits / 8) bytes. With width 3 at 2 bits, that is 6 bits, so one
    // byte, which the mask 0xFF << 2 = 0xFC trims to its top six bits.
    const std::uint32_t bits = header->StoreBitCount() * h.Width;
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint32_t y = 0; y < h.Height; ++y) {
        std::uint8_t* row = document.RowPointer(static_cast<std::int32_t>(y));
        for (std::uint32_t i = 0; i < (bits + 7) / 8; ++i) row[i] = static_cast<std::uint8_t>(byte(random));
        // Spare low bits of the last byte stay zero, as in a decoded store.
        if (bits % 8) row[bits / 8] &= static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
        // Alpha is filled only for rows where the store has an alpha plane, meaning
        // AlphaRowPointer is non-null.
        if (std::uint8_t* alpha = document.AlphaRowPointer(static_cast<std::int32_t>(y)))
            for (std::uint32_t x = 0; x < h.Width; ++x) alpha[x] = static_cast<std::uint8_t>(byte(random));
    }
}

SampleRows ExpectedSamples(const TPNGObject& document) {
    const TChunkIHDR* header = document.HeaderChunk();
    const auto& h = header->HeaderFields;
    const int storeBits = header->StoreBitCount();
    const bool wide = h.BitDepth == 16;
    const auto& map = document.InverseGammaMap;
    // A 16-bit sample is the stored byte times 256: 0x7F becomes 0x7F00.
    auto sample = [&](std::uint8_t v) { return static_cast<std::uint16_t>(wide ? v * 256 : v); };
    SampleRows rows(h.Height);
    for (std::uint32_t y = 0; y < h.Height; ++y) {
        const std::uint8_t* row = document.RowPointer(static_cast<std::int32_t>(y));
        const std::uint8_t* alpha = document.AlphaRowPointer(static_cast<std::int32_t>(y));
        auto& out = rows[y];
        for (std::uint32_t x = 0; x < h.Width; ++x) {
            switch (h.ColourType) {
                case 0:
                case 3:
                    if (storeBits < 8) {
                        const std::uint32_t bit = x * storeBits;
                        // Packed pixels are read with the leftmost one in the high bits, as in PNG
                        // rows.
                        auto value = static_cast<std::uint16_t>((row[bit / 8] >> (8 - storeBits - bit % 8)) &
                                                                ((1 << storeBits) - 1));
                        // A header still at depth 2 (every pixel fits) is
                        // written so: gray levels 5p as p, indices as they are.
                        if (h.BitDepth == 2 && h.ColourType == 0) value = static_cast<std::uint16_t>(value / 5);
                        out.push_back(value);
                    } else {
                        out.push_back(sample(row[x]));
                    }
                    break;
                case 4:
                    out.push_back(sample(row[x]));
                    out.push_back(sample(alpha[x]));
                    break;
                case 2:
                case 6:
                    // The store holds truecolour as blue, green, red, so the byte at 3x + 2 is
                    // red. Only colour samples pass through InverseGammaMap; gray and alpha are
                    // written as stored.
                    out.push_back(sample(map[row[3 * x + 2]]));
                    out.push_back(sample(map[row[3 * x + 1]]));
                    out.push_back(sample(map[row[3 * x]]));
                    if (h.ColourType == 6) out.push_back(sample(alpha[x]));
                    break;
                default: throw std::logic_error("no samples for this colour type");
            }
        }
    }
    return rows;
}

SampleRows DecodedSamples(const LibpngImage& image) {
    SampleRows rows;
    const int depth = image.BitDepth;
    // count is the number of samples in a row, so at 16 bits a row holds 2 x count bytes.
    const std::size_t count = std::size_t{image.Width} * ChannelCount(image.ColourType);
    for (const Bytes& row : image.Rows) {
        std::vector<std::uint16_t> out;
        for (std::size_t i = 0; i < count; ++i) {
            if (depth == 16) {
                out.push_back(static_cast<std::uint16_t>(row[2 * i] * 256 + row[2 * i + 1]));
            } else if (depth == 8) {
                out.push_back(row[i]);
            } else {
                const std::size_t bit = i * depth;
                // Pixels are unpacked with the leftmost in the high bits. At depth 4, i = 3 reads
                // bit 12: byte 1, shift 8 - 4 - 4 = 0, which is the low nibble.
                out.push_back(static_cast<std::uint16_t>((row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)));
            }
        }
        rows.push_back(std::move(out));
    }
    return rows;
}

// Only IDAT chunks count, and their data is joined in file order. If inflateInit fails, the result
// comes back with InflateOk false.
ImageData ReadImageData(const Bytes& file) {
    ImageData data;
    Bytes joined;
    for (const auto& chunk : SplitChunks(file)) {
        if (chunk.Type != "IDAT") continue;
        data.ChunkLengths.push_back(chunk.Data.size());
        joined.insert(joined.end(), chunk.Data.begin(), chunk.Data.end());
    }
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return data;
    stream.next_in = joined.data();
    stream.avail_in = static_cast<uInt>(joined.size());
    std::uint8_t buffer[16384];
    int result = Z_OK;
    // Output is taken in 16384-byte pieces, appended after each call. The loop ends at the first
    // result other than Z_OK, whether that is the stream's end or an error.
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        data.Inflated.insert(data.Inflated.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    // The stream must end exactly at the end of the joined data.
    data.InflateOk = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return data;
}

// The four tables hold each Adam7 pass's first row, first column, row step and column step.
FilterBytes LineFilterTypes(const Bytes& inflated, std::uint32_t width, std::uint32_t height, int bitDepth,
                            int colourType, int interlace) {
    static constexpr int rowStart[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int columnStart[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    static constexpr int columnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    FilterBytes result;
    std::size_t at = 0;
    // Each line is one filter byte followed by lineBytes of packed samples. A pass with no columns
    // has no lines at all. The walk stops once at passes the end of the data.
    auto walk = [&](std::size_t lineWidth, std::size_t lineCount) {
        if (lineWidth == 0) return;
        const std::size_t lineBytes = PackedRowBytes(static_cast<std::uint32_t>(lineWidth), colourType, bitDepth);
        for (std::size_t i = 0; i < lineCount && at < inflated.size(); ++i) {
            result.Types.push_back(inflated[at]);
            at += 1 + lineBytes;
        }
    };
    if (interlace == 0) {
        walk(width, height);
    } else {
        for (int p = 0; p < 7; ++p) {
            // For width 5 and the pass starting at column 4 with step 8, the pass has (5 - 4 + 7)
            // / 8 = 1 column. A start beyond the edge gives 0.
            const std::size_t w = width > std::uint32_t(columnStart[p])
                                      ? (width - columnStart[p] + columnStep[p] - 1) / columnStep[p]
                                      : 0;
            const std::size_t h =
                height > std::uint32_t(rowStart[p]) ? (height - rowStart[p] + rowStep[p] - 1) / rowStep[p] : 0;
            walk(w, h);
        }
    }
    // A truncated last line or extra bytes leave at off the end, so the match fails.
    result.LengthMatches = at == inflated.size();
    return result;
}

}  // namespace lumivane::test
