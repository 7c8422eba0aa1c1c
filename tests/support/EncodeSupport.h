// Fixtures of the encoder tests: documents with a pixel store filled by the
// test, the samples a store must turn into when written, the samples libpng
// decoded, and a look into the image data of a written file.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "GammaOracle.h"
#include "PngRows.h"
#include "TestSupport.h"
#include "png/PngObject.h"

namespace lumivane::test {

// A document of header, image data and end chunk, with identity gamma maps,
// InterlaceMode as given and a zero-filled store.
std::unique_ptr<TPNGObject> NewDocument(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                        std::uint8_t colourType, std::uint8_t interlace = 0);
// Fills every pixel byte and alpha byte of the store with random values
// (padding bytes stay as they are).
void FillStoreRandomly(TPNGObject& document, std::mt19937& random);

// Samples of one image row in file order, one entry per sample: bit depths
// below 8 give the index or gray level, 16 gives hi x 256 + lo.
using SampleRows = std::vector<std::vector<std::uint16_t>>;
// The samples the encoder must write for the document's store: the stored
// byte (16 bits: the stored byte x 256), colour samples of truecolour
// formats through InverseGammaMap.
SampleRows ExpectedSamples(const TPNGObject& document);
// The samples of libpng's decoded rows.
SampleRows DecodedSamples(const LibpngImage& image);

// The image data of a file: the IDAT chunks' data lengths in order, and
// their joined data inflated (empty and ok false when that fails).
struct ImageData {
    std::vector<std::size_t> ChunkLengths;
    Bytes Inflated;
    bool InflateOk = false;
};
ImageData ReadImageData(const Bytes& file);

// The filter-type bytes of every line in an inflated image data stream of
// the given format, in order (pass by pass for Adam7); ok false when the
// stream length does not match the format.
struct FilterBytes {
    std::vector<std::uint8_t> Types;
    bool LengthMatches = false;
};
FilterBytes LineFilterTypes(const Bytes& inflated, std::uint32_t width, std::uint32_t height, int bitDepth,
                            int colourType, int interlace);

}  // namespace lumivane::test
