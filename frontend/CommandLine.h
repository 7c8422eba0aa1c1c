// The tool's command line: the options, their values and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivane {

// What the command line asks for. Filters holds a RowFilters mask (one bit
// for a single filter, every bit for the codec's per-row choice); SearchAll
// asks for the smallest file over every filter and zlib setting instead.
struct TCommandLine {
    bool Help = false;
    bool Version = false;
    std::uint8_t Filters = 2;  // Sub, the dialogue's default
    bool SearchAll = false;
    std::uint8_t Level = 7;
    bool HasOutput = false;
    std::string OutputPath;  // "-" is standard output
    unsigned Jobs = 0;       // 0: one per core
    bool Force = false;
    bool Quiet = false;
    std::vector<std::string> Inputs;
};

// Parses the arguments after the program name. False with the reason in
// error for an unknown option, a missing or bad value, no input, or -o with
// several inputs; --help and --version need no input.
bool ParseCommandLine(const std::vector<std::string>& arguments, TCommandLine& line, std::string& error);

// The usage text, ending with a line feed.
std::string UsageText();

// "lumivane <version>" and a line feed.
std::string VersionText();

}  // namespace lumivane
