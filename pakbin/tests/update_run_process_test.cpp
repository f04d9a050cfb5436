// The silent update run through the real launcher, on packages made by
// pakbuild, with a test installer that records what it received.
//
// A Linux process can only end with 0 to 255 (or a signal), so installer
// codes such as 1603 or 3221225477 cannot come back from a real child: the
// in-process launch tests drive those through a stand-in process runner.
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/update_run_fixture.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::readBytes;
using test_support::runProcess;
using testing::buildPackage;
using testing::InstallerRecord;
using testing::kErrorPriority;
using testing::kInformationPriority;
using testing::SyslogRecord;

class UpdateRunProcessTest : public testing::UpdateRunFixture {};

struct ArgumentsCase {
    std::vector<std::string> options;
    // "LOG" stands for the installer log path.
    std::vector<std::string> installerArguments;
};

std::vector<std::string> withLog(std::vector<std::string> arguments, const std::string& log)
{
    for (std::string& argument : arguments) {
        if (const std::size_t at = argument.find("=LOG"); at != std::string::npos) {
            argument.replace(at + 1, 3, log);
        }
    }
    return arguments;
}

TEST_F(UpdateRunProcessTest, MappedOptionsReachTheInstaller)
{
    buildMappingPackage();
    const std::vector<ArgumentsCase> cases = {
        {{"/s"}, {"/l=LOG", "/s"}},
        {{"/s", "/drivers=/opt/d"}, {"/l=LOG", "/s", "/vEXTRACTDRIVERS=/opt/d"}},
        {{"/s", "/i"}, {"/l=LOG", "/s"}},
        {{"/s", "/s"}, {"/l=LOG", "/s"}},
        // Without a behaviour option the installer gets no options at all.
        {{"-s"}, {}},
    };
    for (const ArgumentsCase& c : cases) {
        ProcessResult result = run(c.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const InstallerRecord record = installer();
        ASSERT_TRUE(record.ran) << c.options.back();
        const std::string log = installerLogOf(record);
        if (c.installerArguments.empty()) {
            EXPECT_TRUE(record.arguments.empty());
        } else {
            EXPECT_EQ(record.arguments, withLog(c.installerArguments, log));
        }
        fs::remove(temp_ / "record");
    }
}

TEST_F(UpdateRunProcessTest, FixedConversionOptionsReachTheInstaller)
{
    buildFixedPackage();
    const std::vector<ArgumentsCase> cases = {
        {{"/s"}, {"/s", "/vLOGFILE=LOG "}},
        {{"/s", "/f"}, {"/s", "/vFORCE=true LOGFILE=LOG "}},
        {{"-s", "-i"}, {"-s", "/vFRESHINSTALL=true LOGFILE=LOG "}},
        {{"/s", "/drivers=/opt/d"}, {"/s", "/vEXTRACTDRIVERS=/opt/d LOGFILE=LOG "}},
    };
    for (const ArgumentsCase& c : cases) {
        ProcessResult result = run(c.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const InstallerRecord record = installer();
        ASSERT_TRUE(record.ran);
        const std::string log = installerLogOf(record);
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(record.arguments, withLog(c.installerArguments, log));
        fs::remove(temp_ / "record");
    }
}

struct ExitCase {
    std::string installerCode;
    int processCode;
    std::string exitMessage;
};

TEST_F(UpdateRunProcessTest, InstallerExitCodesComeBackTranslated)
{
    buildMappingPackage();
    for (const ExitCase& c :
         {ExitCase{"0", 0, "Exit code = 0 (Success)"}, ExitCase{"1", 1, "Exit code = 1 (Failure)"},
          ExitCase{"5", 5, "Exit code = 5 (Not applicable to this system)"},
          ExitCase{"42", 42, "Exit code = 42 (Unknown error)"}}) {
        environment_["PAKTEST_EXIT"] = c.installerCode;
        ProcessResult result = run({"/s"});
        EXPECT_EQ(result.exitCode, c.processCode) << c.installerCode;
        const std::string log = defaultLog();
        EXPECT_NE(log.find("Update program Return code = " + c.installerCode), std::string::npos)
            << log;
        EXPECT_NE(log.find(c.exitMessage), std::string::npos) << log;
    }
}

// A signal gives the code a shell would report; the manifests do not name
// it, so it passes through.
TEST_F(UpdateRunProcessTest, InstallerKilledByASignalReportsWhatAShellWould)
{
    buildMappingPackage();
    environment_["PAKTEST_SIGNAL"] = "9";
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 137);
    EXPECT_NE(defaultLog().find("Update program Return code = 137"), std::string::npos);
}

TEST_F(UpdateRunProcessTest, ThreeInformationRecordsAroundTheInstallersLog)
{
    buildMappingPackage();
    environment_["PAKTEST_LOG_LINES"] = "installer line one|installer line two";
    ProcessResult result = run({"/s"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<SyslogRecord> information;
    for (const SyslogRecord& record : takeRecords()) {
        if (record.priority == kInformationPriority) {
            information.push_back(record);
        }
    }
    ASSERT_EQ(information.size(), 3u);
    EXPECT_EQ(information[0].text.rfind(">>>> Launching update program: ", 0), 0u);
    EXPECT_EQ(information[1].text.rfind("=== Logging started: ", 0), 0u);
    EXPECT_NE(information[2].text.find("Update program Return code = 0"), std::string::npos);
    for (const SyslogRecord& record : information) {
        EXPECT_EQ(record.tag, "KIV");
        EXPECT_EQ(record.eventId, 1u);
        EXPECT_EQ(record.category, 1u);
    }

    const std::string log = defaultLog();
    const std::size_t launching = log.find(">>>> Launching update program: ");
    const std::size_t started = log.find("=== Logging started: ");
    const std::size_t lines =
        log.find("installer line one\r\n\r\n\r\ninstaller line two\r\n\r\n\r\n");
    const std::size_t complete = log.find("Update Complete");
    ASSERT_NE(lines, std::string::npos) << log;
    EXPECT_LT(launching, started);
    EXPECT_LT(started, lines);
    EXPECT_LT(lines, complete);
    EXPECT_NE(complete, std::string::npos);
}

TEST_F(UpdateRunProcessTest, TemporaryFolderIsPrivateHoldsThePayloadAndGoesAfterwards)
{
    buildMappingPackage();
    ProcessResult result = run({"/s"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const InstallerRecord record = installer();
    ASSERT_TRUE(record.ran);
    const fs::path folder = record.currentFolder;
    EXPECT_EQ(folder.parent_path(), temp_ / "tmp");
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("zop[0-9A-F]{4}_tmp")));
    EXPECT_EQ(record.folderMode, "700");
    ASSERT_EQ(record.files.size(), 4u);
    EXPECT_EQ(record.files[0], "Setup");
    EXPECT_EQ(record.files[1], "Zop.xml");
    EXPECT_EQ(record.files[2], "kiv.xml");
    EXPECT_TRUE(std::regex_match(record.files[3], std::regex("zop[0-9A-F]{4}\\.tmp")));
    // The folder comes first on the installer's PATH.
    EXPECT_EQ(record.path, folder.string() + ":" + environment_["PATH"]);

    EXPECT_TRUE(tempEntries().empty());
    const std::string log = defaultLog();
    EXPECT_NE(log.find("Creating temp folder:  " + folder.string()), std::string::npos);
    EXPECT_NE(log.find("Deleting temp folder"), std::string::npos);
}

TEST_F(UpdateRunProcessTest, MissingPathEndsWithOneAndLeavesTheFolder)
{
    buildMappingPackage();
    for (const bool empty : {false, true}) {
        ProcessResult result;
        if (empty) {
            std::map<std::string, std::string> environment = environment_;
            environment["PATH"] = "";
            result = runWith(package_, {"/s"}, environment);
        } else {
            result = runWith("/usr/bin/env", {"-u", "PATH", package_.string(), "/s"});
        }
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_FALSE(installer().ran);
        const std::vector<fs::path> left = tempEntries();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(fs::exists(left[0] / "Setup"));
        fs::remove_all(left[0]);
    }
}

TEST_F(UpdateRunProcessTest, TempHoldingAFullStopFallsBackBelowTheSystemDrive)
{
    buildMappingPackage();
    fs::create_directories(temp_ / "user.name/tmp");
    environment_["TEMP"] = (temp_ / "user.name/tmp").string();
    // No "/tmp/" below the system drive yet: no temporary name, result 1.
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(installer().ran);

    fs::create_directories(temp_ / "sys/tmp");
    result = run({"/s"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fs::path(installer().currentFolder).parent_path(), temp_ / "sys/tmp");
    EXPECT_TRUE(fs::is_empty(temp_ / "user.name/tmp"));
}

// A folder that cannot be removed: the installer bind-mounts a folder onto
// one of its own, inside a mount namespace of the launcher's own, which
// ends (and unmounts) with it.
TEST_F(UpdateRunProcessTest, LockedFolderIsLeftAndTheInstallersCodeStillReturns)
{
    if (runProcess("/usr/bin/unshare", {"-m", "/bin/true"}).exitCode != 0) {
        GTEST_SKIP() << "no mount namespaces here";
    }
    buildMappingPackage();
    test_support::writeBytes(temp_ / "lock-source/mounted.txt", "mounted");
    environment_["PAKTEST_LOCK"] = (temp_ / "lock-source").string();
    environment_["PAKTEST_EXIT"] = "5";
    ProcessResult result = runWith("/usr/bin/unshare", {"-m", package_.string(), "/s"});
    EXPECT_EQ(result.exitCode, 5) << result.err;
    const std::vector<fs::path> left = tempEntries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(left[0] / "busy"));
    // Everything else went on the first attempt; what was mounted there is
    // another file system's, and stays.
    EXPECT_FALSE(fs::exists(left[0] / "Setup"));
    EXPECT_EQ(readBytes(temp_ / "lock-source/mounted.txt"), "mounted");
    EXPECT_NE(defaultLog().find("Deleting temp folder"), std::string::npos);
}

TEST_F(UpdateRunProcessTest, MissingInstallerEndsWithOne)
{
    fs::remove(temp_ / "payload/Setup");
    test_support::writeBytes(temp_ / "payload/readme.txt", "no installer here\n");
    buildFixedPackage();
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string log = defaultLog();
    EXPECT_NE(log.find(">>>> Launching update program: "), std::string::npos);
    EXPECT_EQ(log.find("Update Complete"), std::string::npos);
    EXPECT_NE(log.find("Exit code = 1 (Failure)"), std::string::npos);
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(UpdateRunProcessTest, RefusedPackageEndsWithOneAndNothingIsUnpacked)
{
    buildMappingPackage();
    test_support::writeBytes(temp_ / "changed", readBytes(package_) + "x");
    fs::permissions(temp_ / "changed", fs::perms::owner_all);
    ProcessResult result = runWith(temp_ / "changed", {"/s"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(installer().ran);
    EXPECT_TRUE(tempEntries().empty());
    EXPECT_NE(testing::textOfUtf16le(readBytes(temp_ / "sys/Vantor/DriverPackage/Log/changed.txt"))
                  .find("Authentication failure"),
              std::string::npos);
}

TEST_F(UpdateRunProcessTest, NoCheckOptionBypassesTheCheck)
{
    buildMappingPackage();
    test_support::writeBytes(temp_ / "changed", readBytes(package_) + "x");
    fs::permissions(temp_ / "changed", fs::perms::owner_all);
    ProcessResult result = runWith(temp_ / "changed", {"/s", "/nocrc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(installer().ran);
    EXPECT_NE(testing::textOfUtf16le(readBytes(temp_ / "sys/Vantor/DriverPackage/Log/changed.txt"))
                  .find("Bypassing authentication"),
              std::string::npos);
}

TEST_F(UpdateRunProcessTest, ConversionFailureEndsWithOneAndMessage0x49)
{
    buildMappingPackage();
    ProcessResult result = run({"/s", "/x"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(installer().ran);
    const std::string log = defaultLog();
    const std::size_t message =
        log.find("Error converting following parameter /s /x /l=" + (temp_ / "tmp").string());
    EXPECT_NE(message, std::string::npos) << log;
    bool reported = false;
    for (const SyslogRecord& record : takeRecords()) {
        reported |= record.priority == kErrorPriority &&
                    record.text.rfind("Error converting following parameter /s /x", 0) == 0;
    }
    EXPECT_TRUE(reported);
    // The folder stays, as the process ends from inside the run.
    EXPECT_EQ(tempEntries().size(), 1u);
}

// An installer may end with 6 for reasons of its own (a shell script whose
// download failed): passed through untranslated, it restarts nothing.
TEST_F(UpdateRunProcessTest, InstallerCodeSixThatNoTranslationNamedRestartsNothing)
{
    environment_["PAKTEST_EXIT"] = "6";
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "fixed conversion" : "manifests");
        if (fixed) {
            buildFixedPackage();
        } else {
            buildMappingPackage();
        }
        ProcessResult result = run({"/s"});
        EXPECT_EQ(result.exitCode, 6);
        EXPECT_FALSE(fs::exists(temp_ / "shutdown-record"));
        const std::string log = defaultLog();
        const std::size_t told = log.find(
            "Update program return code 6 was not translated by the package: no system restart");
        ASSERT_NE(told, std::string::npos) << log;
        const std::size_t exit = log.find("Exit code = 6 (Unknown error)");
        ASSERT_NE(exit, std::string::npos) << log;
        EXPECT_GT(exit, told);
        EXPECT_EQ(log.find("Restarting System"), std::string::npos);
    }
}

// The sample mapping manifest names RESTARTING_SYSTEM with the package code
// 6; an installer manifest that gives that name to the installer's 41 asks
// for the restart.
TEST_F(UpdateRunProcessTest, CodeTranslatedToSixAsksForOneForcedRestart)
{
    buildMappingPackage();
    std::string kiv = readBytes(temp_ / "payload/kiv.xml");
    kiv.insert(kiv.find("</returncodes>"),
               "  <returncodemapping name=\"RESTARTING_SYSTEM\">\n"
               "      <vendorreturncode>41</vendorreturncode>\n    </returncodemapping>\n  ");
    test_support::writeBytes(temp_ / "payload/kiv.xml", kiv);
    package_ = buildPackage(temp_, temp_ / "payload");
    environment_["PAKTEST_EXIT"] = "41";
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 6);
    EXPECT_EQ(shutdownRecord(), "-r\n+1\n");
    const std::string log = defaultLog();
    EXPECT_NE(log.find("Exit code = 6 (Restarting System)"), std::string::npos) << log;
    EXPECT_EQ(log.find("was not translated"), std::string::npos);
}

// 1641 is wider than a Linux process can end with: the test launcher
// reports it in place of the real installer's code, as Windows would.
TEST_F(UpdateRunProcessTest, FixedTablesTranslationOf1641AsksForOneForcedRestart)
{
    buildFixedPackage(testing::testLauncherPath());
    environment_["PAKTEST_INSTALLER_CODE"] = "1641";
    ProcessResult result = run({"/s"});
    EXPECT_EQ(result.exitCode, 6);
    ASSERT_TRUE(installer().ran);
    EXPECT_EQ(shutdownRecord(), "-r\n+1\n");
    const std::string log = defaultLog();
    EXPECT_NE(log.find("Update program Return code = 1641"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit code = 6 (Restarting System)"), std::string::npos) << log;
}

TEST_F(UpdateRunProcessTest, PasswordReachesTheInstallerAndNoLog)
{
    for (const bool fixed : {true, false}) {
        if (fixed) {
            buildFixedPackage();
        } else {
            fs::remove(temp_ / "payload/Zop.xml");
            fs::remove(temp_ / "payload/kiv.xml");
            buildMappingPackage();
        }
        takeRecords();
        const std::string userLog =
            (temp_ / (fixed ? "user-fixed.log" : "user-mapped.log")).string();
        const std::vector<std::string> logOptions{std::string(), "/l=" + userLog,
                                                  "/u=" + userLog + ".u"};
        const size_t runs = logOptions.size();
        for (const std::string& logOption : logOptions) {
            std::vector<std::string> args{"/s", "/p=secret"};
            if (!logOption.empty()) {
                args.push_back(logOption);
            }
            run(args);
            if (fixed) {
                const InstallerRecord record = installer();
                ASSERT_TRUE(record.ran);
                ASSERT_EQ(record.arguments.size(), 2u);
                EXPECT_NE(record.arguments[1].find("PASSWORD=secret "), std::string::npos);
            }
        }
        EXPECT_EQ(defaultLog().find("secret"), std::string::npos) << defaultLog();
        EXPECT_NE(defaultLog().find("/p=********"), std::string::npos) << defaultLog();
        EXPECT_EQ(readBytes(userLog).find("secret"), std::string::npos);
        EXPECT_EQ(testing::textOfUtf16le(readBytes(userLog + ".u")).find("secret"),
                  std::string::npos);
        // Each run's records: the launch, the installer's log begun and
        // ended (fixed); the parameter refused and the command line that
        // could not be converted (mapped). One of them names the password,
        // masked.
        const std::vector<SyslogRecord> records = takeRecords();
        ASSERT_EQ(records.size(), runs * (fixed ? 3u : 2u));
        size_t masked = 0;
        for (const SyslogRecord& record : records) {
            EXPECT_EQ(record.raw.find("secret"), std::string::npos) << record.raw;
            masked += record.text.find(fixed ? "PASSWORD=******** " : "/p=******** ") !=
                      std::string::npos;
        }
        EXPECT_EQ(masked, runs);
    }
}

// The installer may write the password it was given into its own log,
// which the launcher copies into its logs: masked there as well.
TEST_F(UpdateRunProcessTest, PasswordInTheInstallersLogLinesIsMasked)
{
    buildFixedPackage();
    const std::string userLog = (temp_ / "user.log").string();
    environment_["PAKTEST_LOG_LINES"] = "Connecting with secret|PASSWORD=secret.|done";
    ProcessResult result = run({"/s", "/p=secret", "/u=" + userLog});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(installer().ran);
    const std::string log = testing::textOfUtf16le(readBytes(userLog));
    EXPECT_NE(log.find("Connecting with ********\r\n\r\n\r\nPASSWORD=********.\r\n\r\n\r\n"
                       "done\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    // The launch, whose command line holds the password masked, and the
    // installer's log begun and ended, its lines copied into it.
    const std::vector<SyslogRecord> records = takeRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].text.find("PASSWORD=******** "), std::string::npos) << records[0].text;
    for (const SyslogRecord& record : records) {
        EXPECT_EQ(record.raw.find("secret"), std::string::npos) << record.raw;
    }
}

// A package whose manifests are missing reports the command line it could
// not convert: masked there too.
TEST_F(UpdateRunProcessTest, PasswordStaysMaskedWhenTheManifestsAreMissing)
{
    package_ = buildPackage(temp_, temp_ / "payload");
    ProcessResult result = run({"/s", "/p=secret"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string log = defaultLog();
    EXPECT_NE(log.find("Error converting following parameter /s /p=********"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    // The command line the mapper could not convert, and again as the run
    // ends: both with the password masked.
    const std::vector<SyslogRecord> records = takeRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const SyslogRecord& record : records) {
        EXPECT_EQ(record.raw.find("secret"), std::string::npos) << record.raw;
        EXPECT_NE(record.text.find("Error converting following parameter /s /p=******** "),
                  std::string::npos)
            << record.text;
    }
}

}  // namespace
}  // namespace pakbin
