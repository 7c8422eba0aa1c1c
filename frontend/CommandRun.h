// The tool started with arguments: usage, version or the files.
#pragma once

namespace lumivane {

// Parses the arguments and runs what they ask for; returns the exit status:
// 0 for --help, --version and files all handled, 1 when a file failed, 2 for
// a usage error (the reason and the usage on standard error).
int RunCommandLine(int argc, char** argv);

}  // namespace lumivane
