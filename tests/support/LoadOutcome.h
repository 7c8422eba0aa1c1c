// What a load leaves behind, for tests that compare two ways of loading the
// same bytes (one thread or two, isa-l or zlib): the error, the chunks, the
// store, the alpha plane and the stream position. Also the damaged forms of
// a good file those tests load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "png/Inflaters.h"

namespace lumivane::test {

struct LoadOutcome {
    std::string Error;  // class name and message, empty without an error
    std::vector<std::string> Chunks;
    Bytes Pixels;
    Bytes Alpha;
    std::int64_t Position = 0;
};

// Loads the file from memory with the given inflate threads, the pipeline
// starting at any size with batches of batchBytes, and the inflater given.
LoadOutcome LoadOutcomeOf(const Bytes& file, std::uint32_t threads, std::uint32_t batchBytes,
                          TInflater inflater = TInflater::Fast);
// The same through a stream that cannot go back (read as it arrives).
LoadOutcome LoadOutcomeFromPipe(const Bytes& file, std::uint32_t threads, std::uint32_t batchBytes,
                                TInflater inflater = TInflater::Fast);
void ExpectSameOutcome(const LoadOutcome& got, const LoadOutcome& expected);

// Damaged forms of a good file: cut at several places, one image data byte
// changed (a CRC error), and the compressed data itself damaged with the
// CRCs made right again.
std::vector<Bytes> DamagedForms(const Bytes& file);
// The file itself, followed by its damaged forms when it is a good file (a
// broken one is tried only as it is).
std::vector<Bytes> FileAndDamagedForms(const Bytes& file, bool good);

}  // namespace lumivane::test
