/*
 * Implements TBitmap, which owns one bitmap handle with its recorded size, format and
 * transparency, plus a canvas made on first request. Every change of handle goes through
 * ReplaceHandle, which first has the canvas's memory context deselect the old bitmap so that it is
 * never deleted while selected; the canvas's Handle selects whichever bitmap is current on each
 * use. New pixels come from NewImage, white-filled, and resizing or converting builds the new
 * image before the old one is replaced, so a failure leaves the bitmap as it was. Copies,
 * clipboard transfers and TakeFrom duplicate handles with CopyBitmap.
 */
#include "platform/drawing/Bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/drawing/Blits.h"
#include "platform/drawing/Clipboard.h"
#include "platform/drawing/DibConversion.h"

namespace lumivane {

// The bitmap's canvas: a memory context that always holds the bitmap's
// current handle.
class TBitmap::TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& owner) : FOwner(owner) {}
    ~TBitmapCanvas() override { Release(); }

    HDC Handle() override {
        // The memory context is made on first use and kept until Release.
        if (!FHandle) {
            FHandle = CreateCompatibleDC(nullptr);
            if (!FHandle) throw EOutOfMemory();
        }
        // An empty bitmap has the stock bitmap selected instead of null; the selection is redone
        // only when it differs, so a handle replaced since the last call is picked up here.
        HBITMAP wanted = FOwner.FHandle ? FOwner.FHandle : StockBitmap();
        if (FHandle->Selected != wanted) SelectObject(FHandle, wanted);
        return FHandle;
    }
    // Lets go of the bitmap before it is replaced or freed.
    void Deselect() {
        // Selecting the stock bitmap frees the owner's handle, so that it can be deleted or handed
        // over.
        if (FHandle) SelectObject(FHandle, StockBitmap());
    }
    void Release() {
        Deselect();
        if (FHandle) DeleteDC(FHandle);
        FHandle = nullptr;
    }

private:
    TBitmap& FOwner;
};

// pf15bit and pf16bit both give 16; the default case covers pf32bit and pfDevice, both 32.
std::uint16_t BitCountOfFormat(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        default: return 32;
    }
}

namespace {

TPixelFormat FormatOfBitmap(const TGdiBitmap& bitmap) {
    // Only a colour, non-DIB, 32-bit bitmap is taken as pfDevice; the rest go by bit count, with
    // 16 read back as pf15bit and any other count as pf32bit, so a pf16bit bitmap whose handle is
    // set again reports pf15bit.
    if (!bitmap.IsDibSection && !bitmap.Monochrome && bitmap.BitCount == 32) return TPixelFormat::pfDevice;
    switch (bitmap.BitCount) {
        case 1: return TPixelFormat::pf1bit;
        case 4: return TPixelFormat::pf4bit;
        case 8: return TPixelFormat::pf8bit;
        case 16: return TPixelFormat::pf15bit;
        case 24: return TPixelFormat::pf24bit;
        default: return TPixelFormat::pf32bit;
    }
}

// A black bitmap of the format, with the default table of its bit count.
HBITMAP MakeBitmap(std::int32_t width, std::int32_t height, TPixelFormat format) {
    // pfDevice gets a device bitmap without a colour table; every other format a DIB section.
    if (format == TPixelFormat::pfDevice) return CreateBitmap(width, height, 1, 32, nullptr);
    TPlaneInfo info = PlainBitmapInfo(width, height, BitCountOfFormat(format));
    // The table is filled before creation, so formats of 8 bits or fewer start with the default
    // colours.
    DefaultColourTable(info.bmiHeader.biBitCount, info.bmiColors);
    return CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    FCanvas.reset();
    DeleteObject(FHandle);
}

std::int32_t TBitmap::Width() const { return FWidth; }
std::int32_t TBitmap::Height() const { return FHeight; }

HBITMAP TBitmap::NewImage(std::int32_t width, std::int32_t height, TPixelFormat format, const TGdiBitmap* tableOf) {
    HBITMAP bitmap = MakeBitmap(width, height, format);
    if (!bitmap) throw EOutOfMemory();
    // White is looked up in the colour table the image will have.
    if (tableOf && bitmap->BitCount <= 8 && tableOf->BitCount == bitmap->BitCount)
        std::memcpy(bitmap->Colours, tableOf->Colours, sizeof bitmap->Colours);
    // A 32-bit image is whitened by setting every byte, the fourth included, to 0xFF over Stride
    // times Height bytes; other bit counts are filled through a temporary context so that white is
    // encoded in the image's own format or colour table.
    if (bitmap->BitCount == 32) {
        std::memset(bitmap->Memory, 0xFF, std::size_t(bitmap->Stride) * std::size_t(bitmap->Height));
    } else {
        HDC context = CreateCompatibleDC(nullptr);
        if (!context) {
            // The half-made bitmap is deleted before raising, so the failure leaks nothing.
            DeleteObject(bitmap);
            throw EOutOfMemory();
        }
        HBITMAP previous = SelectObject(context, bitmap);
        FillRectangle(context, 0, 0, width, height, clWhite);
        // The previous selection is restored before the context is deleted, so the new bitmap is
        // not left selected.
        SelectObject(context, previous);
        DeleteDC(context);
    }
    return bitmap;
}

void TBitmap::ReplaceHandle(HBITMAP handle) {
    if (FCanvas) FCanvas->Deselect();
    DeleteObject(FHandle);
    FHandle = handle;
    // Width and height follow the new handle; a null handle gives 0 by 0.
    FWidth = handle ? handle->Width : 0;
    FHeight = handle ? handle->Height : 0;
}

void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    // A zero dimension drops the handle but keeps the requested size: SetSize(0, 50) leaves Width
    // 0, Height 50 and no handle.
    if (width == 0 || height == 0) {
        ReplaceHandle(nullptr);
        FWidth = width;
        FHeight = height;
        return;
    }
    // Passing the old handle gives the new image the old colour table when the bit counts match.
    HBITMAP image = NewImage(width, height, FPixelFormat, FHandle);
    if (FHandle) {
        // The common area keeps its pixels.
        const std::int32_t rows = std::min(height, FHeight), columns = std::min(width, FWidth);
        TGdiBitmap view = *image;
        view.Width = columns;
        CopyPixelRows(*FHandle, 0, view, 0, columns, rows);
    }
    ReplaceHandle(image);
}

void TBitmap::SetWidth(std::int32_t width) { SetSize(width, FHeight); }
void TBitmap::SetHeight(std::int32_t height) { SetSize(FWidth, height); }

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FPixelFormat) return;
    if (FHandle) {
        HBITMAP converted = nullptr;
        // A device format gets a new device bitmap with the rows copied in; every other format
        // goes through ConvertBitmap at the format's bit count.
        if (format == TPixelFormat::pfDevice) {
            converted = CreateBitmap(FWidth, FHeight, 1, 32, nullptr);
            if (converted) CopyPixelRows(*FHandle, 0, *converted, 0, FWidth, FHeight);
        } else {
            converted = ConvertBitmap(FHandle, BitCountOfFormat(format));
        }
        // Either path failing raises before ReplaceHandle, so the old pixels stay.
        if (!converted) throw EOutOfMemory();
        ReplaceHandle(converted);
    }
    // With no handle only the recorded format changes; SetSize uses it when it next makes an
    // image.
    FPixelFormat = format;
}

TColor TBitmap::TransparentColor() const {
    // A colour set explicitly wins; otherwise the pixel at (0, Height - 1) is sampled, the
    // bottom-left one.
    if (FTransparentColourSet) return FTransparentColour;
    if (!FHandle) return clBlack;
    // The handle may be selected into the canvas's context: read it there.
    if (FHandle->SelectedInto) return GetPixel(FHandle->SelectedInto, 0, FHeight - 1);
    HDC context = CreateCompatibleDC(nullptr);
    // A context that cannot be made gives black rather than an error.
    if (!context) return clBlack;
    HBITMAP previous = SelectObject(context, FHandle);
    const TColor colour = GetPixel(context, 0, FHeight - 1);
    SelectObject(context, previous);
    DeleteDC(context);
    return colour;
}

void TBitmap::SetTransparentColor(TColor colour) {
    FTransparentColour = colour;
    FTransparentColourSet = true;
}

void TBitmap::SetHandle(HBITMAP handle) {
    // Passing the current handle again does nothing; without this ReplaceHandle would delete the
    // handle being taken.
    if (handle == FHandle) return;
    ReplaceHandle(handle);
    // The format is read back from the handle; a null handle leaves the recorded format as it was.
    if (handle) FPixelFormat = FormatOfBitmap(*handle);
}

HBITMAP TBitmap::ReleaseHandle() {
    // The canvas lets go first, so the handle given away is not left selected in its context.
    if (FCanvas) FCanvas->Deselect();
    HBITMAP handle = FHandle;
    FHandle = nullptr;
    // Format and transparency are kept; only the handle and size are cleared.
    FWidth = FHeight = 0;
    return handle;
}

TCanvas& TBitmap::Canvas() {
    // The canvas is made once and lives until the bitmap is destroyed; the destructor releases it
    // before deleting the handle.
    if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(*this);
    return *FCanvas;
}

void TBitmap::CopyToGraphic(TPersistent& destination) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&destination)) {
        bitmap->TakeFrom(this);
        return;
    }
    TPersistent::CopyToGraphic(destination);
}

void TBitmap::TakeFrom(const TPersistent* source) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(source);
    if (!bitmap) {
        TPersistent::TakeFrom(source);
        return;
    }
    // Copying from itself returns at once, with nothing duplicated.
    if (bitmap == this) return;
    HBITMAP copy = nullptr;
    if (bitmap->FHandle) {
        copy = CopyBitmap(bitmap->FHandle);
        if (!copy) throw EOutOfMemory();
    }
    // The copy is made before ReplaceHandle, so a failed copy leaves this bitmap unchanged.
    ReplaceHandle(copy);
    // Size is copied from the source's fields, so a source of 0 by 50 with no handle gives 0 by 50
    // here too.
    FWidth = bitmap->FWidth;
    FHeight = bitmap->FHeight;
    FPixelFormat = bitmap->FPixelFormat;
    FTransparent = bitmap->FTransparent;
    FTransparentColourSet = bitmap->FTransparentColourSet;
    FTransparentColour = bitmap->FTransparentColour;
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, HBITMAP data, HPALETTE) {
    if (format != CF_BITMAP || !data) throw EInvalidGraphic(EInvalidGraphic::UnknownClipboardFormat);
    // The caller keeps its handle; this bitmap takes a copy, and SetHandle reads size and format
    // from it.
    HBITMAP copy = CopyBitmap(data);
    if (!copy) throw EOutOfMemory();
    SetHandle(copy);
}

void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, HBITMAP& data, HPALETTE& palette) const {
    format = CF_BITMAP;
    // Outputs are reset first, so an empty bitmap gives CF_BITMAP with null data and palette.
    data = nullptr;
    palette = nullptr;
    if (!FHandle) return;
    data = CopyBitmap(FHandle);
    if (!data) throw EOutOfMemory();
    if (FHandle->BitCount <= 8) {
        TPaletteEntry entries[256];
        // One entry per table colour: 2 for 1 bit, 16 for 4 bits, 256 for 8 bits, each with flags
        // 0.
        const int count = 1 << FHandle->BitCount;
        for (int i = 0; i < count; ++i)
            entries[i] =
                TPaletteEntry{FHandle->Colours[i].rgbRed, FHandle->Colours[i].rgbGreen, FHandle->Colours[i].rgbBlue, 0};
        try {
            palette = CreatePalette(0x300, entries, count);
        } catch (...) {
            DeleteObject(data);  // the copy must not outlive a failed call
            data = nullptr;
            throw;
        }
    }
}

}  // namespace lumivane
