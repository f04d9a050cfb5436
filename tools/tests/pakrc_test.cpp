// pakrc as the build runs it, on copies of the test image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace pakimage {
namespace {

using test_support::readBytes;
using test_support::runProcess;
using test_support::withOwnEnvironment;

// Supplies the launcher's full resource set: the message table, the project version, icons 5 and
// 118 given as ID=FILE, and the manifest from the source tree. Applied to a copy of the test
// image, these reproduce its bytes exactly, as the tests below check.
std::vector<std::string> launcherArguments(const std::string& image)
{
    return {"--image",    image,
            "--messages", PAK_SOURCE_DIR "/pakbin/resources/messages.txt",
            "--version",  PAK_PROJECT_VERSION,
            "--icon",     "5=" PAK_SOURCE_DIR "/pakbin/resources/package.ico",
            "--icon",     "118=" PAK_SOURCE_DIR "/pakbin/resources/package-small.ico",
            "--manifest", PAK_SOURCE_DIR "/pakbin/resources/pakrun.manifest"};
}

TEST(PakrcTest, RunningAgainGivesTheSameFileAndKeepsItsMode)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string image = folder.child("image");
    std::filesystem::copy_file(PAK_TEST_IMAGE_PATH, image);
    // Mode 0750 differs from a plain copy's usual mode, so the test can see whether the rewrite
    // keeps it.
    std::filesystem::permissions(image, std::filesystem::perms(0750));

    test_support::ProcessResult result =
        runProcess(PAKRC_PATH, launcherArguments(image), withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Identical bytes show the output is deterministic, and that applying the same resources again
    // adds nothing.
    EXPECT_EQ(readBytes(image), readBytes(PAK_TEST_IMAGE_PATH));
    EXPECT_EQ(test_support::fileMode(image), 0750u);
    // Only the image is in the folder, so no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

    result = runProcess(image, {}, withOwnEnvironment());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Finish\r\n");
}

TEST(PakrcTest, ReplacesTheTableTheImageHad)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string image = folder.child("image");
    std::filesystem::copy_file(PAK_TEST_IMAGE_PATH, image);
    // The table has one language, [1033], and one message, 0x3. "%t" in its text is stored as a
    // tab, so running the image prints "Done\tnow\r\n".
    test_support::writeBytes(folder.child("messages.txt"), "[1033]\n0x3\tDone%tnow\n");

    test_support::ProcessResult result =
        runProcess(PAKRC_PATH, {"--image", image, "--messages", folder.child("messages.txt")},
                   withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The image shrinks, so the old, larger table was replaced, not kept alongside the new one.
    EXPECT_LT(readBytes(image).size(), readBytes(PAK_TEST_IMAGE_PATH).size());
    result = runProcess(image, {}, withOwnEnvironment());
    EXPECT_EQ(result.out, "Done\tnow\r\n");

    // Applying the full arguments again restores the original bytes, so the replaced table leaves
    // no trace in the layout.
    result = runProcess(PAKRC_PATH, launcherArguments(image), withOwnEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(image), readBytes(PAK_TEST_IMAGE_PATH));
}

TEST(PakrcTest, BadInputLeavesTheImageAlone)
{
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string image = folder.child("image");
    std::filesystem::copy_file(PAK_TEST_IMAGE_PATH, image);
    test_support::writeBytes(folder.child("bad.txt"), "0x3\tno language\n");
    test_support::writeBytes(folder.child("script"), "#!/bin/sh\n");
    // message is the exact stderr text, unlike the prefix check in the pakbuild tests.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // Malformed options exit 2 and are reported before the missing --image and --messages, as
    // badIcon and badVersion show; problems with named files exit 1.
    const Case cases[] = {
        {"noArguments", {}, 2, "pakrc: --image and --messages are required\n"},
        {"unknownOption", {"--frob", "x"}, 2, "pakrc: unknown option --frob\n"},
        {"badIcon", {"--icon", "x.ico"}, 2, "pakrc: --icon takes ID=FILE, not x.ico\n"},
        {"badVersion",
         {"--version", "1.0 beta"},
         2,
         "pakrc: --version takes up to four numbers A.B.C.D, not 1.0 beta\n"},
        {"missingManifest",
         {"--image", image, "--messages", PAK_SOURCE_DIR "/pakbin/resources/messages.txt",
          "--manifest", folder.child("none.manifest")},
         1,
         "pakrc: cannot read " + folder.child("none.manifest") + ": No such file or directory\n"},
        {"badMessages",
         {"--image", image, "--messages", folder.child("bad.txt")},
         1,
         "pakrc: " + folder.child("bad.txt") +
             ": line 1: an entry before the first language list\n"},
        {"notAnImage",
         {"--image", folder.child("script"), "--messages",
          PAK_SOURCE_DIR "/pakbin/resources/messages.txt"},
         1,
         "pakrc: " + folder.child("script") + ": not a program file with an image directory\n"},
        {"missingIcon",
         {"--image", image, "--messages", PAK_SOURCE_DIR "/pakbin/resources/messages.txt", "--icon",
          "5=" + folder.child("none.ico")},
         1,
         "pakrc: cannot read " + folder.child("none.ico") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ProcessResult result =
            runProcess(PAKRC_PATH, c.arguments, withOwnEnvironment());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.message);
        // After each case the image and the script must still hold their starting bytes, including
        // in notAnImage, which names the script as --image.
        EXPECT_EQ(readBytes(image), readBytes(PAK_TEST_IMAGE_PATH));
        EXPECT_EQ(readBytes(folder.child("script")), "#!/bin/sh\n");
    }
}

}  // namespace
}  // namespace pakimage
