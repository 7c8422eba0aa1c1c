// Chunk framing, CRC, the pointer lists and the chunk class registry.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "png/PngCodec.h"

namespace lumivane::test {
namespace {

TEST(Crc, MatchesKnownChunkChecksums) {
    // The CRC of an empty IEND chunk is fixed by the standard.
    const TChunkType iend = MakeChunkType("IEND");
    EXPECT_EQ(ChunkCrc(iend.data(), nullptr, 0), 0xAE426082u);
    // "123456789" is the customary check value of CRC-32.
    const Bytes digits = AsBytes("123456789");
    EXPECT_EQ(~AccumulateCrc(0xFFFFFFFFu, digits.data(), 9), 0xCBF43926u);
    // Feeding in pieces gives the same register as feeding at once.
    std::uint32_t running = AccumulateCrc(0xFFFFFFFFu, digits.data(), 4);
    running = AccumulateCrc(running, digits.data() + 4, 5);
    EXPECT_EQ(~running, 0xCBF43926u);
    EXPECT_EQ(AccumulateCrc(0x12345678u, digits.data(), 0), 0x12345678u);
    EXPECT_EQ(AccumulateCrc(0x12345678u, digits.data(), -5), 0x12345678u);
}

TEST(ByteOrder, SwapsBytes) {
    EXPECT_EQ(BigEndian32(0x11223344u), 0x44332211u);
    EXPECT_EQ(BigEndian16(0xABCD1234u), 0x3412u);
}

}  // namespace
}  // namespace lumivane::test
