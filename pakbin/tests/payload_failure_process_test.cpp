// An update run whose payload does not unpack, through the real launcher:
// the installer never runs from a damaged or half-written folder (also one
// whose member came out shorter or longer than recorded), and the log says
// which member failed and why. Warnings (members refused as
// unsafe) let the run go on.
#include <zlib.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "support/damaged_member.h"
#include "support/test_zip.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::readBytes;
using test_support::runProcess;
using test_support::writeBytes;
using testing::flipEndingTheStreamEarly;
using testing::kFileMode;
using testing::kLinkMode;
using testing::MemberPlace;
using testing::recordMemberCount;
using testing::recordSizeAndCrc;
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

    // The sample's mapping package with a driver file of 1670 bytes in its
    // payload, and where that member lies in it.
    MemberPlace packageWithDriverFile()
    {
        test_support::writeBytes(temp_ / "payload/drivers/modem.inf", driverFile());
        buildMappingPackage();
        return testing::placeOf(package_, "drivers/modem.inf");
    }

    static std::string driverFile()
    {
        std::string text;
        for (int line = 0; line < 40; ++line) {
            text += "line " + std::to_string(line) + " of the driver's information file\r\n";
        }
        return text;
    }

    // The run ends with 1 before the installer, the log names the member
    // and why before "Package extract error", and the unpacked folder is
    // gone.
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
        EXPECT_TRUE(tempEntries().empty());
    }
};

// A member damaged in a package pakbuild made: one byte changed, none
// added, so the package's length still is the recorded one.
TEST_F(PayloadFailureProcessTest, DeflatedMemberWhoseStreamEndsEarlyStopsTheRun)
{
    const MemberPlace place = packageWithDriverFile();
    std::string bytes = readBytes(package_);
    const std::optional<std::size_t> flip =
        flipEndingTheStreamEarly(bytes.substr(place.data, place.compressedSize), place.size);
    ASSERT_TRUE(flip);
    bytes[place.data + *flip] = static_cast<char>(~bytes[place.data + *flip]);
    writeBytes(package_, bytes);
    expectStoppedBeforeTheInstaller(
        run({"/s"}),
        "error:  \"drivers/modem.inf\": its data ends before its recorded size of 1670 bytes");
}

// The stream is whole, but the headers record less of it, with the CRC of
// that part: the zip library alone would write the part and call it good.
TEST_F(PayloadFailureProcessTest, DeflatedMemberWhoseStreamRunsPastItsRecordedSizeStopsTheRun)
{
    const MemberPlace place = packageWithDriverFile();
    const std::string part = driverFile().substr(0, 700);
    recordSizeAndCrc(package_, place, 700,
                     static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(part.data()),
                                                 static_cast<uInt>(part.size()))));
    expectStoppedBeforeTheInstaller(
        run({"/s"}),
        "error:  \"drivers/modem.inf\": its data runs past its recorded size of 700 bytes");
}

TEST_F(PayloadFailureProcessTest, StoredMemberWithAFlippedByteStopsTheRun)
{
    const std::string packed = driverFile();
    std::string flipped = packed;
    flipped[900] = static_cast<char>(flipped[900] ^ 0x20);
    TestMember damaged("drivers/modem.inf", flipped, kFileMode | 0644);
    damaged.storedCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(packed.data()), static_cast<uInt>(packed.size())));
    fs::path package = packageWith({damaged});
    expectStoppedBeforeTheInstaller(
        runWith(package, {"/s", "/nocrc"}),
        "error:  \"drivers/modem.inf\": its checksum (CRC) does not match its data");
}

// The walk of the directory ends at the count its end record gives, but
// the directory goes on: a count that wrapped (65,541 members and no zip64
// record give 5) or one set too low. Members would be dropped unseen.
TEST_F(PayloadFailureProcessTest, ADirectoryThatGoesOnPastItsCountStopsTheRun)
{
    struct Case {
        const char* what;
        std::size_t members;  // beside Setup
        uint16_t count;
    };
    for (const Case& c : {Case{"count wrapped", 65540, 5}, Case{"count set too low", 4, 3}}) {
        SCOPED_TRACE(c.what);
        fs::path package = packageWith(testing::manyMembers("many", c.members));
        recordMemberCount(package, c.count);
        expectStoppedBeforeTheInstaller(runWith(package, {"/s", "/nocrc"}),
                                        "error:  the archive's directory goes on past the " +
                                            std::to_string(c.count) +
                                            " members its end record counts");
    }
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
