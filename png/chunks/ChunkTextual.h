// The text chunk "tEXt" and the compressed text chunk "zTXt".
//
// Both carry a keyword and a text, kept as raw bytes (no character set is
// applied; the text may hold 0 bytes). Reading decodes the body into the two
// fields, writing rebuilds the body from them; a program embedding the codec
// may read and set the fields in between. The compressed text chunk holds its
// text uncompressed in Text and compresses it anew, at the document's
// DeflateLevel, whenever it is written.
#pragma once

#include <string>

#include "platform/Export.h"
#include "png/Chunk.h"

namespace lumivane {

class LUMIVANE_API TChunktEXt : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunktEXt)
public:
    explicit TChunktEXt(TPNGObject* document) : TChunk(document, Class) {}

    // Keyword and Text of the source (a text or compressed text chunk); the
    // body is rebuilt on writing. EPngError for a source of another class.
    void CopyFrom(const TChunk& source) override;
    // Keyword: the bytes before the first 0 byte (the whole body when there
    // is none); Text: the bytes after it. An empty body leaves both as they
    // are. Malformed bodies are no error.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Writes Keyword, a 0 byte and Text. Neither is checked.
    bool WriteChunk(TStream& stream) override;

    std::string Keyword;
    std::string Text;

protected:
    TChunktEXt(TPNGObject* document, const TChunkClass& chunkClass) : TChunk(document, chunkClass) {}
    // Sets Keyword from the body and returns the offset just after its
    // separator, or -1 when the body holds no 0 byte.
    std::int32_t DecodeKeyword();
};

class LUMIVANE_API TChunkzTXt : public TChunktEXt {
    LUMIVANE_CHUNK_CLASS(TChunkzTXt)
public:
    explicit TChunkzTXt(TPNGObject* document) : TChunktEXt(document, Class) {}

    // Keyword as for a text chunk; Text is the inflated zlib stream that
    // follows the separator and a compression method byte of 0. Any other
    // method, damaged or truncated data, or a missing method byte leave Text
    // empty: the chunk never fails to load because of its content.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Writes Keyword, 0, method 0 and Text compressed at the document's
    // DeflateLevel; an empty Text becomes " " first. When the compression
    // fails nothing is written and the result is false.
    bool WriteChunk(TStream& stream) override;
    // As for a text chunk; a body kept as read is copied too.
    void CopyFrom(const TChunk& source) override;

    // A text that inflates to more than this is not taken in: a small file
    // must not make the loader hold hundreds of megabytes. Such a chunk keeps
    // an empty Text and, while Text stays empty, is written back as read.
    static constexpr std::int32_t kMaxInflatedTextBytes = 8 << 20;
    // Past this many bytes of text taken in by one document, further
    // compressed texts are kept compressed as read, like an oversized one.
    static constexpr std::int64_t kMaxDocumentTextBytes = 64 << 20;
    bool KeptAsRead = false;
};

}  // namespace lumivane
