// The real launcher at a terminal. Started alone on a pseudo-terminal (its
// controlling terminal and standard streams), its installer has the
// terminal while it runs, reads what is typed, and the interrupt key
// reaches it once and ends the run as a stop request does. Started by an
// interactive shell with job control, the installer can use the terminal
// whenever the launcher could: in the foreground whatever the launcher's
// standard input is, and from the background once the shell's "fg" has
// brought the launcher's job to the foreground, and again after Ctrl+Z.
// Each run ends with the terminal back where it was.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/recorded_processes.h"
#include "support/terminal_process.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using testing::processState;
using testing::RecordedProcesses;
using testing::TerminalProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(20);

// Reads a line from the terminal, then waits in a foreground child. The
// interrupt key is recorded, and then ends it as the key asks.
constexpr const char* kInstaller = R"SH(#!/bin/sh
s=$PAKTEST_SLEEPER
d=$PAKTEST_PIDS
trap 'echo INT >>"$d/told"; trap - INT; kill -INT $$' INT
"$s" "$d/background" &
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
IFS= read -r answer
echo "$answer" >"$d/answer"
"$s" "$d/foreground"
exit 5
)SH";

// Uses the terminal as installers do when their standard input is not
// it: reads a line from /dev/tty, after turning its echo off for a
// password with PAKTEST_TERMINAL_USE=stty. With PAKTEST_INTERRUPT it then
// waits in a foreground child, and the interrupt key is recorded before it
// ends it.
constexpr const char* kTerminalInstaller = R"SH(#!/bin/sh
d=$PAKTEST_PIDS
trap 'echo INT >>"$d/told"; trap - INT; kill -INT $$' INT
echo $PPID >"$d/launcher"
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
if [ "$PAKTEST_TERMINAL_USE" = stty ]; then
    stty -echo </dev/tty || exit 9
    IFS= read -r answer </dev/tty
    stty echo </dev/tty || exit 9
else
    IFS= read -r answer </dev/tty
fi
echo "$answer" >"$d/answer"
[ -n "$PAKTEST_INTERRUPT" ] && "$PAKTEST_SLEEPER" "$d/foreground"
exit 0
)SH";

constexpr const char* kPrompt = "pakshell$ ";
constexpr const char* kShell = "/bin/bash";

// Waits up to `wait` until the process has stopped.
bool awaitStopped(pid_t pid, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const char state = processState(pid);
        if (state == 'T') {
            return true;
        }
        if (Clock::now() >= deadline || state == '?' || state == 'Z') {
            ADD_FAILURE() << "process " << pid << " did not stop; its state is " << state;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

struct ShellCase {
    std::string name;
    // "read" or "stty" (PAKTEST_TERMINAL_USE).
    std::string terminalUse;
    // Started with "&", then brought to the foreground with "fg".
    bool background;
    // Ctrl+Z once the installer has the terminal, then "fg".
    bool suspend;
    // Ctrl+C once the installer has read its line.
    bool interrupt;
    int exitCode;
};

class StopRequestTerminalTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        environment_["PAKTEST_PIDS"] = (temp_ / "pids").string();
    }

    // The package run by an interactive shell as the case says, the answer
    // typed once the installer has the terminal.
    void runFromShell(const ShellCase& c);
};

void StopRequestTerminalTest::runFromShell(const ShellCase& c)
{
    const fs::path pids = temp_ / ("pids " + c.name);
    environment_["PAKTEST_PIDS"] = pids.string();
    environment_["PAKTEST_TERMINAL_USE"] = c.terminalUse;
    environment_.erase("PAKTEST_INTERRUPT");
    if (c.interrupt) {
        environment_["PAKTEST_INTERRUPT"] = "1";
    }
    test_support::ProcessOptions options = processOptions();
    options.environment["PS1"] = kPrompt;
    options.environment["TERM"] = "dumb";
    options.environment["HISTFILE"] = "/dev/null";
    RecordedProcesses processes(pids);
    TerminalProcess shell(kShell, {"--norc", "--noprofile", "-i"}, options);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
    ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));

    const std::string ended = "; echo \"ended: $?\"\n";
    shell.type(c.background ? quoted(package_) + " /s &\n"
                            : "echo | " + quoted(package_) + " /s" + ended);
    ASSERT_TRUE(processes.await("installer", kWait));
    const pid_t installer = processes.pid("installer");
    const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
    if (c.background) {
        // The installer stopped at the terminal, and the launcher's job
        // with it, for the shell to see.
        ASSERT_TRUE(awaitStopped(launcher, kWait));
        ASSERT_TRUE(awaitStopped(installer, kWait));
        shell.type("fg" + ended);
    }
    ASSERT_TRUE(shell.awaitForeground(installer, kWait));
    if (c.suspend) {
        shell.type("\x1a");
        ASSERT_TRUE(awaitStopped(launcher, kWait));
        ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
        ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));
        shell.type("fg" + ended);
        ASSERT_TRUE(shell.awaitForeground(installer, kWait));
    }
    shell.type("typed answer\n");
    if (c.interrupt) {
        ASSERT_TRUE(processes.await("foreground", kWait));
        shell.type("\x03");
    }
    ASSERT_TRUE(shell.awaitOutput("ended: " + std::to_string(c.exitCode) + "\r\n", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
    EXPECT_EQ(test_support::readBytes(pids / "answer"), "typed answer\n");
    EXPECT_EQ(test_support::readBytes(pids / "told"), c.interrupt ? "INT\n" : "");
    EXPECT_FALSE(processes.running("installer"));
    shell.type("exit\n");
    EXPECT_EQ(shell.finish(kWait), 0);
}

TEST_F(StopRequestTerminalTest, InstallerReadsTheTerminalAndTheInterruptKeyReachesItOnce)
{
    useInstallerScript(kInstaller);
    buildMappingPackage();
    RecordedProcesses processes(temp_ / "pids");
    // A write from a background group stops it (or, in a group nobody
    // can continue, fails): the launcher's last line arrives only when
    // it has the terminal back.
    TerminalProcess launcher(package_, {"/s"}, processOptions(), true);
    ASSERT_TRUE(launcher.ok());
    ASSERT_TRUE(processes.await("installer", kWait));
    ASSERT_TRUE(processes.await("background", kWait));

    launcher.type("typed answer\n");
    ASSERT_TRUE(processes.await("foreground", kWait));
    EXPECT_EQ(test_support::readBytes(temp_ / "pids/answer"), "typed answer\n");
    // The installer's group has the terminal, so the key cannot reach the
    // launcher as well.
    EXPECT_EQ(tcgetpgrp(launcher.master()), processes.pid("installer"));

    launcher.type("\x03");
    const int exitCode = launcher.finish(kWait);

    EXPECT_EQ(exitCode, 128 + SIGINT) << launcher.output();
    EXPECT_EQ(test_support::readBytes(temp_ / "pids/told"), "INT\n");
    // Ended as a stop: the background child, which a shell's SIGINT never
    // reaches, was ended too.
    EXPECT_FALSE(processes.running("foreground"));
    EXPECT_FALSE(processes.running("background"));
    EXPECT_NE(launcher.output().find("(pakbin>> _tWinMain):  Exiting."), std::string::npos)
        << launcher.output();
    EXPECT_NE(defaultLog().find("Exit code = 130"), std::string::npos);
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(StopRequestTerminalTest, InstallerUsesTheTerminalWheneverTheLauncherCould)
{
    if (access(kShell, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " to run the launcher as a job";
    }
    useInstallerScript(kTerminalInstaller);
    buildMappingPackage();
    const std::vector<ShellCase> cases = {
        {"piped input, read", "read", false, false, false, 0},
        {"piped input, stty", "stty", false, false, false, 0},
        {"background then fg, read", "read", true, false, false, 0},
        {"background then fg, stty", "stty", true, false, false, 0},
        {"piped input, Ctrl+Z then fg", "read", false, true, false, 0},
        {"piped input, Ctrl+C", "read", false, false, true, 128 + SIGINT},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.name);
        runFromShell(c);
    }
}

// Started in the background by a subshell that then ends, the launcher's
// job is one that nobody can bring to the foreground or continue: an
// installer stopped at the terminal is hung up, as the system does to a
// stopped job left so, and the run ends instead of waiting for good.
TEST_F(StopRequestTerminalTest, AnInstallerStoppedWhereNobodyCanContinueItIsHungUp)
{
    if (access(kShell, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " to run the launcher as a job";
    }
    useInstallerScript(kTerminalInstaller);
    buildMappingPackage();
    test_support::ProcessOptions options = processOptions();
    options.environment["PS1"] = kPrompt;
    options.environment["TERM"] = "dumb";
    options.environment["HISTFILE"] = "/dev/null";
    fs::create_directories(temp_ / "pids");
    TerminalProcess shell(kShell, {"--norc", "--noprofile", "-i"}, options);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    shell.type("(" + quoted(package_) + " /s &)\n");

    // Both may be gone before they could be watched: the log's last entry,
    // written as the launcher ends, says how the run ended.
    const std::string exitEntry = "Exit code = " + std::to_string(128 + SIGHUP);
    const Clock::time_point deadline = Clock::now() + kWait;
    while (defaultLog().find(exitEntry) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(defaultLog().find(exitEntry), std::string::npos) << defaultLog();
    EXPECT_FALSE(fs::exists(temp_ / "pids/answer"));
    EXPECT_TRUE(shell.awaitForeground(shell.pid(), kWait));
}

}  // namespace
}  // namespace pakbin
