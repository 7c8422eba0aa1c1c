// What the console tool writes on standard output while it asks its four
// questions, written out once for every test that runs the tool.
#pragma once

#include <string>

namespace lumivane::test {

inline const std::string kBanner = "Lumivane  Tool\r\n\r\n";
inline const std::string kAskInput = "Enter a way to the image for optimisation:\r\n";
inline const std::string kAskFilter = "Select filter - None - 1, Sub - 2, Up - 3, Average - 4, Paeth - 5:\r\n";
inline const std::string kAskLevel = "Select Level of compress 0..9\r\n";
inline const std::string kAskOutput = "Where to save:\r\n";
// The whole output of a run that is answered and ends without an error.
inline const std::string kAllPrompts = kBanner + kAskInput + kAskFilter + kAskLevel + kAskOutput;

}  // namespace lumivane::test
