#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

struct TailCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program name
    std::wstring tail;
};

const TailCase kTails[] = {
    {"noArguments", {}, L""},
    {"oneOption", {"/s"}, L"/s"},
    {"joinedBySingleBlanks", {"/s", "/v", "x"}, L"/s /v x"},
    {"emptyArgument", {""}, LR"("")"},
    {"emptyBetweenOthers", {"/s", "", "/v"}, LR"(/s "" /v)"},
    {"blank", {"/l=my log.txt"}, LR"("/l=my log.txt")"},
    {"tab", {"a\tb"}, L"\"a\tb\""},
    {"comma", {"a,b"}, LR"("a,b")"},
    {"quotes", {R"(say "hi")"}, LR"("say \"hi\"")"},
    {"onlyAQuote", {R"(")"}, LR"("\"")"},
    {"backslashBeforeQuote", {R"(a\"b)"}, LR"("a\\\"b")"},
    {"twoBackslashesBeforeQuote", {R"(a\\"b)"}, LR"("a\\\\\"b")"},
    {"trailingBackslashQuoted", {R"(C:\my dir\)"}, LR"("C:\my dir\\")"},
    {"trailingBackslashesQuoted", {R"(a b\\)"}, LR"("a b\\\\")"},
    {"innerBackslashesKept", {R"(a\\b c)"}, LR"("a\\b c")"},
    {"backslashesWithoutQuotingKept", {R"(C:\dir\)"}, LR"(C:\dir\)"},
    {"utf8Argument", {"caf\xC3\xA9"}, L"caf\u00E9"},
};

TEST(ModuleTest, CommandLineTailQuotesLikeTheWindowsRunTime)
{
    for (const TailCase& c : kTails) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv{"/opt/pak/pakrun"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(nullptr);
        EXPECT_EQ(commandLineTail(static_cast<int>(argv.size() - 1), argv.data()), c.tail);
    }
}

TEST(ModuleTest, CommandLineTailOfNoArgumentVectorIsEmpty)
{
    EXPECT_EQ(commandLineTail(0, nullptr), L"");
}

TEST(ModuleTest, OwnModulePathIsThisTestProgram)
{
    const auto path = ownModulePath();
    ASSERT_TRUE(path.has_value());
    ASSERT_FALSE(path->empty());
    EXPECT_EQ(path->front(), L'/');
    EXPECT_EQ(path->substr(path->rfind(L'/') + 1), L"platform_tests");
    const auto attributes = fileAttributes(*path);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_FALSE(attributes->isFolder);
    EXPECT_GT(attributes->size, 0u);
}

TEST(ModuleTest, CurrentModuleIsTheProgramFile)
{
    EXPECT_EQ(currentModule().path, ownModulePath().value_or(L"?"));
}

}  // namespace
}  // namespace platform
