#include "terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "testing/process_state.h"

namespace pakbin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long one look at the terminal waits for output before the state
// waited for is asked again.
constexpr long long kLookIntervalMs = 10;
// How often the foreground group is sampled while it must not change.
constexpr long long kSampleIntervalMs = 2;
// How long the processes left in the program's session are killed again
// while some still show: a loop that starts programs starts more until it
// is killed itself.
constexpr std::chrono::seconds kSessionEndWait{5};

long long millisecondsUntil(Clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

TerminalProcess::TerminalProcess(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const test_support::ProcessOptions& options, bool stopOnOutput)
{
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    if (stopOnOutput) {
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_lflag |= TOSTOP;
        tcsetattr(slave, TCSANOW, &settings);
    }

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
        // As a terminal window starts its shell, whatever this test program
        // was started with: a runner that started it in the background of
        // a shell without job control (`&`, as some CI runners do) left
        // the terminal's keys ignored, and the program under test would
        // honour that.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (login_tty(slave) != 0 || (!folder.empty() && chdir(folder.c_str()) != 0)) {
            _exit(127);
        }
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    close(slave);
    fcntl(master_, F_SETFL, O_NONBLOCK);
}

TerminalProcess::~TerminalProcess()
{
    // A test that failed half-way leaves jobs in the session, stopped or
    // running (an installer looping until a file appears that never
    // will): they are ended here rather than run on beside the tests that
    // follow. The program leads the session that login_tty made for it,
    // and is reaped only below, so the session's id is still its own.
    const Clock::time_point deadline = Clock::now() + kSessionEndWait;
    for (;;) {
        const std::vector<pid_t> left =
            pid_ > 0 ? test_support::sessionProcesses(pid_) : std::vector<pid_t>();
        if (left.empty() || Clock::now() >= deadline) {
            break;
        }
        for (const pid_t pid : left) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

void TerminalProcess::type(const std::string& keys)
{
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool TerminalProcess::awaitOutput(const std::string& text, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const std::size_t found = output_.find(text, seen_);
        if (found != std::string::npos) {
            seen_ = found + text.size();
            return true;
        }
        const long long left = millisecondsUntil(deadline);
        if (left <= 0) {
            ADD_FAILURE() << "the terminal did not show \"" << text << "\"; it shows \"" << output_
                          << "\"";
            return false;
        }
        drain(std::min(left, kLookIntervalMs));
    }
}

bool TerminalProcess::awaitForeground(pid_t group, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const pid_t foreground = tcgetpgrp(master_);
        if (foreground == group) {
            return true;
        }
        const long long left = millisecondsUntil(deadline);
        if (left <= 0) {
            ADD_FAILURE() << "the terminal's foreground group is " << foreground << ", not "
                          << group << "; it shows \"" << output_ << "\"";
            return false;
        }
        drain(std::min(left, kLookIntervalMs));
    }
}

bool TerminalProcess::awaitKeepingForeground(const std::vector<pid_t>& notGroups,
                                             const std::function<bool()>& done,
                                             std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const pid_t foreground = tcgetpgrp(master_);
        if (std::find(notGroups.begin(), notGroups.end(), foreground) != notGroups.end()) {
            ADD_FAILURE() << "the terminal's foreground group became " << foreground
                          << "; it shows \"" << output_ << "\"";
            return false;
        }
        if (done()) {
            return true;
        }
        const long long left = millisecondsUntil(deadline);
        if (left <= 0) {
            ADD_FAILURE() << "what was waited for did not come; the terminal shows \"" << output_
                          << "\"";
            return false;
        }
        drain(std::min(left, kSampleIntervalMs));
    }
}

int TerminalProcess::finish(std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    // Not reaped here: until the object goes, its process id, which is
    // also its session's, names no other process, so that what is left in
    // the session is found by it then and nothing else is.
    siginfo_t info{};
    for (;;) {
        info = siginfo_t{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            ADD_FAILURE() << "cannot wait for it: " << std::strerror(errno);
            return -1;
        }
        if (info.si_pid == pid_) {
            break;
        }
        const long long left = millisecondsUntil(deadline);
        if (left <= 0) {
            ADD_FAILURE() << "did not end in time; the terminal shows \"" << output_ << "\"";
            return -1;
        }
        drain(std::min(left, kLookIntervalMs));
    }
    drain(0);
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void TerminalProcess::drain(long long waitMs)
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

}  // namespace pakbin::testing
