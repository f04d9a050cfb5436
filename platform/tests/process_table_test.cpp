// The process table as the launcher's job control reads it: whether
// anything of a process group can still run.
#include "platform/posix/process_table.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_exit.h"
#include "testing/process_state.h"

namespace platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kWait{20};

// How a group's leader starts a child that stops itself at once, before it
// runs any program, as a suspend of the whole group stops a shell's child
// just started.
struct StoppedChildCase {
    std::string name;
    bool vfork;
    // Whether nothing of the group can run then.
    bool groupStopped;
};

// The child of `parent` that is stopped, as the list shows it now.
std::optional<ProcessEntry> stoppedChild(pid_t parent)
{
    for (const ProcessEntry& entry : listProcesses()) {
        if (entry.parent == parent && entry.stopped) {
            return entry;
        }
    }
    return std::nullopt;
}

TEST(ProcessTableTest, AGroupWhoseLeaderWaitsInVforkOnAStoppedChildIsStopped)
{
    const std::vector<StoppedChildCase> cases = {
        // The parent waits uninterruptibly and can do nothing until the
        // child is continued.
        {"vfork", true, true},
        // A parent waiting for its child can still run (a signal handler).
        {"fork, then waitpid", false, false},
    };
    for (const StoppedChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t leader = fork();
        ASSERT_GE(leader, 0);
        if (leader == 0) {
            setpgid(0, 0);
            const pid_t child = c.vfork ? vfork() : fork();
            if (child == 0) {
                kill(getpid(), SIGSTOP);
                _exit(0);
            }
            if (!c.vfork) {
                waitpid(child, nullptr, 0);
            }
            _exit(0);
        }
        setpgid(leader, leader);
        // A check that fails leaves the group stopped: it is killed then,
        // not left behind on the machine.
        struct GroupEnd {
            pid_t leader;
            bool ended = false;
            ~GroupEnd()
            {
                if (!ended) {
                    kill(-leader, SIGKILL);
                    test_support::awaitChildExit(leader, test_support::kKilledChildWait);
                }
            }
        } groupEnd{leader};
        const Clock::time_point deadline = Clock::now() + kWait;
        std::optional<ProcessEntry> child;
        while (!(child = stoppedChild(leader)) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(child.has_value()) << "the child did not stop";
        EXPECT_TRUE(child->forkedWithoutProgram);
        // The leader reaches its wait a moment after its child runs: in
        // vfork it then sleeps uninterruptibly (D), in waitpid it can be
        // woken (S).
        const char waiting = c.vfork ? 'D' : 'S';
        while (test_support::processState(leader) != waiting && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(test_support::processState(leader), waiting);

        EXPECT_EQ(groupIsStopped(leader), c.groupStopped);

        kill(-leader, SIGCONT);
        groupEnd.ended = true;
        EXPECT_EQ(test_support::awaitChildExit(leader, kWait), 0);
    }
}

}  // namespace
}  // namespace platform::detail
