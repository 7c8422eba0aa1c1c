#include "png/chunks/ChunktRNS.h"

#include <algorithm>
#include <cstring>

#include "png/PngMessages.h"
#include "png/PngObject.h"
#include "png/chunks/ChunkPLTE.h"
#include "png/imagedata/ChunkIHDR.h"

namespace lumivane {

LUMIVANE_DEFINE_CHUNK_CLASS(TChunktRNS, TChunk);

namespace {

std::uint32_t KeySample(const std::uint8_t* bytes) { return (std::uint32_t{bytes[0]} << 8) | bytes[1]; }

// A key sample of the given bit depth as the 8-bit value the pixel store
// holds for it: the high byte of a 16-bit sample; a 1-, 2- or 4-bit level
// expanded over 0..255 like the gray ramp (the level is taken modulo the
// depth, as a decoder masks it); the low byte otherwise.
std::uint8_t StoredValueOfSample(std::uint32_t sample, std::uint8_t bitDepth) {
    switch (bitDepth) {
        case 16: return static_cast<std::uint8_t>(sample >> 8);
        case 1:
        case 2:
        case 4: {
            const std::uint32_t top = (1u << bitDepth) - 1;
            return static_cast<std::uint8_t>((sample & top) * 255 / top);
        }
        default: return static_cast<std::uint8_t>(sample);
    }
}

}  // namespace

bool TChunktRNS::ReadBody(TStream& stream, const TChunkType& type, std::int32_t size) {
    if (!ReadBodyBytes(stream, type, size)) return false;
    if (size > 256) ThrowPngError(TPngErrorKind::EPNGInvalidPalette, PngMessages::InvalidPalette);
    const TChunkIHDR& header = RequiredHeader();

    std::memset(ValueBytes, 255, sizeof ValueBytes);
    if (size > 0) std::memcpy(ValueBytes, Body, static_cast<std::size_t>(size));
    switch (header.HeaderFields.ColourType) {
        case kColourGray:
        case kColourRGB: KeyColourOnly = true; break;
        case kColourPalette: {
            // On/off transparency: exactly one entry below 255, and that one
            // fully transparent. A single partial value is graded.
            const std::uint8_t* end = ValueBytes + size;
            const std::uint8_t* first = std::find_if(static_cast<const std::uint8_t*>(ValueBytes), end,
                                                     [](std::uint8_t v) { return v != 255; });
            KeyColourOnly =
                first != end && *first == 0 && std::count_if(first, end, [](std::uint8_t v) { return v != 255; }) == 1;
            break;
        }
        default: break;
    }
    KeyBitDepth = header.HeaderFields.BitDepth;
    return true;
}

bool TChunktRNS::WriteChunk(TStream& stream) {
    if (BodySize >= 0 && BodySize <= 256) {
        if (BodySize > 0) std::memcpy(Body, ValueBytes, static_cast<std::size_t>(BodySize));
        // The image samples are not written as they were read in two cases;
        // the key follows them, or it would no longer mark its pixels.
        if (Document && Document->HasHeaderChunk()) {
            const TChunkIHDR& header = *Document->HeaderChunk();
            const THeaderFields& h = header.HeaderFields;
            // Samples kept as read are written as read, and so is the key
            // read at their depth: it marks the same pixels.
            const bool keptAsRead = header.HasExactSamples() && KeyBitDepth == h.BitDepth;
            // A 2-bit image is written at depth 4 once a pixel no longer fits
            // in 2 bits (see the header chunk).
            const bool twoBitsAtFour =
                h.BitDepth == 4 || (h.BitDepth == 2 && !(Document->KeepExactSamples && header.TwoBitValuesFit()));
            if (keptAsRead) {
                // Nothing to change.
            } else if (h.ColourType == kColourGray && KeyBitDepth == 2 && twoBitsAtFour && BodySize >= 2) {
                // 2-bit gray is written at depth 4, a level p as 5p.
                const std::uint32_t key = std::min<std::uint32_t>(5 * KeySample(Body), 0xFFFF);
                Body[0] = static_cast<std::uint8_t>(key >> 8);
                Body[1] = static_cast<std::uint8_t>(key);
            } else if ((h.ColourType == kColourGray || h.ColourType == kColourRGB) && KeyBitDepth == 16 &&
                       h.BitDepth == 16) {
                // 16-bit samples are written as their high byte followed by 0.
                const std::int32_t keyBytes = h.ColourType == kColourGray ? 2 : 6;
                for (std::int32_t low = 1; low < keyBytes && low < BodySize; low += 2) Body[low] = 0;
            }
            if (!keptAsRead && h.ColourType == kColourRGB && KeyBitDepth == h.BitDepth &&
                (KeyBitDepth == 8 || KeyBitDepth == 16)) {
                // Truecolour samples are read through GammaMap and written
                // through InverseGammaMap, which together need not give back
                // the sample read; the key takes the same way, so that the
                // pixels it marked are still the pixels it marks.
                const std::int32_t sampleByte = KeyBitDepth == 16 ? 0 : 1;
                for (std::int32_t at = sampleByte; at < 6 && at < BodySize; at += 2) {
                    const std::uint32_t sample = KeySample(ValueBytes + at - sampleByte);
                    const std::uint8_t stored = Document->GammaMap[StoredValueOfSample(sample, KeyBitDepth)];
                    Body[at] = Document->InverseGammaMap[stored];
                }
            }
        }
    }
    return WriteFramed(stream);
}

void TChunktRNS::CopyFrom(const TChunk& source) {
    if (!source.IsA(TChunktRNS::Class)) ThrowPngError(TPngErrorKind::EPngError, PngMessages::ChunksNotCompatible);
    const auto& transparency = static_cast<const TChunktRNS&>(source);
    std::memcpy(ValueBytes, transparency.ValueBytes, sizeof ValueBytes);
    KeyColourOnly = transparency.KeyColourOnly;
    KeyBitDepth = transparency.KeyBitDepth;
    TChunk::CopyFrom(source);
}

TColor TChunktRNS::KeyColour() const {
    const TChunkIHDR& header = RequiredHeader();
    const std::uint8_t depth = KeyBitDepth ? KeyBitDepth : header.HeaderFields.BitDepth;
    const std::uint8_t* gamma = Document->GammaMap;
    switch (header.HeaderFields.ColourType) {
        case kColourGray: {
            const std::uint8_t gray = gamma[StoredValueOfSample(KeySample(ValueBytes), depth)];
            return MakeColour(gray, gray, gray);
        }
        case kColourRGB:
            return MakeColour(gamma[StoredValueOfSample(KeySample(ValueBytes), depth)],
                              gamma[StoredValueOfSample(KeySample(ValueBytes + 2), depth)],
                              gamma[StoredValueOfSample(KeySample(ValueBytes + 4), depth)]);
        case kColourPalette: {
            const std::int32_t count = std::clamp<std::int32_t>(BodySize, 0, 256);
            for (std::int32_t i = 0; i < count; ++i) {
                if (ValueBytes[i] != 0) continue;
                const auto* palette = Document->ChunkList.FirstOf<TChunkPLTE>();
                if (!palette) return 0;
                const std::uint32_t entry = palette->EntryAt(static_cast<std::uint8_t>(i));
                return MakeColour(static_cast<std::uint8_t>(entry >> 16), static_cast<std::uint8_t>(entry >> 8),
                                  static_cast<std::uint8_t>(entry));
            }
            return 0;
        }
        default: return 0;
    }
}

void TChunktRNS::SetKeyColour(TColor colour) {
    TChunkIHDR& header = RequiredHeader();
    const auto red = static_cast<std::uint8_t>(colour);
    const auto green = static_cast<std::uint8_t>(colour >> 8);
    const auto blue = static_cast<std::uint8_t>(colour >> 16);

    std::memset(ValueBytes, 0, sizeof ValueBytes);
    KeyColourOnly = true;
    switch (header.HeaderFields.ColourType) {
        case kColourGray:
            ResizeBody(2);
            ValueBytes[1] = red;
            KeyBitDepth = 8;
            break;
        case kColourRGB:
            ResizeBody(6);
            ValueBytes[1] = red;
            ValueBytes[3] = green;
            ValueBytes[5] = blue;
            KeyBitDepth = 8;
            break;
        case kColourPalette: {
            // Only the entries the palette chunk carries can be marked; the
            // zeroed table entries past them are no colours of the image.
            std::int32_t searched = 256;
            if (const auto* palette = Document->ChunkList.FirstOf<TChunkPLTE>())
                searched = std::clamp<std::int32_t>(palette->EntryCount, 0, 256);
            std::int32_t found = 0;
            for (std::int32_t i = 0; i < searched; ++i) {
                const TRGBQuad& entry = header.PlaneInfo.bmiColors[i];
                if (entry.rgbRed == red && entry.rgbGreen == green && entry.rgbBlue == blue) {
                    found = i;
                    break;
                }
            }
            std::memset(ValueBytes, 255, static_cast<std::size_t>(found));
            ResizeBody(found + 1);
            break;
        }
        default: break;
    }
}

}  // namespace lumivane
