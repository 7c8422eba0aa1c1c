// One file's job and the workers that run several files at once.
#include "frontend/FileJobs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/ClearingPass.h"
#include "frontend/CommandLine.h"
#include "frontend/FilterSearch.h"
#include "frontend/HandleOutput.h"
#include "platform/ErrorReport.h"
#include "platform/Exceptions.h"
#include "platform/FileStreams.h"
#include "platform/Streams.h"
#include "png/CodecThreads.h"
#include "png/PngObject.h"

namespace lumivane {

namespace {

// What one file's job produced: its outcome and what is said about it.
struct TFileResult {
    TFileOutcome Outcome = TFileOutcome::Failed;
    std::string Line;    // the per-file line, without its line feed
    std::string Report;  // the error report of a failed file
};

// Writes the file the way a save does: complete or not at all.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    TReplacingFileStream stream(path);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::int32_t count = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
        written += static_cast<std::size_t>(stream.Write(bytes.data() + written, count));
    }
    stream.Commit();
}

std::string SizeLine(const std::string& path, std::uintmax_t before, std::size_t after) {
    char change[32] = "";
    if (before > 0) {
        const double percent =
            (static_cast<double>(after) - static_cast<double>(before)) * 100.0 / static_cast<double>(before);
        std::snprintf(change, sizeof change, " (%+.1f %%)", percent);
    }
    return path + ": " + std::to_string(before) + " -> " + std::to_string(after) + " bytes" + change;
}

// The new file of a loaded, cleared document, by the command line's filter
// and level.
std::vector<std::uint8_t> EncodeDocument(TPNGObject& document, const TCommandLine& line) {
    if (line.SearchAll) return SaveSmallest(document, line.Level, 0);
    document.DeflateLevel = line.Level;
    document.RowFilters = line.Filters;
    TMemoryStream stream;
    document.WritePng(stream);
    return std::move(stream.Bytes());
}

TFileResult HandleFile(const std::string& path, const TCommandLine& line) {
    TFileResult result;
    auto document = std::make_unique<TPNGObject>();
    // Every file may use every core, whatever runs beside it, so that the
    // file written does not depend on the number of jobs.
    document->DeflateThreads = 0;
    document->InflateThreads = 0;
    document->ReadPngFile(path);
    std::error_code ignored;
    const std::uintmax_t before = std::filesystem::file_size(path, ignored);
    try {
        ClearTransparentPixels(*document);
    } catch (const Exception&) {
        result.Outcome = TFileOutcome::NoAlpha;
        result.Line = path + ": Not found alpha";
        return result;
    }
    const std::vector<std::uint8_t> bytes = EncodeDocument(*document, line);
    document.reset();
    if (line.HasOutput && line.OutputPath == "-") {
        if (!WriteWhole(1, bytes.data(), bytes.size())) throw EWriteError();
    } else if (line.HasOutput) {
        WriteFileBytes(line.OutputPath, bytes);
    } else if (bytes.size() < before || line.Force) {
        WriteFileBytes(path, bytes);
    } else {
        result.Outcome = TFileOutcome::Kept;
        result.Line = path + ": kept (not smaller)";
        return result;
    }
    result.Outcome = TFileOutcome::Written;
    result.Line = SizeLine(path, before, bytes.size());
    return result;
}

TFileResult RunOneFile(const std::string& path, const TCommandLine& line) {
    TFileResult result;
    try {
        return HandleFile(path, line);
    } catch (const Exception& error) {
        result.Report = FormatErrorReport(error);
    } catch (const std::bad_alloc&) {
        result.Report = FormatErrorReport(EOutOfMemory());
    }
    result.Line = path + ": failed";
    return result;
}

// Prints the results in the order of the inputs as they become ready.
class TResultPrinter {
public:
    TResultPrinter(std::size_t count, const TCommandLine& line)
        : FResults(count), FQuiet(line.Quiet), FLineHandle(line.HasOutput && line.OutputPath == "-" ? 2 : 1) {}

    void Deliver(std::size_t index, TFileResult result) {
        const std::lock_guard<std::mutex> guard(FLock);
        FResults[index] = std::move(result);
        while (FNext < FResults.size() && FResults[FNext]) {
            Print(*FResults[FNext]);
            if (FResults[FNext]->Outcome == TFileOutcome::Failed) FAnyFailed = true;
            FResults[FNext].reset();
            ++FNext;
        }
    }
    bool AnyFailed() const { return FAnyFailed; }

private:
    void Print(const TFileResult& result) {
        if (result.Outcome == TFileOutcome::Failed) {
            const std::string text = result.Line + "\n" + result.Report;
            WriteQuietly(2, text);
        } else if (!FQuiet) {
            WriteQuietly(FLineHandle, result.Line + "\n");
        }
    }
    // A closed standard output or error does not stop the files.
    static void WriteQuietly(int handle, const std::string& text) { (void)WriteWhole(handle, text); }

    std::mutex FLock;
    std::vector<std::optional<TFileResult>> FResults;
    std::size_t FNext = 0;
    bool FQuiet;
    int FLineHandle;
    bool FAnyFailed = false;
};

}  // namespace

int RunFileJobs(const TCommandLine& line) {
    const std::size_t count = line.Inputs.size();
    TResultPrinter printer(count, line);
    const unsigned jobs = std::min<std::size_t>(line.Jobs != 0 ? line.Jobs : ResolveThreadCount(0), count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t index = next++; index < count; index = next++)
            printer.Deliver(index, RunOneFile(line.Inputs[index], line));
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < jobs; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked for: the others take the files
        }
    }
    work();
    for (auto& thread : pool) thread.join();
    return printer.AnyFailed() ? 1 : 0;
}

}  // namespace lumivane
