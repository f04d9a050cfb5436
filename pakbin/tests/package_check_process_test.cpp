// The package check as a silent update makes it, through the real pakrun on
// packages that pakbuild signed with throw-away certificates. The trust store
// is the test's own root alone.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image_file.h"
#include "support/test_installer.h"
#include "support/test_programs.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"
#include "testing/test_certificates.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::readBytes;
using test_support::runProcess;
using test_support::TempFolder;
using test_support::TestCertificates;

// Builds signed packages with pakbuild and runs each as its own process with /s, then judges the
// run by exit code, installer record, default log and the TEMP folder.
class PackageCheckProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created once and shared by all tests in the suite; each test's own files live in temp_.
        pki_ = new TempFolder();
        const TestCertificates certificates(pki_->path().string());
        ASSERT_TRUE(certificates.makeRoot("root"));
        // A second root that never goes into the trust store, so anything it issues is untrusted.
        ASSERT_TRUE(certificates.makeRoot("stranger"));
        ASSERT_TRUE(certificates.issue("signer", "root", TestCertificates::kCodeSigning));
        ASSERT_TRUE(certificates.issue("untrusted", "stranger", TestCertificates::kCodeSigning));
        // An empty folder to pass as SSL_CERT_DIR, so no directory of certificates adds roots.
        fs::create_directory(pki_->path() / "no-certificates");
    }
    static void TearDownTestSuite()
    {
        delete pki_;
        pki_ = nullptr;
    }

    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        fs::create_directories(temp_ / "tmp");
        testing::writeTestInstaller(temp_ / "payload/Setup");
    }

    // A package in fixed-conversion mode, so that the test installer runs
    // without manifests, signed by `signer`.
    fs::path signedPackage(const std::string& signer)
    {
        test_support::writeBytes(temp_ / "resources/SURROGATE", "Setup");
        const fs::path package = temp_ / "Pkg";
        ProcessResult built =
            runProcess(testing::pakbuildPath(),
                       {"--payload", (temp_ / "payload").string(), "--resources",
                        (temp_ / "resources").string(), "--out", package.string(), "--launcher",
                        testing::pakrunPath().string(), "--sign-key", pki_->child(signer + ".key"),
                        "--sign-cert", pki_->child(signer + ".pem")},
                       test_support::withOwnEnvironment());
        // A failed build is only an expectation failure, so the test goes on and its later checks
        // show the consequences.
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return package;
    }

    ProcessResult runSilently(const fs::path& package)
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        // SYSTEMDRIVE puts the default log under temp_/sys and TEMP puts unpacking under
        // temp_/tmp; the SSL variables make the test root the only trusted one, and PAKTEST_RECORD
        // is the file readInstallerRecord later reads.
        options.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"TEMP", (temp_ / "tmp").string()},
                               {"LANG", "C"},
                               {"SSL_CERT_FILE", pki_->child("root.pem")},
                               {"SSL_CERT_DIR", pki_->child("no-certificates")},
                               {"PAKTEST_RECORD", (temp_ / "record").string()}};
        return runProcess(package, {"/s"}, options);
    }

    std::string defaultLog()
    {
        // The log is stored as UTF-16LE and converted to narrow text so it can be searched with
        // std::string.
        return testing::textOfUtf16le(readBytes(temp_ / "sys/Vantor/DriverPackage/Log/Pkg.txt"));
    }

    // Used after a refused package to show that nothing was left in the TEMP folder.
    bool tempFolderIsEmpty() { return fs::is_empty(temp_ / "tmp"); }

    static TempFolder* pki_;
    TempFolder temp_;
};

TempFolder* PackageCheckProcessTest::pki_ = nullptr;

TEST_F(PackageCheckProcessTest, SignedPackageInstalls)
{
    const fs::path package = signedPackage("signer");
    ProcessResult result = runSilently(package);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The installer record proves the payload program actually ran, not just that pakrun exited
    // with 0.
    EXPECT_TRUE(testing::readInstallerRecord(temp_ / "record").ran);
    const std::string log = defaultLog();
    EXPECT_EQ(log.find("Authentication failure"), std::string::npos) << log;
    // The signature passed, so the recorded length was never asked.
    EXPECT_EQ(log.find("Package authenticated"), std::string::npos) << log;
}

TEST_F(PackageCheckProcessTest, ChangedPayloadByteIsRefusedAndNothingIsUnpacked)
{
    const fs::path package = signedPackage("signer");
    std::optional<platform::ImageLayout> layout =
        platform::readImageLayoutOfFile(package.wstring());
    ASSERT_TRUE(layout);
    {
        std::fstream file(package, std::ios::binary | std::ios::in | std::ios::out);
        // Forty bytes past the image's end lies in the data after the image, so changing a byte
        // there alters the package after it was signed.
        file.seekg(static_cast<std::streamoff>(layout->imageEnd() + 40));
        char byte = 0;
        file.read(&byte, 1);
        file.seekp(static_cast<std::streamoff>(layout->imageEnd() + 40));
        // XOR with 1 flips the lowest bit, so the byte always differs from its old value.
        byte = static_cast<char>(byte ^ 0x01);
        file.write(&byte, 1);
    }
    ProcessResult result = runSilently(package);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(testing::readInstallerRecord(temp_ / "record").ran);
    EXPECT_TRUE(tempFolderIsEmpty());
    const std::string log = defaultLog();
    const std::size_t failure = log.find("Authentication failure\r\n\r\n");
    const std::size_t cancelled =
        log.find("Update process is cancelled (authentication failure)\r\n\r\n");
    ASSERT_NE(failure, std::string::npos) << log;
    ASSERT_NE(cancelled, std::string::npos) << log;
    // The failure entry must come before the cancellation entry in the log.
    EXPECT_LT(failure, cancelled);
    // No temp folder message shows that the refusal came before anything was unpacked.
    EXPECT_EQ(log.find("Creating temp folder"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit code = 1 (Failure)"), std::string::npos) << log;
}

// An untrusted signature counts as none: the length decides, and a signed
// file is longer than the length it recorded before it was signed.
TEST_F(PackageCheckProcessTest, UntrustedSignerFallsBackToTheLengthCheck)
{
    // Issued by the stranger root, which is not in SSL_CERT_FILE.
    const fs::path package = signedPackage("untrusted");
    ProcessResult result = runSilently(package);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(testing::readInstallerRecord(temp_ / "record").ran);
    EXPECT_TRUE(tempFolderIsEmpty());
    EXPECT_NE(defaultLog().find("Authentication failure"), std::string::npos);
}

}  // namespace
}  // namespace pakbin
