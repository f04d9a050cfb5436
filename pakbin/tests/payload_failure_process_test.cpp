// An update run whose payload does not unpack, through the real launcher:
// the installer never runs from a damaged or half-written folder, and the
// log says which member failed and why. Warnings (members refused as
// unsafe) let the run go on.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_zip.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::readBytes;
using test_support::runProcess;
using testing::kFileMode;
using testing::kLinkMode;
using testing::TestMember;

class PayloadFailureProcessTest : public testing::UpdateRunFixture {
protected:
    // A fixed-conversion package holding the test installer and `members`,
    // in place of the one pakbuild made (so its log is still "Pkg.txt");
    // runs of it pass "/nocrc", as the length pakbuild recorded is not its.
    fs::path packageWith(std::vector<TestMember> members)
    {
        buildFixedPackage();
        members.insert(members.begin(),
                       TestMember("Setup", readBytes(temp_ / "payload/Setup"), kFileMode | 0755));
        return testing::packageWithMembers(package_, temp_ / "Pkg", members);
    }

    void expectStoppedBeforeTheInstaller(const ProcessResult& result, const std::string& report)
    {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_FALSE(installer().ran);
        const std::string log = defaultLog();
        const std::size_t reported = log.find(report);
        const std::size_t extractError = log.find("Package extract error");
        ASSERT_NE(reported, std::string::npos) << log;
        ASSERT_NE(extractError, std::string::npos) << log;
        EXPECT_LT(reported, extractError);
        EXPECT_EQ(log.find("Launching update program"), std::string::npos);
        EXPECT_NE(log.find("Exit code = 1 (Failure)"), std::string::npos);
    }
};

TEST_F(PayloadFailureProcessTest, MemberWithABadChecksumStopsTheRunBeforeTheInstaller)
{
    TestMember damaged("drivers/modem.sys", "not what was packed", kFileMode | 0644);
    damaged.storedCrc = 0x0BADC0DE;
    fs::path package = packageWith({damaged});
    ProcessResult result = runWith(package, {"/s", "/nocrc"});
    expectStoppedBeforeTheInstaller(
        result, "error:  \"drivers/modem.sys\": its checksum (CRC) does not match its data");
    // The damaged payload does not stay behind.
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(PayloadFailureProcessTest, RefusedMembersAreNamedAndTheRunGoesOn)
{
    fs::path package = packageWith({{"escape", "../elsewhere", kLinkMode | 0777}});
    ProcessResult result = runWith(package, {"/s", "/nocrc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(installer().ran);
    const std::string log = defaultLog();
    EXPECT_NE(log.find("warning:  skipped \"escape\": its link target \"../elsewhere\" leaves the "
                       "folder\r\n\r\nPackage extract error"),
              std::string::npos)
        << log;
}

// TEMP on a small file system of the run's own (a tmpfs in a mount
// namespace of its own, gone when the run ends) that the payload overfills.
TEST_F(PayloadFailureProcessTest, FullDiskStopsTheRunBeforeTheInstaller)
{
    const std::string mount = "mount -t tmpfs -o size=256k tmpfs \"$1\"";
    if (runProcess("/usr/bin/unshare", {"-m", "/bin/sh", "-c", mount, "sh", temp_.child("tmp")})
            .exitCode != 0) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root and mount "
                        "namespaces)";
    }
    test_support::writeBytes(temp_ / "payload/big.bin", std::string(4 << 20, '\0'));
    buildMappingPackage();
    ProcessResult result =
        runWith("/usr/bin/unshare", {"-m", "/bin/sh", "-c", mount + " && exec \"$2\" /s", "sh",
                                     temp_.child("tmp"), package_.string()});
    expectStoppedBeforeTheInstaller(result,
                                    "error:  cannot write \"big.bin\": No space left on device");
}

}  // namespace
}  // namespace pakbin
