// The report of an error that ends the tool.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/ErrorReport.h"
#include "platform/Exceptions.h"
#include "png/PngErrors.h"

namespace lumivane::test {
namespace {

// The three messages cover one without a final stop, one that already has it and an empty one,
// which stays empty rather than becoming a lone stop; each report is parsed back into kind, module
// and text, and the module is the test executable's name.
TEST(ErrorReport, AddsAFullStopOnlyWhereMissing) {
    struct Case {
        std::string Message;
        std::string Shown;
    };
    for (const Case& c : {Case{"Invalid numeric input", "Invalid numeric input."},
                          Case{"Ends with a stop.", "Ends with a stop."}, Case{"", ""}}) {
        const std::string report = FormatErrorReport(EPngError(c.Message));
        std::string kind, module, text;
        ASSERT_TRUE(ParseErrorReport(report, kind, module, text)) << report;
        EXPECT_EQ(kind, "EPngError");
        EXPECT_EQ(module, "lumivane_tests");
        EXPECT_EQ(text, c.Shown);
    }
}

TEST(ErrorReport, NamesTheKindOfEachError) {
    // rfind with start position 0 only looks for the prefix at the very start, so comparing with 0
    // checks that the report begins with it.
    EXPECT_EQ(FormatErrorReport(EOutOfMemory()).rfind("Exception EOutOfMemory in module ", 0), 0u);
    EXPECT_EQ(FormatErrorReport(EInOutError(106)).rfind("Exception EInOutError in module ", 0), 0u);
    EXPECT_EQ(ExecutableName(), "lumivane_tests");
}

}  // namespace
}  // namespace lumivane::test
