// The report of an error that ends the tool.
#include <gtest/gtest.h>

#include <regex>

#include "platform/ErrorReport.h"
#include "platform/Exceptions.h"
#include "png/PngErrors.h"

namespace lumivane::test {
namespace {

TEST(ErrorReport, AddsAFullStopOnlyWhereMissing) {
    struct Case {
        std::string Message;
        std::string Shown;
    };
    for (const Case& c : {Case{"Invalid numeric input", "Invalid numeric input."},
                          Case{"Ends with a stop.", "Ends with a stop."}, Case{"", ""}}) {
        const std::string report = FormatErrorReport(EPngError(c.Message));
        const std::regex shape("Exception EPngError in module lumivane_tests at [0-9A-F]{8}\\.\r\n(.*)\r\n");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(report, match, shape)) << report;
        EXPECT_EQ(match[1].str(), c.Shown);
    }
}

TEST(ErrorReport, NamesTheKindOfEachError) {
    EXPECT_EQ(FormatErrorReport(EOutOfMemory()).rfind("Exception EOutOfMemory in module ", 0), 0u);
    EXPECT_EQ(FormatErrorReport(EInOutError(106)).rfind("Exception EInOutError in module ", 0), 0u);
    EXPECT_EQ(ExecutableName(), "lumivane_tests");
}

}  // namespace
}  // namespace lumivane::test
