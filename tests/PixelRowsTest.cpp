// The row routines' colour lookup: the nearest table index takes the lowest
// among equals, and the value encoder's memory of recent colours never
// changes an answer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DrawingSupport.h"
#include "platform/drawing/PixelRows.h"

namespace lumivane::test {
namespace {

TEST(DrawingSurfaceColourLookup, NearestTableIndexTakesTheLowestAmongEquals) {
    const TRGBQuad table[] = {Quad(MakeColour(10, 0, 0)), Quad(MakeColour(30, 0, 0)), Quad(MakeColour(30, 0, 0)),
                              Quad(MakeColour(0, 0, 200)), Quad(clWhite)};
    const struct {
        TColor Colour;
        std::int32_t Count;
        std::int32_t Index;
    } cases[] = {{MakeColour(20, 0, 0), 5, 0},      {MakeColour(21, 0, 0), 5, 1},
                 {MakeColour(30, 0, 0), 5, 1},      {MakeColour(0, 0, 255), 5, 3},
                 {MakeColour(250, 250, 250), 5, 4}, {MakeColour(250, 250, 250), 4, 3},
                 {MakeColour(0, 0, 255), 3, 0},     {clBlack, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(NearestTableIndex(table, c.Count, RawOfColour(c.Colour)), c.Index)
            << std::hex << c.Colour << std::dec << " among " << c.Count;
}

TEST(DrawingSurfaceColourLookup, TheEncodersMemoryNeverChangesTheAnswer) {
    // Many colours, repeated so that remembered ones are asked again and
    // colliding ones replace each other, against a search of the whole table.
    std::mt19937 random(99);
    std::vector<TColor> table(256);
    for (TColor& colour : table) colour = RandomColour(random);
    std::vector<TColor> pool(5000);
    for (TColor& colour : pool) colour = RandomColour(random);
    for (const std::uint16_t bits : {std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{8}, std::uint16_t{16},
                                     std::uint16_t{24}, std::uint16_t{32}}) {
        HBITMAP target = MakeDib(1, 1, bits, false, table);
        TValueEncoder encoder(*target);
        int mismatches = 0;
        std::vector<std::uint32_t> row(64), expected(64);
        for (int i = 0; i < 40000; ++i) {
            const TColor colour = pool[random() % pool.size()];
            if (encoder.Encode(RawOfColour(colour) | 0xAB000000u) != ModelEncode(*target, colour) && ++mismatches <= 5)
                ADD_FAILURE() << bits << " bits: " << std::hex << colour;
            row[i % 64] = RawOfColour(colour);
            expected[i % 64] = ModelEncode(*target, colour);
            if (i % 64 == 63) {
                encoder.EncodeRow(row.data(), 64);
                if (row != expected && ++mismatches <= 5) ADD_FAILURE() << bits << " bits: a row differs";
            }
        }
        EXPECT_EQ(mismatches, 0) << bits;
        DeleteObject(target);
    }
}

}  // namespace
}  // namespace lumivane::test
