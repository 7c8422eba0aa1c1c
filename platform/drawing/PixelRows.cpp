/*
 * Reads and writes packed pixel values row by row, turns values into BGR colours (blue in the low
 * byte, red in bits 16-23) through the colour table or the 5-5-5 layout, and turns BGR colours
 * back into values for a target bitmap with TValueEncoder. A conversion reads values, calls
 * ValuesToBgr, encodes with an encoder built for the target, then writes; when SameValueFormat
 * holds, the middle steps can be skipped. Rows are addressed by image row through TGdiBitmap::Row,
 * so the row order never reaches these helpers.
 */
#include "platform/drawing/PixelRows.h"

#include <cstring>

namespace lumivane {

namespace {

template <int Bits>
inline std::uint32_t Fetch(const std::uint8_t* row, std::int32_t x) {
    // The high bit of each byte is the leftmost pixel. For example, x = 10 reads byte 1 at shift 7
    // - 2 = 5.
    if constexpr (Bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    // The high nibble holds the even column.
    if constexpr (Bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    if constexpr (Bits == 8) return row[x];
    if constexpr (Bits == 16) return std::uint32_t{row[2 * x]} | (std::uint32_t{row[2 * x + 1]} << 8);
    if constexpr (Bits == 24) {
        const std::uint8_t* p = row + 3 * x;
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    }
    if constexpr (Bits == 32) {
        std::uint32_t v;
        // All four bytes are kept here; ValuesToBgr drops the fourth byte later.
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
}

template <int Bits>
void ReadRow(const std::uint8_t* row, std::int32_t x0, const std::int32_t* columns, std::int32_t count,
             std::uint32_t* values) {
    if (columns) {
        // When columns is given, each value is gathered from its own column and x0 is not used.
        for (std::int32_t i = 0; i < count; ++i) values[i] = Fetch<Bits>(row, columns[i]);
    } else {
        for (std::int32_t i = 0; i < count; ++i) values[i] = Fetch<Bits>(row, x0 + i);
    }
}

template <int Bits>
void WriteRow(std::uint8_t* row, std::int32_t x0, std::int32_t count, const std::uint32_t* values) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t x = x0 + i;
        const std::uint32_t v = values[i];
        if constexpr (Bits == 1) {
            const int shift = 7 - (x & 7);
            std::uint8_t& byte = row[x >> 3];
            // The byte is read, changed and written back so that the other 7 pixels sharing it are
            // kept.
            byte = static_cast<std::uint8_t>((byte & ~(1u << shift)) | ((v & 1u) << shift));
        } else if constexpr (Bits == 4) {
            const int shift = (x & 1) ? 0 : 4;
            std::uint8_t& byte = row[x >> 1];
            byte = static_cast<std::uint8_t>((byte & ~(15u << shift)) | ((v & 15u) << shift));
        } else if constexpr (Bits == 8) {
            row[x] = static_cast<std::uint8_t>(v);
        } else if constexpr (Bits == 16) {
            row[2 * x] = static_cast<std::uint8_t>(v);
            row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        } else if constexpr (Bits == 24) {
            std::uint8_t* p = row + 3 * x;
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            p[2] = static_cast<std::uint8_t>(v >> 16);
        }
    }
}

void WriteRow32(std::uint8_t* row, std::int32_t x0, std::int32_t count, const std::uint32_t* values,
                bool keepFourthByte) {
    std::uint8_t* p = row + 4 * std::size_t(x0);
    if (!keepFourthByte) {
        // Without keepFourthByte, whole values are copied, including whatever fourth byte they
        // carry.
        std::memcpy(p, values, 4 * std::size_t(count));
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t old;
        std::memcpy(&old, p + 4 * i, 4);
        // The destination's fourth byte is kept while its colour bytes are replaced.
        const std::uint32_t v = (old & 0xFF000000u) | (values[i] & 0x00FFFFFFu);
        std::memcpy(p + 4 * i, &v, 4);
    }
}

// Widens 5 bits to 8 by repeating the top bits, so 31 becomes 255 and 16 becomes 132.
constexpr std::uint32_t Expand5(std::uint32_t c) { return (c << 3) | (c >> 2); }

}  // namespace

std::uint32_t ValueMask(const TGdiBitmap& bitmap) {
    switch (bitmap.BitCount) {
        case 1: return 1;
        case 4: return 15;
        case 8: return 255;
        // Bit 15 of a 16-bit pixel is excluded from the mask.
        case 16: return 0x7FFF;
        default: return 0xFFFFFF;
    }
}

void ReadRowValues(const TGdiBitmap& bitmap, std::int32_t y, std::int32_t x0, const std::int32_t* columns,
                   std::int32_t count, std::uint32_t* values) {
    const std::uint8_t* row = bitmap.Row(y);
    switch (bitmap.BitCount) {
        case 1: ReadRow<1>(row, x0, columns, count, values); break;
        case 4: ReadRow<4>(row, x0, columns, count, values); break;
        case 8: ReadRow<8>(row, x0, columns, count, values); break;
        case 16: ReadRow<16>(row, x0, columns, count, values); break;
        case 24: ReadRow<24>(row, x0, columns, count, values); break;
        case 32: ReadRow<32>(row, x0, columns, count, values); break;
        // An unknown bit count reads as zeros rather than touching the row.
        default: std::memset(values, 0, sizeof(std::uint32_t) * std::size_t(count)); break;
    }
}

void WriteRowValues(TGdiBitmap& bitmap, std::int32_t y, std::int32_t x0, std::int32_t count,
                    const std::uint32_t* values, bool keepFourthByte) {
    std::uint8_t* row = bitmap.Row(y);
    switch (bitmap.BitCount) {
        case 1: WriteRow<1>(row, x0, count, values); break;
        case 4: WriteRow<4>(row, x0, count, values); break;
        case 8: WriteRow<8>(row, x0, count, values); break;
        case 16: WriteRow<16>(row, x0, count, values); break;
        case 24: WriteRow<24>(row, x0, count, values); break;
        case 32: WriteRow32(row, x0, count, values, keepFourthByte); break;
        default: break;
    }
}

void ValuesToBgr(const TGdiBitmap& bitmap, std::uint32_t* values, std::int32_t count) {
    switch (bitmap.BitCount) {
        case 1:
        case 4:
        case 8: {
            TBgr table[256];
            const std::int32_t entries = 1 << bitmap.BitCount;
            for (std::int32_t i = 0; i < entries; ++i) table[i] = BgrOfQuad(bitmap.Colours[i]);
            // The mask keeps a stray high value within the 2^bits entries that were filled.
            for (std::int32_t i = 0; i < count; ++i) values[i] = table[values[i] & (entries - 1)];
            break;
        }
        case 16:
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint32_t v = values[i];
                // The low 5 bits are blue and end up in the low byte, with red moving to bits
                // 16-23.
                values[i] = Expand5(v & 31) | (Expand5((v >> 5) & 31) << 8) | (Expand5((v >> 10) & 31) << 16);
            }
            break;
        default:
            for (std::int32_t i = 0; i < count; ++i) values[i] &= 0xFFFFFFu;
            break;
    }
}

std::int32_t NearestTableIndex(const TRGBQuad* table, std::int32_t count, TBgr colour) {
    const int blue = colour & 0xFF, green = (colour >> 8) & 0xFF, red = (colour >> 16) & 0xFF;
    std::int32_t best = 0;
    std::int32_t bestDistance = INT32_MAX;
    for (std::int32_t i = 0; i < count; ++i) {
        const int db = table[i].rgbBlue - blue, dg = table[i].rgbGreen - green, dr = table[i].rgbRed - red;
        // Three squared 8-bit differences add up to at most 195075, which fits in 32 bits.
        const std::int32_t distance = db * db + dg * dg + dr * dr;
        // Strictly less keeps the lowest index on a tie, and an exact match stops the scan.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0) break;
        }
    }
    return best;
}

TValueEncoder::TValueEncoder(const TGdiBitmap& target) : FTarget(target) {
    if (target.BitCount <= 8) {
        FTableSize = 1 << target.BitCount;
        // Each of the 1024 slots packs the colour plus 1 in its high 32 bits and the index in its
        // low bits; an all-zero slot therefore never matches colour 0.
        FCache.assign(1024, 0);
    }
}

std::uint32_t TValueEncoder::Encode(TBgr colour) {
    colour &= 0xFFFFFFu;
    switch (FTarget.BitCount) {
        // Takes the top 5 bits of each byte. For example, 0xFF8040 gives (31 << 10) | (16 << 5) |
        // 8 = 0x7E08.
        case 16: return ((colour >> 19) & 31) << 10 | ((colour >> 11) & 31) << 5 | ((colour >> 3) & 31);
        case 24:
        case 32: return colour;
        default: break;
    }
    // Only a table size of zero, which the constructor leaves for bit counts above 8, reaches this
    // line, and it encodes everything as 0.
    if (FTableSize == 0) return 0;
    // The top 10 bits of the 32-bit product pick the slot. A colour that collides with another
    // overwrites it, so the cache only saves time.
    const std::uint32_t slot = ((colour * 2654435761u) >> 22) & 1023u;
    const std::uint64_t cached = FCache[slot];
    if ((cached >> 32) == colour + 1u) return static_cast<std::uint32_t>(cached);
    // The table is read through the target reference, so the target must outlive the encoder. A
    // cached index reflects the table as it was when the colour first occurred.
    const auto index = static_cast<std::uint32_t>(NearestTableIndex(FTarget.Colours, FTableSize, colour));
    FCache[slot] = (std::uint64_t{colour + 1u} << 32) | index;
    return index;
}

void TValueEncoder::EncodeRow(std::uint32_t* values, std::int32_t count) {
    if (FTarget.BitCount == 24 || FTarget.BitCount == 32) {
        // 24- and 32-bit values only lose their fourth byte here; whether the pixel keeps its own
        // is decided by WriteRowValues.
        for (std::int32_t i = 0; i < count; ++i) values[i] &= 0xFFFFFFu;
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) values[i] = Encode(values[i]);
}

bool SameValueFormat(const TGdiBitmap& a, const TGdiBitmap& b) {
    if (a.BitCount != b.BitCount || a.Monochrome != b.Monochrome) return false;
    // Formats above 8 bits have no table to compare.
    if (a.BitCount > 8) return true;
    // Only the 2^bits entries a value can index are compared.
    return std::memcmp(a.Colours, b.Colours, sizeof(TRGBQuad) * (std::size_t{1} << a.BitCount)) == 0;
}

}  // namespace lumivane
