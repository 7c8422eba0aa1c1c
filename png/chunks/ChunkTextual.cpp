/*
 * Converts tEXt and zTXt bodies to and from Keyword and Text. For both classes, DecodeKeyword
 * splits the body at its first 0 byte. The zTXt reader first runs the tEXt reader, then discards
 * its Text and inflates what follows the method byte, adding the inflated size to the document's
 * running total. KeptAsRead marks a zTXt whose text stayed compressed because it reached the
 * limit. WriteChunk and CopyFrom then pass its original body on instead of compressing an empty
 * text.
 */
#include "png/chunks/ChunkTextual.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/PngErrors.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/imagedata/IsalLink.h"
#include "png/imagedata/ZlibLink.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktEXt, TChunk);
LUMIVANE_DEFINE_CHUNK_CLASS(TChunkzTXt, TChunktEXt);

namespace {

// A body is framed with a signed 32-bit length.
std::int32_t BodyLength(std::size_t length) {
    // A length that cannot be framed is raised as an out-of-memory error.
    if (length > static_cast<std::size_t>(INT32_MAX)) RaiseOutOfMemory();
    return static_cast<std::int32_t>(length);
}

}  // namespace

std::int32_t TChunktEXt::DecodeKeyword() {
    const auto* separator = static_cast<const std::uint8_t*>(std::memchr(Body, 0, static_cast<std::size_t>(BodySize)));
    const std::int32_t keywordLength = separator ? static_cast<std::int32_t>(separator - Body) : BodySize;
    Keyword.assign(reinterpret_cast<const char*>(Body), static_cast<std::size_t>(keywordLength));
    // For the body "k", 0, "abc" (5 bytes), the separator is at offset 1, Keyword is "k", and the
    // text starts at 2 with 3 bytes.
    return separator ? keywordLength + 1 : -1;
}

bool TChunktEXt::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    // Even the shortest body ("k" and its separator) carries a keyword.
    if (size > 0) {
        const std::int32_t textStart = DecodeKeyword();
        if (textStart < 0)
            Text.clear();
        else
            Text.assign(reinterpret_cast<const char*>(Body) + textStart, static_cast<std::size_t>(size - textStart));
    }
    return true;
}

bool TChunktEXt::WriteChunk(TStream& stream) {
    const std::size_t keywordLength = Keyword.size();
    // Keyword "Title" and text "Hi" give 5 + 1 + 2 = 8 bytes.
    ResizeBody(BodyLength(keywordLength + 1 + Text.size()));
    std::memcpy(Body, Keyword.data(), keywordLength);
    Body[keywordLength] = 0;
    std::memcpy(Body + keywordLength + 1, Text.data(), Text.size());
    return WriteFramed(stream);
}

void TChunktEXt::CopyFrom(const TChunk& source) {
    if (!source.IsA(TChunktEXt::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    const auto& text = static_cast<const TChunktEXt&>(source);
    Keyword = text.Keyword;
    Text = text.Text;
}

void TChunkzTXt::CopyFrom(const TChunk& source) {
    TChunktEXt::CopyFrom(source);
    // Only a source still holding its compressed body needs the raw bytes; any other source's Text
    // is compressed again on writing.
    if (source.IsA(TChunkzTXt::Class) && static_cast<const TChunkzTXt&>(source).KeptAsRead) {
        TChunk::CopyFrom(source);  // the compressed body travels with the copy
        KeptAsRead = true;
    }
}

bool TChunkzTXt::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!TChunktEXt::ReadBody(stream, type, size)) return false;
    if (size <= 0) return true;
    // The text reading took the bytes after the separator as text; here they
    // are the method byte and the compressed data.
    Text.clear();
    const std::int32_t methodAt = DecodeKeyword();
    // A missing separator, nothing after it, or a method byte other than 0 returns with Text
    // empty.
    if (methodAt < 0 || methodAt >= size || Body[methodAt] != 0) return true;

    // Each text is capped, and so are all texts of the document together.
    std::int32_t limit = kMaxInflatedTextBytes;
    // If the document has already taken 60 MiB, the limit is min(8 MiB, 4 MiB) = 4 MiB; at 64 MiB
    // or more it is 0.
    if (Document)
        limit = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(kMaxDocumentTextBytes - Document->InflatedTextBytes, 0, limit));
    std::uint8_t* inflated = nullptr;
    std::int32_t inflatedCount = 0;
    std::string ignoredError;
    const bool complete = InflateBufferWith(Document ? Document->Inflater : TInflater::Fast, Body + methodAt + 1,
                                            size - methodAt - 1, inflated, inflatedCount, ignoredError, limit);
    if (complete && inflatedCount > 0) {
        Text.assign(reinterpret_cast<const char*>(inflated), static_cast<std::size_t>(inflatedCount));
        if (Document) Document->InflatedTextBytes += inflatedCount;
    }
    // A text too large to take in is kept compressed, exactly as read.
    KeptAsRead = !complete && inflatedCount >= limit;
    std::free(inflated);
    return true;
}

bool TChunkzTXt::WriteChunk(TStream& stream) {
    // The stored body is reused only while Text stays empty; once a caller sets Text, the body is
    // rebuilt.
    if (KeptAsRead && Text.empty()) return WriteFramed(stream);
    if (Text.empty()) Text.push_back(' ');
    // Level 7 applies when the chunk has no document.
    const std::int32_t level = Document ? Document->DeflateLevel : 7;
    std::uint8_t* compressed = nullptr;
    std::int32_t compressedCount = 0;
    std::string ignoredError;
    if (!DeflateBuffer(reinterpret_cast<const std::uint8_t*>(Text.data()), BodyLength(Text.size()), level, compressed,
                       compressedCount, ignoredError)) {
        std::free(compressed);
        return false;
    }
    const std::size_t keywordLength = Keyword.size();
    // The compressed buffer is owned here, so it is freed before a failed resize's exception
    // propagates.
    try {
        ResizeBody(BodyLength(keywordLength + 2 + static_cast<std::size_t>(compressedCount)));
    } catch (...) {
        std::free(compressed);
        throw;
    }
    std::memcpy(Body, Keyword.data(), keywordLength);
    Body[keywordLength] = 0;      // separator
    Body[keywordLength + 1] = 0;  // compression method: zlib deflate
    std::memcpy(Body + keywordLength + 2, compressed, static_cast<std::size_t>(compressedCount));
    std::free(compressed);
    return WriteFramed(stream);
}

}  // namespace lumivane
