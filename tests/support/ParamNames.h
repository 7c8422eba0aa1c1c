// Readable names for the cases of parameterised tests: the printed value
// made into a test name, so that test lists show what a case is about
// rather than its index.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <type_traits>

namespace lumivane::test {

// The case's value as GoogleTest prints it (numbers as numbers), every run of
// other characters than letters and digits turned into one underscore, and
// the case's index after it, which keeps the names apart where two values
// print alike.
struct ReadableParamName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        std::string text;
        if constexpr (std::is_integral_v<T>) {
            text = std::to_string(+info.param);
        } else {
            text = ::testing::PrintToString(info.param);
        }
        std::string name;
        bool gap = false;
        for (const char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                if (gap && !name.empty()) name += '_';
                name += c;
                gap = false;
            } else {
                gap = true;
            }
        }
        if (!name.empty()) name += '_';
        return name + std::to_string(info.index);
    }
};

}  // namespace lumivane::test
