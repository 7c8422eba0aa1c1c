/*
 * Keeps the process-wide list of chunk class descriptors and makes chunk objects from a four-byte
 * type. Registration appends in call order and lookup takes the first class whose type name
 * matches, so an earlier registration wins over a later duplicate. Release frees the cells and
 * sets the list back to null, so registration can start over.
 */
#include "png/ChunkRegistry.h"

#include <cstring>
#include <string_view>

#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunkTextual.h"
#include "png/chunks/ChunkgAMA.h"
#include "png/chunks/ChunktIME.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

TPNGPointerList* ChunkClassRegistry = nullptr;

void RegisterChunkClass(const TChunkClass& chunkClass) {
    // The list is created lazily, on the first registration.
    if (!ChunkClassRegistry) ChunkClassRegistry = new TPNGPointerList(nullptr);
    // The cell is heap-allocated and freed by ReleaseChunkClasses; the descriptor it points to is
    // static and is not freed.
    ChunkClassRegistry->Append(new const TChunkClass*(&chunkClass));
}

void RegisterStandardChunks() {
    RegisterChunkClass(TChunkIEND::Class);
    RegisterChunkClass(TChunkIHDR::Class);
    RegisterChunkClass(TChunkIDAT::Class);
    RegisterChunkClass(TChunkPLTE::Class);
    RegisterChunkClass(TChunkgAMA::Class);
    RegisterChunkClass(TChunktRNS::Class);
    RegisterChunkClass(TChunktIME::Class);
    RegisterChunkClass(TChunktEXt::Class);
    RegisterChunkClass(TChunkzTXt::Class);
}

void ReleaseChunkClasses() {
    if (!ChunkClassRegistry) return;
    for (std::int32_t i = 0; i < ChunkClassRegistry->ItemCount; ++i)
        delete static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i));
    delete ChunkClassRegistry;
    ChunkClassRegistry = nullptr;
}

TChunk* NewChunkOfType(TPNGObject* document, const TChunkType& type) {
    const TChunkClass* chunkClass = &TChunk::Class;
    if (ChunkClassRegistry) {
        // The type is compared only up to its first zero byte, so four zero bytes give an empty
        // name that no standard class has.
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(type.data(), 0, 4));
        const std::string_view wanted(reinterpret_cast<const char*>(type.data()),
                                      end ? static_cast<std::size_t>(end - type.data()) : 4);
        for (std::int32_t i = 0; i < ChunkClassRegistry->ItemCount; ++i) {
            const TChunkClass* candidate = *static_cast<const TChunkClass**>(ChunkClassRegistry->ItemAt(i));
            if (candidate->ChunkTypeName() == wanted) {
                chunkClass = candidate;
                break;
            }
        }
    }
    // Without a registry, or without a match, this is a plain TChunk.
    TChunk* chunk = chunkClass->Create(document);
    // This overwrites the code that Create derived from the class name, so an unknown type keeps
    // its own four bytes.
    chunk->TypeCode = type;
    return chunk;
}

}  // namespace lumivane
