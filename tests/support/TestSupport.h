// Fixtures shared by the tests: the test images (TestData.h), temporary
// folders, files, hand-built PNG byte sequences, the built tool and other
// programs (pngcheck) run as processes, and libpng as an independent decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TestData.h"
#include "png/PngObject.h"

namespace lumivane::test {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return FPath; }
    fs::path operator/(std::string_view name) const { return FPath / name; }

private:
    fs::path FPath;
};

Bytes ReadFileBytes(const fs::path& path);
// The paths of the folder's entries, sorted.
std::vector<fs::path> FilesIn(const fs::path& folder);
void WriteFileBytes(const fs::path& path, const Bytes& bytes);
Bytes AsBytes(std::string_view text);

// --- hand-built PNG files ---------------------------------------------------
// One framed chunk; the CRC is computed unless crcDelta makes it wrong.
Bytes MakeChunk(std::string_view type, const Bytes& data, std::uint32_t crcDelta = 0);
// The 13 header bytes.
Bytes HeaderData(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
                 std::uint8_t interlace = 0);
Bytes ZlibCompress(const Bytes& raw, int level = 6);
// A complete zlib stream that needs the preset dictionary to be inflated.
Bytes ZlibCompressWithDictionary(const Bytes& raw, const Bytes& dictionary, int level = 6);
// Signature followed by the given chunks.
Bytes PngFile(const std::vector<Bytes>& chunks);

// A chunk as found in a file.
struct ChunkView {
    std::string Type;
    Bytes Data;
    std::uint32_t StoredCrc;
};
// The chunks after the signature (stops at the end of the bytes).
std::vector<ChunkView> SplitChunks(const Bytes& file);
std::vector<std::string> ChunkTypes(const Bytes& file);
// The occurrence-th chunk of the type (counted from 0), or null.
const ChunkView* FindChunk(const std::vector<ChunkView>& chunks, std::string_view type, int occurrence = 0);
// The file with every chunk of the given types left out; the others keep
// their type and data (their CRCs are computed afresh).
Bytes DropChunks(const Bytes& file, const std::vector<std::string_view>& types);

// IDAT data of a non-interlaced image: each row (packed samples) behind a
// filter byte 0, compressed as one zlib stream.
Bytes RawImageData(const std::vector<Bytes>& rows, int level = 6);
// A complete non-interlaced file: header, the given chunks, one IDAT chunk
// holding all-zero rows for the header, the chunks after, and IEND.
Bytes MinimalPng(const Bytes& headerData, const std::vector<Bytes>& beforeImageData = {},
                 const std::vector<Bytes>& afterImageData = {});
// The data of all IDAT chunks of a file, concatenated (the zlib stream).
Bytes ImageDataOf(const Bytes& file);
// The same file with its image data cut anew: the IDAT chunks are replaced,
// where the first one stood, by chunks of the given data sizes in order (0
// makes an empty chunk); whatever data the sizes leave goes into one more
// chunk. Every other chunk stays where it was.
Bytes ReframeImageData(const Bytes& file, const std::vector<std::size_t>& sizes);

// --- documents --------------------------------------------------------------
std::unique_ptr<TPNGObject> LoadDocument(const Bytes& file);
Bytes SaveDocument(TPNGObject& document);
// The types of the document's chunks, in the order of its list.
std::vector<std::string> DocumentChunkTypes(const TPNGObject& document);

// --- the built tool -----------------------------------------------------------
struct ToolRun {
    int ExitCode;
    std::string Out;
    std::string Err;
};
// Runs the built tool with the given standard input (then closed) and
// collects its outputs and exit status.
// prepareChild, when given, runs in the child process just before the tool
// starts (for example to set resource limits).
ToolRun RunTool(const std::string& input, const fs::path& workingDirectory = {}, void (*prepareChild)() = nullptr);
// Where a run's standard error goes: a pipe unless both ends are given.
// Given, the child's standard error is ChildEnd, which the run takes over
// (and closes in the parent once the child has it), and Err collects what
// the parent reads from ParentEnd (the caller's still) until it ends: end of
// file, or the error a terminal's master reads once the child is gone.
struct ErrorChannel {
    int ChildEnd = -1;
    int ParentEnd = -1;
};
// Ways to prepare the child of RunTool or RunProgram: limits that make the
// tool's writes or allocations fail.
void LimitFileSizeTo100Bytes();
void LimitAddressSpaceTo512Megabytes();
// Runs a program (arguments[0] is its path) the same way.
ToolRun RunProgram(const std::vector<std::string>& arguments, const std::string& input = {},
                   const fs::path& workingDirectory = {}, void (*prepareChild)() = nullptr, ErrorChannel errors = {});
// pngcheck's verdict on a file: true when it reports no error.
bool PassesPngcheck(const fs::path& file);
// The four answers joined by LF.
std::string Answers(std::string_view inputPath, std::string_view filter, std::string_view level,
                    std::string_view outputPath);

// Bytes of this process resident in memory.
std::int64_t ResidentBytes();
// The most bytes this process has had resident since StartPeakResidentBytes,
// which sets the mark to what is resident now and returns it.
std::int64_t StartPeakResidentBytes();
std::int64_t PeakResidentBytes();

// Splits an unhandled-error report "Exception <kind> in module <module> at
// <8 upper-case hex digits>.\r\n<text>\r\n"; false when it has another shape.
bool ParseErrorReport(const std::string& report, std::string& kind, std::string& module, std::string& text);

// --- libpng as the independent decoder ----------------------------------------
struct LibpngImage {
    bool Ok = false;
    std::string Error;
    std::uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColourType = 0, Interlace = 0;
    // Raw samples of each row as in the file (deinterlaced), no transforms.
    std::vector<Bytes> Rows;
    // Palette as R, G, B triples; tRNS bytes as stored.
    Bytes Palette;
    Bytes Transparency;
    bool HasGamma = false;
    std::uint32_t GammaInt = 0;  // gAMA value x 100000
};
LibpngImage DecodeWithLibpng(const Bytes& file);

// The text chunks libpng finds in a file (tEXt, zTXt and iTXt, in file
// order), with their decompressed texts; empty when libpng fails.
struct LibpngText {
    std::string Keyword;
    std::string Text;
    int Compression = 0;  // PNG_TEXT_COMPRESSION_NONE (-1), _zTXt (0), ...
};
std::vector<LibpngText> TextsWithLibpng(const Bytes& file);

}  // namespace lumivane::test
