/*
 * Implements the chunk base class: class descriptors, the owned data buffer, reading data with a
 * CRC check, and writing a framed chunk. Reading runs ReadBody, which by default is just
 * ReadBodyBytes: it fills Body with size bytes and compares the stored CRC with one computed over
 * the type and Body. Writing runs WriteChunk, which by default is just WriteFramed: it emits
 * length, type code, data and a CRC computed the same way. Body is kept at BodySize + 1 bytes from
 * construction on, so it is never null, even for an empty chunk.
 */
#include "png/Chunk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Memory.h"
#include "platform/Streams.h"
#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

const TChunkClass TChunk::Class{"TChunk", nullptr,
                                [](TPNGObject* document) -> TChunk* { return new TChunk(document); }};
LUMIVANE_DEFINE_CHUNK_CLASS(TChunkIEND, TChunk);

std::string_view TChunkClass::ChunkTypeName() const {
    const std::string_view name(ClassName);
    // "TChunkIHDR" is ten characters, so substr(6) gives "IHDR"; "TChunk" itself is exactly six
    // and yields an empty name.
    return name.size() > 6 ? name.substr(6) : std::string_view();
}

bool TChunkClass::InheritsFrom(const TChunkClass& other) const {
    // Walks the parent chain up to TChunk, whose Parent is null, so a class also counts as
    // inheriting from itself.
    for (const TChunkClass* c = this; c; c = c->Parent)
        if (c == &other) return true;
    return false;
}

TChunk::TChunk(TPNGObject* document, const TChunkClass& chunkClass) : Document(document) {
    const std::string_view name = chunkClass.ChunkTypeName();
    // Any other name length leaves TypeCode at its four zero bytes.
    if (name.size() == 4) std::memcpy(TypeCode.data(), name.data(), 4);
    Body = static_cast<std::uint8_t*>(AllocateBytes(1));
}

TChunk::~TChunk() { std::free(Body); }

void TChunk::ResizeBody(std::int32_t size) {
    if (size < 0) size = 0;
    // A negative size is clamped to 0, and the extra byte keeps even a zero-size body allocated.
    Body = static_cast<std::uint8_t*>(ReallocateBytes(Body, static_cast<std::size_t>(size) + 1));
    BodySize = size;
}

void TChunk::CopyFrom(const TChunk& source) {
    TypeCode = source.TypeCode;
    ResizeBody(source.BodySize);
    if (source.BodySize > 0) std::memcpy(Body, source.Body, static_cast<std::size_t>(source.BodySize));
}

TChunkIHDR* TChunk::DocumentHeader() const {
    TChunk* first = Document ? Document->ChunkList.ItemAt(0) : nullptr;
    if (!first) return nullptr;
    // A first chunk of another kind raises EInvalidCast rather than returning null.
    if (!first->IsA(TChunkIHDR::Class)) throw EInvalidCast();
    return static_cast<TChunkIHDR*>(first);
}

TChunkIHDR& TChunk::RequiredHeader() const {
    if (!Document) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    return *Document->HeaderChunk();
}

bool TChunk::ReadBodyBytes(TStream& stream, const TChunkType& type, std::int32_t size) {
    // A length that the rest of the stream cannot hold is a chunk cut short:
    // it fails the CRC check without allocating room for it.
    const bool sizeKnown = stream.SizeKnown();
    if (size < 0 || (sizeKnown && size > stream.Remaining()))
        ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc);
    // From a source whose end is not known (a pipe), the body grows with the
    // bytes that arrive, so a length the source does not back costs nothing.
    constexpr std::int32_t kFirstPiece = 1 << 16;
    // From a pipe with size 200000: room starts at 65536, then doubles to 131072 (134464 bytes
    // remain), then becomes 200000 because the remaining 68928 no longer exceed room.
    std::int32_t room = sizeKnown ? size : std::min(size, kFirstPiece);
    ResizeBody(room);
    std::int32_t got = 0;
    while (got < size) {
        if (got == room) {
            room = size - room > room ? 2 * room : size;
            ResizeBody(room);
        }
        const std::int32_t n = stream.Read(Body + got, room - got);
        // A read of 0 or fewer bytes ends the loop early; got then falls short of size, and the
        // check below raises the CRC error.
        if (n <= 0) break;
        got += n;
    }
    std::uint8_t stored[4];
    // When got equals size, room has reached exactly size, so BodySize covers only the bytes read.
    if (got != size || stream.Read(stored, 4) != 4 || LoadBigEndian32(stored) != ChunkCrc(type.data(), Body, BodySize))
        ThrowPngError(TPngErrorKind::EPngInvalidCRC, PngMessages::InvalidCrc);
    return true;
}

bool TChunk::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    return ReadBodyBytes(stream, type, size);
}

bool TChunk::WriteFramed(TStream& stream) {
    std::uint8_t frame[8];
    // The length field counts the data alone, and the CRC covers type and data but not the length.
    StoreBigEndian32(frame, static_cast<std::uint32_t>(BodySize));
    std::memcpy(frame + 4, TypeCode.data(), 4);
    stream.WriteBuffer(frame, 8);
    if (BodySize > 0) stream.WriteBuffer(Body, BodySize);
    std::uint8_t crc[4];
    StoreBigEndian32(crc, ChunkCrc(TypeCode.data(), Body, BodySize));
    stream.WriteBuffer(crc, 4);
    return true;
}

bool TChunk::WriteChunk(TStream& stream) { return WriteFramed(stream); }

}  // namespace lumivane
