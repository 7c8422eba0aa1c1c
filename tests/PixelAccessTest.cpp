// Pixel access of the document: single pixels read and written in every store
// format, the nearest value a write stores, the transparency queries, the
// platform palette of gray and palette images and the refusal to be resized.
//
// The expected values are worked out here from the raw store: the store's
// rows are bottom-up, packed most significant bits first, truecolour pixels
// are blue, green, red.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>

#include "ParamNames.h"
#include "ChunkTestHelpers.h"
#include "EncodeSupport.h"
#include "platform/drawing/SystemColours.h"

namespace lumivane::test {
namespace {

// System colours with their colours in the default scheme.
const std::pair<TColor, TColor> kSystemColours[] = {
    {SystemColour(COLOR_WINDOW), Rgb(255, 255, 255)},
    {SystemColour(COLOR_BTNFACE), Rgb(212, 208, 200)},
    {SystemColour(COLOR_HIGHLIGHT), Rgb(10, 36, 106)},
    {SystemColour(COLOR_WINDOWTEXT), Rgb(0, 0, 0)},
};

// Builds a minimal PNG from header fields (width, height, bit depth, PNG colour type) and any
// extra chunks, then loads it. Every image under test therefore passes through the document's
// normal read path and has a built store, colour table and gamma map.
std::unique_ptr<TPNGObject> LoadImage(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                      std::uint8_t colourType, const std::vector<Bytes>& chunks = {}) {
    return LoadDocument(MinimalPng(HeaderData(width, height, bitDepth, colourType), chunks));
}

// The table is an array of blue, green, red, reserved quads. Snapshot copies 1024 bytes of it, so
// the tests treat it as 256 entries whatever the colour type.
const TRGBQuad* ColourTable(const TPNGObject& document) { return document.HeaderChunk()->PlaneInfo.bmiColors; }

// --- the raw store ------------------------------------------------------------

// The value pixel (x, y) holds in the rows of the store: a packed index or
// level, a byte, or blue | green << 8 | red << 16 for truecolour pixels.
std::uint32_t ValueAt(const std::uint8_t* rows, const TChunkIHDR& header, int x, int y) {
    // Rows are stored bottom-up, so row y sits Height - 1 - y strides from the start: with height
    // 3, y = 0 is the last row in memory. RowStride, not width times bits, gives the step, since a
    // row may be padded.
    const std::uint8_t* row = rows + std::size_t(header.HeaderFields.Height - 1 - y) * header.RowStride;
    // The store's bit count need not equal the image's bit depth. Two-bit gray is held at four
    // bits (levels 0, 5, 10, 15) and 16-bit samples at eight, so all arithmetic here uses the
    // store's count.
    const unsigned bits = header.StoreBitCount();
    // Three bytes per pixel in blue, green, red order, with blue landing in the low byte. Bytes
    // 30, 20, 10 give 0x0A141E, which ExpectedRead reports as red 10, green 20, blue 30.
    if (bits == 24) return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    // For packed pixels, the first pixel of a byte takes its top bits. For 2 bits and x = 5, bit
    // is 10, so byte 1 is read, shifted right by 8 - 2 - 2 = 4 and masked with 3.
    const unsigned bit = unsigned(x) * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Mirror of ValueAt that changes just the bits of one pixel and leaves neighbours sharing its byte
// untouched. Tests use it both on a live store and on a snapshot copy to build the expected bytes.
void SetValueAt(std::uint8_t* rows, const TChunkIHDR& header, int x, int y, std::uint32_t value) {
    std::uint8_t* row = rows + std::size_t(header.HeaderFields.Height - 1 - y) * header.RowStride;
    const unsigned bits = header.StoreBitCount();
    if (bits == 24) {
        // The low byte goes to blue, then green, then red; bits of value above 23 are dropped.
        for (int i = 0; i < 3; ++i) row[3 * x + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return;
    }
    // Same offset and shift as ValueAt, and mask selects only this pixel's bits. Example, 4 bits
    // and x = 3: bit 12, byte 1, shift 0, mask 0x0F.
    const unsigned bit = unsigned(x) * bits, shift = 8 - bits - bit % 8, mask = ((1u << bits) - 1) << shift;
    // The old bits are cleared and value is masked too, so a value wider than the pixel cannot
    // spill into the next one.
    row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// Overloads that work on the document's own header and store.
std::uint32_t ValueAt(const TPNGObject& document, int x, int y) {
    return ValueAt(document.HeaderChunk()->PixelRows, *document.HeaderChunk(), x, y);
}
void SetValueAt(TPNGObject& document, int x, int y, std::uint32_t value) {
    SetValueAt(document.HeaderChunk()->PixelRows, *document.HeaderChunk(), x, y, value);
}

// Everything pixel access could touch.
struct StoreState {
    // Byte copies of the pixel rows, the raw colour table and the alpha plane. Comparing two of
    // them shows any byte a call touched, not just the pixel it aimed at.
    Bytes Rows, Table, Alpha;
};

StoreState Snapshot(const TPNGObject& document) {
    const TChunkIHDR& header = *document.HeaderChunk();
    // The table is copied as raw bytes, so the reserved byte of each entry is compared as well.
    const auto* table = reinterpret_cast<const std::uint8_t*>(header.PlaneInfo.bmiColors);
    // The alpha plane size comes from the header and may be zero, which gives an empty copy.
    return {Bytes(header.PixelRows, header.PixelRows + header.PixelRowsSize()), Bytes(table, table + 1024),
            Bytes(header.AlphaPlane, header.AlphaPlane + header.AlphaPlaneSize())};
}

void ExpectSameBytes(const Bytes& expected, const Bytes& actual, const char* what) {
    // Sizes are asserted first, so std::mismatch never walks past the end of actual.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    const auto at = std::mismatch(expected.begin(), expected.end(), actual.begin());
    // The streamed message is evaluated only when the expectation fails, so at.first is
    // dereferenced only when it points at a differing byte, never at end.
    EXPECT_TRUE(at.first == expected.end()) << what << " differ first at byte " << (at.first - expected.begin())
                                            << ": expected " << int(*at.first) << ", found " << int(*at.second);
}

void ExpectSameStore(const StoreState& expected, const StoreState& actual) {
    // All three parts are compared, and each is named in its failure message.
    ExpectSameBytes(expected.Rows, actual.Rows, "pixel rows");
    ExpectSameBytes(expected.Table, actual.Table, "colour tables");
    ExpectSameBytes(expected.Alpha, actual.Alpha, "alpha planes");
}

// --- the rules, worked out independently --------------------------------------

// A system colour of the table above as its colour; other colours as they are.
TColor Resolved(TColor colour) {
    // Any colour not in kSystemColours passes through unchanged, so plain colours and unlisted
    // system values are expected to be written as given.
    for (const auto& [system, plain] : kSystemColours)
        if (colour == system) return plain;
    return colour;
}

// The colour a read must give, by the read rules.
TColor ExpectedRead(const TPNGObject& document, int x, int y) {
    // Reads the raw value and applies the read rule of the header's colour type, independently of
    // ReadPixel. The random-write tests compare ReadPixel against this result.
    const TChunkIHDR& header = *document.HeaderChunk();
    const std::uint32_t v = ValueAt(document, x, y);
    const std::uint8_t* map = document.GammaMap;
    switch (header.HeaderFields.ColourType) {
        case kColourPalette: {
            // For palette images, the entry at the value is returned, with TRGBQuad's blue-first
            // fields reordered into Rgb's red, green, blue. No gamma is applied, because the table
            // already holds corrected colours.
            const TRGBQuad& entry = header.PlaneInfo.bmiColors[v];
            return Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        }
        case kColourGray: {
            // For gray, the level is stretched over 0..255 before the gamma map. A 4-bit store
            // level 5 gives 5 * 255 / 15 = 85; at eight store bits the divisor is 255 and the
            // level is used as it is.
            const int gray = map[v * 255 / ((1u << header.StoreBitCount()) - 1)];
            return Rgb(gray, gray, gray);
        }
        // For gray with alpha, the stored byte already spans 0..255 and goes through the gamma map
        // directly; alpha is not consulted.
        case kColourGrayAlpha: return Rgb(map[v], map[v], map[v]);
        // Truecolour bytes are reported as stored, with no gamma.
        default: return Rgb(v >> 16, (v >> 8) & 255, v & 255);
    }
}

// The value among the candidates at the least distance: the current value
// when it is one of the nearest, else the lowest of them.
template <class TDistance>
std::uint32_t Nearest(const std::vector<std::uint32_t>& candidates, std::uint32_t current, TDistance distance) {
    // best starts at LONG_MAX, so the first candidate's distance replaces it.
    long best = LONG_MAX;
    for (std::uint32_t v : candidates) best = std::min(best, distance(v));
    // The current value wins a tie only when it is itself a candidate. A palette pixel holding an
    // index past the candidate count is therefore not kept, even when its colour is as near.
    if (std::find(candidates.begin(), candidates.end(), current) != candidates.end() && distance(current) == best)
        return current;
    // Otherwise the first candidate at the best distance is returned; candidates are built in
    // ascending order, so that is the lowest.
    for (std::uint32_t v : candidates)
        if (distance(v) == best) return v;
    // Reached only with no candidates, when best stays LONG_MAX.
    return current;
}

// The value a write of the colour must leave in pixel (x, y), found by trying
// every value the image can hold; nothing when the pixel must stay as it is.
std::optional<std::uint32_t> ExpectedWrite(const TPNGObject& document, int x, int y, TColor colour) {
    // Works on the resolved colour. The candidates are the values the store can hold for the
    // colour type, each is scored against the colour, and Nearest picks among them.
    const TChunkIHDR& header = *document.HeaderChunk();
    colour = Resolved(colour);
    const long red = RedOf(colour), green = GreenOf(colour), blue = BlueOf(colour);
    const std::uint32_t current = ValueAt(document, x, y);
    const TRGBQuad* table = header.PlaneInfo.bmiColors;
    // Squared RGB distance to colour table entry v. It is used for palette images and for plain
    // gray, whose table entries are compared at the store values.
    const auto tableDistance = [&](std::uint32_t v) {
        const long dr = table[v].rgbRed - red, dg = table[v].rgbGreen - green, db = table[v].rgbBlue - blue;
        return dr * dr + dg * dg + db * db;
    };
    std::vector<std::uint32_t> candidates;
    switch (header.HeaderFields.ColourType) {
        case kColourPalette: {
            // The candidate count is 2 to the bit depth, cut to the palette chunk's entry count
            // when there is one. Two bits with an 8-entry palette give 4 candidates; 8 bits with 3
            // entries give 3.
            int count = 1 << header.HeaderFields.BitDepth;
            if (const auto* palette = document.ChunkList.FirstOf<TChunkPLTE>())
                count = std::min(count, palette->EntryCount);
            // An empty palette chunk leaves nothing to choose from, so the pixel must stay as it
            // is.
            if (count <= 0) return std::nullopt;
            for (int i = 0; i < count; ++i) candidates.push_back(std::uint32_t(i));
            return Nearest(candidates, current, tableDistance);
        }
        case kColourGray:
            switch (header.HeaderFields.BitDepth) {
                case 1: candidates = {0, 1}; break;
                // Two-bit gray is held as four-bit store levels, so only these four are valid.
                // Gray 119 against table levels 85 and 170 scores 3 * 34² = 3468 and 3 * 51² =
                // 7803, so 5 is picked.
                case 2: candidates = {0, 5, 10, 15}; break;
                case 4:
                    for (std::uint32_t i = 0; i < 16; ++i) candidates.push_back(i);
                    break;
                // Eight- and sixteen-bit gray both use an eight-bit store, so both have 256
                // levels.
                default:
                    for (std::uint32_t i = 0; i < 256; ++i) candidates.push_back(i);
                    break;
            }
            return Nearest(candidates, current, tableDistance);
        case kColourGrayAlpha:
            for (std::uint32_t i = 0; i < 256; ++i) candidates.push_back(i);
            // Gray with alpha is scored on red alone, against each level after the gamma map.
            // Without gamma, Rgb(10, 20, 30) stores 10 whatever green and blue are.
            return Nearest(candidates, current, [&](std::uint32_t g) { return std::labs(document.GammaMap[g] - red); });
        // Truecolour stores the colour exactly, with blue in the low byte.
        default: return std::uint32_t(blue | (green << 8) | (red << 16));
    }
}

// --- reads outside the image and without a store ----------------------------

TEST(PixelAccess, OutsideTheImageReadsZeroAndWritesNothing) {
    // One document per store layout: 1-bit gray, 2-bit palette, 16-bit gray with alpha, RGB and
    // RGBA. The last two are built rather than loaded.
    const std::vector<std::unique_ptr<TPNGObject>> documents = [] {
        std::vector<std::unique_ptr<TPNGObject>> list;
        list.push_back(LoadImage(5, 3, 1, 0));
        list.push_back(LoadImage(5, 3, 2, 3));
        list.push_back(LoadImage(5, 3, 16, 4));
        list.push_back(NewDocument(5, 3, 8, 2));
        list.push_back(NewDocument(5, 3, 16, 6));
        return list;
    }();
    // Points just past each edge, points with both coordinates negative, and extremes where an
    // offset such as x times bits, computed before a bounds test, would overflow.
    const std::pair<int, int> outside[] = {{-1, 0},      {0, -1},      {5, 0},       {0, 3},       {5, 3},  {-1, -1},
                                           {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 1}, {1, INT_MAX}, {-5, 2}, {4, -3}};
    for (auto& document : documents) {
        SCOPED_TRACE(int(document->HeaderChunk()->HeaderFields.ColourType));
        auto& header = *document->HeaderChunk();
        // Every pixel inside reads as a colour that is not black.
        std::fill(header.PixelRows, header.PixelRows + header.PixelRowsSize(), 0xFF);
        for (auto& entry : header.PlaneInfo.bmiColors) entry = {9, 9, 9, 0};
        // The four corners read non-black, which shows the image's own bounds are in force and
        // each outside point lies beyond them.
        for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {0, 2}, {4, 2}}) EXPECT_NE(document->ReadPixel(x, y), 0);
        const StoreState before = Snapshot(*document);
        for (auto [x, y] : outside) {
            EXPECT_EQ(document->ReadPixel(x, y), 0) << x << ", " << y;
            // Black differs from every byte and entry set above, so a write that reached the store
            // would show in the comparison. The WINDOWTEXT write checks that resolving a system
            // colour also respects the bounds.
            document->WritePixel(x, y, Rgb(0, 0, 0));
            document->WritePixel(x, y, SystemColour(COLOR_WINDOWTEXT));
        }
        ExpectSameStore(before, Snapshot(*document));
    }
}

TEST(PixelAccess, ADocumentWithoutHeaderHasNoPixels) {
    // A default-constructed document and one whose only chunk is text both have no header chunk.
    TPNGObject empty;
    TPNGObject textFirst;
    textFirst.ChunkList.Append(new TChunktEXt(&textFirst));
    for (TPNGObject* document : {&empty, &textFirst}) {
        EXPECT_EQ(document->ReadPixel(0, 0), 0);
        EXPECT_EQ(document->ReadPixel(-1, 3), 0);
        // A write without a store is expected to do nothing rather than raise, and must not create
        // a header, as the check below shows.
        EXPECT_NO_THROW(document->WritePixel(0, 0, Rgb(1, 2, 3)));
        EXPECT_FALSE(document->HasHeaderChunk());
    }
}

// A header changed after loading, or one whose store was never built, must
// not be read or written through.
TEST(PixelAccess, AStoreThatDoesNotMatchItsHeaderIsNeitherReadNorWritten) {
    // Each change loads a 4x3 image of the given type and depth, then edits one header field so
    // that header and store disagree.
    struct Change {
        const char* Name;
        std::uint8_t ColourType, BitDepth;
        // A plain function pointer; the captureless lambdas in the table convert to it.
        void (*Apply)(THeaderFields&);
    };
    const Change changes[] = {
        {"WiderGray", 0, 8, [](THeaderFields& h) { h.Width += 40; }},
        {"TallerGray", 0, 8, [](THeaderFields& h) { h.Height += 40; }},
        {"NarrowerGray", 0, 8, [](THeaderFields& h) { h.Width = 1; }},
        {"GrayToTwoBits", 0, 8, [](THeaderFields& h) { h.BitDepth = 2; }},
        {"PaletteToRgb", 3, 8, [](THeaderFields& h) { h.ColourType = kColourRGB; }},
        {"GrayToGrayAlpha", 0, 8, [](THeaderFields& h) { h.ColourType = kColourGrayAlpha; }},
        {"WiderRgb", 2, 8, [](THeaderFields& h) { h.Width = 1000; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Name);
        auto document = LoadImage(4, 3, change.BitDepth, change.ColourType);
        auto& header = *document->HeaderChunk();
        // The store is filled with 0xFF and the table entries are set, so a read through the
        // mismatched header would give a non-zero colour and a write of black would change bytes.
        std::fill(header.PixelRows, header.PixelRows + header.PixelRowsSize(), 0xFF);
        for (auto& entry : header.PlaneInfo.bmiColors) entry = {1, 2, 3, 0};
        const StoreState before = Snapshot(*document);
        const THeaderFields original = header.HeaderFields;
        change.Apply(header.HeaderFields);
        // Points inside the old size, points inside only the new size, and points far outside
        // both.
        for (auto [x, y] : {std::pair{0, 0}, {3, 2}, {1, 1}, {30, 30}, {999, 0}}) {
            EXPECT_EQ(document->ReadPixel(x, y), 0) << x << ", " << y;
            document->WritePixel(x, y, Rgb(0, 0, 0));
        }
        // Restored before the snapshot because the row and alpha sizes come from the header.
        // Snapshotting with the changed fields would copy a different number of bytes.
        header.HeaderFields = original;
        ExpectSameStore(before, Snapshot(*document));
    }

    // A header refused for its size keeps its fields but has no store.
    TPNGObject document;
    // A width of 70000 is refused with EPNGSizeExceeds. PixelWidth still reports it afterwards,
    // but no store was built.
    TMemoryStream stream(MinimalPng(HeaderData(70000, 1, 8, 2)));
    EXPECT_THROW(document.ReadPng(stream), EPNGSizeExceeds);
    // ASSERT, so the pixel calls below run only when the refused fields were kept.
    ASSERT_EQ(document.PixelWidth(), 70000);
    EXPECT_EQ(document.ReadPixel(0, 0), 0);
    EXPECT_NO_THROW(document.WritePixel(0, 0, Rgb(1, 2, 3)));
}

// --- reads --------------------------------------------------------------------

// The colour table already holds the gamma-corrected palette; it is reported
// as it stands.
TEST(PixelAccess, PaletteReadsTheTableEntryWithoutASecondGammaPass) {
    // Three entries, as red, green, blue triples in PLTE order.
    const Bytes palette = {1, 128, 4, 200, 10, 255, 0, 0, 0};
    auto document = LoadImage(3, 2, 8, 3, {MakeChunk("gAMA", kGamma100000), MakeChunk("PLTE", palette)});
    const auto& forward = ExpectedGammaTables(100000).Forward;
    // Indices 0..2 go into the second row. Each should read as its entry passed once through the
    // forward gamma table, which was applied at load.
    for (int i = 0; i < 3; ++i) SetValueAt(*document, i, 1, std::uint32_t(i));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(document->ReadPixel(i, 1),
                  Rgb(forward[palette[3 * i]], forward[palette[3 * i + 1]], forward[palette[3 * i + 2]]));
    // A fixed value pins the first entry, so a fault shared by the document and
    // ExpectedGammaTables is still caught.
    EXPECT_EQ(document->ReadPixel(0, 1), Rgb(21, 186, 39));
    EXPECT_EQ(document->ReadPixel(0, 0), Rgb(21, 186, 39));  // the zero-filled rows hold index 0
}

TEST(PixelAccess, PaletteIndexPastThePaletteChunkIsNoEntry) {
    // Each case sets one pixel to Index, which is at or past the palette's Entries.
    struct Case {
        std::uint8_t BitDepth;
        int Entries;
        std::uint32_t Index;
    };
    const Case cases[] = {{8, 3, 3}, {8, 3, 255}, {8, 0, 0}, {4, 2, 15}, {4, 15, 15}, {2, 3, 3}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.BitDepth) << " bits, " << c.Entries << " entries");
        Bytes palette;
        // Entry i is (i + 1, 7, 9), so the last valid entry reads with red equal to Entries.
        for (int i = 0; i < c.Entries; ++i) palette.insert(palette.end(), {std::uint8_t(i + 1), 7, 9});
        auto document = LoadImage(4, 1, c.BitDepth, 3, {MakeChunk("PLTE", palette)});
        SetValueAt(*document, 1, 0, c.Index);
        // Reading a missing entry raises EPngError with NoSuchPaletteEntry rather than returning
        // black. With 0 entries, even index 0 is missing.
        ExpectError<EPngError>([&] { document->ReadPixel(1, 0); }, PngMessages::NoSuchPaletteEntry);
        // Skipped for the empty palette, which has no valid entry.
        if (c.Entries > 0) {
            SetValueAt(*document, 2, 0, std::uint32_t(c.Entries - 1));
            EXPECT_EQ(document->ReadPixel(2, 0), Rgb(c.Entries, 7, 9));
        }
    }
}

TEST(PixelAccess, PaletteWithoutPaletteChunkReadsTheColourTable) {
    // With no PLTE chunk the table is read directly. Entry 200 is set with blue 30 and red 10, so
    // it reads as Rgb(10, 20, 30).
    auto document = LoadImage(3, 1, 8, 3, {MakeChunk("gAMA", kGamma100000)});
    document->HeaderChunk()->PlaneInfo.bmiColors[200] = {30, 20, 10, 0};
    SetValueAt(*document, 1, 0, 200);
    SetValueAt(*document, 2, 0, 255);
    EXPECT_EQ(document->ReadPixel(1, 0), Rgb(10, 20, 30));
    // Entry 255 was never set, so it reads as black. It raises no missing-entry error, because
    // without a palette chunk index 255 still counts as an entry.
    EXPECT_EQ(document->ReadPixel(2, 0), 0);
    EXPECT_EQ(document->ReadPixel(0, 0), 0);
}

// A gray level is expanded over 0..255 by the image's own depth and passed
// through the gamma map; 16-bit images keep their high byte. The colour table
// plays no part: a built document's table is still all black.
TEST(PixelAccess, GrayReadsTheExpandedLevelThroughTheGammaMap) {
    // The width equals the level count, so pixel x on row 1 holds level x.
    enum Source { Loaded, LoadedWithGamma, Built };
    for (const std::uint8_t depth : {1, 2, 4, 8, 16}) {
        for (const Source source : {Loaded, LoadedWithGamma, Built}) {
            SCOPED_TRACE(::testing::Message() << int(depth) << " bits, source " << source);
            // Sixteen-bit gray uses an eight-bit store, so it also has 256 levels.
            const int levels = depth >= 8 ? 256 : 1 << depth;
            std::vector<Bytes> chunks;
            if (source == LoadedWithGamma) chunks.push_back(MakeChunk("gAMA", kGamma100000));
            auto document = source == Built ? NewDocument(std::uint32_t(levels), 2, depth, 0)
                                            : LoadImage(std::uint32_t(levels), 2, depth, 0, chunks);
            // Without a gAMA chunk the expected tables are those for 0, for loaded and built
            // images alike.
            const GammaTables tables = ExpectedGammaTables(source == LoadedWithGamma ? 100000 : 0);
            for (int level = 0; level < levels; ++level)
                SetValueAt(*document, level, 1, std::uint32_t(depth == 2 ? 5 * level : level));
            for (int level = 0; level < levels; ++level) {
                // Depths 8 and 16 index the table directly, while lower depths stretch first.
                // Level 1 of 2 bits gives 255 / 3 = 85, and level 5 of 4 bits gives 5 * 255 / 15 =
                // 85.
                const int gray = tables.Forward[depth >= 8 ? level : level * 255 / (levels - 1)];
                EXPECT_EQ(document->ReadPixel(level, 1), Rgb(gray, gray, gray)) << level;
            }
            // The top level is white at every depth; level 1 of 2 bits and 5 of 4 bits are 85.
            EXPECT_EQ(document->ReadPixel(levels - 1, 1), Rgb(255, 255, 255));
            // The 85 checks hold only where the gamma map is the one used without a gAMA chunk.
            if (source != LoadedWithGamma && (depth == 2 || depth == 4)) {
                EXPECT_EQ(document->ReadPixel(depth == 2 ? 1 : 5, 1), Rgb(85, 85, 85));
            }
        }
    }
}

TEST(PixelAccess, GrayAlphaReadsTheGammaCorrectedGrayAndIgnoresAlpha) {
    // A fixed seed, so any failure repeats.
    std::mt19937 random(7);
    for (const std::uint8_t depth : {8, 16}) {
        for (const bool withGamma : {false, true}) {
            SCOPED_TRACE(::testing::Message() << int(depth) << " bits" << (withGamma ? ", gamma" : ""));
            std::vector<Bytes> chunks;
            if (withGamma) chunks.push_back(MakeChunk("gAMA", kGamma100000));
            auto document = LoadImage(256, 1, depth, 4, chunks);
            // The random fill leaves noise in the alpha plane and everywhere else. Row 0 then gets
            // gray values 0..255 while its alpha stays random.
            FillStoreRandomly(*document, random);
            for (int v = 0; v < 256; ++v) SetValueAt(*document, v, 0, std::uint32_t(v));
            const GammaTables tables = ExpectedGammaTables(withGamma ? 100000 : 0);
            for (int v = 0; v < 256; ++v) {
                // Forward[v] is used directly because the gray store already spans 0..255 at both
                // depths.
                const int gray = tables.Forward[v];
                EXPECT_EQ(document->ReadPixel(v, 0), Rgb(gray, gray, gray)) << v;
            }
        }
    }
}

// Truecolour pixels are reported as stored, gamma or not.
TEST(PixelAccess, TrueColourReadsAndWritesTheStoredBytes) {
    for (const std::uint8_t colourType : {2, 6}) {
        for (const std::uint8_t depth : {8, 16}) {
            SCOPED_TRACE(::testing::Message() << int(colourType) << ", " << int(depth) << " bits");
            // gAMA is present to show that truecolour reads and writes ignore it.
            auto document = LoadImage(3, 2, depth, colourType, {MakeChunk("gAMA", kGamma100000)});
            // Row 1 in the document's own order; bytes 3..5 are pixel 1 in blue, green, red order.
            std::uint8_t* row = document->RowPointer(1);
            row[3] = 30, row[4] = 20, row[5] = 10;
            EXPECT_EQ(document->ReadPixel(1, 1), Rgb(10, 20, 30));

            StoreState expected = Snapshot(*document);
            document->WritePixel(2, 0, Rgb(1, 128, 254));
            // The expected store differs only in pixel (2, 0)'s three bytes, blue first.
            SetValueAt(expected.Rows.data(), *document->HeaderChunk(), 2, 0, 254u | (128u << 8) | (1u << 16));
            ExpectSameStore(expected, Snapshot(*document));
            EXPECT_EQ(document->ReadPixel(2, 0), Rgb(1, 128, 254));
        }
    }
}

// --- writes -------------------------------------------------------------------

TEST(PixelAccess, GrayAlphaWriteKeepsTheRedByte) {
    // Built, so there is no gAMA chunk and a stored 10 reads back as gray 10.
    auto document = NewDocument(2, 2, 8, 4);
    document->WritePixel(1, 0, Rgb(10, 20, 30));
    // Red alone decides: green 20 and blue 30 are ignored.
    EXPECT_EQ(ValueAt(*document, 1, 0), 10u);
    EXPECT_EQ(document->ReadPixel(1, 0), Rgb(10, 10, 10));
    document->WritePixel(0, 1, Rgb(200, 0, 255));
    EXPECT_EQ(ValueAt(*document, 0, 1), 200u);
    // Pixel (0, 0) was not written and still holds 0.
    EXPECT_EQ(ValueAt(*document, 0, 0), 0u);
}

// A bit depth that may address fewer entries than the palette has, with the entry whose colour is
// written and the entry expected in the store.
struct AddressCase {
    std::uint8_t BitDepth;
    int Entries;
    int Wanted;    // the entry whose colour is written
    int Expected;  // the entry stored
};

// Gives gtest a readable description of each parameter.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << int(c.BitDepth) << " bits, " << c.Entries << " entries, entry " << c.Wanted;
}

class PixelAccessPaletteWrite : public ::testing::TestWithParam<AddressCase> {};

// Entry i is (40i, 0, 0) up to 5, then (255, 15(i-5), 0): the nearest
// addressable entry to a far one is the highest the pixel can address.
TEST_P(PixelAccessPaletteWrite, ChoosesOnlyEntriesThePixelCanAddress) {
    const auto& param = GetParam();
    Bytes palette;
    for (int i = 0; i < param.Entries; ++i)
        palette.insert(palette.end(),
                       {std::uint8_t(i <= 5 ? 40 * i : 255), std::uint8_t(i <= 5 ? 0 : 15 * (i - 5)), 0});
    // Nine pixels wide, so at 1 and 2 bits pixel 4 shares a byte with neighbours and any spill
    // into them would show.
    auto document = LoadImage(9, 2, param.BitDepth, 3, {MakeChunk("PLTE", palette)});
    // The wanted colour is taken from the table as loaded, so the written colour matches that
    // entry exactly.
    const TRGBQuad& wanted = ColourTable(*document)[param.Wanted];
    // Neighbours hold the highest addressable index; they must stay.
    const std::uint32_t neighbour = std::uint32_t(std::min(param.Entries, 1 << param.BitDepth) - 1);
    for (int x = 0; x < 9; ++x) SetValueAt(*document, x, 1, neighbour);
    // Pixel 4 starts at 0, which differs from the expected entry in every case, so a write that
    // does nothing would fail.
    SetValueAt(*document, 4, 1, 0);
    StoreState expected = Snapshot(*document);
    document->WritePixel(4, 1, Rgb(wanted.rgbRed, wanted.rgbGreen, wanted.rgbBlue));
    // The expected store is the snapshot with only pixel 4 changed.
    SetValueAt(expected.Rows.data(), *document->HeaderChunk(), 4, 1, std::uint32_t(param.Expected));
    ExpectSameStore(expected, Snapshot(*document));
}

// Two bits with eight entries can address 0..3, which are (0,0,0) to (120,0,0). Entry 6 is
// (255,15,0), nearest to entry 3 at 135² + 15². Where the wanted entry is addressable, it is
// chosen itself.
INSTANTIATE_TEST_SUITE_P(Table, PixelAccessPaletteWrite,
                         ::testing::Values(AddressCase{1, 8, 5, 1}, AddressCase{1, 8, 1, 1}, AddressCase{2, 8, 6, 3},
                                           AddressCase{2, 8, 2, 2}, AddressCase{2, 16, 15, 3},
                                           AddressCase{4, 20, 19, 15}, AddressCase{4, 20, 9, 9},
                                           AddressCase{8, 3, 2, 2}, AddressCase{8, 12, 11, 11}),
                         ReadableParamName());

TEST(PixelAccess, PaletteWriteWithAnEmptyPaletteChangesNothing) {
    // An empty PLTE chunk leaves no entry to choose, and index 7 is past it.
    auto document = LoadImage(4, 2, 8, 3, {MakeChunk("PLTE", {})});
    SetValueAt(*document, 1, 1, 7);
    const StoreState before = Snapshot(*document);
    // Black, white and a system colour; none of them may change the pixel.
    for (TColor colour : {Rgb(0, 0, 0), Rgb(255, 255, 255), SystemColour(COLOR_BTNFACE)})
        document->WritePixel(1, 1, colour);
    ExpectSameStore(before, Snapshot(*document));
}

// Red and blue twice: the index held wins among equals, else the lowest.
TEST(PixelAccess, PaletteWriteBetweenDuplicatesKeepsTheIndexHeld) {
    // Four entries: red, blue, red, blue at indices 0..3.
    auto document = LoadImage(4, 1, 4, 3, {MakeChunk("PLTE", {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255})});
    for (int x = 0; x < 4; ++x) SetValueAt(*document, x, 0, std::uint32_t(x));
    const StoreState before = Snapshot(*document);
    // Writing each pixel's own colour back keeps its index, even though that colour also exists at
    // another index.
    for (int x = 0; x < 4; ++x) document->WritePixel(x, 0, document->ReadPixel(x, 0));
    ExpectSameStore(before, Snapshot(*document));

    document->WritePixel(1, 0, Rgb(250, 0, 0));  // holds blue: the lowest red
    // Pixel 3 holds blue. The reds at 0 and 2 tie at distance 0 and 3 is not among them, so the
    // lowest, 0, is stored.
    document->WritePixel(3, 0, Rgb(255, 0, 0));
    document->WritePixel(2, 0, Rgb(200, 0, 10));  // holds the second red
    for (auto [x, index] : {std::pair{0, 0u}, {1, 0u}, {2, 2u}, {3, 0u}}) EXPECT_EQ(ValueAt(*document, x, 0), index);
}

// 2-bit levels are held as 0, 5, 10, 15: 119 is nearer 85 (level 1) than 170;
// 128 is nearer 170. Pure red is 43350 from gray 85, 65025 from both black
// and 170.
TEST(PixelAccess, TwoBitGrayWriteChoosesAmongTheFourLevels) {
    // Loaded, so the table holds the gray levels against which writes are scored.
    auto document = LoadImage(4, 1, 2, 0);
    const std::pair<TColor, std::uint32_t> writes[] = {
        {Rgb(119, 119, 119), 5}, {Rgb(128, 128, 128), 10}, {Rgb(255, 0, 0), 5}, {Rgb(255, 255, 255), 15}};
    // The same pixel is rewritten four times, each write starting from the previous value.
    for (const auto& [colour, stored] : writes) {
        document->WritePixel(2, 0, colour);
        EXPECT_EQ(ValueAt(*document, 2, 0), stored) << std::hex << colour;
    }
    // The pixels on both sides of the written one stay at 0.
    EXPECT_EQ(ValueAt(*document, 1, 0), 0u);
    EXPECT_EQ(ValueAt(*document, 3, 0), 0u);
}

// A system colour is written as the colour the scheme gives it.
TEST(PixelAccess, SystemColoursAreResolvedBeforeEveryWrite) {
    for (const auto& [system, plain] : kSystemColours) {
        // Unary plus turns each captureless lambda into a function pointer, so the braced list has
        // a single element type. Each call makes a fresh document.
        for (auto make : {+[] {
                              // A two-bit palette whose four entries are the scheme colours of
                              // kSystemColours, in the same order.
                              return LoadImage(
                                  3, 2, 2, 3,
                                  {MakeChunk("PLTE", {255, 255, 255, 212, 208, 200, 10, 36, 106, 0, 0, 0})});
                          },
                          +[] { return LoadImage(3, 2, 4, 0); }, +[] { return NewDocument(3, 2, 16, 4); },
                          +[] { return NewDocument(3, 2, 8, 2); }, +[] { return NewDocument(3, 2, 16, 6); }}) {
            // Two fresh documents of the same kind, one written with the system colour and one
            // with its plain colour; their stores must match byte for byte.
            auto bySystem = make(), byPlain = make();
            SCOPED_TRACE(::testing::Message() << std::hex << system << " on colour type "
                                              << int(bySystem->HeaderChunk()->HeaderFields.ColourType));
            bySystem->WritePixel(1, 1, system);
            byPlain->WritePixel(1, 1, plain);
            ExpectSameStore(Snapshot(*byPlain), Snapshot(*bySystem));
            EXPECT_EQ(bySystem->ReadPixel(1, 1), byPlain->ReadPixel(1, 1));
        }
    }
    // An explicit RGB case: the stored bytes are the scheme's button-face colour, blue first.
    auto rgb = NewDocument(2, 1, 8, 2);
    rgb->WritePixel(1, 0, SystemColour(COLOR_BTNFACE));
    EXPECT_EQ(ValueAt(*rgb, 1, 0), 200u | (208u << 8) | (212u << 16));
    EXPECT_EQ(rgb->ReadPixel(1, 0), Rgb(212, 208, 200));
}

// --- random writes checked against every value the image can hold -------------

struct FormatCase {
    const char* Name;
    std::uint8_t ColourType, BitDepth;
    int PaletteEntries;  // -1: no palette chunk
    // Adds a gAMA chunk; it applies only to loaded images.
    bool Gamma;
    bool Built;  // NewDocument instead of a loaded file
};

// Names each case in test output.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.Name; }

class PixelAccessRandomWrites : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelAccessRandomWrites, StoreTheNearestValueAndNothingElse) {
    const auto& param = GetParam();
    // A fixed seed, so rounds and failures repeat.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::uint32_t width = 7, height = 5;
    std::unique_ptr<TPNGObject> document;
    // Built documents get no chunks; the gamma and palette fields only shape loaded ones.
    if (param.Built) {
        document = NewDocument(width, height, param.BitDepth, param.ColourType);
    } else {
        std::vector<Bytes> chunks;
        if (param.Gamma) chunks.push_back(MakeChunk("gAMA", kGamma100000));
        if (param.PaletteEntries >= 0) {
            // Random colours, every third one a copy of an earlier one.
            Bytes palette;
            for (int i = 0; i < param.PaletteEntries; ++i)
                for (int c = 0; c < 3; ++c)
                    palette.push_back(i % 3 == 2 ? palette[std::size_t(3 * (i / 2) + c)] : std::uint8_t(byte(random)));
            chunks.push_back(MakeChunk("PLTE", palette));
        }
        document = LoadImage(width, height, param.BitDepth, param.ColourType, chunks);
    }
    auto& header = *document->HeaderChunk();
    // A palette image without a chunk reads its table directly, so the table is filled with random
    // colours to give writes real choices.
    if (param.ColourType == kColourPalette && param.PaletteEntries < 0)
        for (auto& entry : header.PlaneInfo.bmiColors)
            entry = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random)), 0};
    // A random store makes the current value at each write arbitrary, including palette indices
    // past the chunk's entries.
    FillStoreRandomly(*document, random);
    // The number of valid values: the chunk's entries when there is a chunk, else 2 to the store
    // bits capped at 256. For truecolour it only bounds kind 1 picks, and those are skipped there.
    const int readable =
        param.PaletteEntries >= 0 ? param.PaletteEntries : 1 << std::min<int>(header.StoreBitCount(), 8);

    // Stops after the first failing round, so one failure does not flood the output.
    for (int round = 0; round < 600 && !HasFailure(); ++round) {
        const int x = byte(random) % int(width), y = byte(random) % int(height);
        // Kinds 0, 1 and 2 pick a system colour, a table colour or a colour already shown in the
        // image; the other five kinds keep the random colour.
        const int kind = byte(random) % 8;
        TColor colour = Rgb(byte(random), byte(random), byte(random));
        if (kind == 0) colour = kSystemColours[byte(random) % 4].first;
        if (kind == 1 && header.StoreBitCount() < 24) {
            // A colour of the table, often one held twice.
            const TRGBQuad& entry = header.PlaneInfo.bmiColors[byte(random) % std::max(readable, 1)];
            colour = Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
        }
        // The colour of a pixel in the same row, with its x drawn independently.
        if (kind == 2) colour = ExpectedRead(*document, byte(random) % int(width), y);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ": (" << x << ", " << y << ") <- " << std::hex << colour);

        StoreState expected = Snapshot(*document);
        const std::optional<std::uint32_t> value = ExpectedWrite(*document, x, y, colour);
        // No value means the pixel must stay, so the expected store is then the unchanged
        // snapshot.
        if (value) SetValueAt(expected.Rows.data(), header, x, y, *value);
        document->WritePixel(x, y, colour);
        ExpectSameStore(expected, Snapshot(*document));
        // A palette pixel holding a value past the readable count would raise on read, so the read
        // check is skipped for it.
        if (param.ColourType != kColourPalette || int(ValueAt(*document, x, y)) < readable) {
            EXPECT_EQ(document->ReadPixel(x, y), ExpectedRead(*document, x, y));
        }
    }
}

// Palettes shorter and longer than the depth can address, palettes without a chunk, each gray
// depth with and without gamma, gray with alpha, and truecolour.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelAccessRandomWrites,
    ::testing::Values(FormatCase{"Palette1", 3, 1, 2, false, false}, FormatCase{"Palette1Long", 3, 1, 8, true, false},
                      FormatCase{"Palette2", 3, 2, 3, false, false}, FormatCase{"Palette2Long", 3, 2, 16, false, false},
                      FormatCase{"Palette4", 3, 4, 11, true, false}, FormatCase{"Palette8", 3, 8, 256, false, false},
                      FormatCase{"Palette8Short", 3, 8, 40, true, false},
                      FormatCase{"Palette4NoChunk", 3, 4, -1, false, true},
                      FormatCase{"Palette8NoChunk", 3, 8, -1, false, true}, FormatCase{"Gray1", 0, 1, -1, false, false},
                      FormatCase{"Gray2", 0, 2, -1, true, false}, FormatCase{"Gray4", 0, 4, -1, false, false},
                      FormatCase{"Gray4Gamma", 0, 4, -1, true, false}, FormatCase{"Gray8Gamma", 0, 8, -1, true, false},
                      FormatCase{"Gray16", 0, 16, -1, false, false}, FormatCase{"GrayAlpha8", 4, 8, -1, false, true},
                      FormatCase{"GrayAlpha16Gamma", 4, 16, -1, true, false}, FormatCase{"Rgb8", 2, 8, -1, false, true},
                      FormatCase{"Rgb16Gamma", 2, 16, -1, true, false}, FormatCase{"Rgba8", 6, 8, -1, false, true},
                      FormatCase{"Rgba16", 6, 16, -1, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- every PngSuite image ----------------------------------------------------------

// Each pixel reads as the colour the store holds for it (the table entry of
// its value, or its stored bytes), and writing every colour back changes
// nothing.
TEST(PixelAccessSuite, EveryPixelReadsAsStoredAndWritesBackUnchanged) {
    // Files are counted so the closing check shows the suite was actually found.
    int checked = 0;
    for (const auto& path : PngSuiteFiles(false)) {
        SCOPED_TRACE(path.filename().string());
        auto document = LoadDocument(ReadFileBytes(path));
        const auto& header = *document->HeaderChunk();
        const int width = document->PixelWidth(), height = document->PixelHeight();
        const StoreState before = Snapshot(*document);
        std::vector<TColor> colours;
        int mismatches = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = ValueAt(*document, x, y);
                TColor expected = Rgb(v >> 16, (v >> 8) & 255, v & 255);
                // For stores under 24 bits, gray included, the expected colour is the table entry
                // of the value; for truecolour it is the stored bytes.
                if (header.StoreBitCount() < 24) {
                    const TRGBQuad& entry = header.PlaneInfo.bmiColors[v];
                    expected = Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
                }
                // -1 marks a read that threw, so it also counts as a mismatch.
                TColor read = -1;
                EXPECT_NO_THROW(read = document->ReadPixel(x, y)) << x << ", " << y;
                // Only the first three mismatches per file are reported; the rest are only
                // counted.
                if (read != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): read " << std::hex << read << ", stored " << expected;
                // Colours are kept in row order to be written back below.
                colours.push_back(read);
            }
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) document->WritePixel(x, y, colours[std::size_t(y * width + x)]);
        ExpectSameStore(before, Snapshot(*document));
        ++checked;
    }
    // At least 150 files must have been checked.
    EXPECT_GE(checked, 150);
}

// --- transparency -------------------------------------------------------------

struct KindCase {
    const char* Name;
    std::uint8_t ColourType, BitDepth;
    std::optional<Bytes> Values;  // tRNS data, none without the chunk
    // The expected kind; IsTransparent is expected to be true for any kind but tkOpaque.
    TTransparencyKind Kind;
    // The expected KeyColour, 0 where the test expects none.
    TColor Key;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.Name; }

class PixelAccessTransparency : public ::testing::TestWithParam<KindCase> {};

TEST_P(PixelAccessTransparency, FollowsColourTypeAndTransparencyChunk) {
    const auto& param = GetParam();
    std::vector<Bytes> chunks;
    // Palette images get the fixed four-entry palette ahead of tRNS, as the PNG chunk order
    // requires.
    if (param.ColourType == kColourPalette) chunks.push_back(MakeChunk("PLTE", kFourColours));
    if (param.Values) chunks.push_back(MakeChunk("tRNS", *param.Values));
    auto document = LoadImage(3, 2, param.BitDepth, param.ColourType, chunks);
    EXPECT_EQ(document->TransparencyKind(), param.Kind);
    EXPECT_EQ(document->IsTransparent(), param.Kind != tkOpaque);
    EXPECT_EQ(document->KeyColour(), param.Key);
}

// Gray key 5 gives (5,5,5); 2-bit gray key 2 gives 2 * 85 = 170; 16-bit RGB keeps each sample's
// high byte: 0x12, 0xAB, 0x00. Palette keys are the colour of the entry whose value is 0, the
// first one when several are, even where the kind is graded. Gray alpha and RGBA stay graded with
// no key, even with tRNS.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelAccessTransparency,
    ::testing::Values(KindCase{"Gray", 0, 8, std::nullopt, tkOpaque, 0},
                      KindCase{"GrayKey", 0, 8, Bytes{0, 5}, tkKeyColour, Rgb(5, 5, 5)},
                      KindCase{"Gray2Key", 0, 2, Bytes{0, 2}, tkKeyColour, Rgb(170, 170, 170)},
                      KindCase{"Rgb", 2, 8, std::nullopt, tkOpaque, 0},
                      KindCase{"RgbKey16", 2, 16, Bytes{0x12, 0x34, 0xAB, 0xCD, 0, 0xFF}, tkKeyColour,
                               Rgb(0x12, 0xAB, 0)},
                      KindCase{"RgbKey8", 2, 8, Bytes{0, 10, 0, 20, 0, 30}, tkKeyColour, Rgb(10, 20, 30)},
                      KindCase{"Palette", 3, 8, std::nullopt, tkOpaque, 0},
                      // One value below 255, and that one 0: on/off transparency.
                      KindCase{"PaletteOneZero", 3, 8, Bytes{255, 255, 0, 255}, tkKeyColour, Rgb(0, 0, 255)},
                      KindCase{"PaletteFirstZero", 3, 2, Bytes{0}, tkKeyColour, Rgb(255, 0, 0)},
                      // A single partial value, two values below 255, or none: graded.
                      KindCase{"PalettePartial", 3, 8, Bytes{255, 128, 255}, tkAlpha, 0},
                      KindCase{"PaletteTwoZeros", 3, 8, Bytes{0, 0}, tkAlpha, Rgb(255, 0, 0)},
                      KindCase{"PaletteZeroAndPartial", 3, 4, Bytes{0, 128}, tkAlpha, Rgb(255, 0, 0)},
                      KindCase{"PaletteAllOpaque", 3, 8, Bytes{255, 255}, tkAlpha, 0},
                      KindCase{"GrayAlpha", 4, 8, std::nullopt, tkAlpha, 0},
                      KindCase{"GrayAlphaKey", 4, 16, Bytes{0, 0}, tkAlpha, 0},
                      KindCase{"Rgba", 6, 8, std::nullopt, tkAlpha, 0},
                      KindCase{"RgbaKey", 6, 8, Bytes{0, 1, 0, 2, 0, 3}, tkAlpha, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PixelAccess, TransparencyNeedsAHeader) {
    TPNGObject empty;
    // Without a header both queries raise EPNGHeaderNotPresent, while KeyColour reports 0 instead.
    ExpectError<EPNGHeaderNotPresent>([&] { empty.TransparencyKind(); }, PngMessages::HeaderNotPresent);
    ExpectError<EPNGHeaderNotPresent>([&] { empty.IsTransparent(); }, PngMessages::HeaderNotPresent);
    EXPECT_EQ(empty.KeyColour(), 0);
}

// --- the platform palette ------------------------------------------------------

std::vector<TPaletteEntry> EntriesOf(HPALETTE palette) {
    // Asks for up to 300 entries so a palette larger than 256 would show; the vector is then cut
    // to the count returned.
    std::vector<TPaletteEntry> entries(300);
    entries.resize(std::size_t(GetPaletteEntries(palette, 0, 300, entries.data())));
    return entries;
}

void ExpectPaletteOfTable(HPALETTE palette, const TPNGObject& document) {
    const auto entries = EntriesOf(palette);
    // ASSERT, so the loop never indexes past a shorter palette.
    ASSERT_EQ(entries.size(), 256u);
    const TRGBQuad* table = ColourTable(document);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[std::size_t(i)].peRed, table[i].rgbRed) << i;
        EXPECT_EQ(entries[std::size_t(i)].peGreen, table[i].rgbGreen) << i;
        EXPECT_EQ(entries[std::size_t(i)].peBlue, table[i].rgbBlue) << i;
    }
}

// Images with a colour table: 4-bit gray with gamma, an 8-bit palette with gamma, and a 1-bit
// palette without a PLTE chunk.
std::vector<std::unique_ptr<TPNGObject>> PaletteHoldingImages() {
    std::vector<std::unique_ptr<TPNGObject>> list;
    list.push_back(LoadImage(3, 2, 4, 0, {MakeChunk("gAMA", kGamma100000)}));
    list.push_back(LoadImage(3, 2, 8, 3, {MakeChunk("gAMA", kGamma100000), MakeChunk("PLTE", kFourColours)}));
    list.push_back(LoadImage(3, 2, 1, 3));
    return list;
}

TEST(PixelAccessLogicalPalette, HoldsTheColourTableAndIsKeptUntilTheColoursAreSet) {
    for (auto& document : PaletteHoldingImages()) {
        SCOPED_TRACE(int(document->HeaderChunk()->HeaderFields.ColourType));
        HPALETTE palette = document->LogicalPalette();
        ASSERT_NE(palette, nullptr);
        ExpectPaletteOfTable(palette, *document);
        // A table changed behind its back does not make a new palette.
        const TRGBQuad old = ColourTable(*document)[3];
        document->HeaderChunk()->PlaneInfo.bmiColors[3] = {1, 2, 3, 0};
        // The same handle comes back still holding the old entries, so the palette is kept rather
        // than rebuilt from the table.
        EXPECT_EQ(document->LogicalPalette(), palette);
        EXPECT_EQ(EntriesOf(palette)[3].peRed, old.rgbRed);
        EXPECT_EQ(EntriesOf(palette)[3].peBlue, old.rgbBlue);
    }
}

TEST(PixelAccessLogicalPalette, ANewLoadGivesThePaletteOfTheNewImage) {
    auto document = LoadImage(3, 2, 8, 3, {MakeChunk("PLTE", kFourColours)});
    ExpectPaletteOfTable(document->LogicalPalette(), *document);
    TMemoryStream stream(MinimalPng(HeaderData(3, 2, 8, 3), {MakeChunk("PLTE", {1, 2, 3, 4, 5, 6})}));
    // Loading a second image into the same document must yield the new image's palette.
    document->ReadPng(stream);
    // Entry 1 of the new PLTE is (4, 5, 6), so red 4 confirms that the table was reloaded.
    ASSERT_EQ(ColourTable(*document)[1].rgbRed, 4);
    ExpectPaletteOfTable(document->LogicalPalette(), *document);
}

TEST(PixelAccessLogicalPalette, SettingCopiesTheEntriesWithoutGamma) {
    for (auto& document : PaletteHoldingImages()) {
        SCOPED_TRACE(int(document->HeaderChunk()->HeaderFields.ColourType));
        auto* paletteChunk = document->ChunkList.FirstOf<TChunkPLTE>();
        // -1 stands for no palette chunk.
        const int entryCount = paletteChunk ? paletteChunk->EntryCount : -1;
        // Builds the kept palette first, so the check after setting shows it was replaced.
        document->LogicalPalette();
        // The reserved bytes are marked, so the comparison shows that setting leaves them as they
        // are.
        for (auto& entry : document->HeaderChunk()->PlaneInfo.bmiColors) entry.rgbReserved = 0x5A;
        StoreState expected = Snapshot(*document);
        const TPaletteEntry given[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {250, 128, 7, 0}};
        // The palette passed in stays the test's own; the test deletes it at the end.
        HPALETTE mine = CreatePalette(0x300, given, 3);
        document->SetLogicalPalette(mine);
        // Only the three given entries change in the table, stored blue, green, red; the rest of
        // the table keeps its bytes.
        for (int i = 0; i < 3; ++i) {
            expected.Table[std::size_t(4 * i)] = given[i].peBlue;
            expected.Table[std::size_t(4 * i + 1)] = given[i].peGreen;
            expected.Table[std::size_t(4 * i + 2)] = given[i].peRed;
        }
        ExpectSameStore(expected, Snapshot(*document));
        if (paletteChunk) {
            EXPECT_EQ(paletteChunk->EntryCount, entryCount);
        }
        // The colours are what the image shows now, and what its palette holds.
        SetValueAt(*document, 0, 0, 1);
        if (document->HeaderChunk()->HeaderFields.ColourType == kColourPalette) {
            EXPECT_EQ(document->ReadPixel(0, 0), Rgb(4, 5, 6));
        } else {
            // A gray pixel still reads as its level through the gamma map.
            const int gray = ExpectedGammaTables(100000).Forward[17];
            EXPECT_EQ(document->ReadPixel(0, 0), Rgb(gray, gray, gray));
        }
        // The palette returned now matches the new table.
        ExpectPaletteOfTable(document->LogicalPalette(), *document);
        // The given palette is still the caller's.
        EXPECT_EQ(EntriesOf(mine).size(), 3u);
        EXPECT_EQ(EntriesOf(mine)[2].peRed, 250);
        DeletePalette(mine);
    }
}

TEST(PixelAccessLogicalPalette, SettingTakesNoMoreThan256Entries) {
    auto document = LoadImage(3, 2, 8, 3);
    std::vector<TPaletteEntry> given(300);
    // Entry i is (i mod 256, 0, i / 2), because the uint8_t cast wraps past 255.
    for (std::size_t i = 0; i < given.size(); ++i) given[i] = {std::uint8_t(i), 0, std::uint8_t(i / 2), 0};
    HPALETTE mine = CreatePalette(0x300, given.data(), 300);
    document->SetLogicalPalette(mine);
    // Only entries 0..255 reach the table; the 44 extra entries are dropped.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(ColourTable(*document)[i].rgbRed, i);
        EXPECT_EQ(ColourTable(*document)[i].rgbBlue, i / 2);
    }
    DeletePalette(mine);
}

TEST(PixelAccessLogicalPalette, ImagesWithoutColourTableHaveNone) {
    // RGB, RGBA and 8-bit gray with alpha: stores with no colour table in use.
    for (auto make : {+[] { return NewDocument(3, 2, 8, 2); }, +[] { return NewDocument(3, 2, 16, 6); },
                      +[] { return LoadImage(3, 2, 8, 4); }}) {
        auto document = make();
        EXPECT_EQ(document->LogicalPalette(), nullptr);
        const StoreState before = Snapshot(*document);
        const TPaletteEntry given[] = {{1, 2, 3, 0}};
        HPALETTE mine = CreatePalette(0x300, given, 1);
        // Setting is ignored here, and no palette appears afterwards.
        document->SetLogicalPalette(mine);
        ExpectSameStore(before, Snapshot(*document));
        EXPECT_EQ(document->LogicalPalette(), nullptr);
        DeletePalette(mine);
    }
}

// A load that stops in the header chunk leaves the header it read: an RGB
// header has no palette, whatever the image before had; a palette header's
// palette holds the colours its table has now, not those of the image before.
struct FailedLoadCase {
    const char* Name;
    std::uint8_t ColourType;
};

void PrintTo(const FailedLoadCase& c, std::ostream* out) { *out << c.Name; }

class PixelAccessLogicalPaletteAfterAFailedLoad : public ::testing::TestWithParam<FailedLoadCase> {};

TEST_P(PixelAccessLogicalPaletteAfterAFailedLoad, IsTheOneOfTheHeaderLeft) {
    auto document = LoadImage(3, 2, 8, 3, {MakeChunk("PLTE", kFourColours)});
    ASSERT_NE(document->LogicalPalette(), nullptr);
    // Height 0 makes the new header invalid, so the load throws after that header was read.
    TMemoryStream stream(MinimalPng(HeaderData(3, 0, 8, GetParam().ColourType)));
    EXPECT_THROW(document->ReadPng(stream), EPngInvalidIHDR);
    // The document keeps the header it just read, not the one of the previous image.
    ASSERT_TRUE(document->HasHeaderChunk());
    if (GetParam().ColourType == kColourPalette) {
        ExpectPaletteOfTable(document->LogicalPalette(), *document);
    } else {
        EXPECT_EQ(document->LogicalPalette(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PixelAccessLogicalPaletteAfterAFailedLoad,
                         ::testing::Values(FailedLoadCase{"AnRgbHeaderHasNone", 2},
                                           FailedLoadCase{"APaletteHeaderHasItsOwnColours", 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PixelAccessLogicalPalette, NeedsAHeader) {
    TPNGObject empty;
    // Both palette calls raise EPNGHeaderNotPresent without a header.
    ExpectError<EPNGHeaderNotPresent>([&] { empty.LogicalPalette(); }, PngMessages::HeaderNotPresent);
    HPALETTE mine = CreatePalette(0x300, nullptr, 0);
    ExpectError<EPNGHeaderNotPresent>([&] { empty.SetLogicalPalette(mine); }, PngMessages::HeaderNotPresent);
    DeletePalette(mine);
}

// --- size ---------------------------------------------------------------------

TEST(PixelAccess, WidthAndHeightCannotBeChanged) {
    auto document = LoadImage(5, 3, 4, 3, {MakeChunk("PLTE", kFourColours)});
    // The saved bytes are kept for the final check that nothing in the document changed.
    const Bytes saved = SaveDocument(*document);
    const StoreState before = Snapshot(*document);
    // The current sizes 5 and 3, another size, zero, a negative and a large value: each raises
    // CannotResize.
    for (const std::int32_t value : {5, 3, 6, 0, -1, 65535}) {
        ExpectError<EPngError>([&] { document->ChangeWidth(value); }, PngMessages::CannotResize);
        ExpectError<EPngError>([&] { document->ChangeHeight(value); }, PngMessages::CannotResize);
    }
    EXPECT_EQ(document->PixelWidth(), 5);
    EXPECT_EQ(document->PixelHeight(), 3);
    ExpectSameStore(before, Snapshot(*document));
    EXPECT_EQ(SaveDocument(*document), saved);
}

}  // namespace
}  // namespace lumivane::test
