/*
 * Tests how the module layer describes the running program. commandLineTail joins the arguments
 * after the program name with single blanks, wraps an argument in quotes only when it holds a
 * blank or tab, keeps quotes, apostrophes, commas and backslashes, and turns UTF-8 into wide text.
 * ownModulePath must give the absolute path of this test program, and currentModule must report
 * that same path.
 */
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

// In "emptyArgumentAddsNothing", "/s", "" and "/v" join as "/s" + blank + nothing + blank + "/v",
// which leaves two blanks.
const TailCase kTails[] = {
    {"noArguments", {}, L""},
    {"oneOption", {"/s"}, L"/s"},
    {"joinedBySingleBlanks", {"/s", "/v", "x"}, L"/s /v x"},
    {"emptyArgumentAddsNothing", {"/s", "", "/v"}, L"/s  /v"},
    {"blankEnclosed", {"/e=/tmp/a b"}, LR"("/e=/tmp/a b")"},
    {"tabEnclosed", {"a\tb"}, L"\"a\tb\""},
    {"commaKept", {"/s,/nocrc"}, L"/s,/nocrc"},
    {"quotesKept", {R"(/x="a b")"}, LR"(/x="a b")"},
    {"apostrophesKept", {"/x='a b'"}, L"/x='a b'"},
    {"loneQuoteKept", {R"(")"}, LR"(")"},
    {"backslashesKept", {R"(C:\my dir\)"}, LR"("C:\my dir\")"},
    {"utf8Argument", {"caf\xC3\xA9"}, L"caf\u00E9"},
};

TEST(ModuleTest, CommandLineTailReadsAsTheUserTypedIt)
{
    for (const TailCase& c : kTails) {
        SCOPED_TRACE(c.name);
        // argv is built the way main receives it: the program name first and a null at the end.
        // The count leaves out that null, so "oneOption" passes 2.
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
    // The last component of the path must be the test binary's own file name.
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
