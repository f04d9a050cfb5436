// Silent extraction through the real launcher: `PKG /s /e=DIR`.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_programs.h"
#include "support/test_zip.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/file_mode.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::fileMode;
using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;
using testing::kFileMode;
using testing::kLinkMode;
using testing::utf16le;

class ExtractionProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeBytes(temp_ / "payload/setup.sh", "#!/bin/sh\nexit 0\n");
        fs::permissions(temp_ / "payload/setup.sh", fs::perms(0755));
        writeBytes(temp_ / "payload/manifests/zop.xml", "<zop/>\n");
        writeBytes(temp_ / "payload/manifests/deep/private.key", "k");
        fs::permissions(temp_ / "payload/manifests/deep/private.key", fs::perms(0600));
        fs::permissions(temp_ / "payload/manifests/deep", fs::perms(0750));
        fs::create_symlink("manifests/zop.xml", temp_ / "payload/zop-link.xml");
        package_ = testing::buildPackage(temp_, temp_ / "payload");
    }

    ProcessResult run(const fs::path& package, const std::vector<std::string>& args)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"LANG", "C"},
                               {"TEMP", (temp_ / "tmp").string()}};
        return test_support::runProcess(package, args, options);
    }

    std::string logOf(const std::string& packageName) const
    {
        return readBytes(temp_ / ("sys/Vantor/DriverPackage/Log/" + packageName + ".txt"));
    }

    void expectFailureLogged(const fs::path& package, const std::string& why)
    {
        SCOPED_TRACE(why);
        const std::string out = (temp_ / "out").string();
        ProcessResult result = run(package, {"/s", "/e=" + out});
        EXPECT_EQ(result.exitCode, 1);
        const std::string log = logOf(package.filename().string());
        EXPECT_NE(log.find(utf16le("Unable to extract package to " + out + "\r\n\r\n")),
                  std::string::npos);
        EXPECT_NE(log.find(utf16le("Exit code = 1 (Failure)\r\n\r\n")), std::string::npos);
        // A silent run shows no box.
        EXPECT_EQ(result.err, "");
    }

    TempFolder temp_;
    fs::path package_;
};

TEST_F(ExtractionProcessTest, UnpacksTheWholePayloadWithFoldersAndPermissions)
{
    ProcessResult result = run(package_, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/setup.sh"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
    EXPECT_EQ(readBytes(temp_ / "out/manifests/deep/private.key"), "k");
    EXPECT_EQ(fileMode(temp_ / "out/setup.sh"), 0755u);
    EXPECT_EQ(fileMode(temp_ / "out/manifests/deep/private.key"), 0600u);
    EXPECT_EQ(fileMode(temp_ / "out/manifests/deep"), 0750u);
    EXPECT_EQ(fs::read_symlink(temp_ / "out/zop-link.xml"), "manifests/zop.xml");
    EXPECT_NE(logOf("Pkg").find(utf16le("Exit code = 0 (Success)\r\n\r\n")), std::string::npos);
    // The installer it carries runs.
    EXPECT_EQ(test_support::runProcess(temp_ / "out/setup.sh", {}).exitCode, 0);
}

TEST_F(ExtractionProcessTest, OverwritesExistingFilesWithoutAsking)
{
    writeBytes(temp_ / "out/setup.sh", "old and longer content\n");
    writeBytes(temp_ / "out/manifests/zop.xml", "old");
    fs::permissions(temp_ / "out/manifests/zop.xml", fs::perms(0444));
    writeBytes(temp_ / "out/unrelated.txt", "stays");
    ProcessResult result = run(package_, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/setup.sh"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
    EXPECT_EQ(readBytes(temp_ / "out/unrelated.txt"), "stays");
}

// A folder name with a blank reaches the launcher in double quotes, as a
// shell's quoted argument does.
TEST_F(ExtractionProcessTest, QuotedFolderNameUnpacksIntoTheFolderItself)
{
    const std::string folder = (temp_ / "out folder").string();
    ProcessResult result = run(package_, {"/s", "/e=" + folder});
    EXPECT_NE(logOf("Pkg").find(utf16le(" /s \"/e=" + folder + "\"")), std::string::npos);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out folder/manifests/zop.xml"), "<zop/>\n");
}

TEST_F(ExtractionProcessTest, HostileMembersAreRefusedAndTheRunFails)
{
    fs::create_directories(temp_ / "outside");
    fs::path package = testing::packageWithMembers(
        package_, temp_ / "Hostile",
        {{"../escaped.txt", "x", kFileMode | 0644, ""},
         {(temp_ / "outside/absolute.txt").string(), "x", kFileMode | 0644, ""},
         {"up", "../outside", kLinkMode | 0777, ""},
         {"fine.txt", "fine", kFileMode | 0644, ""}});
    expectFailureLogged(package, "hostile members");
    EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
    EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/up")));
    EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
}

// Making the target folder changes no folder that was there: as root the
// launcher can make one inside a closed folder, which stays closed.
TEST_F(ExtractionProcessTest, FolderBelowAClosedFolderLeavesItsModeAlone)
{
    fs::create_directories(temp_ / "closed");
    fs::permissions(temp_ / "closed", fs::perms(0555));
    ProcessResult result = run(package_, {"/s", "/e=" + (temp_ / "closed/out").string()});
    EXPECT_EQ(fileMode(temp_ / "closed"), 0555u);
    if (geteuid() == 0) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readBytes(temp_ / "closed/out/manifests/zop.xml"), "<zop/>\n");
    } else {
        EXPECT_EQ(result.exitCode, 1);
    }
    fs::permissions(temp_ / "closed", fs::perms(0755));
}

// Names as a Windows zip tool writes them: code page 437, no UTF-8 flag.
TEST_F(ExtractionProcessTest, CodePage437NamesUnpackAsTheirOwnFiles)
{
    fs::path package =
        testing::packageWithMembers(package_, temp_ / "Windows",
                                    {{"Treiber/Ger\x84te.inf", "devices", kFileMode | 0644},
                                     {"Treiber/Ger\x8Ete.inf", "DEVICES", kFileMode | 0644},
                                     {"r\x82sum\x82.txt", "resume", kFileMode | 0644}});
    ProcessResult result = run(package, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/Treiber/Ger\u00e4te.inf"), "devices");
    EXPECT_EQ(readBytes(temp_ / "out/Treiber/Ger\u00c4te.inf"), "DEVICES");
    EXPECT_EQ(readBytes(temp_ / "out/r\u00e9sum\u00e9.txt"), "resume");
}

TEST_F(ExtractionProcessTest, TruncatedPackageFails)
{
    const std::string bytes = readBytes(package_);
    writeBytes(temp_ / "Short", bytes.substr(0, bytes.size() - 40));
    fs::permissions(temp_ / "Short", fs::perms(0755));
    expectFailureLogged(temp_ / "Short", "truncated");
}

TEST_F(ExtractionProcessTest, PackageWithoutPayloadFails)
{
    writeBytes(temp_ / "Bare", testing::packageImage(package_));
    fs::permissions(temp_ / "Bare", fs::perms(0755));
    expectFailureLogged(temp_ / "Bare", "payload cut away");
}

TEST_F(ExtractionProcessTest, EncryptedMembersFail)
{
    fs::path package = testing::packageWithMembers(package_, temp_ / "Locked",
                                                   {{"secret.txt", "s", kFileMode | 0644, "pw"}});
    expectFailureLogged(package, "encrypted");
    EXPECT_FALSE(fs::exists(temp_ / "out/secret.txt"));
}

TEST_F(ExtractionProcessTest, SignatureBlockBehindTheArchiveStillUnpacks)
{
    std::string bytes = readBytes(package_);
    bytes += std::string(8 - bytes.size() % 8, '\0');
    bytes += std::string(5000, '\x30');
    writeBytes(temp_ / "Signed", bytes);
    fs::permissions(temp_ / "Signed", fs::perms(0755));
    ProcessResult result = run(temp_ / "Signed", {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
}

TEST_F(ExtractionProcessTest, PackageSignedByPakbuildUnpacks)
{
    const fs::path key = temp_ / "key.pem";
    const fs::path certificate = temp_ / "cert.pem";
    ProcessResult made = test_support::runProcess(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
         certificate.string(), "-subj", "/CN=Package Test", "-days", "2", "-addext",
         "extendedKeyUsage=codeSigning"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path package = temp_ / "SignedPkg";
    ProcessResult built = test_support::runProcess(
        testing::pakbuildPath(), {"--payload", (temp_ / "payload").string(), "--out",
                                  package.string(), "--launcher", testing::pakrunPath().string(),
                                  "--sign-key", key.string(), "--sign-cert", certificate.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ProcessResult result = run(package, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
}

}  // namespace
}  // namespace pakbin
