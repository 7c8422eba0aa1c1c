/*
 * Links the codec to zlib through three groups of code: streaming contexts whose staging area and
 * TStream are set up by the open calls and released by the close calls, whole-buffer inflate and
 * deflate, and the texts of zlib's result codes. Both whole-buffer routines run through
 * RunWholeBuffer, which keeps calling one zlib step while it grows the output block. It ends the
 * zlib stream on every return path, success or failure. Compression failures in the streaming path
 * are turned into EPNGZLIBError by RaiseCompressError.
 */
#include "png/imagedata/ZlibLink.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/Memory.h"
#include "png/PngErrors.h"
#include "png/PngMessages.h"

namespace lumivane {

namespace {

// The version text the initialisers are given.
constexpr const char* kZlibVersionText = "1.2.2";

// Grows a caller-owned output block geometrically; returns its new capacity.
std::size_t GrowBlock(std::uint8_t*& block, std::size_t capacity, std::size_t needed) {
    // Doubles from the current capacity, starting at 256, until needed fits. For example, capacity
    // 0 and needed 256 give 256; capacity 256 and needed 512 give 512.
    std::size_t grown = std::max<std::size_t>(capacity * 2, 256);
    while (grown < needed) grown *= 2;
    block = static_cast<std::uint8_t*>(ReallocateBytes(block, grown));
    return grown;
}

// Runs one whole-buffer inflate or deflate. step performs one zlib call.
template <class TStep, class TEnd>
bool RunWholeBuffer(z_stream& stream, std::uint8_t*& output, std::int32_t& outputCount, std::string& errorText,
                    std::int32_t outputLimit, TStep step, TEnd end) {
    // A negative limit clamps to 0, so the first check below fails before any output.
    const auto limit = static_cast<std::size_t>(std::max(outputLimit, 0));
    outputCount = 0;
    std::size_t capacity = 0;
    // The caller's old block is freed rather than kept, so the first grow allocates a fresh one.
    if (output) {
        // The caller's block is reused from its start; its size is unknown.
        std::free(output);
        output = nullptr;
    }
    for (;;) {
        // Grows whenever fewer than 256 bytes are free, but first refuses once the limit is
        // reached.
        if (capacity - static_cast<std::size_t>(outputCount) < 256) {
            // More output than the caller accepts (at most what a signed
            // 32-bit count can hold) fails like damaged data.
            if (static_cast<std::size_t>(outputCount) >= limit) {
                errorText.clear();
                end();
                return false;
            }
            capacity = GrowBlock(output, capacity, static_cast<std::size_t>(outputCount) + 256);
            // Capping at the limit keeps outputCount from passing it. With a limit of 300,
            // capacity goes 256 then 300; once 300 bytes are out, the next check fails with
            // outputCount equal to 300.
            capacity = std::min(capacity, limit);
        }
        stream.next_out = output + outputCount;
        stream.avail_out = static_cast<uInt>(capacity - static_cast<std::size_t>(outputCount));
        const uInt before = stream.avail_out;
        const int result = step();
        outputCount += static_cast<std::int32_t>(before - stream.avail_out);
        if (result == Z_STREAM_END) break;
        // Z_OK only loops when the call produced output or input is left. Z_OK with no progress,
        // Z_BUF_ERROR, Z_NEED_DICT and every error fall through to failure.
        if (result == Z_OK && (before != stream.avail_out || stream.avail_in > 0)) continue;
        // An error, a preset-dictionary request, or no progress possible
        // (the input ended before the stream did).
        errorText = result < 0 && stream.msg ? stream.msg : "";
        end();
        return false;
    }
    end();
    return true;
}

}  // namespace

const char* const ZlibResultTexts[9] = {
    "incompatible version (-6)",
    "buffer error (-5)",
    "insufficient memory (-4)",
    "data error (-3)",
    "stream error (-2)",
    "file error (-1)",
    "(0)",
    "stream end (1)",
    "need dictionary (2)",
};

std::string ZlibResultText(int code) {
    // The table is indexed by code + 6, so -3 gives entry 3, "data error (-3)". A code such as 5
    // falls outside the table and gets "(5)".
    if (code >= -6 && code <= 2) return ZlibResultTexts[code + 6];
    std::string text(1, '(');
    text += std::to_string(code);
    text += ')';
    return text;
}

void RaiseCompressError(int code) {
    ThrowPngError(TPngErrorKind::EPNGZLIBError, std::string(PngMessages::ZlibCompressError) + ZlibResultText(code));
}

void OpenDeflate(TStream& stream, std::uint8_t level, std::int32_t stagingSize, TZlibContext& context, int strategy,
                 int memoryLevel) {
    // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocators.
    std::memset(&context, 0, sizeof context);
    context.Staging = static_cast<std::uint8_t*>(AllocateBytes(static_cast<std::size_t>(stagingSize)));
    context.Channel = &stream;
    context.ZStream.next_out = context.Staging;
    context.ZStream.avail_out = static_cast<uInt>(stagingSize);
    // The version text and the z_stream size let zlib check that the caller and the library agree.
    deflateInit2_(&context.ZStream, level, Z_DEFLATED, MAX_WBITS, memoryLevel, strategy, kZlibVersionText,
                  static_cast<int>(sizeof(z_stream)));
}

void CloseDeflate(TZlibContext& context) {
    deflateEnd(&context.ZStream);
    // Clearing Staging makes a second free of it a free of null.
    std::free(context.Staging);
    context.Staging = nullptr;
}

void OpenInflate(TStream& stream, TZlibContext& context) {
    std::memset(&context, 0, sizeof context);
    context.Staging = static_cast<std::uint8_t*>(AllocateBytes(kInflateStagingSize));
    context.Channel = &stream;
    inflateInit_(&context.ZStream, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
}

void CloseInflate(TZlibContext& context) {
    inflateEnd(&context.ZStream);
    std::free(context.Staging);
    context.Staging = nullptr;
}

void ResetInflate(TZlibContext& context) {
    inflateReset(&context.ZStream);
    // Drops any leftover input pointer, so the next feed starts from nothing.
    context.ZStream.next_in = nullptr;
    context.ZStream.avail_in = 0;
}

bool InflateBuffer(const std::uint8_t* input, std::int32_t inputCount, std::uint8_t*& output, std::int32_t& outputCount,
                   std::string& errorText, std::int32_t outputLimit) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    inflateInit_(&stream, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
    stream.next_in = const_cast<Bytef*>(input);
    // A negative input count is treated as no input.
    stream.avail_in = static_cast<uInt>(std::max(inputCount, 0));
    return RunWholeBuffer(
        stream, output, outputCount, errorText, outputLimit, [&] { return inflate(&stream, Z_NO_FLUSH); },
        [&] { inflateEnd(&stream); });
}

bool DeflateBuffer(const std::uint8_t* input, std::int32_t inputCount, std::int32_t level, std::uint8_t*& output,
                   std::int32_t& outputCount, std::string& errorText) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    deflateInit_(&stream, level, kZlibVersionText, static_cast<int>(sizeof(z_stream)));
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(std::max(inputCount, 0));
    // Each step asks for Z_FINISH, so success is reached only at Z_STREAM_END; the limit is the
    // largest count a signed 32-bit outputCount holds.
    return RunWholeBuffer(
        stream, output, outputCount, errorText, INT32_MAX, [&] { return deflate(&stream, Z_FINISH); },
        [&] { deflateEnd(&stream); });
}

}  // namespace lumivane
