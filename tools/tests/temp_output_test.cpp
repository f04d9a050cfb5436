// The temporary file behind a package being written: it never outlives a
// build that did not finish, also one that a signal ended.
#include "tools/temp_output.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace pakimage {
namespace {

// EXPECT_EXIT runs the block in a child process. Exit 3 (create failed or no file) and exit 4 (the
// signal did not kill) both fail the KilledBySignal match, so only death by the raised signal
// passes, and the folder must then be empty.
TEST(TempOutputTest, AnInterruptionRemovesTheTemporaryFile)
{
    test_support::TempFolder folder;
    const std::string target = folder.child("package.bin");
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        EXPECT_EXIT(
            {
                TempOutput output;
                std::string error;
                if (!output.create(target, error) || !std::filesystem::exists(output.path())) {
                    std::_Exit(3);
                }
                std::raise(signalNumber);
                std::_Exit(4);
            },
            ::testing::KilledBySignal(signalNumber), "");
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// A TempOutput destroyed without commit leaves no file. After commit, given the final mode 0644,
// the folder holds exactly one entry, and the target exists.
TEST(TempOutputTest, OnlyACommittedFileStays)
{
    test_support::TempFolder folder;
    const std::string target = folder.child("package.bin");
    std::string error;
    {
        TempOutput abandoned;
        ASSERT_TRUE(abandoned.create(target, error)) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    TempOutput output;
    ASSERT_TRUE(output.create(target, error)) << error;
    ASSERT_TRUE(writeWholeFile(output.path(), "package", error)) << error;
    ASSERT_TRUE(output.commit(0644, error)) << error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace pakimage
