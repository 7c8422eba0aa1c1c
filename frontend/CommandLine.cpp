// Parsing the tool's options: short options with the value attached or as
// the next argument, long options with "=value" or the next argument, and
// "--" before inputs that start with a dash.
#include "frontend/CommandLine.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "png/PngObject.h"

#ifndef LUMIVANE_TOOL_VERSION
// VersionText falls back to this text when the build defines no tool version.
#define LUMIVANE_TOOL_VERSION "unknown"
#endif

namespace lumivane {

namespace {

// Each filter is accepted by its number or its name, and both map to a single RowFilters bit; the
// numbers 1 to 5 follow the same order as the dialogue's filter question.
struct TFilterName {
    std::string_view Number;
    std::string_view Name;
    std::uint8_t Mask;
};

constexpr TFilterName kFilterNames[] = {
    {"1", "none", kRowFilterNone},       {"2", "sub", kRowFilterSub},     {"3", "up", kRowFilterUp},
    {"4", "average", kRowFilterAverage}, {"5", "paeth", kRowFilterPaeth},
};

// "adaptive" sets every bit, which leaves the per-row filter choice to the codec.
constexpr std::uint8_t kAllRowFilters =
    kRowFilterNone | kRowFilterSub | kRowFilterUp | kRowFilterAverage | kRowFilterPaeth;

// Only an unsigned number that fills the whole text is accepted: with a maximum of 9, "07" gives
// 7, while "", " 7", "+7", "-1", "7x", "10" and any value too large for unsigned all give nullopt.
std::optional<unsigned> ParseUnsigned(std::string_view text, unsigned maximum) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value > maximum)
        return std::nullopt;
    return value;
}

// "all" sets SearchAll and leaves Filters alone, and any other filter value clears SearchAll, so
// the last -f decides: "-f sub -f all" searches, "-f all -f sub" does not.
bool ApplyFilter(std::string_view value, TCommandLine& line) {
    if (value == "adaptive") {
        line.Filters = kAllRowFilters;
        line.SearchAll = false;
        return true;
    }
    if (value == "all") {
        line.SearchAll = true;
        return true;
    }
    for (const auto& filter : kFilterNames) {
        if (value == filter.Number || value == filter.Name) {
            line.Filters = filter.Mask;
            line.SearchAll = false;
            return true;
        }
    }
    return false;
}

// Applies an option that takes a value; false with the reason when the value
// is bad.
bool ApplyValue(char option, std::string_view name, std::string_view value, TCommandLine& line, std::string& error) {
    // Letters other than these four reach the error below. Jobs must be 1 to 1024, so the default
    // 0 ("one per core") cannot be given explicitly.
    switch (option) {
        case 'f':
            if (ApplyFilter(value, line)) return true;
            break;
        case 'l':
            if (const auto level = ParseUnsigned(value, 9)) {
                line.Level = static_cast<std::uint8_t>(*level);
                return true;
            }
            break;
        case 'o':
            if (!value.empty()) {
                line.HasOutput = true;
                line.OutputPath = value;
                return true;
            }
            break;
        case 'j':
            if (const auto jobs = ParseUnsigned(value, 1024); jobs && *jobs > 0) {
                line.Jobs = *jobs;
                return true;
            }
            break;
    }
    error = "invalid value '" + std::string(value) + "' for " + std::string(name);
    return false;
}

// The short letter of an option that takes a value, by its long name; 0 for
// none.
char LetterOfLongOption(std::string_view name) {
    // The name is passed without its leading "--".
    if (name == "filter") return 'f';
    if (name == "level") return 'l';
    if (name == "output") return 'o';
    if (name == "jobs") return 'j';
    return 0;
}

// The whole argument must match, so flags cannot be combined: "-hq" is reported as an unknown
// option, and "--help=x" fails here and then as "--help", which takes no value.
bool ApplyFlag(std::string_view name, TCommandLine& line) {
    if (name == "-h" || name == "--help") {
        line.Help = true;
    } else if (name == "-V" || name == "--version") {
        line.Version = true;
    } else if (name == "-q" || name == "--quiet") {
        line.Quiet = true;
    } else if (name == "--force") {
        line.Force = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, TCommandLine& line, std::string& error) {
    // Starts from the defaults, so nothing from a previous call carries over.
    line = TCommandLine();
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" is too short to be an option, so it counts as an input, as does anything
        // after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.Inputs.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (ApplyFlag(argument, line)) continue;
        char letter = 0;
        std::string_view name = argument;
        std::optional<std::string_view> value;
        // "--level=5" gives the name "--level" and the value "5"; "--level=" gives an empty value,
        // which ApplyValue then rejects.
        if (argument.starts_with("--")) {
            const auto equals = argument.find('=');
            name = argument.substr(0, equals);
            letter = LetterOfLongOption(name.substr(2));
            if (equals != std::string_view::npos) value = argument.substr(equals + 1);
        } else if (argument[1] == 'f' || argument[1] == 'l' || argument[1] == 'o' || argument[1] == 'j') {
            letter = argument[1];
            name = argument.substr(0, 2);
            if (argument.size() > 2) value = argument.substr(2);
        }
        if (letter == 0) {
            error = "unknown option '" + std::string(argument) + "'";
            return false;
        }
        if (!value) {
            if (i + 1 >= arguments.size()) {
                error = "missing value for " + std::string(name);
                return false;
            }
            // The next argument is taken as the value even if it starts with a dash, so "-o -x"
            // writes to "-x" and "-o -" means standard output.
            value = arguments[++i];
        }
        if (!ApplyValue(letter, name, *value, line, error)) return false;
    }
    // --help and --version skip the input checks, but unknown options and bad values seen earlier
    // have already failed.
    if (line.Help || line.Version) return true;
    if (line.Inputs.empty()) {
        error = "no input file";
        return false;
    }
    // One output path cannot hold several re-encoded inputs.
    if (line.HasOutput && line.Inputs.size() > 1) {
        error = "-o takes only one input file";
        return false;
    }
    return true;
}

// The defaults it lists match the dialogue's filter and TCommandLine's level.
std::string UsageText() {
    return "Usage: lumivane                                the dialogue (four questions)\n"
           "       lumivane [OPTIONS] INPUT -o OUTPUT      one file, written to OUTPUT\n"
           "       lumivane [OPTIONS] INPUT...             every file re-encoded in place\n"
           "Options:\n"
           "  -f, --filter F    1-5 or none|sub|up|average|paeth, adaptive, all  (default: sub)\n"
           "  -l, --level N     zlib level 0-9                                   (default: 7)\n"
           "  -o, --output P    the output path; only with one input; \"-\" is standard output\n"
           "  -j, --jobs N      files at once (default: one per core)\n"
           "      --force       replace an input even when the new file is not smaller\n"
           "  -q, --quiet       no per-file line\n"
           "  -h, --help        this text\n"
           "  -V, --version     the version\n";
}

// For example "lumivane unknown\n" when no version is defined.
std::string VersionText() { return std::string("lumivane ") + LUMIVANE_TOOL_VERSION + "\n"; }

}  // namespace lumivane
