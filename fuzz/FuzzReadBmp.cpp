// libFuzzer target: any bytes taken as a BMP file, as a program exchanging
// images with others would: the file becomes a DIB block, the block a
// bitmap, the bitmap a document, and the document is drawn and saved.
//
// Only the system's error kinds may come out, and nothing may be allocated
// for a bitmap beyond what its pixel data in the file justifies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/DibBlocks.h"
#include "png/PngObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumivane::HBITMAP bitmap = nullptr;
    try {
        const std::vector<std::uint8_t> block = lumivane::DibBlockFromBmpFile(std::span(data, size));
        bitmap = lumivane::BitmapOfDibBlock(block);
        lumivane::TPNGObject document;
        document.BuildFromBitmap(bitmap, size % 2 == 0, 0);
        std::uint8_t pixels[16 * 16 * 4];
        lumivane::TBufferCanvas canvas(pixels, 16, 16, 64);
        document.Render(canvas, lumivane::TRect{-3, -2, 13, 14});
        lumivane::TMemoryStream stream;
        document.DeflateLevel = 1;
        document.WritePng(stream);
    } catch (const lumivane::Exception&) {
        // Every refusal is one of the system's error kinds.
    }
    lumivane::DeleteObject(bitmap);
    return 0;
}
