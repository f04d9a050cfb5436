#include "update_run_fixture.h"

#include <regex>

#include "recorded_processes.h"
#include "testing/file_bytes.h"
#include "utf16le.h"

namespace fs = std::filesystem;

namespace pakbin::testing {

void UpdateRunFixture::SetUp()
{
    // Runs first, so a run that is not root creates nothing before it skips.
    PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
    fs::create_directories(temp_ / "tmp");
    fs::create_directories(temp_ / "bin");
    writeTestInstaller(temp_ / "payload/Setup");
    // A stand-in for the system's shutdown: records its arguments.
    test_support::writeBytes(temp_ / "bin/shutdown",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>'" +
                                 (temp_ / "shutdown-record").string() + "'\n");
    fs::permissions(temp_ / "bin/shutdown", fs::perms::owner_all);
    environment_ = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                    {"TEMP", (temp_ / "tmp").string()},
                    {"LANG", "C"},
                    {"PATH", (temp_ / "bin").string() + ":/usr/sbin:/usr/bin:/sbin:/bin"},
                    {"PAKRUN_SYSLOG_SOCKET", syslog_.path()},
                    {"PAKTEST_RECORD", (temp_ / "record").string()}};
}

void UpdateRunFixture::buildMappingPackage(const fs::path& launcher)
{
    const fs::path samples = sourceDir() / "examples/payload";
    fs::copy_file(samples / "Zop.xml", temp_ / "payload/Zop.xml",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(samples / "kiv.xml", temp_ / "payload/kiv.xml",
                  fs::copy_options::overwrite_existing);
    // The name Pkg is the one defaultLog reads as Pkg.txt.
    package_ = buildPackage(temp_, temp_ / "payload", {}, "Pkg", launcher);
}

void UpdateRunFixture::useInstallerScript(const std::string& script)
{
    test_support::writeBytes(temp_ / "payload/Setup", script);
    fs::permissions(temp_ / "payload/Setup", fs::perms::owner_all);
    RecordedProcesses::writeSleeper(temp_ / "sleeper");
    environment_["PAKTEST_SLEEPER"] = (temp_ / "sleeper").string();
}

test_support::ProcessOptions UpdateRunFixture::processOptions() const
{
    test_support::ProcessOptions options;
    options.workingFolder = temp_.path();
    options.environment = environment_;
    return options;
}

void UpdateRunFixture::buildFixedPackage(const fs::path& launcher)
{
    package_ = buildPackage(temp_, temp_ / "payload", {{"SURROGATE", "Setup"}}, "Pkg", launcher);
}

test_support::ProcessResult
UpdateRunFixture::runWith(const fs::path& program, const std::vector<std::string>& args,
                          std::optional<std::map<std::string, std::string>> environment)
{
    test_support::ProcessOptions options;
    options.workingFolder = temp_.path();
    options.environment = environment.value_or(environment_);
    test_support::ProcessResult result = test_support::runProcess(program, args, options);
    // Drained after every run, so datagrams from several runs pile up until takeRecords parses
    // them.
    for (std::string& datagram : syslog_.takeDatagrams()) {
        datagrams_.push_back(std::move(datagram));
    }
    return result;
}

std::vector<SyslogRecord> UpdateRunFixture::takeRecords()
{
    std::vector<SyslogRecord> records;
    for (const std::string& datagram : datagrams_) {
        std::optional<SyslogRecord> record = parseSyslogRecord(datagram);
        // A datagram that does not parse fails the test and is left out of the result.
        EXPECT_TRUE(record) << datagram;
        if (record) {
            records.push_back(*record);
        }
    }
    datagrams_.clear();
    return records;
}

InstallerRecord UpdateRunFixture::installer()
{
    return readInstallerRecord(temp_ / "record");
}

std::string UpdateRunFixture::defaultLog()
{
    return textOfUtf16le(test_support::readBytes(temp_ / "sys/Vantor/DriverPackage/Log/Pkg.txt"));
}

std::vector<fs::path> UpdateRunFixture::tempEntries()
{
    std::vector<fs::path> entries;
    // Only the top level of TEMP is listed.
    for (const fs::directory_entry& entry : fs::directory_iterator(temp_ / "tmp")) {
        entries.push_back(entry.path());
    }
    return entries;
}

std::string UpdateRunFixture::shutdownRecord()
{
    return test_support::readBytes(temp_ / "shutdown-record");
}

std::string UpdateRunFixture::installerLogOf(const InstallerRecord& record)
{
    for (const std::string& argument : record.arguments) {
        std::smatch match;
        // The first argument holding a path to "zop", four upper-case hex digits and ".tmp" wins;
        // '=' and spaces end the path on the left, so "/LOG=/tmp/x/zop1A2F.tmp" gives
        // "/tmp/x/zop1A2F.tmp".
        if (std::regex_search(argument, match, std::regex("(/[^ =]*/zop[0-9A-F]{4}\\.tmp)"))) {
            return match[1];
        }
    }
    return "";
}

}  // namespace pakbin::testing
