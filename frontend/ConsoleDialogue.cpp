#include "frontend/ConsoleDialogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "frontend/ClearingPass.h"
#include "frontend/ProgressIndicator.h"
#include "platform/Console.h"
#include "platform/ErrorReport.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/FileStreams.h"
#include "png/PngObject.h"

namespace lumivane {

namespace {

constexpr const char* kBanner = "Lumivane  Tool";
constexpr const char* kAskInput = "Enter a way to the image for optimisation:";
constexpr const char* kAskFilter = "Select filter - None - 1, Sub - 2, Up - 3, Average - 4, Paeth - 5:";
constexpr const char* kAskLevel = "Select Level of compress 0..9";
constexpr const char* kAskOutput = "Where to save:";
constexpr const char* kNotFoundAlpha = "Not found alpha";

struct TAnswers {
    std::string InputPath;
    std::int32_t FilterChoice = 0;
    std::int32_t LevelChoice = 0;
    std::string OutputPath;
};

TAnswers AskQuestions(TConsoleInput& input, TConsoleOutput& output) {
    TAnswers answers;
    output.WriteLine(kBanner);
    output.WriteLine("");
    output.WriteLine(kAskInput);
    answers.InputPath = input.ReadTextLine();
    output.WriteLine(kAskFilter);
    answers.FilterChoice = input.ReadNumber();
    output.WriteLine(kAskLevel);
    answers.LevelChoice = input.ReadNumber();
    output.WriteLine(kAskOutput);
    answers.OutputPath = input.ReadTextLine();
    return answers;
}

// The RowFilters mask of a filter answer 1..5 (None, Sub, Up, Average,
// Paeth); 0 for any other answer.
std::uint8_t RowFiltersOfChoice(std::int32_t choice) {
    return choice >= 1 && choice <= 5 ? static_cast<std::uint8_t>(1u << (choice - 1)) : 0;
}

// An answer naming the tool's own standard output (/dev/stdout, or the
// pipe's or terminal's own name): the image goes there after what the
// dialogue has written, which is sent first. A terminal is refused rather
// than filled with binary.
void PrepareStandardOutputTarget(const std::string& path, TConsoleOutput& output) {
    struct stat target {};
    struct stat own {};
    if (stat(path.c_str(), &target) != 0 || fstat(output.Handle(), &own) != 0) return;
    if (target.st_dev != own.st_dev || target.st_ino != own.st_ino || S_ISREG(own.st_mode)) return;
    if (isatty(output.Handle()))
        throw EFCreateError(ExpandFileName(path), "Standard output is a terminal, which is not given binary data.");
    output.Flush();
}

void LoadClearAndSave(const TAnswers& answers, TConsoleInput& input, TConsoleOutput& output) {
    // Declared first so that it outlives the document that reports to it;
    // however the work ends, its line is gone before anything else is shown.
    TProgressIndicator indicator(2);
    auto document = std::make_unique<TPNGObject>();
    // The tool runs one document at a time: every core may work on it.
    document->DeflateThreads = 0;
    document->InflateThreads = 0;
    if (indicator.Active())
        document->OnProgress = [&indicator](std::int64_t done, std::int64_t total) { indicator.Update(done, total); };
    indicator.Begin("Loading");
    document->ReadPngFile(answers.InputPath);
    indicator.End();

    bool alphaMissing = false;
    try {
        ClearTransparentPixels(*document);
    } catch (const Exception&) {
        alphaMissing = true;
        output.WriteLine(kNotFoundAlpha);
        output.Flush();
        input.SkipLine();
    }
    if (alphaMissing) return;

    if (answers.LevelChoice >= 0 && answers.LevelChoice <= 9)
        document->DeflateLevel = static_cast<std::uint8_t>(answers.LevelChoice);
    if (const std::uint8_t filters = RowFiltersOfChoice(answers.FilterChoice)) document->RowFilters = filters;
    PrepareStandardOutputTarget(answers.OutputPath, output);
    indicator.Begin("Saving");
    document->WritePngFile(answers.OutputPath);
    indicator.End();
}

int ReportAndFail(const Exception& error, TConsoleOutput& output) {
    output.FlushQuietly();
    WriteErrorReport(error);
    return 1;
}

}  // namespace

int RunConsoleDialogue(TConsoleInput& input, TConsoleOutput& output) {
    try {
        const TAnswers answers = AskQuestions(input, output);
        // An empty answer chooses nothing and ends quietly; an input path
        // that names no file, a folder or a file that cannot be opened is
        // reported as the load would report it, also without an output path.
        if (!answers.InputPath.empty()) {
            if (!answers.OutputPath.empty()) {
                LoadClearAndSave(answers, input, output);
            } else {
                TFileReadStream probe(answers.InputPath);
            }
        }
        output.Flush();
        return 0;
    } catch (const Exception& error) {
        return ReportAndFail(error, output);
    } catch (const std::bad_alloc&) {
        return ReportAndFail(EOutOfMemory(), output);
    }
}

}  // namespace lumivane
