// Silent extraction through the real launcher: `PKG /s /e=DIR`.
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/damaged_member.h"
#include "support/test_programs.h"
#include "support/test_zip.h"
#include "support/utf16le.h"
#include "testing/case_name.h"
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
using testing::TestMember;
using testing::utf16le;

// Shared fixture for running a built package as a real process with `/s /e=DIR`. SetUp builds the
// payload and package once per test, and `run` gives every launch the same working folder and
// environment. Helpers read the log the launcher writes under `temp_/sys`. Each test removes
// nothing itself: everything lives in `temp_`.
class ExtractionProcessTest : public ::testing::Test {
protected:
    // Builds a payload that covers what extraction must keep: an executable script, a nested
    // private file and folder with their own modes, and a relative symlink. It then packs it with
    // testing::buildPackage into `package_`.
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        writeBytes(temp_ / "payload/setup.sh", "#!/bin/sh\nexit 0\n");
        // 0755 here is what test 100 expects back, and it is what lets the unpacked script run at
        // its end.
        fs::permissions(temp_ / "payload/setup.sh", fs::perms(0755));
        writeBytes(temp_ / "payload/manifests/zop.xml", "<zop/>\n");
        writeBytes(temp_ / "payload/manifests/deep/private.key", "k");
        fs::permissions(temp_ / "payload/manifests/deep/private.key", fs::perms(0600));
        // The folder's 0750 is set after its file is written; owner write is kept, so the order
        // does not block the write.
        fs::permissions(temp_ / "payload/manifests/deep", fs::perms(0750));
        // A relative target, resolved from the link's own folder; test 100 checks the unpacked
        // link keeps this exact text rather than a copy of the file.
        fs::create_symlink("manifests/zop.xml", temp_ / "payload/zop-link.xml");
        package_ = testing::buildPackage(temp_, temp_ / "payload");
    }

    // Every launch gets `temp_` as its working folder and this environment. SYSTEMDRIVE is where
    // logOf looks for the log, so a test's log never mixes with another test's.
    ProcessResult run(const fs::path& program, const std::vector<std::string>& args)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        // LANG is fixed so the system reasons in the log ("Not a directory", "File too large")
        // match the English texts the tests search for.
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"LANG", "C"},
                               {"TEMP", (temp_ / "tmp").string()}};
        return test_support::runProcess(program, args, options);
    }

    // The log is named after the package's file name. It is UTF-16LE, which is why every search
    // below encodes its needle with utf16le first.
    std::string logOf(const std::string& packageName) const
    {
        return readBytes(temp_ / ("sys/Vantor/DriverPackage/Log/" + packageName + ".txt"));
    }

    // Launches `package` into `temp_/out` and checks the failure. `why` only labels assertion
    // messages through SCOPED_TRACE, and an empty `reason` skips the library-line check.
    void expectFailureLogged(const fs::path& package, const std::string& why,
                             const std::string& reason = {})
    {
        SCOPED_TRACE(why);
        const std::string out = (temp_ / "out").string();
        expectFailureLogged(run(package, {"/s", "/e=" + out}), package, reason);
    }

    // The run ended 1, the log says why (with the library's own line
    // `reason`, where given) and that the folder did not unpack.
    void expectFailureLogged(const ProcessResult& result, const fs::path& package,
                             const std::string& reason)
    {
        // Must be the same folder the caller passed to `/e=`, since the log line quotes it
        // exactly; every caller here uses `temp_/out`.
        const std::string out = (temp_ / "out").string();
        EXPECT_EQ(result.exitCode, 1);
        const std::string log = logOf(package.filename().string());
        if (!reason.empty()) {
            // The trailing "\r\n\r\n" anchors the match to the end of a log entry, so a reason
            // that is only a prefix of a longer line does not pass.
            EXPECT_NE(log.find(utf16le(reason + "\r\n\r\n")), std::string::npos) << reason;
        }
        EXPECT_NE(log.find(utf16le("Unable to extract package to " + out + "\r\n\r\n")),
                  std::string::npos);
        EXPECT_NE(log.find(utf16le("Exit code = 1 (Failure)\r\n\r\n")), std::string::npos);
        // The absence of any success line, not just the presence of a failure line, is what rules
        // out a run that logged both.
        EXPECT_EQ(log.find(utf16le("Exit code = 0 (Success)")), std::string::npos);
        // A silent run shows no box.
        EXPECT_EQ(result.err, "");
    }

    TempFolder temp_;
    fs::path package_;
};

// The whole payload comes back byte for byte, with modes, nested folders and the symlink, and the
// run exits 0.
TEST_F(ExtractionProcessTest, UnpacksTheWholePayloadWithFoldersAndPermissions)
{
    ProcessResult result = run(package_, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/setup.sh"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
    EXPECT_EQ(readBytes(temp_ / "out/manifests/deep/private.key"), "k");
    EXPECT_EQ(fileMode(temp_ / "out/setup.sh"), 0755u);
    EXPECT_EQ(fileMode(temp_ / "out/manifests/deep/private.key"), 0600u);
    // The folder's 0750 comes from the archive, not from the umask or from folder creation
    // defaults.
    EXPECT_EQ(fileMode(temp_ / "out/manifests/deep"), 0750u);
    EXPECT_EQ(fs::read_symlink(temp_ / "out/zop-link.xml"), "manifests/zop.xml");
    EXPECT_NE(logOf("Pkg").find(utf16le("Exit code = 0 (Success)\r\n\r\n")), std::string::npos);
    // The installer it carries runs.
    EXPECT_EQ(test_support::runProcess(temp_ / "out/setup.sh", {}).exitCode, 0);
}

// Existing files are replaced without a prompt, even read-only ones, and files the package does
// not carry are left alone.
TEST_F(ExtractionProcessTest, OverwritesExistingFilesWithoutAsking)
{
    // Longer than the new content, so a write that did not truncate would leave old bytes behind
    // and fail the check below.
    writeBytes(temp_ / "out/setup.sh", "old and longer content\n");
    writeBytes(temp_ / "out/manifests/zop.xml", "old");
    // 0444 makes the old file read-only; the launcher must still replace it.
    fs::permissions(temp_ / "out/manifests/zop.xml", fs::perms(0444));
    // The package never names this file; it shows extraction does not clear the target first.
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
    // The blank in "out folder" is what forces the quoting checked in the log.
    const std::string folder = (temp_ / "out folder").string();
    ProcessResult result = run(package_, {"/s", "/e=" + folder});
    // The log records the command line with `/e=...` wrapped in double quotes as a single
    // argument.
    EXPECT_NE(logOf("Pkg").find(utf16le(" /s \"/e=" + folder + "\"")), std::string::npos);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out folder/manifests/zop.xml"), "<zop/>\n");
}

// The package carries a `..` path, an absolute path into `outside`, and a link whose target climbs
// out of the folder. All three are refused while the ordinary member still unpacks, and the run as
// a whole fails.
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
    // is_empty on `outside` covers both the absolute member and anything written through the link.
    EXPECT_TRUE(fs::is_empty(temp_ / "outside"));
    EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
    // symlink_status checks that the link itself is absent, even if its target were missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/up")));
    // Refusal is per member: the harmless one beside the refused ones is still written.
    EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
}

// Making the target folder changes no folder that was there: as root the
// launcher can make one inside a closed folder, which stays closed.
TEST_F(ExtractionProcessTest, FolderBelowAClosedFolderLeavesItsModeAlone)
{
    // 0555 lets no one but root add an entry to `closed`.
    fs::create_directories(temp_ / "closed");
    fs::permissions(temp_ / "closed", fs::perms(0555));
    ProcessResult result = run(package_, {"/s", "/e=" + (temp_ / "closed/out").string()});
    EXPECT_EQ(fileMode(temp_ / "closed"), 0555u);
    // Root ignores the missing write permission and can make `out`, so only root's run succeeds;
    // anyone else gets exit 1. In both cases `closed` must still read 0555.
    if (geteuid() == 0) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readBytes(temp_ / "closed/out/manifests/zop.xml"), "<zop/>\n");
    } else {
        EXPECT_EQ(result.exitCode, 1);
    }
    // Writable again so that TempFolder can remove `closed` and what it holds.
    fs::permissions(temp_ / "closed", fs::perms(0755));
}

// Names as a Windows zip tool writes them: code page 437, no UTF-8 flag.
TEST_F(ExtractionProcessTest, CodePage437NamesUnpackAsTheirOwnFiles)
{
    // The first two names differ only in one byte and must land as two separate files; the
    // expected names are the UTF-8 spellings below.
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
    // Cutting the last 40 bytes removes the tail of the archive, where its directory and end
    // record sit.
    const std::string bytes = readBytes(package_);
    writeBytes(temp_ / "Short", bytes.substr(0, bytes.size() - 40));
    fs::permissions(temp_ / "Short", fs::perms(0755));
    // The log quotes the resolved path, so the expected line uses fs::canonical of the same file.
    expectFailureLogged(temp_ / "Short", "truncated",
                        "error:  \"" + fs::canonical(temp_ / "Short").string() +
                            "\" ends before its archive's directory");
}

TEST_F(ExtractionProcessTest, PackageWithoutPayloadFails)
{
    // Only what testing::packageImage returns is written, with no archive appended.
    writeBytes(temp_ / "Bare", testing::packageImage(package_));
    fs::permissions(temp_ / "Bare", fs::perms(0755));
    expectFailureLogged(temp_ / "Bare", "payload cut away",
                        "error:  \"" + fs::canonical(temp_ / "Bare").string() +
                            "\" holds no archive, or its end record is damaged");
}

TEST_F(ExtractionProcessTest, EncryptedMembersFail)
{
    // The non-empty fourth field "pw" is what marks this member as encrypted; the hostile test
    // passes "" there.
    fs::path package = testing::packageWithMembers(package_, temp_ / "Locked",
                                                   {{"secret.txt", "s", kFileMode | 0644, "pw"}});
    expectFailureLogged(package, "encrypted");
    EXPECT_FALSE(fs::exists(temp_ / "out/secret.txt"));
}

// The most members pakbuild packs, 65,535 (one folder and its files): the
// end record's count reads 0xFFFF, the zip64 mark, and no zip64 record
// follows; every member unpacks and the run succeeds.
TEST_F(ExtractionProcessTest, APayloadOf65535MembersUnpacks)
{
    // 65,534 files plus their folder "many" make 65,535 members, the count named above.
    constexpr int kFiles = 65534;
    const fs::path payload = temp_ / "crowded";
    fs::create_directories(payload / "many");
    for (int i = 0; i < kFiles; ++i) {
        writeBytes(payload / "many" / std::to_string(i), std::to_string(i));
    }
    const fs::path package = testing::buildPackage(temp_, payload, {}, "Crowded");
    const ProcessResult result = run(package, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Counts every entry in `out/many`; 230 spot-checks the last file, named 65533.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out/many"), {}), kFiles);
    EXPECT_EQ(readBytes(temp_ / "out/many/65533"), "65533");
    EXPECT_NE(logOf("Crowded").find(utf16le("Exit code = 0 (Success)\r\n\r\n")), std::string::npos);
}

// 65,540 members and no zip64 record: the end record's count wrapped to 4.
TEST_F(ExtractionProcessTest, ADirectoryThatGoesOnPastItsCountFails)
{
    // 65,540 members; recordMemberCount writes 4 into the end record, as 65,540 mod 65,536 = 4.
    const fs::path package =
        testing::packageWithMembers(package_, temp_ / "Many", testing::manyMembers("many", 65540));
    testing::recordMemberCount(package, 4);
    expectFailureLogged(package, "count wrapped",
                        "error:  the archive's directory goes on past the 4 members its end "
                        "record counts");
    // Exactly four members unpack: the launcher trusts the count until the directory runs past it,
    // and then fails.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "out/many"), {}), 4);
}

// A member that failed, whatever ended it, is gone from the folder, as a
// stopped one is; the member before it stays. Files get no byte past
// 100 KB here when the case asks (EFBIG, as a full disk gives none).
TEST_F(ExtractionProcessTest, AMemberThatFailedIsRemovedFromTheFolder)
{
    // 5 × 65,536 − 7 = 327,673 bytes, the size quoted in the "cut short" reason. Incompressible
    // bytes keep the deflated form near that size too.
    const std::string big = testing::incompressibleBytes(5 * 65536 - 7);
    // The CRC of the intact content, recorded for every case whatever bytes the member actually
    // holds.
    const uint32_t bigCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
    // The member's content stored as it is, or as a raw deflate stream, with
    // the size and CRC of `big` recorded for it.
    const auto recordedAsBig = [&](std::string content, bool deflated) {
        TestMember member("big.bin", std::move(content), kFileMode | 0644);
        member.storedCrc = bigCrc;
        member.recordedSize = big.size();
        member.contentIsDeflated = deflated;
        return member;
    };
    std::string flipped = big;
    // Flipping one bit at byte 200,000 keeps the length and data valid; only the CRC check can
    // catch it.
    flipped[200000] = static_cast<char>(flipped[200000] ^ 0x20);
    const std::string deflated = testing::rawDeflate(big);
    struct Case {
        const char* what;
        TestMember member;
        // 200 blocks × 512 = 102,400 bytes, the 100 KB limit. The stored 327,673-byte member
        // crosses it partway through its write.
        const char* fileSizeLimit;  // in the shell's blocks of 512 bytes
        std::string reason;
    };
    const std::string named = "error:  \"big.bin\": ";
    // Cut short: half the deflate stream, so the data ends early. The 0xff bytes: the first byte's
    // reserved block type (11) makes the stream invalid before any output. The flipped copy is
    // stored as is. The intact copy stored as is can only fail on the write.
    const Case cases[] = {
        {"cut short", recordedAsBig(deflated.substr(0, deflated.size() / 2), true), "unlimited",
         named + "its data ends before its recorded size of 327673 bytes"},
        {"empty: invalid from its first byte", recordedAsBig(std::string(64, '\xff'), true),
         "unlimited", named + "its compressed data is invalid"},
        {"bad CRC", recordedAsBig(flipped, false), "unlimited",
         named + "its checksum (CRC) does not match its data"},
        {"write error", recordedAsBig(big, false), "200",
         "error:  cannot write \"big.bin\": File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so nothing left by the last case can satisfy the
        // checks.
        fs::remove_all(temp_ / "out");
        const fs::path package = testing::packageWithMembers(
            package_, temp_ / "Failing", {{"fine.txt", "fine", kFileMode | 0644}, c.member});
        // Ignored, the signal a write past the limit sends leaves the write
        // failing with EFBIG instead of ending the launcher.
        const ProcessResult result =
            run("/bin/sh", {"-c", "ulimit -f \"$1\" && trap '' XFSZ && exec \"$2\" /s \"/e=$3\"",
                            "sh", c.fileSizeLimit, package.string(), (temp_ / "out").string()});
        expectFailureLogged(result, package, c.reason);
        // The partly written big.bin is gone in every case, whatever stopped it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp_ / "out/big.bin")));
        // The member before it survives every failure.
        EXPECT_EQ(readBytes(temp_ / "out/fine.txt"), "fine");
    }
}

// The folder on a small file system of the run's own (a tmpfs in a mount
// namespace of its own, gone when the run ends): what is left in it is
// listed before it goes.
TEST_F(ExtractionProcessTest, AMemberThatFilledTheDiskIsRemovedFromTheFolder)
{
    // A 256 KiB tmpfs; the 1 MiB member further down cannot fit on it.
    const std::string mount = "mount -t tmpfs -o size=256k tmpfs \"$1\"";
    fs::create_directories(temp_ / "small");
    // A probe mount in a throwaway namespace decides whether this host allows the test at all.
    if (test_support::runProcess("/usr/bin/unshare",
                                 {"-m", "/bin/sh", "-c", mount, "sh", temp_.child("small")})
            .exitCode != 0) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root and mount "
                        "namespaces)";
    }
    const fs::path package = testing::packageWithMembers(
        package_, temp_ / "Full",
        {{"fine.txt", "fine", kFileMode | 0644},
         {"big.bin", testing::incompressibleBytes(1 << 20), kFileMode | 0644}});
    const std::string listing = (temp_ / "listing").string();
    // The mount exists only inside unshare's namespace. The listing must therefore be taken there,
    // before the shell exits, and `code=$?` carries the launcher's status out past `ls`.
    const ProcessResult result =
        run("/usr/bin/unshare",
            {"-m", "/bin/sh", "-c",
             mount + " && \"$2\" /s \"/e=$1/out\"; code=$?; ls -A \"$1/out\" >\"$3\"; exit $code",
             "sh", temp_.child("small"), package.string(), listing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(logOf("Full").find(utf16le("error:  cannot write \"big.bin\": No space left on "
                                         "device\r\n\r\n")),
              std::string::npos);
    // Only fine.txt is left: the member that hit ENOSPC was removed.
    EXPECT_EQ(readBytes(listing), "fine.txt\n");
}

TEST_F(ExtractionProcessTest, SignatureBlockBehindTheArchiveStillUnpacks)
{
    std::string bytes = readBytes(package_);
    // Pads to a multiple of 8 before the trailing block. A size of 1,003 gets 5 zero bytes (1,003
    // % 8 = 3) to reach 1,008; a size already a multiple of 8 gets a full 8.
    bytes += std::string(8 - bytes.size() % 8, '\0');
    // 5,000 bytes after the archive's end; the launcher must still find the archive and unpack.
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
    // A self-signed key and certificate for code signing, created fresh in `temp_`.
    ProcessResult made = test_support::runProcess(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
         certificate.string(), "-subj", "/CN=Package Test", "-days", "2", "-addext",
         "extendedKeyUsage=codeSigning"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path package = temp_ / "SignedPkg";
    // The package is made by the pakbuild program with the signing options, not by the test's own
    // builders.
    ProcessResult built = test_support::runProcess(
        testing::pakbuildPath(), {"--payload", (temp_ / "payload").string(), "--out",
                                  package.string(), "--launcher", testing::pakrunPath().string(),
                                  "--sign-key", key.string(), "--sign-cert", certificate.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ProcessResult result = run(package, {"/s", "/e=" + (temp_ / "out").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readBytes(temp_ / "out/manifests/zop.xml"), "<zop/>\n");
}

// One target folder that cannot be made or opened, with the system reason the log must quote for
// it.
struct UnmadeTargetCase {
    std::string what;
    // Below the test's folder, which holds the regular file "file"; an
    // absolute path as it is.
    std::string target;
    // The system's reason, as the log gives it.
    std::string reason;
    // The test's folder "ro" is a read-only file system for the run.
    bool readOnly = false;
};

// Lets GoogleTest print a case by its `what`.
void PrintTo(const UnmadeTargetCase& c, std::ostream* out)
{
    *out << c.what;
}

constexpr const char* kUnshare = "/usr/bin/unshare";

// Mounts an empty read-only file system on its first argument, in a mount
// namespace of its own that unshare made, and runs the rest of its
// arguments there. Ends with 97 when it cannot.
constexpr const char* kOnReadOnlyMount =
    "mount -t tmpfs -o ro tmpfs \"$1\" || exit 97; shift; exec \"$@\"";

// Reuses the fixture's SetUp, so `package_` is built before each case.
class UnmadeTargetTest : public ExtractionProcessTest,
                         public ::testing::WithParamInterface<UnmadeTargetCase> {};

// A target that cannot be made or opened fails the run with the system's
// reason and the folder in the log, ahead of the run's own failure.
TEST_P(UnmadeTargetTest, TheLogSaysWhyAndWhichFolder)
{
    const UnmadeTargetCase& c = GetParam();
    const bool root = geteuid() == 0;
    // Read-only cases need root and an executable unshare; every other case runs as any user.
    if (c.readOnly && (!root || access(kUnshare, X_OK) != 0)) {
        GTEST_SKIP() << "a read-only place of the test's own needs root and " << kUnshare;
    }
    writeBytes(temp_ / "file", "x");
    fs::create_directory(temp_ / "ro");
    // Absolute targets, such as the /proc case, are used as given; others are joined under
    // `temp_`.
    const std::string target = c.target.front() == '/' ? c.target : (temp_ / c.target).string();
    std::vector<std::string> arguments = {"/s", "/e=" + target};
    fs::path program = package_;
    if (c.readOnly) {
        // Runs /bin/true under the same read-only mount first. A 97 or any other failure here
        // skips the test, so it never fails the test.
        const ProcessResult probe =
            run(kUnshare, {"--mount", "--propagation", "private", "/bin/sh", "-c", kOnReadOnlyMount,
                           "sh", (temp_ / "ro").string(), "/bin/true"});
        if (probe.exitCode != 0) {
            GTEST_SKIP() << "no read-only mount of the test's own here: " << probe.err;
        }
        // Prepends the unshare and shell arguments. Inside, `$1` is `ro`, and after `shift`, `exec
        // "$@"` runs the package with `/s /e=target` under the read-only mount.
        arguments.insert(arguments.begin(),
                         {"--mount", "--propagation", "private", "/bin/sh", "-c", kOnReadOnlyMount,
                          "sh", (temp_ / "ro").string(), package_.string()});
        program = kUnshare;
    }

    const ProcessResult result = run(program, arguments);

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string log = logOf(package_.filename().string());
    const std::size_t reason = log.find(utf16le("error:  cannot make or open the folder \"" +
                                                target + "\": " + c.reason + "\r\n\r\n"));
    const std::size_t failure =
        log.find(utf16le("Unable to extract package to " + target + "\r\n\r\n"));
    EXPECT_NE(reason, std::string::npos) << c.reason;
    EXPECT_NE(failure, std::string::npos);
    // The system's reason must be logged before the run's overall failure line.
    EXPECT_LT(reason, failure);
    EXPECT_NE(log.find(utf16le("Exit code = 1 (Failure)\r\n\r\n")), std::string::npos);
    EXPECT_EQ(result.err, "");
}

// A target that can be opened but not written: every member is skipped
// with the system's reason beside what could not be made.
TEST_F(ExtractionProcessTest, AMemberThatCannotBeWrittenIsLoggedWithTheSystemsReason)
{
    // Same requirements as the read-only case above.
    if (geteuid() != 0 || access(kUnshare, X_OK) != 0) {
        GTEST_SKIP() << "a read-only place of the test's own needs root and " << kUnshare;
    }
    const fs::path readOnly = temp_ / "ro";
    fs::create_directory(readOnly);
    const ProcessResult probe =
        run(kUnshare, {"--mount", "--propagation", "private", "/bin/sh", "-c", kOnReadOnlyMount,
                       "sh", readOnly.string(), "/bin/true"});
    if (probe.exitCode != 0) {
        GTEST_SKIP() << "no read-only mount of the test's own here: " << probe.err;
    }
    const fs::path package = testing::packageWithMembers(
        package_, temp_ / "Unwritten",
        {{"file.txt", "text", kFileMode | 0644}, {"link", "file.txt", kLinkMode | 0777}});

    // The target is the read-only mount point itself. It exists and opens, so the failures come
    // member by member rather than at the folder.
    const ProcessResult result =
        run(kUnshare, {"--mount", "--propagation", "private", "/bin/sh", "-c", kOnReadOnlyMount,
                       "sh", readOnly.string(), package.string(), "/s", "/e=" + readOnly.string()});

    // Skipped members still end the run with 1.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string log = logOf("Unwritten");
    for (const std::string& line :
         {std::string("warning:  skipped \"file.txt\": cannot create the file: Read-only file "
                      "system\r\n\r\n"),
          std::string("warning:  skipped \"link\": cannot create the link: Read-only file "
                      "system\r\n\r\n")}) {
        EXPECT_NE(log.find(utf16le(line)), std::string::npos) << line;
    }
}

// Each case's `reason` is the text its system error produces. "file" is the regular file written
// in each test, so making or opening a folder through it gives ENOTDIR. The missing folder under
// /proc gives ENOENT.
const UnmadeTargetCase kUnmadeTargets[] = {
    {"below a regular file", "file/out", "Not a directory"},
    {"a regular file", "file", "Not a directory"},
    {"below a folder that does not exist in proc", "/proc/pakrun-no-such-folder/out",
     "No such file or directory"},
    {"on a read-only file system", "ro/out", "Read-only file system", true},
};

// Test instances are named after each case's `what`.
INSTANTIATE_TEST_SUITE_P(Targets, UnmadeTargetTest, ::testing::ValuesIn(kUnmadeTargets),
                         test_support::NamedBy<&UnmadeTargetCase::what>());

}  // namespace
}  // namespace pakbin
