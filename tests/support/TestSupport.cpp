// Fixtures shared by the tests (see TestSupport.h).
#include "TestSupport.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "LibpngCallbacks.h"
#include "PngRows.h"
#include "platform/Streams.h"
#include "png/Chunk.h"
#include "png/Crc.h"

namespace lumivane::test {

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in the string's own buffer, so the resulting name is read back
    // from pattern.
    std::string pattern = (fs::temp_directory_path() / "lumivane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore permissions a test may have taken away, so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(FPath, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(FPath, ignored);
}

Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Sorted so that the order does not depend on the directory's listing order.
    std::sort(files.begin(), files.end());
    return files;
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open or a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The CRC covers the type and the data, not the length. A non-zero crcDelta is added to the stored
// CRC to make it wrong on purpose. type must supply 4 characters.
Bytes MakeChunk(std::string_view type, const Bytes& data, std::uint32_t crcDelta) {
    Bytes chunk(12 + data.size());
    StoreBigEndian32(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(chunk.data() + 4, type.data(), 4);
    if (!data.empty()) std::memcpy(chunk.data() + 8, data.data(), data.size());
    const std::uint32_t crc = ChunkCrc(chunk.data() + 4, data.data(), static_cast<std::int32_t>(data.size()));
    StoreBigEndian32(chunk.data() + 8 + data.size(), crc + crcDelta);
    return chunk;
}

Bytes HeaderData(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType,
                 std::uint8_t interlace) {
    Bytes data(13);
    StoreBigEndian32(data.data(), width);
    StoreBigEndian32(data.data() + 4, height);
    data[8] = bitDepth;
    data[9] = colourType;
    // Compression method and filter method are always 0, the only values PNG defines.
    data[10] = 0;
    data[11] = 0;
    data[12] = interlace;
    return data;
}

Bytes ZlibCompress(const Bytes& raw, int level) {
    // compressBound is enough for any input. compress2 overwrites size with the real compressed
    // length, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes RawImageData(const std::vector<Bytes>& rows, int level) {
    Bytes raw;
    for (const auto& row : rows) {
        // Each row gets a leading 0 byte, filter type None, so the rows are stored unfiltered.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return ZlibCompress(raw, level);
}

Bytes MinimalPng(const Bytes& headerData, const std::vector<Bytes>& beforeImageData,
                 const std::vector<Bytes>& afterImageData) {
    // Interlaced headers are refused because rows are laid out here as one plain pass.
    if (headerData.size() < 13 || headerData[12] != 0) throw std::invalid_argument("MinimalPng: non-interlaced only");
    const std::uint32_t width = LoadBigEndian32(headerData.data());
    const std::uint32_t height = LoadBigEndian32(headerData.data() + 4);
    // The rows are all zeros, sized from the header. Width 5, colour type 0, depth 1 gives (5 + 7)
    // / 8 = 1 byte per row.
    const std::vector<Bytes> rows(height, Bytes(PackedRowBytes(width, headerData[9], headerData[8])));
    std::vector<Bytes> chunks{MakeChunk("IHDR", headerData)};
    chunks.insert(chunks.end(), beforeImageData.begin(), beforeImageData.end());
    chunks.push_back(MakeChunk("IDAT", RawImageData(rows)));
    chunks.insert(chunks.end(), afterImageData.begin(), afterImageData.end());
    chunks.push_back(MakeChunk("IEND", {}));
    return PngFile(chunks);
}

Bytes ZlibCompressWithDictionary(const Bytes& raw, const Bytes& dictionary, int level) {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK ||
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
        throw std::runtime_error("deflate with a dictionary failed to start");
    // deflateBound sizes the output, so a single Z_FINISH call can finish the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // deflateEnd runs before the result is checked, so the stream's memory is freed on the failing
    // path too.
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate with a dictionary failed");
    return out;
}

Bytes PngFile(const std::vector<Bytes>& chunks) {
    Bytes file(PngSignature, PngSignature + 8);
    for (const auto& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// Skips the first 8 bytes without checking them. Stops at the first chunk whose declared length
// runs past the end, or when fewer than 12 bytes remain. CRCs are read but not verified.
std::vector<ChunkView> SplitChunks(const Bytes& file) {
    std::vector<ChunkView> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = LoadBigEndian32(file.data() + at);
        if (at + 12 + length > file.size()) break;
        ChunkView chunk;
        chunk.Type.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        chunk.Data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        chunk.StoredCrc = LoadBigEndian32(file.data() + at + 8 + length);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::string> ChunkTypes(const Bytes& file) {
    std::vector<std::string> types;
    for (const auto& chunk : SplitChunks(file)) types.push_back(chunk.Type);
    return types;
}

const ChunkView* FindChunk(const std::vector<ChunkView>& chunks, std::string_view type, int occurrence) {
    for (const auto& chunk : chunks)
        if (chunk.Type == type && occurrence-- == 0) return &chunk;
    return nullptr;
}

Bytes DropChunks(const Bytes& file, const std::vector<std::string_view>& types) {
    std::vector<Bytes> kept;
    for (const auto& chunk : SplitChunks(file))
        if (std::find(types.begin(), types.end(), chunk.Type) == types.end())
            kept.push_back(MakeChunk(chunk.Type, chunk.Data));
    return PngFile(kept);
}

Bytes ImageDataOf(const Bytes& file) {
    Bytes data;
    // All IDAT chunks are joined in file order, whatever other chunks lie between them.
    for (const auto& chunk : SplitChunks(file))
        if (chunk.Type == "IDAT") data.insert(data.end(), chunk.Data.begin(), chunk.Data.end());
    return data;
}

Bytes ReframeImageData(const Bytes& file, const std::vector<std::size_t>& sizes) {
    const Bytes data = ImageDataOf(file);
    std::vector<Bytes> chunks;
    bool placed = false;
    for (const auto& chunk : SplitChunks(file)) {
        if (chunk.Type != "IDAT") {
            chunks.push_back(MakeChunk(chunk.Type, chunk.Data));
            continue;
        }
        // All image data goes where the first IDAT was; later IDAT chunks are dropped, and other
        // chunks keep their order.
        if (placed) continue;
        placed = true;
        std::size_t at = 0;
        for (std::size_t size : sizes) {
            // Sizes are capped at what is left. For 100 bytes with sizes {30, 0, 200} the chunks
            // are 30, 0 (an empty IDAT) and 70. With {30}, the rest, 70, follows as a final chunk.
            size = std::min(size, data.size() - at);
            chunks.push_back(MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                     data.begin() + static_cast<std::ptrdiff_t>(at + size))));
            at += size;
        }
        if (at < data.size())
            chunks.push_back(MakeChunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end())));
    }
    return PngFile(chunks);
}

std::unique_ptr<TPNGObject> LoadDocument(const Bytes& file) {
    auto document = std::make_unique<TPNGObject>();
    TMemoryStream stream(file);
    // Errors from ReadPng are not caught here; they reach the test.
    document->ReadPng(stream);
    return document;
}

Bytes SaveDocument(TPNGObject& document) {
    TMemoryStream stream;
    document.WritePng(stream);
    return stream.Bytes();
}

std::vector<std::string> DocumentChunkTypes(const TPNGObject& document) {
    std::vector<std::string> types;
    for (std::int32_t i = 0; i < document.ChunkList.ItemCount; ++i) {
        const auto& code = document.ChunkList.ItemAt(i)->TypeCode;
        types.emplace_back(code.begin(), code.end());
    }
    return types;
}

ToolRun RunTool(const std::string& input, const fs::path& workingDirectory, void (*prepareChild)()) {
    return RunProgram({LUMIVANE_TOOL_PATH}, input, workingDirectory, prepareChild);
}

void LimitFileSizeTo100Bytes() {
    const rlimit limit{100, 100};
    // The signature suits a prepareChild hook. After fork, the child cannot write any file beyond
    // 100 bytes.
    setrlimit(RLIMIT_FSIZE, &limit);
}

void LimitAddressSpaceTo512Megabytes() {
    // 512u << 20 is 536870912 bytes of address space.
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
}

bool PassesPngcheck(const fs::path& file) {
    // Only the exit code counts; pngcheck's output is ignored.
    const ToolRun run = RunProgram({LUMIVANE_PNGCHECK_PATH, "-q", file.string()});
    return run.ExitCode == 0;
}

// execv does not search PATH, so arguments[0] must be a path to the program.
ToolRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
                   const fs::path& workingDirectory, void (*prepareChild)(), ErrorChannel errors) {
    if (arguments.empty()) throw std::invalid_argument("RunProgram: no program");
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2], err[2] = {errors.ParentEnd, errors.ChildEnd};
    // A fresh pipe is made for stderr unless the caller gives both ends. Either way the child end
    // is closed here after fork, and a parent end supplied by the caller is not closed.
    const bool errorPipe = errors.ChildEnd < 0 || errors.ParentEnd < 0;
    if (pipe(in) || pipe(out) || (errorPipe && pipe(err))) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // After dup2 the child closes every original descriptor. The copy of the input's write end
        // in particular must go, or the child's stdin would never reach its end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // Exit code 126 means the chdir failed and 127 means the exec failed, both before the
        // program ran.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
        if (prepareChild) prepareChild();
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops the child's ends so that its reads see the end once the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed the input while draining both outputs, so that no pipe fills up.
    ToolRun run{-1, {}, {}};
    std::size_t written = 0;
    int inFd = in[1];
    // Empty input closes stdin at once, so the child reads its end straight away.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    // Non-blocking, so a large input is written in pieces between reads instead of stalling while
    // the child waits for its output to be drained.
    if (inFd >= 0) fcntl(inFd, F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // An output that has ended is left out (-1), so that poll waits for
        // the other instead of reporting the ended one again and again.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inFd, POLLOUT, 0}};
        // When the input has ended, the count of 2 leaves its slot out.
        poll(fds, inFd >= 0 ? 3 : 2, -1);
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read; a read returning 0 or less marks that
            // output as ended.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.Out : run.Err).append(buffer, static_cast<std::size_t>(n));
            } else {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A failed write, for example when the child has closed its stdin, ends the input just
            // as a completed one does.
            if (n < 0 || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    // The input can still be open if both outputs ended before all of it was written.
    if (inFd >= 0) close(inFd);
    close(out[0]);
    if (errorPipe) close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gets 128 plus the signal number, so 9 gives 137.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string Answers(std::string_view inputPath, std::string_view filter, std::string_view level,
                    std::string_view outputPath) {
    std::string text;
    // Each part ends with a newline: ("a.png", "0", "9", "b.png") gives "a.png\n0\n9\nb.png\n".
    for (auto part : {inputPath, filter, level, outputPath}) {
        text.append(part);
        text += '\n';
    }
    return text;
}

std::int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    // The second field of statm is the resident size in pages.
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t StartPeakResidentBytes() {
    // Writing 5 to clear_refs sets the peak back to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Returns the peak as measured just after the reset.
    return PeakResidentBytes();
}

std::int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// Takes "Exception K in module M at 8 hex digits.\r\nT\r\n". For "Exception EBad in module app at
// 0040A1B2.\r\nNo file\r\n" it gives K "EBad", M "app" and T "No file".
bool ParseErrorReport(const std::string& report, std::string& kind, std::string& module, std::string& text) {
    const std::string start = "Exception ";
    const std::string inModule = " in module ";
    const std::string at = " at ";
    if (report.rfind(start, 0) != 0) return false;
    const std::size_t moduleAt = report.find(inModule);
    if (moduleAt == std::string::npos) return false;
    const std::size_t addressAt = report.find(at, moduleAt + inModule.size());
    if (addressAt == std::string::npos) return false;
    // kind and module are set before the digits and the line ends are checked, so a false result
    // can still have changed them; text is set only on success.
    kind = report.substr(start.size(), moduleAt - start.size());
    module = report.substr(moduleAt + inModule.size(), addressAt - moduleAt - inModule.size());
    std::size_t i = addressAt + at.size();
    for (int digit = 0; digit < 8; ++digit, ++i) {
        if (i >= report.size()) return false;
        const char c = report[i];
        // Exactly 8 hex digits, uppercase only.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    if (report.compare(i, 3, ".\r\n") != 0) return false;
    i += 3;
    if (report.size() < i + 2 || report.compare(report.size() - 2, 2, "\r\n") != 0) return false;
    text = report.substr(i, report.size() - 2 - i);
    return true;
}

namespace {

// The message goes into the string given to png_create_read_struct. The longjmp then returns to
// the caller's setjmp, and libpng does not come back here.
void RecordError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

}  // namespace

std::vector<LibpngText> TextsWithLibpng(const Bytes& file) {
    std::vector<LibpngText> texts;
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, RecordError, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    // Every libpng error after this point jumps back here, which frees the structs and returns an
    // empty list.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    // A bad CRC fails the read for critical and ancillary chunks alike.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // Reads the whole file, so that text chunks after the image data count too.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i) {
        // iTXt entries keep their length in itxt_length; tEXt and zTXt entries keep it in
        // text_length.
        const std::size_t length =
            text[i].compression == PNG_ITXT_COMPRESSION_NONE || text[i].compression == PNG_ITXT_COMPRESSION_zTXt
                ? text[i].itxt_length
                : text[i].text_length;
        texts.push_back({text[i].key, std::string(text[i].text, length), text[i].compression});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return texts;
}

LibpngImage DecodeWithLibpng(const Bytes& file) {
    LibpngImage image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.Error, RecordError, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    std::vector<png_bytep> rowPointers;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image.Ok = false;
        return image;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    image.Width = png_get_image_width(png, info);
    image.Height = png_get_image_height(png, info);
    image.BitDepth = png_get_bit_depth(png, info);
    image.ColourType = png_get_color_type(png, info);
    image.Interlace = png_get_interlace_type(png, info);
    png_colorp palette = nullptr;
    int paletteCount = 0;
    // The palette is flattened into red, green, blue triples.
    if (png_get_PLTE(png, info, &palette, &paletteCount) & PNG_INFO_PLTE) {
        for (int i = 0; i < paletteCount; ++i) {
            image.Palette.push_back(palette[i].red);
            image.Palette.push_back(palette[i].green);
            image.Palette.push_back(palette[i].blue);
        }
    }
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    // Palette images get one alpha byte per entry. Gray keeps one 16-bit value and colour keeps
    // three, each stored high byte first, so gray 0x0102 becomes 01 02.
    if (png_get_tRNS(png, info, &trans, &transCount, &transColour) & PNG_INFO_tRNS) {
        if (image.ColourType == PNG_COLOR_TYPE_PALETTE) {
            image.Transparency.assign(trans, trans + transCount);
        } else if (transColour) {
            auto push16 = [&](png_uint_16 v) {
                image.Transparency.push_back(static_cast<std::uint8_t>(v >> 8));
                image.Transparency.push_back(static_cast<std::uint8_t>(v));
            };
            if (image.ColourType == PNG_COLOR_TYPE_GRAY) {
                push16(transColour->gray);
            } else {
                push16(transColour->red);
                push16(transColour->green);
                push16(transColour->blue);
            }
        }
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) & PNG_INFO_gAMA) {
        image.HasGamma = true;
        // libpng's fixed point is the gamma times 100000, so 1/2.2 reads as about 45455.
        image.GammaInt = static_cast<std::uint32_t>(gamma);
    }
    // Interlace handling makes png_read_image return whole deinterlaced rows. png_read_update_info
    // has to run first, so that the row size reflects it.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_size_t rowBytes = png_get_rowbytes(png, info);
    // Each row holds the packed bytes as stored, without the filter byte.
    image.Rows.assign(image.Height, Bytes(rowBytes));
    for (auto& row : image.Rows) rowPointers.push_back(row.data());
    png_read_image(png, rowPointers.data());
    // Reading to the end makes errors in chunks after the image data, such as a bad CRC, fail the
    // decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image.Ok = true;
    return image;
}

}  // namespace lumivane::test
