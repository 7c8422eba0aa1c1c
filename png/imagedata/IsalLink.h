// The codec's link to isa-l's inflate: a streaming context for the image data
// and a whole-buffer routine for compressed text. Built without isa-l, no
// context can be made and the whole-buffer routine is zlib's.
//
// isa-l decodes every sound zlib stream to the same bytes as zlib, but it
// checks less (a declared window is ignored, an incomplete Huffman code is
// taken) and, on damaged or cut data, stops after a different number of
// bytes. So it is only given streams whose header zlib takes as it is, and
// its callers start again with zlib on anything but a clean result.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "png/Inflaters.h"

namespace lumivane {

// Whether the fast inflater is given a zlib stream that starts with these
// two bytes: only the header zlib takes without comment (check bits right,
// method 8, the 32 KiB window, no preset dictionary).
bool FastInflateTakes(std::uint8_t cmf, std::uint8_t flg);

class TFastInflate {
public:
    enum class TStatus {
        Going,   // the output is full or the input used up
        Ended,   // the stream ended and its Adler-32 was right
        Failed,  // damaged data, or something this context does not decode
    };

    // Null when the library was built without isa-l.
    static std::unique_ptr<TFastInflate> Create();
    ~TFastInflate();
    TFastInflate(const TFastInflate&) = delete;
    TFastInflate& operator=(const TFastInflate&) = delete;

    // The next piece of the stream, header included; it stays the caller's
    // and must hold until InputLeft() is 0.
    void GiveInput(const std::uint8_t* input, std::uint32_t count);
    std::uint32_t InputLeft() const;
    // Inflates into the output until it is full, the input is used up, the
    // stream ends or fails; produced counts the bytes written.
    TStatus Inflate(std::uint8_t* output, std::uint32_t count, std::uint32_t& produced);

private:
    TFastInflate();
    struct TState;
    TState* FState;
};

// InflateBuffer (ZlibLink.h) through the inflater chosen: the fast one
// decodes while the text is sound and within the limit; any other outcome
// is zlib's, decoded again from the start.
bool InflateBufferWith(TInflater inflater, const std::uint8_t* input, std::int32_t inputCount, std::uint8_t*& output,
                       std::int32_t& outputCount, std::string& errorText, std::int32_t outputLimit = INT32_MAX);

}  // namespace lumivane
