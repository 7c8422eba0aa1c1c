// Conversion between documents and platform bitmaps. Building from a bitmap
// replaces every chunk by a fresh header, palette, transparency, image data
// and end chunk and lets the platform convert the pixels into the store;
// copying into a bitmap hands the store to the platform and carries an
// on/off transparency across. The clipboard operations go through a
// temporary bitmap.
#include "png/render/BitmapConversion.h"

#include <memory>

#include "platform/drawing/Bitmap.h"
#include "platform/drawing/DibConversion.h"
#include "platform/drawing/SystemColours.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/chunks/ChunktRNS.h"
#include "png/imagedata/ChunkIHDR.h"
#include "png/render/ChunkReplacement.h"

namespace lumivane {

namespace {

[[noreturn]] void RaiseOutOfResources() { ThrowPngError(TPngErrorKind::EPNGOutMemory, PngMessages::OutOfResources); }

}  // namespace

void HeaderFromBitmap(TChunkIHDR& header, HBITMAP handle, const TBitmapDescription& description) {
    const std::uint16_t p = description.bmBitsPixel;
    auto& h = header.HeaderFields;
    h.Width = static_cast<std::uint32_t>(description.bmWidth);
    h.Height = static_cast<std::uint32_t>(description.bmHeight < 0 ? -std::int64_t{description.bmHeight}
                                                                   : std::int64_t{description.bmHeight});
    h.BitDepth = static_cast<std::uint8_t>(p < 16 ? p : 8);
    h.ColourType = p < 16 ? kColourPalette : kColourRGB;
    h.CompressionMethod = 0;
    h.InterlaceMethod = 0;
    header.BuildPixelStore();

    HDC context = CreateCompatibleDC(nullptr);
    const std::int32_t lines =
        GetDIBits(context, handle, 0, h.Height, header.PixelRows, header.PlaneInfo, DIB_RGB_COLORS);
    DeleteDC(context);
    if (lines != static_cast<std::int32_t>(h.Height)) RaiseOutOfResources();
}

void TPNGObject::BuildFromBitmap(HBITMAP handle, bool transparent, TColor keyColour) {
    // Everything is checked and made before the old chunks go, so that a
    // bitmap that cannot be converted leaves the document as it was.
    TBitmapDescription description{};
    if (!handle || GetObjectA(handle, sizeof description, &description) == 0) RaiseOutOfResources();
    if (description.bmWidth <= 0 || description.bmHeight == 0 || description.bmHeight == INT32_MIN ||
        !IsBitmapBitCount(description.bmBitsPixel))
        RaiseOutOfResources();
    const std::int64_t height = description.bmHeight < 0 ? -std::int64_t{description.bmHeight} : description.bmHeight;
    if (description.bmWidth > 65535 || height > 65535)
        ThrowPngError(TPngErrorKind::EPNGSizeExceeds, PngMessages::SizeExceeds);
    const bool paletteImage = description.bmBitsPixel < 16;

    // The header is built without the document, which it would otherwise
    // tell about its new store too early.
    std::unique_ptr<TChunkIHDR> header(new TChunkIHDR(nullptr));
    HeaderFromBitmap(*header, handle, description);
    std::unique_ptr<TChunkPLTE> palette(paletteImage ? new TChunkPLTE(this) : nullptr);
    if (palette) palette->EntryCount = 1 << description.bmBitsPixel;
    std::unique_ptr<TChunktRNS> transparency(transparent ? new TChunktRNS(this) : nullptr);
    TChunktRNS* key = transparency.get();
    ReplaceChunksWithImage(*this, std::move(header), std::move(palette), std::move(transparency));
    // The key colour is set through the document's header, once it has one.
    if (key) key->SetKeyColour(ColorToRGB(keyColour));
}

void TPNGObject::CopyToGraphic(TPersistent& destination) const {
    if (auto* document = dynamic_cast<TPNGObject*>(&destination)) {
        document->CopyDocument(*this);
        return;
    }
    auto* bitmap = dynamic_cast<TBitmap*>(&destination);
    if (!bitmap || !HasHeaderChunk()) {
        TGraphic::CopyToGraphic(destination);
        return;
    }
    const TChunkIHDR* header = HeaderChunk();
    HDC screen = GetDC(nullptr);
    HBITMAP handle = CreateDIBitmap(screen, header->PlaneInfo.bmiHeader, CBM_INIT, header->PixelRows, header->PlaneInfo,
                                    DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (!handle) RaiseOutOfResources();
    bitmap->SetHandle(handle);
    switch (header->StoreBitCount()) {
        case 1: bitmap->SetPixelFormat(TPixelFormat::pf1bit); break;
        case 4: bitmap->SetPixelFormat(TPixelFormat::pf4bit); break;
        case 8: bitmap->SetPixelFormat(TPixelFormat::pf8bit); break;
        case 24: bitmap->SetPixelFormat(TPixelFormat::pf24bit); break;
        case 32: bitmap->SetPixelFormat(TPixelFormat::pf32bit); break;
        default: break;
    }
    if (TransparencyKind() == tkKeyColour) {
        bitmap->SetTransparentColor(KeyColour());
        bitmap->SetTransparent(true);
    }
}

void TPNGObject::TakeFrom(const TPersistent* source) {
    if (const auto* document = dynamic_cast<const TPNGObject*>(source)) {
        CopyDocument(*document);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        BuildFromBitmap(bitmap->Handle(), bitmap->Transparent(), ColorToRGB(bitmap->TransparentColor()));
        return;
    }
    TGraphic::TakeFrom(source);
}

void TPNGObject::ImportClipboardFormat(TClipboardFormat format, HBITMAP data, HPALETTE palette) {
    TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data, palette);
    BuildFromBitmap(bitmap.Handle(), false, 0);
}

void TPNGObject::ExportClipboardFormat(TClipboardFormat& format, HBITMAP& data, HPALETTE& palette) const {
    TBitmap bitmap;
    bitmap.SetSize(PixelWidth(), PixelHeight());
    Render(bitmap.Canvas(), TRect{0, 0, bitmap.Width(), bitmap.Height()});
    bitmap.SaveToClipboardFormat(format, data, palette);
}

}  // namespace lumivane
