// What a client sees of the library file itself: the two exports and
// nothing else, no dependency beyond the C and C++ run-times, and the
// exports' answers when a client loads it.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "hushmod/hushmod.h"
#include "hushmod/tests/library_test_environment.h"
#include "testing/process_runner.h"
#include "testing/watchdog.h"

namespace {

const char* const kLibrary = HUSHMOD_LIBRARY_PATH;

std::set<std::string> lines(const std::string& text)
{
    std::set<std::string> result;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty()) {
            result.insert(line);
        }
    }
    return result;
}

TEST(LibraryShape, ExportsExactlyTheTwoFunctions)
{
    // Defined dynamic symbols only; undefined ones are what it imports.
    auto result =
        test_support::runProcess("nm", {"-D", "--defined-only", "--format=just-symbols", kLibrary});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lines(result.out),
              (std::set<std::string>{"HVKGetCommApiVersion", "HVKGetRequestedChannel"}));
}

TEST(LibraryShape, DependsOnlyOnTheCAndCxxRunTimes)
{
    auto result = test_support::runProcess("ldd", {kLibrary});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The sanitizer builds add the compiler's sanitizer run-times, which
    // belong to the C++ run-time of such a build.
    const std::regex allowed(R"(^\s*(linux-vdso\.so\.1|/lib64/ld-linux-x86-64\.so\.2|)"
                             R"((libstdc\+\+|libm|libgcc_s|libc|libasan|libubsan|libtsan)\.so)"
                             R"([.0-9]*)\b.*)");
    for (const std::string& line : lines(result.out)) {
        if (line.find("statically linked") != std::string::npos) {
            continue;  // ldd's words for a library that needs nothing at all
        }
        EXPECT_TRUE(std::regex_match(line, allowed)) << "unexpected dependency: " << line;
    }
}

class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        getVersion_ =
            reinterpret_cast<decltype(getVersion_)>(dlsym(handle_, "HVKGetCommApiVersion"));
        getChannel_ =
            reinterpret_cast<decltype(getChannel_)>(dlsym(handle_, "HVKGetRequestedChannel"));
        ASSERT_NE(getVersion_, nullptr);
        ASSERT_NE(getChannel_, nullptr);
    }
    void TearDown() override
    {
        if (handle_ != nullptr) {
            const test_support::Watchdog watchdog("the library's unload");
            EXPECT_EQ(dlclose(handle_), 0);
        }
    }

    hushmod_test::LibraryTestEnvironment environment_;
    void* handle_ = nullptr;
    int32_t (*getVersion_)(uint32_t*) = nullptr;
    int32_t (*getChannel_)(sHVKRequestedChannel*) = nullptr;
};

TEST_F(LoadedLibrary, NullPointersAnswerOne)
{
    EXPECT_EQ(getVersion_(nullptr), 1);
    EXPECT_EQ(getChannel_(nullptr), 1);
}

TEST_F(LoadedLibrary, VersionIsTen)
{
    uint32_t version = 0xDEADBEEF;
    EXPECT_EQ(getVersion_(&version), 0);
    EXPECT_EQ(version, 10u);
}

TEST_F(LoadedLibrary, EveryWordOfTheChannelRecordIsWritten)
{
    sHVKRequestedChannel channel;
    std::memset(&channel, 0xA5, sizeof channel);
    EXPECT_EQ(getChannel_(&channel), 0);
    EXPECT_EQ(channel.reserved0, 0u);
    for (uint32_t word : channel.reserved) {
        EXPECT_EQ(word, 0u);
    }
}

}  // namespace
