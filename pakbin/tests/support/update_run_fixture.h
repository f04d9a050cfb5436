// The silent update through the real launcher: a test's own folders
// (TEMP, the system drive, a PATH with a stand-in "shutdown"), a captured
// system log and the test installer as the payload's "Setup".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syslog_capture.h"
#include "test_installer.h"
#include "test_programs.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace pakbin::testing {

inline constexpr int kInformationPriority = 1 * 8 + 6;
inline constexpr int kErrorPriority = 1 * 8 + 3;

class UpdateRunFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Mapping mode: the payload carries the sample package's manifests.
    void buildMappingPackage(const std::filesystem::path& launcher = pakrunPath());
    // Fixed conversion: the package names its installer command itself.
    void buildFixedPackage(const std::filesystem::path& launcher = pakrunPath());
    // The payload's installer becomes `script`, a shell script of the
    // test's own, with the sleeper of RecordedProcesses beside the package
    // as PAKTEST_SLEEPER. Call before building the package.
    void useInstallerScript(const std::string& script);

    // How to start the package as a program that runs on: in the test's
    // folder, with its environment.
    test_support::ProcessOptions processOptions() const;

    // Runs a program with the test's environment and keeps the system-log
    // records it sent.
    test_support::ProcessResult
    runWith(const std::filesystem::path& program, const std::vector<std::string>& args,
            std::optional<std::map<std::string, std::string>> environment = std::nullopt);
    test_support::ProcessResult run(const std::vector<std::string>& args)
    {
        return runWith(package_, args);
    }

    std::vector<SyslogRecord> takeRecords();
    InstallerRecord installer();
    // The default log's text, read from UTF-16LE.
    std::string defaultLog();
    // What is left below TEMP.
    std::vector<std::filesystem::path> tempEntries();
    // What the stand-in "shutdown" was given, one argument a line.
    std::string shutdownRecord();

    // The installer's log path: the last argument of the pass-through
    // options as the launcher appended it.
    static std::string installerLogOf(const InstallerRecord& record);

    test_support::TempFolder temp_;
    SyslogCapture syslog_;
    std::map<std::string, std::string> environment_;
    std::filesystem::path package_;
    std::vector<std::string> datagrams_;
};

}  // namespace pakbin::testing
