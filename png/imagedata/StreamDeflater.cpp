// Feeding the one-thread encoder's zlib stream and handing its output to the
// chunk writer.
#include "png/imagedata/StreamDeflater.h"

#include "png/imagedata/ZlibLink.h"

namespace lumivane {

TStreamDeflater::TStreamDeflater(TStream& stream, std::uint8_t level, std::uint32_t limit, int strategy,
                                 int memoryLevel)
    : FContext(std::make_unique<TZlibContext>()), FLimit(limit), FWriter(stream, limit) {
    OpenDeflate(stream, level, static_cast<std::int32_t>(limit), *FContext, strategy, memoryLevel);
}

TStreamDeflater::~TStreamDeflater() { CloseDeflate(*FContext); }

void TStreamDeflater::EmitFullArea() {
    FWriter.Write(FContext->Staging, FLimit);
    FContext->ZStream.next_out = FContext->Staging;
    FContext->ZStream.avail_out = FLimit;
}

void TStreamDeflater::FeedDeflate(const std::uint8_t* bytes, std::int32_t count) {
    z_stream& zs = FContext->ZStream;
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = count > 0 ? static_cast<uInt>(count) : 0;
    while (zs.avail_in > 0) {
        const int result = deflate(&zs, Z_NO_FLUSH);
        if (result < 0) RaiseCompressError(result);
        if (zs.avail_out == 0) EmitFullArea();
    }
}

void TStreamDeflater::FlushDeflate() {
    z_stream& zs = FContext->ZStream;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    for (;;) {
        const int result = deflate(&zs, Z_FINISH);
        if (result == Z_STREAM_END) break;
        // Z_BUF_ERROR (no progress possible) is negative too, so this loop
        // ends even when zlib cannot go on.
        if (result < 0) RaiseCompressError(result);
        if (zs.avail_out == 0) EmitFullArea();
    }
    FWriter.Finish(FContext->Staging, FLimit - zs.avail_out);
}

}  // namespace lumivane
