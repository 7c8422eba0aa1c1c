// BMP files: the file header around a plain DIB block.
#include "platform/drawing/BmpFiles.h"

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/drawing/BitmapInfo.h"
#include "platform/drawing/DibBlocks.h"

namespace lumivane {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;

[[noreturn]] void Invalid() { throw EInvalidGraphic(EInvalidGraphic::InvalidBitmap); }

// The file header's fields are little-endian, as the host's order is.
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
void Store32(std::uint8_t* p, std::uint32_t value) { std::memcpy(p, &value, sizeof value); }

}  // namespace

std::vector<std::uint8_t> BmpFileFromDibBlock(std::span<const std::uint8_t> block) {
    const std::vector<std::uint8_t> plain = PlainDibBlock(block);
    const std::uint64_t total = kFileHeaderBytes + std::uint64_t(plain.size());
    if (total > UINT32_MAX) Invalid();
    // A plain block's colour table has biClrUsed entries; its rows follow it.
    TBitmapInfoHeader header;
    std::memcpy(&header, plain.data(), sizeof header);
    std::vector<std::uint8_t> file(static_cast<std::size_t>(total));
    file[0] = 'B';
    file[1] = 'M';
    Store32(file.data() + 2, static_cast<std::uint32_t>(total));
    Store32(file.data() + 10, static_cast<std::uint32_t>(kFileHeaderBytes + sizeof header + header.biClrUsed * 4));
    std::memcpy(file.data() + kFileHeaderBytes, plain.data(), plain.size());
    return file;
}

std::vector<std::uint8_t> DibBlockFromBmpFile(std::span<const std::uint8_t> file) {
    if (file.size() < kFileHeaderBytes + sizeof(TBitmapInfoHeader) || file[0] != 'B' || file[1] != 'M') Invalid();
    const std::uint32_t offset = Load32(file.data() + 10);
    if (offset < kFileHeaderBytes) Invalid();
    return PlainDibBlock(file.subspan(kFileHeaderBytes), std::size_t{offset} - kFileHeaderBytes);
}

}  // namespace lumivane
