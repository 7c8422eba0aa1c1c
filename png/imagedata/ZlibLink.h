// The codec's only link to zlib: stream contexts bound to a TStream for the
// image data, whole-buffer routines for compressed text, and the texts of
// zlib's result codes.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <string>

namespace lumivane {

class TStream;

// One zlib stream kept open across many calls. The caller owns it.
struct TZlibContext {
    z_stream ZStream;
    std::uint8_t* Staging;  // deflate: the output area; inflate: the input area
    TStream* Channel;       // the stream the context's user writes to or reads from
};

inline constexpr std::int32_t kInflateStagingSize = 65535;

// Deflate with the level (zlib method 8, window bits 15, the memory level
// and strategy, by default 8 and the default strategy) into a staging area
// of stagingSize bytes.
void OpenDeflate(TStream& stream, std::uint8_t level, std::int32_t stagingSize, TZlibContext& context, int strategy = 0,
                 int memoryLevel = 8);
// Ends the deflate stream and frees the staging area; writes nothing.
void CloseDeflate(TZlibContext& context);
// Inflate (window bits 15, zlib header expected) with a 65535-byte input area.
void OpenInflate(TStream& stream, TZlibContext& context);
void CloseInflate(TZlibContext& context);
// Starts the inflate stream over, with no input.
void ResetInflate(TZlibContext& context);

// Decompresses a whole zlib stream. output is null or a block from the
// system allocator, reused from its start; on return it holds outputCount
// bytes and belongs to the caller (free it with std::free, also after a
// failure). False, with errorText set to zlib's message (possibly empty),
// when the data is damaged, ends early, asks for a preset dictionary, or
// would inflate to more than outputLimit bytes (outputCount then equals the
// limit).
bool InflateBuffer(const std::uint8_t* input, std::int32_t inputCount, std::uint8_t*& output, std::int32_t& outputCount,
                   std::string& errorText, std::int32_t outputLimit = INT32_MAX);
// Compresses a whole buffer into a complete zlib stream; same conventions.
bool DeflateBuffer(const std::uint8_t* input, std::int32_t inputCount, std::int32_t level, std::uint8_t*& output,
                   std::int32_t& outputCount, std::string& errorText);

// Texts of zlib's result codes -6 to 2, indexed by code + 6.
extern const char* const ZlibResultTexts[9];
// The text of a result code; codes outside -6..2 get "(<code>)".
std::string ZlibResultText(int code);

// Ends a save whose deflate failed (a level zlib refused, for one): raises
// EPNGZLIBError with the compression message and the code's text.
[[noreturn]] void RaiseCompressError(int code);

}  // namespace lumivane
