// Helpers shared by the tests of the palette, transparency, text and time
// chunks and of pixel access: error checks, chunk bodies read and written
// as the loader and saver do, and the colours and chunk data they share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "png/PngCodec.h"

namespace lumivane::test {

// A colour value from its red, green and blue.
constexpr TColor Rgb(int red, int green, int blue) { return red | (green << 8) | (blue << 16); }

// The gAMA data of a file gamma of 1.0 (100000).
inline const Bytes kGamma100000 = {0x00, 0x01, 0x86, 0xA0};

// PLTE data of four entries: red, green, blue, white.
inline const Bytes kFourColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Loads the file into a document that keeps only its store
// (KeepExactSamples off): a save then writes what the store holds, as
// documents always did before they kept the file's samples.
inline std::unique_ptr<TPNGObject> LoadStoreOnly(const Bytes& file) {
    auto document = std::make_unique<TPNGObject>();
    document->KeepExactSamples = false;
    TMemoryStream stream(file);
    document->ReadPng(stream);
    return document;
}

// Runs the action and expects it to raise the error kind TError (the kinds
// are siblings, so no other kind is caught here) with the message text.
template <class TError, class TAction>
void ExpectError(TAction&& action, std::string_view message) {
    try {
        action();
        ADD_FAILURE() << "expected an error: " << message;
    } catch (const TError& error) {
        EXPECT_EQ(error.Message(), message);
    }
}

// What the stream holds when a chunk's ReadBody is called: data then CRC.
inline Bytes BodyAndCrc(std::string_view type, const Bytes& data, std::uint32_t crcDelta = 0) {
    const Bytes chunk = MakeChunk(type, data, crcDelta);
    return Bytes(chunk.begin() + 8, chunk.end());
}

// Calls the chunk's ReadBody as the loader would, on a stream holding the
// data and its CRC.
inline bool ReadChunkBody(TChunk& chunk, std::string_view type, const Bytes& data) {
    TMemoryStream stream(BodyAndCrc(type, data));
    TChunkType code;
    std::copy(type.begin(), type.begin() + 4, code.begin());
    return chunk.ReadBody(stream, code, static_cast<std::int32_t>(data.size()));
}

// The framed chunk that the chunk's WriteChunk produces.
inline Bytes WrittenChunk(TChunk& chunk) {
    TMemoryStream stream;
    chunk.WriteChunk(stream);
    return stream.Bytes();
}

// The data of the first chunk of the type in a file; fails the test when
// there is none.
inline Bytes ChunkData(const Bytes& file, std::string_view type, int occurrence = 0) {
    const auto chunks = SplitChunks(file);
    const ChunkView* chunk = FindChunk(chunks, type, occurrence);
    if (!chunk) {
        ADD_FAILURE() << "no chunk " << type << " #" << occurrence;
        return {};
    }
    return chunk->Data;
}

}  // namespace lumivane::test
