// isa-l's inflate behind the adaptor, and the choice between it and zlib for
// whole buffers.
#include "png/imagedata/IsalLink.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "png/imagedata/ZlibLink.h"

#if LUMIVANE_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace lumivane {

bool FastInflaterBuilt() { return LUMIVANE_HAVE_ISAL != 0; }

bool FastInflateTakes(std::uint8_t cmf, std::uint8_t flg) {
    const bool checked = (static_cast<unsigned>(cmf) * 256 + flg) % 31 == 0;
    const bool deflate32K = cmf == 0x78;  // method 8, window 2^(7 + 8)
    const bool dictionary = (flg & 0x20) != 0;
    return checked && deflate32K && !dictionary;
}

#if LUMIVANE_HAVE_ISAL

struct TFastInflate::TState {
    inflate_state Inflate;
};

TFastInflate::TFastInflate() : FState(new TState) {
    isal_inflate_init(&FState->Inflate);
    FState->Inflate.crc_flag = ISAL_ZLIB;
}

TFastInflate::~TFastInflate() { delete FState; }

std::unique_ptr<TFastInflate> TFastInflate::Create() { return std::unique_ptr<TFastInflate>(new TFastInflate); }

void TFastInflate::GiveInput(const std::uint8_t* input, std::uint32_t count) {
    FState->Inflate.next_in = const_cast<std::uint8_t*>(input);
    FState->Inflate.avail_in = count;
}

std::uint32_t TFastInflate::InputLeft() const { return FState->Inflate.avail_in; }

TFastInflate::TStatus TFastInflate::Inflate(std::uint8_t* output, std::uint32_t count, std::uint32_t& produced) {
    inflate_state& state = FState->Inflate;
    state.next_out = output;
    state.avail_out = count;
    const std::uint32_t inputBefore = state.avail_in;
    const int result = isal_inflate(&state);
    produced = count - state.avail_out;
    if (result != ISAL_DECOMP_OK) return TStatus::Failed;
    if (state.block_state == ISAL_BLOCK_FINISH) return TStatus::Ended;
    // isa-l returns early only with its input used up; anything else is a
    // state this context does not know, and goes to zlib.
    if (produced < count && state.avail_in > 0 && state.avail_in == inputBefore) return TStatus::Failed;
    return TStatus::Going;
}

#else

struct TFastInflate::TState {};

TFastInflate::TFastInflate() : FState(nullptr) {}
TFastInflate::~TFastInflate() = default;
std::unique_ptr<TFastInflate> TFastInflate::Create() { return nullptr; }
void TFastInflate::GiveInput(const std::uint8_t*, std::uint32_t) {}
std::uint32_t TFastInflate::InputLeft() const { return 0; }
TFastInflate::TStatus TFastInflate::Inflate(std::uint8_t*, std::uint32_t, std::uint32_t& produced) {
    produced = 0;
    return TStatus::Failed;
}

#endif

namespace {

// The fast inflater over a whole buffer: true only when the stream ended
// soundly within the limit, with output and outputCount as InflateBuffer
// leaves them.
bool FastInflateWhole(const std::uint8_t* input, std::int32_t inputCount, std::uint8_t*& output,
                      std::int32_t& outputCount, std::int32_t outputLimit) {
    if (inputCount < 2 || !FastInflateTakes(input[0], input[1])) return false;
    std::unique_ptr<TFastInflate> inflate = TFastInflate::Create();
    if (!inflate) return false;
    inflate->GiveInput(input, static_cast<std::uint32_t>(inputCount));
    const auto limit = static_cast<std::size_t>(std::max(outputLimit, 0));
    std::size_t capacity = 0;
    std::size_t count = 0;
    for (;;) {
        if (capacity == count) {
            // A text that reaches the limit is zlib's to judge.
            if (count >= limit) return false;
            std::size_t grown = std::max<std::size_t>(capacity * 2, 4096);
            grown = std::min(std::max<std::size_t>(grown, static_cast<std::size_t>(inputCount) * 4), limit);
            auto* block = static_cast<std::uint8_t*>(std::realloc(output, grown));
            if (!block) return false;
            output = block;
            capacity = grown;
        }
        std::uint32_t produced = 0;
        const auto status = inflate->Inflate(output + count, static_cast<std::uint32_t>(capacity - count), produced);
        count += produced;
        if (status == TFastInflate::TStatus::Ended) {
            outputCount = static_cast<std::int32_t>(count);
            return true;
        }
        // Damage, or the input ended before the stream did.
        if (status == TFastInflate::TStatus::Failed || count < capacity) return false;
    }
}

}  // namespace

bool InflateBufferWith(TInflater inflater, const std::uint8_t* input, std::int32_t inputCount, std::uint8_t*& output,
                       std::int32_t& outputCount, std::string& errorText, std::int32_t outputLimit) {
    if (inflater == TInflater::Fast) {
        // InflateBuffer reuses the caller's block from its start as well.
        std::free(output);
        output = nullptr;
        // As with zlib, the error text is left as it was on success.
        if (FastInflateWhole(input, inputCount, output, outputCount, outputLimit)) return true;
    }
    return InflateBuffer(input, inputCount, output, outputCount, errorText, outputLimit);
}

}  // namespace lumivane
