// The PNG document: one image held as the ordered list of its chunks, with
// the settings that govern saving and the two gamma maps.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Graphic.h"
#include "platform/Palette.h"
#include "platform/PictureFormats.h"
#include "png/PngErrors.h"
#include "png/PngLists.h"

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

class TPNGObject : public TGraphic {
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

    // --- chunk sequence ----------------------------------------------------
    // Resets the gamma maps to the identity and destroys every chunk.
    void DiscardChunks();
    // Loads the document; on failure the chunks read so far stay.
    void ReadPng(TStream& stream) override;
    // Writes the signature and every chunk in list order.
    void WritePng(TStream& stream) override;
    // Opens the file (other readers allowed, writers refused) and loads it.
    void ReadPngFile(std::string_view path) override;
    // Saves into a new file beside the target and puts it in the target's
    // place only when it is complete; on failure the target is unchanged.
    void WritePngFile(std::string_view path) override;
    // Makes this document a copy of another (settings, then chunks).
    void CopyDocument(const TPNGObject& source);
    // A document source is copied; anything else asks the source to copy
    // itself into this document (EConvertError when it cannot).
    void TakeFrom(const TPersistent* source) override;
    void CopyToGraphic(TPersistent& destination) const override;

    // --- header and size ---------------------------------------------------
    // The first chunk as header chunk; EPNGHeaderNotPresent without one.
    TChunkIHDR* HeaderChunk() const;
    bool HasHeaderChunk() const;
    std::int32_t PixelWidth() const override;
    std::int32_t PixelHeight() const override;
    // True when the chunk list is empty.
    bool IsEmpty() const override;

    // --- pixel store addressing ----------------------------------------------
    // Packed PNG row size of the whole width and filter distance; both 0
    // without a header chunk.
    void RowGeometry(std::int32_t& rowDataSize, std::int32_t& filterDistance) const;
    // Start of image row y (0 = top) in the store. No bounds are checked.
    std::uint8_t* RowPointer(std::int32_t y) const;
    // Start of alpha row y, or null for images without an alpha channel.
    std::uint8_t* AlphaRowPointer(std::int32_t y) const;

    // --- encoder settings --------------------------------------------------
    std::uint32_t DataChunkLimit() const { return FDataChunkLimit; }
    // Values below 65535 become 65535; values above the PNG length limit
    // (2147483647) become that limit.
    void SetDataChunkLimit(std::uint32_t limit);

    // --- gamma -------------------------------------------------------------
    void ResetGammaMaps();

    // Raises the error kind with the text; the document is not changed.
    [[noreturn]] __attribute__((always_inline)) static void ThrowPngError(TPngErrorKind kind,
                                                                          std::string_view text) {
        ::lumivane::ThrowPngError(kind, text);
    }

    // Deletes the cached platform palette, if any.
    void ReleasePaletteHandle();

    std::uint8_t GammaMap[256] = {};
    std::uint8_t InverseGammaMap[256] = {};
    HPALETTE PaletteHandle = nullptr;
    std::uint8_t RowFilters = kRowFilterSub;
    std::uint8_t DeflateLevel = 7;
    std::uint8_t InterlaceMode = 0;
    TPNGList ChunkList{this};

private:
    std::uint32_t FDataChunkLimit = 65535;
};

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace lumivane
