// The real launcher at a terminal (a pseudo-terminal whose slave side is
// the launcher's controlling terminal and standard streams): its installer
// has the terminal while it runs, reads what is typed, and the interrupt
// key reaches it once and ends the run as a stop request does. Afterwards
// the launcher has the terminal again.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recorded_processes.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using testing::RecordedProcesses;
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

// A program run with a new pseudo-terminal as its controlling terminal and
// standard streams; everything it writes there is read back.
class TerminalProcess {
public:
    TerminalProcess(const fs::path& program, const std::vector<std::string>& arguments,
                    const test_support::ProcessOptions& options)
    {
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        // A write from a background group stops it (or, in a group nobody
        // can continue, fails): the launcher's last line arrives only when
        // it has the terminal back.
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_lflag |= TOSTOP;
        tcsetattr(slave, TCSANOW, &settings);

        std::vector<std::string> texts = test_support::childEnvironment(options);
        std::vector<char*> environment;
        for (std::string& text : texts) {
            environment.push_back(text.data());
        }
        environment.push_back(nullptr);
        std::vector<std::string> argumentTexts = {program.string()};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argumentTexts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        const std::string folder = options.workingFolder.string();

        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            if (login_tty(slave) != 0 || chdir(folder.c_str()) != 0) {
                _exit(127);
            }
            execve(argv[0], argv.data(), environment.data());
            _exit(127);
        }
        close(slave);
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }

    ~TerminalProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }

    bool ok() const { return pid_ > 0; }
    int master() const { return master_; }

    void type(const std::string& keys)
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Waits for the end, reading the terminal meanwhile; the exit code, or
    // -1 (and a failure) when it does not end in time.
    int finish(std::chrono::milliseconds wait)
    {
        const Clock::time_point deadline = Clock::now() + wait;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "did not end in time; the terminal shows \"" << output_ << "\"";
                return -1;
            }
            drain(std::min<long long>(left.count(), 10));
        }
        pid_ = -1;
        drain(0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& output() const { return output_; }

private:
    void drain(long long waitMs)
    {
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(waitMs)) <= 0) {
            return;
        }
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(master_, chunk, sizeof chunk)) > 0) {
            output_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

class StopRequestTerminalTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        useInstallerScript(kInstaller);
        environment_["PAKTEST_PIDS"] = (temp_ / "pids").string();
        buildMappingPackage();
    }
};

TEST_F(StopRequestTerminalTest, InstallerReadsTheTerminalAndTheInterruptKeyReachesItOnce)
{
    RecordedProcesses processes(temp_ / "pids");
    TerminalProcess launcher(package_, {"/s"}, processOptions());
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

}  // namespace
}  // namespace pakbin
