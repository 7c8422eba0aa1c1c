// The fast inflater (isa-l where the library has it) against zlib: every
// image, damaged or cut, loads to the same document, error and stream
// position, and every compressed text decodes to the same result, whichever
// inflater a document uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LoadOutcome.h"
#include "TestSupport.h"
#include "png/Inflaters.h"
#include "png/imagedata/IsalLink.h"

namespace lumivane::test {
namespace {

// The ways a document inflates its image data: on its own thread, or ahead
// on a second one in batches of 97 and 65536 bytes (and of 1 byte where
// everyWay).
struct LoadWay {
    std::uint32_t Threads;
    std::uint32_t Batch;
};
constexpr LoadWay kLoadWays[] = {{1, 65536}, {2, 97}, {2, 65536}, {2, 1}};

// Loads the file with zlib and then with the fast inflater every way, from
// memory and (where fromPipe) from a stream that cannot go back; the fast
// loads must leave exactly what zlib's leave from the same kind of stream.
// everyWay adds batches of 1 byte and zlib's own loads ahead, which cost more.
void ExpectFastLoadsAsZlib(const Bytes& file, bool fromPipe, bool everyWay) {
    const LoadOutcome expected = LoadOutcomeOf(file, 1, 65536, TInflater::Zlib);
    const LoadOutcome expectedFromPipe = fromPipe ? LoadOutcomeFromPipe(file, 1, 65536, TInflater::Zlib) : expected;
    for (const LoadWay& way : kLoadWays) {
        if (way.Batch == 1 && !everyWay) continue;
        SCOPED_TRACE("threads " + std::to_string(way.Threads) + " batch " + std::to_string(way.Batch));
        ExpectSameOutcome(LoadOutcomeOf(file, way.Threads, way.Batch, TInflater::Fast), expected);
        if (way.Threads > 1 && everyWay)
            ExpectSameOutcome(LoadOutcomeOf(file, way.Threads, way.Batch, TInflater::Zlib), expected);
        if (fromPipe) {
            SCOPED_TRACE("from a pipe");
            ExpectSameOutcome(LoadOutcomeFromPipe(file, way.Threads, way.Batch, TInflater::Fast), expectedFromPipe);
        }
    }
}

Bytes WithImageData(const Bytes& headerData, const Bytes& stream) {
    return PngFile({MakeChunk("IHDR", headerData), MakeChunk("IDAT", stream), MakeChunk("IEND", {})});
}

// Rows of a 64 x 24 RGB image with some texture, behind filter bytes 0.
Bytes TexturedRows() {
    std::vector<Bytes> rows;
    for (int y = 0; y < 24; ++y) {
        Bytes row(64 * 3);
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 7 + y * 31) ^ (i >> 3));
        rows.push_back(row);
    }
    return RawImageData(rows);
}

// Streams zlib and isa-l judge differently, or where zlib's exact stopping
// point matters: a 64 KiB window (isa-l takes it, zlib does not), a preset
// dictionary, a wrong Adler-32, a wrong check, damage at several places,
// a cut stream, data after the stream's end.
std::vector<Bytes> HandMadeFiles() {
    const Bytes header = HeaderData(64, 24, 8, 2);
    const Bytes stream = TexturedRows();
    std::vector<Bytes> files;
    Bytes wideWindow = stream;
    wideWindow[0] = 0x88;  // method 8, window 2^16
    wideWindow[1] = 0x1C;  // check bits right for 0x88
    files.push_back(WithImageData(header, wideWindow));
    Bytes badCheck = stream;
    badCheck[1] ^= 0x01;
    files.push_back(WithImageData(header, badCheck));
    Bytes badAdler = stream;
    badAdler.back() ^= 0x10;
    files.push_back(WithImageData(header, badAdler));
    files.push_back(WithImageData(header, ZlibCompressWithDictionary(Bytes(64 * 3 * 24 + 24, 9), AsBytes("abc"))));
    for (std::size_t at : {std::size_t{2}, stream.size() / 3, stream.size() / 2, stream.size() - 5}) {
        Bytes damaged = stream;
        damaged[at] ^= 0x21;
        files.push_back(WithImageData(header, damaged));
        files.push_back(WithImageData(header, Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at))));
    }
    Bytes longer = stream;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    files.push_back(WithImageData(header, longer));
    // Empty and zero-length chunks between the pieces of a sound stream and
    // of a damaged one.
    const Bytes sound = WithImageData(header, stream);
    files.push_back(ReframeImageData(sound, {0, 1, 0, 0, 7, 100}));
    Bytes damaged = stream;
    damaged[stream.size() / 2] ^= 0x44;
    files.push_back(ReframeImageData(WithImageData(header, damaged), {0, 3, 0, 50}));
    return files;
}

TEST(FastInflater, HandMadeStreamsLoadAsWithZlib) {
    const std::vector<Bytes> files = HandMadeFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        ExpectFastLoadsAsZlib(files[i], true, true);
    }
    // zlib's verdicts, which the fast inflater must not soften: a 64 KiB
    // window and damage right behind the header are data errors.
    const std::string dataError =
        "EPNGZLIBError: Could not decompress the image because it contains invalid compressed data.\r\n "
        "Description: data error (-3)";
    EXPECT_EQ(LoadOutcomeOf(files[0], 1, 65536, TInflater::Fast).Error, dataError);
    EXPECT_EQ(LoadOutcomeOf(files[4], 1, 65536, TInflater::Fast).Error, dataError);
}

TEST(FastInflater, SomePngSuiteFilesAndTheirDamagedFormsLoadAsWithZlib) {
    // A cheap round of the slow test below: each colour type, interlaced and
    // not, a file of many image data chunks, and broken files.
    for (const char* name : {"basn2c08.png", "basi6a16.png", "basn3p02.png", "oi9n2c16.png", "xcsn0g01.png",
                             "xd9n2c08.png", "xhdn0g08.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(PngSuiteDir() / name);
        const std::vector<Bytes> forms = FileAndDamagedForms(file, name[0] != 'x');
        for (std::size_t f = 0; f < forms.size(); ++f) {
            SCOPED_TRACE("form " + std::to_string(f));
            ExpectFastLoadsAsZlib(forms[f], true, true);
        }
    }
}

TEST(FastInflater, EveryPngSuiteFileAndItsDamagedFormsLoadAsWithZlib) {
    for (bool broken : {false, true}) {
        for (const fs::path& path : PngSuiteFiles(broken)) {
            SCOPED_TRACE(path.filename().string());
            const Bytes file = ReadFileBytes(path);
            const std::vector<Bytes> forms = FileAndDamagedForms(file, !broken);
            for (std::size_t f = 0; f < forms.size(); ++f) {
                SCOPED_TRACE("form " + std::to_string(f));
                ExpectFastLoadsAsZlib(forms[f], false, false);
            }
        }
    }
}

TEST(FastInflater, ACutPhotoLoadsAsWithZlib) {
    // Large enough that the hand-over to zlib passes over many batches.
    const Bytes file = ReadFileBytes(PhotosDir() / "kodim02.png");
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3));
    const LoadOutcome expected = LoadOutcomeOf(cut, 1, 65536, TInflater::Zlib);
    ExpectSameOutcome(LoadOutcomeOf(cut, 1, 65536, TInflater::Fast), expected);
    ExpectSameOutcome(LoadOutcomeOf(cut, 2, 128 * 1024, TInflater::Fast), expected);
    ExpectSameOutcome(LoadOutcomeFromPipe(cut, 2, 128 * 1024, TInflater::Fast), expected);
}

// --- compressed text ---------------------------------------------------------

struct TextResult {
    bool Ok;
    Bytes Output;
    std::string Error;
    bool operator==(const TextResult&) const = default;
};

TextResult InflateText(TInflater inflater, const Bytes& input, std::int32_t limit) {
    auto* output = static_cast<std::uint8_t*>(std::malloc(16));  // a block the call must reuse or free
    std::int32_t count = -1;
    std::string error = "untouched";
    const bool ok =
        InflateBufferWith(inflater, input.data(), static_cast<std::int32_t>(input.size()), output, count, error, limit);
    TextResult result{ok, Bytes(output, output + std::max(count, 0)), error};
    std::free(output);
    return result;
}

TEST(FastInflater, CompressedTextDecodesAsWithZlib) {
    Bytes text(20000);
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<std::uint8_t>("lorem ipsum "[i % 12] + i / 5000);
    const Bytes stream = ZlibCompress(text, 9);
    std::vector<Bytes> inputs{stream, ZlibCompress({}), {}, {0x78}, ZlibCompressWithDictionary(text, AsBytes("ip"))};
    Bytes wideWindow = stream;
    wideWindow[0] = 0x88;
    wideWindow[1] = 0x1C;
    inputs.push_back(wideWindow);
    Bytes badAdler = stream;
    badAdler.back() ^= 1;
    inputs.push_back(badAdler);
    for (std::size_t at : {std::size_t{1}, std::size_t{9}, stream.size() / 2, stream.size() - 3}) {
        Bytes damaged = stream;
        damaged[at] ^= 0x30;
        inputs.push_back(damaged);
        inputs.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    }
    Bytes longer = stream;
    longer.insert(longer.end(), {0, 1, 2});
    inputs.push_back(longer);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::int32_t limit : {INT32_MAX, 20000, 19999, 4096, 0}) {
            SCOPED_TRACE("input " + std::to_string(i) + " limit " + std::to_string(limit));
            EXPECT_EQ(InflateText(TInflater::Fast, inputs[i], limit), InflateText(TInflater::Zlib, inputs[i], limit));
        }
    }
    const TextResult sound = InflateText(TInflater::Fast, stream, INT32_MAX);
    EXPECT_TRUE(sound.Ok);
    EXPECT_EQ(sound.Output, text);
    EXPECT_FALSE(InflateText(TInflater::Fast, wideWindow, INT32_MAX).Ok);
}

TEST(FastInflater, TakesOnlyTheHeaderZlibTakesWithoutComment) {
    EXPECT_TRUE(FastInflateTakes(0x78, 0x9C));
    EXPECT_TRUE(FastInflateTakes(0x78, 0xDA));
    EXPECT_TRUE(FastInflateTakes(0x78, 0x01));
    EXPECT_FALSE(FastInflateTakes(0x78, 0x9D));  // check bits wrong
    EXPECT_FALSE(FastInflateTakes(0x88, 0x1C));  // a 64 KiB window
    EXPECT_FALSE(FastInflateTakes(0x68, 0x81));  // a 16 KiB window: zlib takes it, isa-l is not given it
    EXPECT_FALSE(FastInflateTakes(0x78, 0xBB));  // a preset dictionary
    EXPECT_FALSE(FastInflateTakes(0x79, 0x18));  // method 9
}

}  // namespace
}  // namespace lumivane::test
