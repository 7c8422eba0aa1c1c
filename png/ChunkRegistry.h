// The process-wide registry that maps a chunk type to the class handling it.
#pragma once

#include "platform/Export.h"
#include "png/Chunk.h"
#include "png/PngLists.h"

namespace lumivane {

// The registry list; null until the first registration. Each item is a
// separately allocated cell holding one chunk class reference.
extern LUMIVANE_API TPNGPointerList* ChunkClassRegistry;

LUMIVANE_API void RegisterChunkClass(const TChunkClass& chunkClass);
// Registers the nine standard chunk classes, in the order IEND, IHDR, IDAT,
// PLTE, gAMA, tRNS, tIME, tEXt, zTXt.
LUMIVANE_API void RegisterStandardChunks();
// Frees every cell, then the registry list.
LUMIVANE_API void ReleaseChunkClasses();

// Registers the standard chunk classes and the document's file format once
// per process (undone at exit). Runs before main; documents call it too, so
// that start-up order never leaves them without a registry.
LUMIVANE_API void StartCodec();

// Creates a chunk of the first registered class whose type name equals the
// type (taken up to its first zero byte), or a plain TChunk, owned by the
// document, with TypeCode set to the four type bytes.
LUMIVANE_API TChunk* NewChunkOfType(TPNGObject* document, const TChunkType& type);

}  // namespace lumivane
