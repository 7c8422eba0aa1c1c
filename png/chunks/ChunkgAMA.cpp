#include "png/chunks/ChunkgAMA.h"

#include <cmath>
#include <cstring>

#include "png/Crc.h"
#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/imagedata/ChunkIDAT.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunkgAMA, TChunk);

TChunkgAMA::TChunkgAMA(TPNGObject* document) : TChunk(document, Class) { SetGammaValue(1); }

std::uint32_t TChunkgAMA::GammaValue() {
    if (BodySize == 4) return LoadBigEndian32(Body);
    // A body of the wrong length reads as 1, and is made to hold it.
    SetGammaValue(1);
    return 1;
}

void TChunkgAMA::SetGammaValue(std::uint32_t value) {
    if (BodySize != 4) ResizeBody(4);
    StoreBigEndian32(Body, value);
}

namespace {

// The map of the gamma value last computed on this thread: a file that
// repeats its gamma chunk pays for the powers once.
struct TLastGammaMap {
    bool Valid = false;
    std::uint32_t Value = 0;
    std::uint8_t Map[256];
};
thread_local TLastGammaMap LastGammaMap;

}  // namespace

void ComputeGammaMaps(std::uint32_t gammaValue, std::uint8_t (&gammaMap)[256], std::uint8_t (&inverseMap)[256]) {
    if (LastGammaMap.Valid && LastGammaMap.Value == gammaValue) {
        // The same entries written in the same order as computing them does.
        for (int i = 0; i < 256; ++i) {
            gammaMap[i] = LastGammaMap.Map[i];
            inverseMap[LastGammaMap.Map[i]] = static_cast<std::uint8_t>(i);
        }
        return;
    }
    // Extended precision, so that values near a half round as the reference
    // tables expect.
    const long double exponent = 1.0L / ((static_cast<long double>(gammaValue) / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        const long double base = static_cast<long double>(i) / 255.0L;
        long double power;
        if (exponent == 0.0L) {
            power = 1.0L;
        } else if (base == 0.0L) {
            power = 0.0L;
        } else {
            power = std::exp(exponent * std::log(base));
        }
        const auto m = static_cast<int>(std::nearbyint(power * 255.0L));  // ties to even
        const auto mapped = static_cast<std::uint8_t>(m < 0 ? 0 : (m > 255 ? 255 : m));
        gammaMap[i] = mapped;
        inverseMap[mapped] = static_cast<std::uint8_t>(i);
    }
    std::memcpy(LastGammaMap.Map, gammaMap, sizeof LastGammaMap.Map);
    LastGammaMap.Value = gammaValue;
    LastGammaMap.Valid = true;
}

bool TChunkgAMA::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    // A malformed body is kept and written back as read, but does not touch
    // the maps: read as gamma 1 it would turn every colour black.
    if (BodySize != 4) return true;
    // The standard puts gAMA before PLTE and IDAT; colours decoded before a
    // late gAMA never passed through its map, so it must not change how they
    // are written back.
    const auto& chunks = Document->ChunkList;
    if (chunks.FirstOfClass(TChunkPLTE::Class) || chunks.FirstOfClass(TChunkIDAT::Class)) return true;
    const std::uint32_t g = GammaValue();
    if (g == 0) return true;
    ComputeGammaMaps(g, Document->GammaMap, Document->InverseGammaMap);
    return true;
}

void TChunkgAMA::CopyFrom(const TChunk& source) {
    if (!source.IsA(TChunkgAMA::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    // A well-formed body carries the value; a malformed one is kept byte for
    // byte, as reading keeps it, so that a copy saved and loaded again does
    // not turn into gamma 1 (which maps every colour below 255 to black).
    if (source.BodySize == 4) {
        SetGammaValue(LoadBigEndian32(source.Body));
    } else {
        TChunk::CopyFrom(source);
    }
}

// The document's maps start as the identity at every clearing.
void TPNGObject::ResetGammaMaps() {
    for (int i = 0; i < 256; ++i) {
        GammaMap[i] = static_cast<std::uint8_t>(i);
        InverseGammaMap[i] = static_cast<std::uint8_t>(i);
    }
}

}  // namespace lumivane
