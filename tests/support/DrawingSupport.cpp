// Fixtures of the drawing stand-in's tests (see DrawingSupport.h).
#include "DrawingSupport.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/drawing/DibConversion.h"

namespace lumivane::test {

// Bottom-up bitmaps keep the top row last in memory, so y is mirrored first: with Height 4, y 0
// lands on memory row 3. The row is widened to ptrdiff_t before the multiply, so the offset is
// computed at pointer width.
std::uint8_t* RowAt(const TGdiBitmap& bitmap, std::int32_t y) {
    const std::int32_t row = bitmap.TopDown ? y : bitmap.Height - 1 - y;
    return bitmap.Memory + std::ptrdiff_t(row) * bitmap.Stride;
}

// Packed formats hold the leftmost pixel in the high bits. At 1 bit, x 10 reads byte 1 and shifts
// by 7 - 2 = 5. At 4 bits, an even x takes the high nibble. Wider formats are little-endian. The
// default branch reads only three bytes, so a 32-bit pixel's fourth byte never enters the value.
std::uint32_t Raw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = RowAt(bitmap, y);
    switch (bitmap.BitCount) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
        case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15u;
        case 8: return row[x];
        case 16: return row[2 * x] | (row[2 * x + 1] << 8);
        case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    }
}

// Packed formats clear only this pixel's bits before ORing in the masked value, so neighbours
// sharing the byte keep theirs. The default branch writes the three low bytes at a stride of 3 or
// 4 and leaves a 32-bit pixel's fourth byte untouched.
void SetRaw(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y, std::uint32_t value) {
    std::uint8_t* row = RowAt(bitmap, y);
    switch (bitmap.BitCount) {
        case 1: {
            const int shift = 7 - x % 8;
            row[x / 8] = static_cast<std::uint8_t>((row[x / 8] & ~(1 << shift)) | ((value & 1) << shift));
            break;
        }
        case 4: {
            const int shift = x % 2 ? 0 : 4;
            row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & ~(15 << shift)) | ((value & 15) << shift));
            break;
        }
        case 8: row[x] = static_cast<std::uint8_t>(value); break;
        case 16:
            row[2 * x] = static_cast<std::uint8_t>(value);
            row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            break;
        default: {
            const int size = bitmap.BitCount / 8;
            for (int i = 0; i < 3; ++i) row[size * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
            break;
        }
    }
}

// Returned by reference, so tests can set the byte as well as read it. It only has meaning for
// 32-bit bitmaps, whose pixels are four bytes wide.
std::uint8_t& FourthByte(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    return RowAt(bitmap, y)[4 * x + 3];
}

// In the 5-5-5 word, red sits in bits 10 to 14. Each level goes through Expand5: 31 becomes 255,
// and 16 becomes 128 | 4 = 132.
TColor ColourAt(const TGdiBitmap& bitmap, std::int32_t x, std::int32_t y) {
    const std::uint32_t value = Raw(bitmap, x, y);
    if (bitmap.BitCount <= 8) {
        const TRGBQuad& q = bitmap.Colours[value];
        return MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (bitmap.BitCount == 16)
        return MakeColour(Expand5(value >> 10 & 31), Expand5(value >> 5 & 31), Expand5(value & 31));
    return MakeColour(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value));
}

// The largest result is 3 x 255 x 255 = 195075, which fits in int32.
std::int32_t Distance(TColor a, TColor b) {
    const int dr = RedOf(a) - RedOf(b), dg = GreenOf(a) - GreenOf(b), db = BlueOf(a) - BlueOf(b);
    return dr * dr + dg * dg + db * db;
}

// A negative header height marks the bitmap as top-down. Table slots past table.size() keep the
// zero of the value-initialised info, so they are black. The table must not have more entries than
// bmiColors holds. The bits pointer must equal the bitmap's Memory, so that writes through either
// reach the same pixels.
HBITMAP MakeDib(std::int32_t width, std::int32_t height, std::uint16_t bitCount, bool topDown,
                const std::vector<TColor>& table) {
    TPlaneInfo info{};
    info.bmiHeader = {40, width, topDown ? -height : height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < table.size(); ++i) info.bmiColors[i] = Quad(table[i]);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || bits != bitmap->Memory) throw std::runtime_error("no DIB section");
    return bitmap;
}

// Values go to x 0, 1, 2 and so on of row 0. There must be no more values than the width. The same
// handle is returned, so the call can wrap MakeDib.
HBITMAP RowBitmap(HBITMAP bitmap, std::initializer_list<std::uint32_t> values) {
    std::int32_t x = 0;
    for (std::uint32_t value : values) SetRaw(*bitmap, x++, 0, value);
    return bitmap;
}

std::vector<std::uint32_t> RawRow(const TGdiBitmap& bitmap, std::int32_t y) {
    std::vector<std::uint32_t> values;
    for (std::int32_t x = 0; x < bitmap.Width; ++x) values.push_back(Raw(bitmap, x, y));
    return values;
}

// Throws when the bitmap is null, the memory context cannot be made, or selection fails.
Selected::Selected(HBITMAP bitmap) : FBitmap(bitmap), FDc(CreateCompatibleDC(nullptr)) {
    if (!bitmap || !FDc || !SelectObject(FDc, bitmap)) throw std::runtime_error("cannot select");
}

// The stock bitmap is selected back before the context is deleted, so the test bitmap is no longer
// selected when it is itself deleted.
Selected::~Selected() {
    SelectObject(FDc, StockBitmap());
    DeleteDC(FDc);
    if (FBitmap) DeleteObject(FBitmap);
}

std::vector<TColor> TableColours(const TRGBQuad* table, std::size_t count) {
    std::vector<TColor> colours;
    for (std::size_t i = 0; i < count; ++i)
        colours.push_back(MakeColour(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
    return colours;
}

// Red alone steps by 16, so all sixteen entries differ.
std::vector<TColor> SixteenColours() {
    std::vector<TColor> table;
    for (int i = 0; i < 16; ++i)
        table.push_back(MakeColour(static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(255 - 16 * i),
                                   static_cast<std::uint8_t>(7 * i + 3)));
    return table;
}

// Coordinates are stored plus one, so no coded pixel has a zero field: (2, 0) gives 0xAB0103. The
// fields stay apart only for x and y up to 254.
std::uint32_t Coded(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>(x + 1) | static_cast<std::uint32_t>(y + 1) << 8 | 0xAB0000u;
}

// SetRaw writes only the three low bytes, so each pixel's fourth byte stays as CreateBitmap left
// it.
HBITMAP CodedBitmap(std::int32_t width, std::int32_t height) {
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (!bitmap) throw std::runtime_error("no bitmap");
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) SetRaw(*bitmap, x, y, Coded(x, y));
    return bitmap;
}

// Memory points into Bits through a const_cast, so writes through the view change the image. The
// view is usable only while the image lives and Bits is not reallocated. The stride is worked out
// from Width and the bit count in the same way as the buffer size in MakeImage.
TGdiBitmap DibImage::View() const {
    TGdiBitmap view;
    view.Width = Width;
    view.Height = Height;
    view.BitCount = Info.bmiHeader.biBitCount;
    view.TopDown = Info.bmiHeader.biHeight < 0;
    view.Stride = PaddedRowBytes(Width, view.BitCount);
    view.Memory = const_cast<std::uint8_t*>(Bits.data());
    std::memcpy(view.Colours, Info.bmiColors, sizeof view.Colours);
    return view;
}

// Table reds are i x 13 + 7. Since 13 is odd, they differ across all 256 entries, which makes
// every table colour distinct.
DibImage MakeImage(std::uint16_t bitCount, bool topDown, std::int32_t width, std::int32_t height) {
    DibImage image;
    image.Width = width;
    image.Height = height;
    image.Info.bmiHeader = {40, width, topDown ? -height : height, 1, bitCount, BI_RGB, 0, 0, 0, 0, 0};
    const std::int32_t entries = bitCount <= 8 ? 1 << bitCount : 0;
    for (std::int32_t i = 0; i < entries; ++i)
        image.Info.bmiColors[i] =
            Quad(MakeColour(static_cast<std::uint8_t>(i * 13 + 7), static_cast<std::uint8_t>(255 - i * 5),
                            static_cast<std::uint8_t>(i * 29)));
    // The buffer is zero-filled, so padding bytes and the unused bits of packed rows stay zero.
    image.Bits.assign(std::size_t(PaddedRowBytes(width, bitCount)) * height, 0);
    const TGdiBitmap view = image.View();
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t value;
            if (entries) {
                // Pixel (1, 1) gives 3 + 5 + 1 = 9. At 1 bit that is index 1; at 4 bits it is
                // index 9.
                value = static_cast<std::uint32_t>(x * 3 + y * 5 + x * y) % entries;
            } else if (bitCount == 16) {
                // Pixel (0, 0) gives red 0, green 1 and blue 95 % 32 = 31.
                value = ((x * 7 + y * 3) % 32) << 10 | ((x * 5 + y * 11 + 1) % 32) << 5 | (95 - x - y * 4) % 32;
            } else {
                value = static_cast<std::uint8_t>(200 + x * y * 11) |
                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(y * 60 + x * 7 + 2)) << 8 |
                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(x * 40 + y * 3 + 1)) << 16;
            }
            SetRaw(view, x, y, value);
            if (bitCount == 32) FourthByte(view, x, y) = static_cast<std::uint8_t>(0x80 + x);
            // The colour is read back from memory with ColourAt, not derived from the value. The
            // y-outer, x-inner order matches Colour's y x Width + x indexing.
            image.Colours.push_back(ColourAt(view, x, y));
        }
    return image;
}

// The copy relies on the section's memory being as large as Bits. Both sizes come from the same
// header.
HBITMAP DibOf(const DibImage& image) {
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, image.Info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) throw std::runtime_error("no DIB section");
    std::memcpy(bits, image.Bits.data(), image.Bits.size());
    return bitmap;
}

// The stride is inferred as size / height. The buffer must therefore hold exactly height whole
// rows, and height must not be zero.
std::vector<std::uint8_t> Flipped(const std::vector<std::uint8_t>& bits, std::int32_t height) {
    const std::size_t stride = bits.size() / std::size_t(height);
    std::vector<std::uint8_t> flipped(bits.size());
    for (std::int32_t y = 0; y < height; ++y)
        std::memcpy(flipped.data() + stride * y, bits.data() + stride * (height - 1 - y), stride);
    return flipped;
}

// The ASSERTs end the check at once if the sizes differ. Only the first five mismatching pixels
// are reported in detail; the final EXPECT carries the total count.
void ExpectColours(const TGdiBitmap& bitmap, const DibImage& image) {
    ASSERT_EQ(bitmap.Width, image.Width);
    ASSERT_EQ(bitmap.Height, image.Height);
    int mismatches = 0;
    for (std::int32_t y = 0; y < image.Height; ++y)
        for (std::int32_t x = 0; x < image.Width; ++x)
            if (ColourAt(bitmap, x, y) != image.Colour(x, y) && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << ColourAt(bitmap, x, y)
                              << " instead of " << image.Colour(x, y);
    EXPECT_EQ(mismatches, 0);
}

// Used by GoogleTest to name a parameter in test output, for example "4 bits top-down".
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.BitCount << (c.TopDown ? " bits top-down" : " bits bottom-up");
}

std::uint32_t ModelEncode(const TGdiBitmap& target, TColor colour) {
    if (target.BitCount <= 8) {
        std::uint32_t best = 0;
        std::int32_t bestDistance = INT32_MAX;
        // The comparison is strict, so among entries at equal distance the lowest index is kept.
        for (std::uint32_t i = 0; i < (1u << target.BitCount); ++i) {
            const TRGBQuad& q = target.Colours[i];
            const std::int32_t d = Distance(MakeColour(q.rgbRed, q.rgbGreen, q.rgbBlue), colour);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return best;
    }
    if (target.BitCount == 16)
        return std::uint32_t(RedOf(colour) >> 3) << 10 | std::uint32_t(GreenOf(colour) >> 3) << 5 | BlueOf(colour) >> 3;
    return RawOfColour(colour);
}

TColor RandomColour(std::mt19937& random) {
    // Often one of the table levels, so that colours meet exactly.
    if (random() % 2)
        return MakeColour(static_cast<std::uint8_t>(random() % 4 * 85), static_cast<std::uint8_t>(random() % 4 * 85),
                          static_cast<std::uint8_t>(random() % 4 * 85));
    // This is the other half of the coin toss: any 24-bit colour, with the top byte cleared.
    return static_cast<TColor>(random() & 0xFFFFFF);
}

// The top byte is widened to uint32 before the 24-bit shift. A promoted int byte of 0x80 or more
// would overflow when shifted that far.
std::uint32_t Load32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}
void Store32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void Store16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace lumivane::test
