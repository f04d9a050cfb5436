// The real launcher asked to end while it works (SIGTERM, SIGINT, SIGHUP):
// the installer it runs is told and waited for, an extraction stops
// without leaving half a member, and either way the log ends with the exit
// code and the temporary folder goes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/recorded_processes.h"
#include "support/update_run_fixture.h"
#include "testing/running_process.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::RunningProcess;
using testing::kInformationPriority;
using testing::processState;
using testing::SyslogRecord;

constexpr auto kWait = std::chrono::seconds(20);

class StopRequestProcessTest : public testing::UpdateRunFixture {
protected:
    test_support::ProcessOptions options() const
    {
        test_support::ProcessOptions result;
        result.workingFolder = temp_.path();
        result.environment = environment_;
        return result;
    }

    // Reads the launcher's standard output (which the installer shares)
    // until the installer says it waits for the `told`th time.
    void awaitInstaller(RunningProcess& launcher, int told)
    {
        const std::string expected = "waiting " + std::to_string(told);
        for (;;) {
            std::optional<std::string> line = launcher.nextLine();
            ASSERT_TRUE(line) << "the installer never said " << expected;
            if (*line == expected) {
                return;
            }
        }
    }

    std::vector<SyslogRecord> informationRecords()
    {
        for (std::string& datagram : syslog_.takeDatagrams()) {
            datagrams_.push_back(std::move(datagram));
        }
        std::vector<SyslogRecord> information;
        for (const SyslogRecord& record : takeRecords()) {
            if (record.priority == kInformationPriority) {
                information.push_back(record);
            }
        }
        return information;
    }
};

struct InstallerStopCase {
    int signal;
    // The signal the installer catches ("" for none: the signal ends it).
    std::string trap;
    int signalsSent;
    int exitCode;
    std::string exitMessage;
};

TEST_F(StopRequestProcessTest, InstallerIsToldWaitedForAndItsEndReportedAsAnyOther)
{
    buildMappingPackage();
    environment_["PAKTEST_WAIT"] = "1";
    environment_["PAKTEST_LOG_LINES"] = "installer was started";
    environment_["PAKTEST_EXIT"] = "4";
    const std::vector<InstallerStopCase> cases = {
        {SIGTERM, "TERM", 1, 4, "Exit code = 4 (Required prerequisite missing)"},
        {SIGINT, "INT", 1, 4, "Exit code = 4 (Required prerequisite missing)"},
        {SIGHUP, "HUP", 1, 4, "Exit code = 4 (Required prerequisite missing)"},
        // A second request while the launcher waits reaches the installer
        // too, and the launcher still waits and cleans up.
        {SIGTERM, "TERM", 2, 4, "Exit code = 4 (Required prerequisite missing)"},
        // An installer that does not catch it ends as a shell reports.
        {SIGTERM, "", 1, 128 + SIGTERM, "Exit code = 143 (Unknown error)"},
    };
    for (const InstallerStopCase& c : cases) {
        const std::string name = strsignal(c.signal) + (" x" + std::to_string(c.signalsSent));
        environment_["PAKTEST_TRAP"] = c.trap;
        environment_["PAKTEST_TRAP_TIMES"] = std::to_string(c.signalsSent);
        if (c.trap.empty()) {
            environment_.erase("PAKTEST_TRAP");
        }
        RunningProcess launcher(package_, {"/s"}, options());
        ASSERT_TRUE(launcher.ok());
        for (int sent = 0; sent < c.signalsSent; ++sent) {
            awaitInstaller(launcher, sent);
            ASSERT_EQ(kill(launcher.pid(), c.signal), 0);
        }
        const ProcessResult result = launcher.finish(kWait);

        EXPECT_EQ(result.exitCode, c.exitCode) << name;
        EXPECT_EQ(installer().told,
                  std::vector<std::string>(c.trap.empty() ? 0 : c.signalsSent, c.trap))
            << name;
        const std::string log = defaultLog();
        const std::size_t lines = log.find("installer was started");
        const std::size_t complete =
            log.find("Update program Return code = " + std::to_string(c.exitCode));
        const std::size_t deleting = log.find("Deleting temp folder");
        const std::size_t exit = log.find(c.exitMessage);
        ASSERT_NE(exit, std::string::npos) << name << "\n" << log;
        EXPECT_LT(lines, complete) << name;
        EXPECT_LT(complete, deleting) << name;
        EXPECT_LT(deleting, exit) << name;
        EXPECT_EQ(informationRecords().size(), 3u) << name;
        EXPECT_TRUE(tempEntries().empty()) << name;
    }
}

// Whether the process holds `member` below `folder` open.
bool writesMember(pid_t pid, const fs::path& folder, const std::string& member)
{
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        const std::string text = target.string();
        if (!error && text.rfind(folder.string() + "/", 0) == 0 && target.filename() == member) {
            return true;
        }
    }
    return false;
}

// Holds the launcher still until it is caught with `member` open for
// writing, sends it the signal and lets it go on: the request arrives in
// the middle of that member, whatever the machine's speed.
bool signalWhileWriting(pid_t pid, const fs::path& folder, const std::string& member,
                        int signalNumber)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (kill(pid, SIGSTOP) != 0) {
            return false;
        }
        char state = processState(pid);
        while (state != 'T' && state != 't' && state != 'Z' && state != '?' &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            state = processState(pid);
        }
        if (state == 'Z' || state == '?') {
            return false;
        }
        const bool caught = writesMember(pid, folder, member);
        if (caught) {
            kill(pid, signalNumber);
        }
        kill(pid, SIGCONT);
        if (caught) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct ExtractionStopCase {
    std::vector<std::string> options;
    // Where the members go: below TEMP or the folder named.
    fs::path folder;
    std::string report;
};

TEST_F(StopRequestProcessTest, ExtractionStopsWithoutLeavingHalfAMemberOrTheFolder)
{
    // Zeros pack small and unpack long: the package stays small, and the
    // launcher spends its time writing the one large member.
    fs::create_directories(temp_ / "payload");
    {
        std::ofstream(temp_ / "payload/big.bin").close();
    }
    fs::resize_file(temp_ / "payload/big.bin", 128u << 20);
    buildMappingPackage();
    fs::remove(temp_ / "payload/big.bin");

    const fs::path out = temp_ / "out";
    const std::vector<ExtractionStopCase> cases = {
        {{"/s"}, temp_ / "tmp", "Package extract error"},
        {{"/s", "/e=" + out.string()}, out, "Unable to extract package to " + out.string()},
    };
    for (const ExtractionStopCase& c : cases) {
        const std::string name = c.options.back();
        RunningProcess launcher(package_, c.options, options());
        ASSERT_TRUE(launcher.ok());
        ASSERT_TRUE(signalWhileWriting(launcher.pid(), c.folder, "big.bin", SIGINT)) << name;
        const ProcessResult result = launcher.finish(kWait);

        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_FALSE(installer().ran) << name;
        EXPECT_TRUE(tempEntries().empty()) << name;
        EXPECT_FALSE(fs::exists(out / "big.bin")) << name;
        const std::string log = defaultLog();
        const std::size_t stopped =
            log.find("error:  \"big.bin\": not extracted, the extraction was asked to stop");
        const std::size_t report = log.find(c.report);
        const std::size_t exit = log.find("Exit code = 1 (Failure)");
        ASSERT_NE(stopped, std::string::npos) << name << "\n" << log;
        ASSERT_NE(report, std::string::npos) << name << "\n" << log;
        EXPECT_LT(stopped, report) << name;
        EXPECT_LT(report, exit) << name;
        EXPECT_EQ(log.find("Launching update program"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace pakbin
