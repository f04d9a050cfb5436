// Names for the cases of value-parameterized tests. ctest takes a case's
// name from the program's listing, which without a name generator is the
// case's index with its parameter printed beside it, and gtest prints a
// parameter it has no printer for as its raw bytes, pointers and padding
// included: a name that changes from build to build. Every suite names its
// cases from its table, and every parameter type has a PrintTo.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace test_support {

// A description made a case name: each word's letters and digits, its first
// letter upper-case, everything else left out. "a chunk written on the way"
// gives "AChunkWrittenOnTheWay"; a name that already is one stays as it is.
std::string caseName(std::string_view description);

// A case named by a number: ("code", -1) gives "CodeMinus1".
std::string caseName(std::string_view what, long long number);

// A case named by its input text, spelled so that two texts give two
// names: letters and digits as they are, a blank "_", a tab "Tab", and
// "/", "-", "=", ".", '"', "_" as "Slash", "Dash", "Eq", "Dot", "Quote",
// "Underscore"; any other character "Char" and its code. "/s /l=a.txt"
// gives "Slashs_SlashlEqaDottxt", the empty text "Empty".
std::string textName(std::string_view text);
std::string textName(std::wstring_view text);

// The name generator of a suite whose cases carry their description (or
// their name) in one field:
//   INSTANTIATE_TEST_SUITE_P(Files, TableTest, ValuesIn(kCases), NamedBy<&TableCase::what>());
template <auto Field>
struct NamedBy {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param.*Field);
    }
};

// The name generator of a suite whose cases are told apart by an input
// text (std::string or std::wstring):
//   INSTANTIATE_TEST_SUITE_P(Table, OptionTest, ValuesIn(kCases),
//   NamedByText<&OptionCase::option>());
template <auto Field>
struct NamedByText {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return textName(info.param.*Field);
    }
};

// The name generator of a suite that maps one code to another:
// {1603, 1} is "Code1603Gives1", {-1, -1} "CodeMinus1GivesMinus1". In the
// macro it goes in parentheses, for the comma between its fields:
//   INSTANTIATE_TEST_SUITE_P(Table, CodeTest, ValuesIn(kCases),
//                            (NamedByCodes<&CodeCase::from, &CodeCase::to>()));
template <auto From, auto To>
struct NamedByCodes {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return caseName("code", info.param.*From) + caseName("gives", info.param.*To);
    }
};

}  // namespace test_support
