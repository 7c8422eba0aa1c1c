// The chunk base class: one object per chunk of a PNG file.
//
// A chunk keeps its data bytes verbatim, checks the CRC on reading and frames
// itself on writing. Chunk kinds that interpret their data derive from TChunk
// and override its virtual operations. Each chunk class is also known by
// reference, through its TChunkClass descriptor: the registry and the
// document create chunks from descriptors alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/Export.h"

namespace lumivane {

class TChunk;
class TChunkIHDR;
class TPNGObject;
class TStream;

// The four type bytes of a chunk, exactly as in the file.
using TChunkType = std::array<std::uint8_t, 4>;

constexpr TChunkType MakeChunkType(const char (&text)[5]) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]), static_cast<std::uint8_t>(text[2]),
            static_cast<std::uint8_t>(text[3])};
}

// A chunk class known by reference: its name, its base class and its
// constructor.
struct LUMIVANE_API TChunkClass {
    const char* ClassName;      // "TChunkIHDR"
    const TChunkClass* Parent;  // null for TChunk
    TChunk* (*Create)(TPNGObject* document);

    // The chunk type the class handles: its name after the prefix "TChunk"
    // ("IHDR" for TChunkIHDR; empty for TChunk itself).
    std::string_view ChunkTypeName() const;
    // True for this class and every class derived from it.
    bool InheritsFrom(const TChunkClass& other) const;
};

// Declares the class descriptor of a chunk class, inside its class body.
#define LUMIVANE_CHUNK_CLASS(Name)                                                       \
public:                                                                                  \
    static const ::lumivane::TChunkClass Class;                                          \
    const ::lumivane::TChunkClass& ClassType() const noexcept override { return Class; } \
                                                                                         \
private:

// Defines the class descriptor of a chunk class, in its source file.
// clang-format off
#define LUMIVANE_DEFINE_CHUNK_CLASS(Name, ParentName)                                                \
    const ::lumivane::TChunkClass Name::Class{                                                       \
        #Name, &ParentName::Class,                                                                   \
        [](::lumivane::TPNGObject* document) -> ::lumivane::TChunk* { return new Name(document); }}
// clang-format on

class LUMIVANE_API TChunk {
public:
    static const TChunkClass Class;
    virtual const TChunkClass& ClassType() const noexcept { return Class; }

    // Sets TypeCode from the class's chunk type name when it is four bytes
    // long (else four zero bytes), a one-byte Body and BodySize 0.
    explicit TChunk(TPNGObject* document) : TChunk(document, Class) {}
    virtual ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The chunk type of this object's class.
    std::string_view ChunkTypeName() const { return ClassType().ChunkTypeName(); }
    bool IsA(const TChunkClass& chunkClass) const { return ClassType().InheritsFrom(chunkClass); }

    // Makes this chunk a copy of another: type code and data.
    virtual void CopyFrom(const TChunk& source);
    // Reads size data bytes and the CRC that follows, checks and interprets
    // them. False makes the document's loader stop reading chunks.
    virtual bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size);
    // Writes the whole framed chunk.
    virtual bool WriteChunk(TStream& stream);

    // Sets BodySize and reallocates Body to size + 1 bytes, keeping the old
    // contents up to the smaller length.
    void ResizeBody(std::int32_t size);
    // The document's first chunk as a header chunk; null when the list is
    // empty; EInvalidCast when the first chunk is not a header chunk.
    TChunkIHDR* DocumentHeader() const;
    // Writes length, type, data and CRC.
    bool WriteFramed(TStream& stream);
    // The document's header chunk, for chunk kinds whose data means nothing
    // without it; EPNGHeaderNotPresent when there is none.
    TChunkIHDR& RequiredHeader() const;

    // Owned data buffer, always BodySize + 1 bytes (the spare byte has no
    // defined content).
    std::uint8_t* Body = nullptr;
    std::int32_t BodySize = 0;
    TPNGObject* Document;  // not owned
    TChunkType TypeCode{};

protected:
    TChunk(TPNGObject* document, const TChunkClass& chunkClass);
    // The base reading step, also run by the chunk kinds first.
    bool ReadBodyBytes(TStream& stream, const TChunkType& type, std::int32_t size);
};

// The end chunk. It adds nothing; it has a class of its own so that the
// registry finds it.
class LUMIVANE_API TChunkIEND : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkIEND)
public:
    explicit TChunkIEND(TPNGObject* document) : TChunk(document, Class) {}
};

}  // namespace lumivane
