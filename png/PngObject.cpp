#include "png/PngObject.h"

#include <cstring>

#include "platform/FileStreams.h"
#include "png/Chunk.h"
#include "png/ChunkRegistry.h"
#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/imagedata/ChunkIDAT.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

const TGraphicClass TPNGObject::GraphicClass{"TPNGObject", []() -> TGraphic* { return new TPNGObject; }};

TPNGObject::TPNGObject() {
    StartCodec();
    const TCodecThreading defaults = CodecThreadingDefaults();
    DeflateThreads = defaults.Threads;
    InflateThreads = defaults.Threads;
    DeflateSegmentBytes = defaults.SegmentBytes;
    DeflateSegmentFloor = defaults.SegmentFloorBytes;
    PipelineMinimumBytes = defaults.PipelineMinimumBytes;
    PipelineBatchBytes = defaults.PipelineBatchBytes;
}

TPNGObject::~TPNGObject() {
    DiscardChunks();
    ReleasePaletteHandle();
}

void TPNGObject::ReleasePaletteHandle() {
    if (PaletteHandle) {
        DeletePalette(PaletteHandle);
        PaletteHandle = nullptr;
    }
}

void TPNGObject::DiscardChunks() {
    ResetGammaMaps();
    InflatedTextBytes = 0;
    // The cached palette was made from the colours of the store going away.
    ReleasePaletteHandle();
    for (std::int32_t i = 0; i < ChunkList.ItemCount; ++i) delete ChunkList.ItemAt(i);
    ChunkList.Resize(0);
}

namespace {

constexpr TChunkType kIHDR = MakeChunkType("IHDR");
constexpr TChunkType kIDAT = MakeChunkType("IDAT");
constexpr TChunkType kIEND = MakeChunkType("IEND");
constexpr TChunkType kcHRM = MakeChunkType("cHRM");

// Trims the chunk list to the chunks actually created, however the load ends.
class TLoadedChunkCount {
public:
    explicit TLoadedChunkCount(TPNGList& list) : FList(list) {}
    ~TLoadedChunkCount() { FList.Resize(Count); }
    std::int32_t Count = 0;

private:
    TPNGList& FList;
};

}  // namespace

void TPNGObject::ReadPng(TStream& stream) {
    DiscardChunks();
    FRowProgress.Restart();

    std::uint8_t signature[8];
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, PngSignature, 8) != 0)
        ThrowPngError(TPngErrorKind::EPNGInvalidFileHeader, PngMessages::InvalidFileHeader);

    TLoadedChunkCount loaded(ChunkList);
    ChunkList.Resize(10);
    bool seenImageData = false;
    for (;;) {
        if (loaded.Count == ChunkList.ItemCount) ChunkList.Resize(loaded.Count + 10);

        std::uint8_t frame[8];
        const std::int32_t got = stream.Read(frame, 8);
        // No byte where a length is expected, or a file that ends inside the
        // length or type: the file ended before its end chunk.
        if (got < 8) ThrowPngError(TPngErrorKind::EPngUnexpectedEnd, PngMessages::UnexpectedEnd);
        const auto length = static_cast<std::int32_t>(LoadBigEndian32(frame));
        TChunkType type;
        std::memcpy(type.data(), frame + 4, 4);

        if (loaded.Count == 0 && type != kIHDR)
            ThrowPngError(TPngErrorKind::EPNGIHDRNotFirst, PngMessages::IhdrNotFirst);

        if (type == kcHRM || (type == kIDAT && seenImageData)) {
            // Skipped: data and CRC. The length counts as unsigned, so a
            // length with its top bit set moves forward, past the end.
            stream.Seek(std::int64_t{static_cast<std::uint32_t>(length)} + 4, TSeekOrigin::Current);
            continue;
        }
        if (type == kIDAT) seenImageData = true;

        TChunk* chunk = NewChunkOfType(this, type);
        ChunkList.SetItemAt(loaded.Count++, chunk);
        if (&chunk->ClassType() == &TChunk::Class && (type[0] & 0x20) == 0 && type[0] != 0)
            ThrowPngError(TPngErrorKind::EPNGUnknownCriticalChunk, PngMessages::UnknownCriticalChunk);
        if (!chunk->ReadBody(stream, type, length)) break;
        if (type == kIEND) break;
    }
    if (!seenImageData) ThrowPngError(TPngErrorKind::EPNGNoImageData, PngMessages::NoImageData);
}

void TPNGObject::CheckSavable(bool imageDataWillRefuse) const {
    // The header chunk writes InterlaceMode as its interlace method, and only
    // 0 and 1 have image data that a reader can decode.
    if (InterlaceMode > 1) ThrowPngError(TPngErrorKind::EPngInvalidIHDR, PngMessages::InvalidIhdr);
    // A header without a store (a load that failed in the header, or a store
    // that could not be had) has no image to save.
    if (!imageDataWillRefuse && HasHeaderChunk() && !HeaderChunk()->PixelRows)
        ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
}

void TPNGObject::WritePng(TStream& stream) {
    // Refused before anything is written. An image data chunk in the list
    // refuses a header without a store when its turn comes.
    CheckSavable(ChunkList.FirstOf<TChunkIDAT>() != nullptr);
    FRowProgress.Restart();
    stream.WriteBuffer(PngSignature, 8);
    for (std::int32_t i = 0; i < ChunkList.ItemCount; ++i) ChunkList.ItemAt(i)->WriteChunk(stream);
}

void TPNGObject::ReadPngFile(std::string_view path) {
    TFileReadStream stream(path);
    ReadPng(stream);
}

void TPNGObject::WritePngFile(std::string_view path) {
    // A document that cannot be saved leaves the target alone.
    CheckSavable(false);
    TReplacingFileStream stream(path);
    WritePng(stream);
    stream.Commit();
}

void TPNGObject::CopyDocument(const TPNGObject& source) {
    // Copying a document onto itself would discard what it copies.
    if (&source == this) return;
    InterlaceMode = source.InterlaceMode;
    SetDataChunkLimit(source.DataChunkLimit());
    DeflateLevel = source.DeflateLevel;
    DeflateStrategy = source.DeflateStrategy;
    DeflateMemoryLevel = source.DeflateMemoryLevel;
    RowFilters = source.RowFilters;
    DeflateThreads = source.DeflateThreads;
    DeflateSegmentBytes = source.DeflateSegmentBytes;
    DeflateSegmentFloor = source.DeflateSegmentFloor;
    InflateThreads = source.InflateThreads;
    PipelineMinimumBytes = source.PipelineMinimumBytes;
    PipelineBatchBytes = source.PipelineBatchBytes;
    KeepExactSamples = source.KeepExactSamples;
    Inflater = source.Inflater;
    DiscardChunks();
    ChunkList.Resize(source.ChunkList.ItemCount);
    for (std::int32_t i = 0; i < source.ChunkList.ItemCount; ++i) {
        const TChunk* original = source.ChunkList.ItemAt(i);
        TChunk* copy = original->ClassType().Create(this);
        ChunkList.SetItemAt(i, copy);
        copy->CopyFrom(*original);
    }
}

bool TPNGObject::HasHeaderChunk() const {
    const TChunk* first = ChunkList.ItemAt(0);
    return first && first->IsA(TChunkIHDR::Class);
}

TChunkIHDR* TPNGObject::HeaderChunk() const {
    if (!HasHeaderChunk()) ThrowPngError(TPngErrorKind::EPNGHeaderNotPresent, PngMessages::HeaderNotPresent);
    return static_cast<TChunkIHDR*>(ChunkList.ItemAt(0));
}

std::uint8_t TPNGObject::ColourType() const { return HeaderChunk()->HeaderFields.ColourType; }

std::uint16_t TPNGObject::StoreBitCount() const { return HeaderChunk()->StoreBitCount(); }

std::int32_t TPNGObject::PixelWidth() const {
    return HasHeaderChunk() ? static_cast<std::int32_t>(HeaderChunk()->HeaderFields.Width) : 0;
}

std::int32_t TPNGObject::PixelHeight() const {
    return HasHeaderChunk() ? static_cast<std::int32_t>(HeaderChunk()->HeaderFields.Height) : 0;
}

bool TPNGObject::IsEmpty() const { return ChunkList.ItemCount == 0; }

void TPNGObject::SetDataChunkLimit(std::uint32_t limit) {
    if (limit < 65535) limit = 65535;
    if (limit > 2147483647u) limit = 2147483647u;
    FDataChunkLimit = limit;
}

}  // namespace lumivane
