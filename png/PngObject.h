// The PNG document: one image held as the ordered list of its chunks, with
// the settings that govern saving and the two gamma maps.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Export.h"
#include "platform/Graphic.h"
#include "platform/drawing/Canvas.h"
#include "platform/drawing/Colour.h"
#include "platform/drawing/GdiObjects.h"
#include "platform/drawing/Palettes.h"
#include "platform/PictureFormats.h"
#include "png/CodecThreads.h"
#include "png/Inflaters.h"
#include "png/PngErrors.h"
#include "png/PngLists.h"
#include "png/Progress.h"
#include "png/render/PixelBuffers.h"

namespace lumivane {

class TChunkIHDR;
class TStream;

// Bits of RowFilters.
enum : std::uint8_t {
    kRowFilterNone = 1,
    kRowFilterSub = 2,
    kRowFilterUp = 4,
    kRowFilterAverage = 8,
    kRowFilterPaeth = 16,
};

// How an image shows what lies behind it: not at all, through one colour or
// palette entry that is fully transparent, or by graded alpha per pixel or
// per palette entry.
enum TTransparencyKind : std::uint8_t { tkOpaque = 0, tkKeyColour = 1, tkAlpha = 2 };

// The operations a graphic shares with the platform's graphic classes are
// declared in the platform's slot order (see platform/Graphic.h); ReadPixel
// and WritePixel follow as slots 26 and 27.
class LUMIVANE_API TPNGObject : public TGraphic {
public:
    // The document class as the picture-format registry knows it.
    static const TGraphicClass GraphicClass;

    // Defaults: RowFilters Sub, DeflateLevel 7, DataChunkLimit 65535,
    // InterlaceMode 0, no chunks. The gamma maps stay zero until the first
    // DiscardChunks.
    TPNGObject();
    ~TPNGObject() override;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    const char* ClassName() const noexcept override { return "TPNGObject"; }

    // --- graphic operations, in slot order -----------------------------------
    // Slot 1. Into another document: that document copies this one. Into a
    // TBitmap: a device bitmap of the pixel store, in the store's pixel
    // format, transparent with the key colour for kind tkKeyColour (alpha
    // images arrive opaque). EConvertError for anything else, and for a
    // TBitmap when this document has no header chunk.
    void CopyToGraphic(TPersistent& destination) const override;
    // Slot 3. A document source is copied; a TBitmap is converted
    // (BuildFromBitmap with its transparency); anything else is asked to copy
    // itself into this document (EConvertError when it cannot).
    void TakeFrom(const TPersistent* source) override;
    // Slot 6. Draws the image into the rectangle, scaled to it (nearest
    // neighbour): opaque images directly, key-colour images so that their
    // key colour shows the background, alpha images blended over it. Draws
    // nothing without a header chunk.
    void Render(TCanvas& canvas, const TRect& rect) const override;
    // Slot 8. True when the chunk list is empty.
    bool IsEmpty() const override;
    // Slots 9 and 12: the header's height and width, 0 without a header.
    std::int32_t PixelHeight() const override;
    // Slot 10. For gray and palette images a palette of all 256 colour table
    // entries, built once and kept until the store is rebuilt or the colours
    // are set (the handle stays the document's); null for other images.
    // EPNGHeaderNotPresent without a header chunk.
    HPALETTE LogicalPalette() override;
    // Slot 11. TransparencyKind is not tkOpaque.
    bool IsTransparent() const override;
    std::int32_t PixelWidth() const override;
    // Slots 14 and 17: the size cannot be changed; always EPngError.
    void ChangeHeight(std::int32_t value) override;
    // Slot 15. Gray and palette images take up to 256 entries of the palette
    // into their colour table (no gamma map; the palette chunk's EntryCount
    // is unchanged); other images ignore it. The handle stays the caller's.
    // EPNGHeaderNotPresent without a header chunk.
    void SetLogicalPalette(HPALETTE palette) override;
    void ChangeWidth(std::int32_t value) override;
    // Slot 20. Opens the file (other readers allowed, writers refused) and
    // loads it.
    void ReadPngFile(std::string_view path) override;
    // Slot 21. Saves the file as writing it would (TReplacingFileStream):
    // the new content takes the target's place only when it is complete; on
    // failure the target is unchanged. A document that cannot be saved is
    // refused before the target is touched.
    void WritePngFile(std::string_view path) override;
    // Slot 22. Loads the document; on failure the chunks read so far stay.
    void ReadPng(TStream& stream) override;
    // Slot 23. Writes the signature and every chunk in list order.
    // EPngInvalidIHDR for an InterlaceMode other than 0 or 1 and
    // EPNGHeaderNotPresent for a header chunk without a pixel store, both
    // before anything is written.
    void WritePng(TStream& stream) override;
    // Slot 24. Builds the document from a clipboard bitmap (not
    // transparent). EInvalidGraphic for a format other than CF_BITMAP.
    void ImportClipboardFormat(TClipboardFormat format, HBITMAP data, HPALETTE palette) override;
    // Slot 25. The image rendered onto a new bitmap of its size, as
    // CF_BITMAP; the caller owns the bitmap and palette that come out.
    void ExportClipboardFormat(TClipboardFormat& format, HBITMAP& data, HPALETTE& palette) const override;
    // Slot 26. The colour of pixel (x, y) (0, 0 = top left) as the image
    // shows it; 0 outside the image. EPngError "There is no such palette
    // entry." for a palette index not below the palette chunk's EntryCount.
    virtual TColor ReadPixel(std::int32_t x, std::int32_t y) const;
    // Slot 27. Sets pixel (x, y) to the colour, or the nearest the image
    // can hold; nothing outside the image.
    virtual void WritePixel(std::int32_t x, std::int32_t y, TColor colour);

    // --- chunk sequence ----------------------------------------------------
    // Resets the gamma maps to the identity and destroys every chunk.
    void DiscardChunks();
    // Makes this document a copy of another (settings, then chunks).
    void CopyDocument(const TPNGObject& source);

    // --- header and size ---------------------------------------------------
    // The first chunk as header chunk; EPNGHeaderNotPresent without one.
    TChunkIHDR* HeaderChunk() const;
    bool HasHeaderChunk() const;
    // The header's colour type (kColourGray ... kColourRGBAlpha, see
    // png/imagedata/ChunkIHDR.h); EPNGHeaderNotPresent without a header chunk.
    std::uint8_t ColourType() const;
    // Bits per pixel of the pixel store as the header describes it (1, 4, 8
    // or 24 once a store has been built); EPNGHeaderNotPresent without a
    // header chunk.
    std::uint16_t StoreBitCount() const;

    // --- transparency, drawing and bitmaps --------------------------------------
    // tkOpaque, tkKeyColour or tkAlpha by colour type and transparency chunk.
    // EPNGHeaderNotPresent without a header chunk.
    TTransparencyKind TransparencyKind() const;
    // The transparency chunk's key colour, or 0 without one.
    TColor KeyColour() const;
    // Blends the image by its alpha over what the context shows in the
    // rectangle. EPNGOutMemory when the buffer cannot be made.
    void RenderBlended(HDC context, const TRect& rect) const;
    // Replaces every chunk by header, palette (for fewer than 16 bits per
    // pixel), transparency (when transparent), image data and end chunk
    // holding the bitmap's pixels. The bitmap is checked first: a null
    // handle or a size of 0 gives EPNGOutMemory, a side above 65535
    // EPNGSizeExceeds, a store that cannot be had EOutOfMemory, and the
    // document stays as it was.
    void BuildFromBitmap(HBITMAP handle, bool transparent, TColor keyColour);

    // --- plain pixel buffers (formats in png/render/PixelBuffers.h) ----------
    // Writes the image into the caller's buffer: PixelHeight rows of
    // PixelWidth pixels of the format, top row first, stride bytes apart (0:
    // rows without gaps). Bytes between one row's pixels and the next row are
    // not touched. EPNGHeaderNotPresent without a header chunk;
    // EPngInvalidIHDR for a value that names no format, a stride shorter
    // than a row, or a store that does not match its header; EPNGOutMemory
    // for a null buffer; EPngError "There is no such palette entry." when a
    // palette pixel's index is not below the palette chunk's EntryCount. All
    // is checked before the first byte is written.
    void ExportPixels(void* buffer, TBufferFormat format, std::ptrdiff_t stride = 0) const;
    // Replaces every chunk by header (bit depth 8, colour type by format, no
    // interlacing in the header; saving follows InterlaceMode), image data
    // and end chunk holding the buffer's height rows of width pixels, laid
    // out as ExportPixels writes them. The gamma maps become the identity,
    // so the store holds the buffer's samples as they are. Width and height
    // are checked as a header's fields: EPNGSizeExceeds above 65535 (a
    // negative value, as an unsigned field, is above), EPngInvalidIHDR for
    // 0; EPngInvalidIHDR also for a value that names no format or a stride
    // shorter than a row, EPNGOutMemory for a null buffer, all before
    // anything is allocated; EOutOfMemory when the store cannot be had. On
    // any error the document stays as it was.
    void ImportPixels(const void* buffer, TBufferFormat format, std::int32_t width, std::int32_t height,
                      std::ptrdiff_t stride = 0);

    // --- pixel store addressing ----------------------------------------------
    // Packed PNG row size of the whole width and filter distance; both 0
    // without a header chunk.
    void RowGeometry(std::int32_t& rowDataSize, std::int32_t& filterDistance) const;
    // Start of image row y (0 = top) in the store. No bounds are checked.
    // EPNGHeaderNotPresent when the header chunk has no store.
    std::uint8_t* RowPointer(std::int32_t y) const;
    // Start of alpha row y, or null for images without an alpha channel.
    // EPNGHeaderNotPresent when an image with one has no alpha plane.
    std::uint8_t* AlphaRowPointer(std::int32_t y) const;
    // Start of row y (0 = top) of the samples kept as the file had them, or
    // null for an image without (see KeepExactSamples). A row holds the
    // PixelWidth pixels of ExactPixelBytes bytes each, samples in the file's
    // order and byte order (16-bit samples most significant byte first),
    // before any gamma map; the rows follow each other without a gap. No
    // bounds are checked. A pixel whose kept samples are changed here is
    // saved from them only while the store still shows what loading made of
    // them.
    std::uint8_t* ExactRowPointer(std::int32_t y) const;
    // Bytes of one pixel of those rows (channels x bytes per sample), 0 for
    // an image without kept samples.
    std::int32_t ExactPixelBytes() const;

    // --- encoder settings --------------------------------------------------
    std::uint32_t DataChunkLimit() const { return FDataChunkLimit; }
    // Values below 65535 become 65535; values above the PNG length limit
    // (2147483647) become that limit.
    void SetDataChunkLimit(std::uint32_t limit);

    // --- gamma -------------------------------------------------------------
    void ResetGammaMaps();

    // --- progress ------------------------------------------------------------
    // Optional. While ReadPng or WritePng runs, called on the calling thread
    // each time a row of image data has been decoded or encoded, with the
    // rows done so far and the rows in all. Not copied with the document. An
    // error it raises ends the load or save like any other.
    TProgressCallback OnProgress;
    // Called by the image data codec once per completed row; when OnProgress
    // is unset this is one test and nothing else.
    // Counts the rows of a load from zero again: the image data is decoded
    // once more from its first row.
    void RestartRowProgress() noexcept { FRowProgress.Restart(); }
    void NoteRowCompleted() {
        if (OnProgress) [[unlikely]]
            FRowProgress.RowCompleted(*this);
    }

    // Raises the error kind with the text; the document is not changed.
    [[noreturn]] __attribute__((always_inline)) static void ThrowPngError(TPngErrorKind kind, std::string_view text) {
        ::lumivane::ThrowPngError(kind, text);
    }

    // Deletes the cached platform palette, if any.
    void ReleasePaletteHandle();

    std::uint8_t GammaMap[256] = {};
    std::uint8_t InverseGammaMap[256] = {};
    HPALETTE PaletteHandle = nullptr;
    // Loading keeps what the pixel store cannot hold (16-bit samples, 8-bit
    // truecolour samples under a gamma map that is not the identity, palette
    // entries and transparency keys as read) and saving writes it back for
    // every pixel and entry nobody changed since; 2-bit images are saved at
    // depth 2 while their values fit. Off: the store alone is the image, as
    // it costs least memory. Copied by CopyDocument.
    bool KeepExactSamples = true;
    std::uint8_t RowFilters = kRowFilterSub;
    std::uint8_t DeflateLevel = 7;
    std::uint8_t InterlaceMode = 0;
    // zlib's strategy and memory level for the image data: 0 = the default
    // strategy, 1 = filtered (zlib's Z_FILTERED); memory level 1..9. The
    // defaults (0 and 8) are what every save used before they could be set.
    std::uint8_t DeflateStrategy = 0;
    std::uint8_t DeflateMemoryLevel = 8;
    // --- threads (png/CodecThreads.h; every one starts from the process
    // defaults) ---------------------------------------------------------------
    // Threads compressing the image data: 0 = one per available core, 1 =
    // the single-stream encoder, n = at most n. With more than one, the
    // filtered data is cut into segments of at most about DeflateSegmentBytes
    // (one per thread at least, where each gets 128 KiB or more) compressed
    // at once and joined into one zlib stream, slightly larger than the
    // single stream. Images too small for two segments use one thread.
    std::uint32_t DeflateThreads = 1;
    std::uint32_t DeflateSegmentBytes = 512 * 1024;
    // DeflateSegmentBytes below this count as this (32 KiB, the zlib
    // window: smaller segments only cost time and size).
    std::uint32_t DeflateSegmentFloor = 32 * 1024;
    // Decoding inflates the image data on a second thread, ahead of the rows
    // being unfiltered, when this resolves to more than 1 and the image has
    // at least PipelineMinimumBytes of image data. What is stored and raised
    // is the same either way.
    std::uint32_t InflateThreads = 1;
    std::uint32_t PipelineMinimumBytes = 8 * 1024 * 1024;
    std::uint32_t PipelineBatchBytes = 128 * 1024;
    // The inflater of the image data and compressed text (png/Inflaters.h):
    // Fast or Zlib give the same document, stream position and errors.
    TInflater Inflater = TInflater::Fast;
    TPNGList ChunkList{this};
    // Bytes of compressed text taken in by the loads since the last
    // DiscardChunks; the compressed text chunks hold it under a total cap.
    std::int64_t InflatedTextBytes = 0;

private:
    // Raises EPngInvalidIHDR for an InterlaceMode other than 0 or 1, and
    // EPNGHeaderNotPresent for a header chunk without a pixel store unless
    // the image data chunk will refuse it itself.
    void CheckSavable(bool imageDataWillRefuse) const;

    std::uint32_t FDataChunkLimit = 65535;
    TRowProgress FRowProgress;
};

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace lumivane
