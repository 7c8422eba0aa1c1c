// The image data chunk "IDAT": decodes the image into the header chunk's
// pixel store when the file is read, and encodes the store anew as a run of
// IDAT chunks when the document is saved.
//
// The document keeps exactly one TChunkIDAT; its ReadBody pulls the data of
// every IDAT chunk that directly follows it, and its WriteChunk writes all of
// them. Its own Body stays empty.
#pragma once

#include <cstdint>
#include <exception>

#include "png/Chunk.h"
#include "png/imagedata/ZlibLink.h"
#include "png/kernels/KernelLevel.h"

namespace lumivane {

class TChunkIHDR;
class TInflatePipeline;

class TChunkIDAT : public TChunk {
    LUMIVANE_CHUNK_CLASS(TChunkIDAT)
public:
    explicit TChunkIDAT(TPNGObject* document);
    ~TChunkIDAT() override;

    // Decodes the whole image; the stream stands at the first data byte of
    // the first image data chunk and is left after the last CRC read.
    bool ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) override;
    // Encodes the pixel store as one zlib stream cut into IDAT chunks of at
    // most the document's DataChunkLimit bytes.
    bool WriteChunk(TStream& stream) override;

    // --- state shared by both directions ---------------------------------
    TChunkIHDR* LinkedHeader = nullptr;
    std::int32_t CodecWidth = 0;
    std::int32_t CodecHeight = 0;
    std::int32_t LineBytes = 0;     // data bytes of one line (of the current pass)
    std::int32_t FilterStride = 0;  // filter distance, bytes per pixel (at least 1)

    // --- encoder working state -------------------------------------------
    std::uint8_t* CandidateLines[5] = {};  // by filter type; [0] also holds the previous line
    std::uint8_t* RawLine = nullptr;       // the packed, unfiltered line

    // --- decoder working state -------------------------------------------
    std::uint8_t* LineBuffers[2] = {};  // filter byte, then LineBytes data bytes
    std::uint8_t CurrentLine = 0;       // buffer receiving the current row
    std::int64_t DataEnd = 0;           // stream position where the current chunk's data ends

    // --- decoding ----------------------------------------------------------
    void BuildGrayRamp();
    std::int32_t InflateFromChunks(TZlibContext& context, std::uint8_t* destination, std::int32_t count,
                                   std::int64_t& dataEnd, std::uint32_t& crc);
    void ReadSequentialRows(TZlibContext& context, std::uint32_t& crc);
    void ReadAdam7Passes(TZlibContext& context, std::uint32_t& crc);
    void UnfilterRow();

    using TRowUnpacker = void (TChunkIDAT::*)(const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                              std::uint8_t* alphaRow);
    using TPassUnpacker = void (TChunkIDAT::*)(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                                               std::uint8_t* alphaRow);
    // The unpacker of the header's format; null for formats without one.
    TRowUnpacker ChooseRowUnpacker() const;
    TPassUnpacker ChoosePassUnpacker() const;

    void UnpackIndexed(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackIndexed2(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGray2(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGray16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgb8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgb16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGrayAlpha8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGrayAlpha16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgba8(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgba16(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);

    void UnpackIndexedPass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackIndexed2Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGray2Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGray16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgb8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgb16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGrayAlpha8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackGrayAlpha16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow,
                               std::uint8_t* alphaRow);
    void UnpackRgba8Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgba16Pass(int pass, const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);

    // --- encoding ----------------------------------------------------------
    void EncodeRowsInOrder(TZlibContext& context);
    void EncodeRowsAdam7(TZlibContext& context);
    // Builds the candidates of RawLine for the filters in RowFilters and
    // returns the chosen filter type (0 to 4).
    std::uint8_t PickRowFilter();
    // Encodes the store on several threads as segments joined into one zlib
    // stream (see ParallelDeflate.h); false, having written nothing, when the
    // image is too small for two segments.
    bool EncodeInSegments(TStream& stream, std::uint32_t threads);
    void FeedDeflate(TZlibContext& context, const std::uint8_t* bytes, std::int32_t count);
    void FlushDeflate(TZlibContext& context);
    void EmitDataChunk(TStream& stream, const std::uint8_t* bytes, std::int32_t count);

    using TRowPacker = void (TChunkIDAT::*)(const std::uint8_t* source, std::uint8_t* destination,
                                            const std::uint8_t* alphaRow);
    using TPassPacker = void (TChunkIDAT::*)(int pass, const std::uint8_t* source, std::uint8_t* destination,
                                             const std::uint8_t* alphaRow);
    // The packer of the header's format; null for formats without one.
    TRowPacker ChooseRowPacker() const;
    TPassPacker ChoosePassPacker() const;

    void PackIndexed(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackGray16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgb8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgb16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackGrayAlpha8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackGrayAlpha16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgba8(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgba16(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);

    void PackIndexedPass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                         const std::uint8_t* alphaRow);
    void PackGray16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgb8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgb16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackGrayAlpha8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                            const std::uint8_t* alphaRow);
    void PackGrayAlpha16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination,
                             const std::uint8_t* alphaRow);
    void PackRgba8Pass(int pass, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);
    void PackRgba16Pass(int pass, const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alphaRow);

private:
    void ReleaseLineBuffers();

    // --- decoder helpers -----------------------------------------------------
    // The kernel level of the image being decoded, read when its decoding
    // starts: the unfilters and unpackers use it for every row.
    TKernelLevel FKernels = TKernelLevel::Portable;
    // Set when zlib has reported the end of its stream or asked for a preset
    // dictionary: inflate is not called again.
    bool FInflateEnded = false;
    // Inflated bytes not yet handed out: narrow rows are inflated several at
    // a time (zlib's fast loop stops short of the end of every output area),
    // never more than the image still needs.
    std::uint8_t* FInflated = nullptr;
    std::int32_t FInflatedAt = 0;
    std::int32_t FInflatedEnd = 0;
    std::int64_t FImageBytesLeft = 0;
    // An error met while filling the batch, raised once the bytes inflated
    // before it have been handed out.
    std::exception_ptr FDeferredError;
    // While a large image is decoded: the thread inflating ahead, which then
    // supplies every inflated byte.
    TInflatePipeline* FPipeline = nullptr;
    // Inflates count bytes straight into the destination, entering further
    // image data chunks as needed; returns the bytes delivered.
    std::int32_t InflateInto(TZlibContext& context, std::uint8_t* destination, std::int32_t count,
                             std::int64_t& dataEnd, std::uint32_t& crc);
    // Finishes the current chunk: reads the rest of its data into the running
    // CRC, then reads and checks its stored CRC.
    void FinishDataChunk(TZlibContext& context, std::uint32_t& crc);
    // Checks the CRC of the chunk just used up and enters the next one, which
    // must be an image data chunk.
    void EnterNextDataChunk(TStream& stream, std::int64_t& dataEnd, std::uint32_t& crc);
    // Colour unpackers for an identity gamma map: the same bytes as their
    // mapping twins, without the table lookups.
    void UnpackRgb8Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgb16Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgba8Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
    void UnpackRgba16Direct(const std::uint8_t* rowData, std::uint8_t* pixelRow, std::uint8_t* alphaRow);
};

}  // namespace lumivane
