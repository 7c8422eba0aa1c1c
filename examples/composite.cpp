// lumivane-composite IN.png OUT.png [CLIP.bmp]
//
// Shows the library's drawing and conversion: the image is drawn over a
// checkerboard twice, scaled to twice its size and at its own size in the
// top-left quarter, and the result is saved as a new PNG file. With CLIP
// given, the image also goes through the clipboard and the clipboard's
// bitmap is written as a BMP file. Exit status 0, or 1 after an error report
// on standard error.
#include <cstdio>
#include <new>
#include <span>

#include "platform/ErrorReport.h"
#include "platform/Exceptions.h"
#include "platform/FileStreams.h"
#include "platform/drawing/Bitmap.h"
#include "platform/drawing/BmpFiles.h"
#include "platform/drawing/Clipboard.h"
#include "png/PngCodec.h"

namespace {

using namespace lumivane;

constexpr TColor kCheckerGray = MakeColour(204, 204, 204);

// White (the colour of a new bitmap) with gray 8 x 8 squares where
// x div 8 + y div 8 is even.
void PaintCheckerboard(TBitmap& bitmap) {
    TCanvas& canvas = bitmap.Canvas();
    for (std::int32_t top = 0; top < bitmap.Height(); top += 8)
        for (std::int32_t left = (top / 8) % 2 * 8; left < bitmap.Width(); left += 16)
            canvas.FillRect(TRect{left, top, left + 8, top + 8}, kCheckerGray);
}

void WriteFile(const char* path, std::span<const std::uint8_t> bytes) {
    TReplacingFileStream stream(path);
    stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.Commit();
}

void Composite(const char* inputPath, const char* outputPath, const char* clipPath) {
    TPNGObject document;
    document.ReadPngFile(inputPath);
    const std::int32_t w = document.PixelWidth(), h = document.PixelHeight();

    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(2 * w, 2 * h);
    PaintCheckerboard(bitmap);
    document.Render(bitmap.Canvas(), TRect{0, 0, 2 * w, 2 * h});
    document.Render(bitmap.Canvas(), TRect{0, 0, w, h});

    TPNGObject result;
    result.TakeFrom(&bitmap);
    result.WritePngFile(outputPath);

    if (clipPath) {
        TClipboardFormat format = 0;
        HBITMAP data = nullptr;
        HPALETTE palette = nullptr;
        document.ExportClipboardFormat(format, data, palette);
        Clipboard().SetBitmap(data, palette);
        WriteFile(clipPath, BmpFileFromDibBlock(Clipboard().DibBlock()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: lumivane-composite IN.png OUT.png [CLIP.bmp]\n");
        return 1;
    }
    try {
        Composite(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
        return 0;
    } catch (const Exception& error) {
        WriteErrorReport(error);
    } catch (const std::bad_alloc&) {
        WriteErrorReport(EOutOfMemory());
    }
    return 1;
}
