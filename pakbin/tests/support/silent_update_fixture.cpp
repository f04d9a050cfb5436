/*
 * Sets up, for each test, a temporary folder that holds the test installer as payload/Setup, and
 * an environment that points the launcher's system drive, temporary folder, system-log socket and
 * installer record into that folder. A test builds the package first, then runs it through run or
 * runProgram, and then reads back what the installer recorded and what the launcher logged.
 */
#include "silent_update_fixture.h"

#include "test_programs.h"
#include "testing/file_bytes.h"
#include "utf16le.h"

namespace fs = std::filesystem;

namespace pakbin::testing {

SilentUpdateFixture::SilentUpdateFixture()
{
    fs::create_directories(temp_ / "tmp");
    writeTestInstaller(temp_ / "payload/Setup");
    // PAKRUN_SYSLOG_SOCKET names a path in the folder that the constructor never creates, so
    // nothing is bound there.
    environment_ = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                    {"TEMP", (temp_ / "tmp").string()},
                    {"LANG", "C"},
                    {"PAKRUN_SYSLOG_SOCKET", (temp_ / "no-syslog").string()},
                    {"PAKTEST_RECORD", (temp_ / "record").string()}};
}

void SilentUpdateFixture::buildMappingPackage()
{
    const fs::path samples = sourceDir() / "examples/payload";
    fs::copy_file(samples / "Zop.xml", temp_ / "payload/Zop.xml");
    fs::copy_file(samples / "kiv.xml", temp_ / "payload/kiv.xml");
    // run starts package_, so this has to come before any call to run.
    package_ = buildPackage(temp_, temp_ / "payload");
}

test_support::ProcessResult SilentUpdateFixture::run(const std::vector<std::string>& args)
{
    return runProgram(package_, args);
}

test_support::ProcessResult SilentUpdateFixture::runProgram(const fs::path& program,
                                                            const std::vector<std::string>& args)
{
    test_support::ProcessOptions options;
    options.workingFolder = temp_.path();
    options.environment = environment_;
    return test_support::runProcess(program, args, options);
}

InstallerRecord SilentUpdateFixture::installer() const
{
    return readInstallerRecord(temp_ / "record");
}

std::string SilentUpdateFixture::defaultLog(const std::string& name) const
{
    // at throws if a test has removed SYSTEMDRIVE from environment_; the log is UTF-16LE, so it is
    // decoded before it is returned.
    const fs::path systemDrive = environment_.at("SYSTEMDRIVE");
    return textOfUtf16le(
        test_support::readBytes(systemDrive / "Vantor/DriverPackage/Log" / (name + ".txt")));
}

}  // namespace pakbin::testing
