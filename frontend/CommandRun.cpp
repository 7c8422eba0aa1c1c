// Dispatching the command line: usage errors, help, version, then the files.
#include "frontend/CommandRun.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/CommandLine.h"
#include "frontend/FileJobs.h"
#include "frontend/HandleOutput.h"

namespace lumivane {

namespace {

int UsageError(const std::string& reason) {
    WriteWhole(2, "lumivane: " + reason + "\n" + UsageText());
    return 2;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TCommandLine line;
    std::string error;
    if (!ParseCommandLine(arguments, line, error)) return UsageError(error);
    if (line.Help) {
        WriteWhole(1, UsageText());
        return 0;
    }
    if (line.Version) {
        WriteWhole(1, VersionText());
        return 0;
    }
    // A PNG file is no text for a terminal.
    if (line.HasOutput && line.OutputPath == "-" && ::isatty(1) == 1)
        return UsageError("standard output is a terminal; refusing to write a PNG file to it");
    return RunFileJobs(line);
}

}  // namespace lumivane
