// The real launcher asked to end while its installer, a shell script, runs
// with children of its own: in the foreground, in the background, in a
// session of their own with the installer as parent, and orphaned at once
// in a session of their own. The request reaches each child that can take
// it while the installer still runs, and when the launcher ends none of
// them runs, nor a process that ignores every request and forks ahead of
// any list of processes. Orphans are reaped as they end. Without a request
// the launcher does not wait for what the installer left running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/recorded_processes.h"
#include "support/update_run_fixture.h"
#include "testing/file_bytes.h"
#include "testing/poll_timeout.h"
#include "testing/running_process.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::RunningProcess;
using testing::RecordedProcesses;
using Clock = std::chrono::steady_clock;

constexpr auto kWait = std::chrono::seconds(20);

// Records its process id in the file named by its first argument, and the
// first of SIGTERM, SIGINT and SIGHUP it gets in that name with ".told"
// appended; then it ends. With "ignore-term" as its second argument it
// ignores SIGTERM. A signal ignored when it started (SIGINT for a shell's
// background child) cannot be caught.
constexpr const char* kReporter = R"SH(#!/bin/sh
exec </dev/null >/dev/null 2>&1
for s in TERM INT HUP; do
    trap "echo $s >>'$1.told'; kill \$sleeper 2>/dev/null; exit 0" $s
done
[ "$2" = ignore-term ] && trap '' TERM
echo $$ >"$1.tmp" && mv "$1.tmp" "$1"
# Short sleeps, so that none outlives a reporter killed outright by long.
while :; do
    sleep 1 &
    sleeper=$!
    wait $sleeper
done
)SH";

// The children of every kind, each a reporter. PAKTEST_BACKGROUND is
// handed to the background child; with PAKTEST_NORMAL_END the installer
// ends with 0 once it has started them, without a foreground child.
// Otherwise a stop request, once its foreground child has ended, makes it
// wait (up to 10 s each) for the reports of the children named in
// PAKTEST_REACHED, copy them into "seen" and end as the signal asks.
constexpr const char* kInstaller = R"SH(#!/bin/sh
r=$PAKTEST_REPORTER
d=$PAKTEST_PIDS
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
"$r" "$d/background" $PAKTEST_BACKGROUND &
setsid "$r" "$d/detached" &
setsid -f "$r" "$d/orphaned"
[ -n "$PAKTEST_NORMAL_END" ] && exit 0
told() {
    for child in $PAKTEST_REACHED; do
        n=0
        while [ ! -s "$d/$child.told" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done
        echo "$child $(cat "$d/$child.told" 2>/dev/null)" >>"$d/seen"
    done
    trap - "$1"
    kill -"$1" $$
}
for s in TERM INT HUP; do trap "told $s" $s; done
"$r" "$d/foreground"
exit 5
)SH";

const std::vector<std::string> kChildren = {"background", "detached", "orphaned", "foreground"};

// Ignores every stop request and forks without end, each parent ending as
// soon as its child is started, so that its process id keeps moving ahead
// of any list of processes. No process id names it for long, so every
// generation holds the named pipe "alive" open for writing instead, which
// tells the test when the last one has ended.
constexpr const char* kForker = R"SH(#!/bin/sh
trap '' TERM INT HUP
if [ -z "$PAKTEST_FORKED" ]; then
    exec 3>"$1/alive" </dev/null >/dev/null 2>&1
    export PAKTEST_FORKED=1
    : >"$1/forking"
fi
"$0" "$1" &
exit 0
)SH";

constexpr const char* kForkingInstaller = R"SH(#!/bin/sh
d=$PAKTEST_PIDS
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
"$PAKTEST_FORKER" "$d" &
"$PAKTEST_SLEEPER" "$d/foreground"
exit 5
)SH";

// Leaves orphans that end on their own, each holding the named pipe
// "alive" open until it ends; then waits in a foreground child.
constexpr const char* kOrphaningInstaller = R"SH(#!/bin/sh
d=$PAKTEST_PIDS
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
exec 3>"$d/alive"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    (sleep 0.1 </dev/null >/dev/null 2>&1 &)
done
exec 3>&-
"$PAKTEST_SLEEPER" "$d/foreground"
exit 0
)SH";

// A named pipe the test reads: it reports its end (POLLHUP) once every
// process that opened it for writing has closed it.
class AlivePipe {
public:
    explicit AlivePipe(const fs::path& path)
    {
        if (mkfifo(path.c_str(), 0600) != 0) {
            ADD_FAILURE() << "no named pipe at " << path << ": " << std::strerror(errno);
            return;
        }
        // Without waiting for a writer; the writers' opens then do not wait.
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~AlivePipe()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    AlivePipe(const AlivePipe&) = delete;
    AlivePipe& operator=(const AlivePipe&) = delete;

    bool ok() const { return fd_ >= 0; }

    // True once every writer has gone, waiting up to `wait`.
    bool awaitWritersGone(std::chrono::milliseconds wait)
    {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            const int timeout = test_support::pollTimeoutUntil(deadline);
            if (poll(&entry, 1, timeout) > 0) {
                if ((entry.revents & POLLHUP) != 0) {
                    return true;
                }
                char chunk[64];
                // Nobody writes; drained all the same, so that poll waits.
                while (read(fd_, chunk, sizeof chunk) > 0) {
                }
            }
            if (timeout == 0) {
                return false;
            }
        }
    }

private:
    int fd_ = -1;
};

// Waits up to `wait` until the file exists.
bool awaitFile(const fs::path& path, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (!fs::exists(path)) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << path << " did not appear in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The ended children of `parent` that it has not reaped, as /proc shows
// them; nothing when /proc cannot be read.
std::optional<int> zombieChildren(pid_t parent)
{
    std::error_code error;
    fs::directory_iterator entries("/proc", error);
    if (error) {
        return std::nullopt;
    }
    int zombies = 0;
    for (const fs::directory_entry& entry : entries) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        const std::size_t end = line.rfind(')');
        char state = 0;
        int ppid = 0;
        if (end != std::string::npos &&
            std::sscanf(line.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
            state == 'Z') {
            ++zombies;
        }
    }
    return zombies;
}

class StopRequestDescendantsTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        writeProgram("reporter", kReporter, "PAKTEST_REPORTER");
        writeProgram("forker", kForker, "PAKTEST_FORKER");
    }

    void writeProgram(const std::string& name, const char* script, const std::string& variable)
    {
        test_support::writeBytes(temp_ / name, script);
        fs::permissions(temp_ / name, fs::perms::owner_all);
        environment_[variable] = (temp_ / name).string();
    }

    // A fresh folder of process-id files for one run.
    fs::path pidFolder(const std::string& run)
    {
        const fs::path folder = temp_ / ("pids " + run);
        environment_["PAKTEST_PIDS"] = folder.string();
        return folder;
    }

    // Runs the package until its installer's children have started, asks it
    // to end with `signalNumber` and waits for its end.
    ProcessResult stopWithChildren(RecordedProcesses& processes, int signalNumber)
    {
        RunningProcess launcher(package_, {"/s"}, processOptions());
        EXPECT_TRUE(launcher.ok());
        EXPECT_TRUE(processes.await("installer", kWait));
        for (const std::string& child : kChildren) {
            EXPECT_TRUE(processes.await(child, kWait)) << child;
        }
        EXPECT_EQ(kill(launcher.pid(), signalNumber), 0);
        return launcher.finish(kWait);
    }
};

struct DescendantsCase {
    int signal;
    // The children that take the signal while the installer runs: the
    // background one ignores SIGINT, as a shell's background child does,
    // and the detached one is not the launcher's until the installer ends.
    std::string reached;
    std::string seen;
};

TEST_F(StopRequestDescendantsTest, EveryRequestEndsAllThatTheInstallerStarted)
{
    useInstallerScript(kInstaller);
    buildMappingPackage();
    const std::vector<DescendantsCase> cases = {
        {SIGTERM, "foreground background orphaned",
         "foreground TERM\nbackground TERM\norphaned TERM\n"},
        {SIGINT, "foreground orphaned", "foreground INT\norphaned INT\n"},
        {SIGHUP, "foreground background orphaned",
         "foreground HUP\nbackground HUP\norphaned HUP\n"},
    };
    for (const DescendantsCase& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const fs::path pids = pidFolder(strsignal(c.signal));
        environment_["PAKTEST_REACHED"] = c.reached;
        RecordedProcesses processes(pids);
        const ProcessResult result = stopWithChildren(processes, c.signal);

        EXPECT_EQ(result.exitCode, 128 + c.signal);
        // Told before the installer ended, not by the clean-up after it.
        EXPECT_EQ(test_support::readBytes(pids / "seen"), c.seen);
        for (const std::string& child : kChildren) {
            EXPECT_FALSE(processes.running(child)) << child;
        }
        EXPECT_NE(defaultLog().find("Exit code = " + std::to_string(128 + c.signal)),
                  std::string::npos);
        EXPECT_TRUE(tempEntries().empty());
    }
}

TEST_F(StopRequestDescendantsTest, AfterANormalEndNothingIsWaitedForOrTold)
{
    useInstallerScript(kInstaller);
    buildMappingPackage();
    environment_["PAKTEST_NORMAL_END"] = "1";
    const fs::path pids = pidFolder("normal end");
    RecordedProcesses processes(pids);
    const ProcessResult result = run({"/s"});

    EXPECT_EQ(result.exitCode, 0);
    for (const char* child : {"background", "detached", "orphaned"}) {
        ASSERT_TRUE(processes.await(child, kWait)) << child;
        EXPECT_TRUE(processes.running(child)) << child;
        EXPECT_FALSE(fs::exists(pids / (std::string(child) + ".told"))) << child;
    }
    EXPECT_NE(defaultLog().find("Exit code = 0 (Success)"), std::string::npos);
}

// What ignores the request to end is killed once the grace has passed, or
// at once at a further request.
TEST_F(StopRequestDescendantsTest, WhatIgnoresTheRequestIsKilledAfterTheGraceOrAtTheNextRequest)
{
    useInstallerScript(kInstaller);
    buildMappingPackage();
    environment_["PAKTEST_BACKGROUND"] = "ignore-term";
    environment_["PAKTEST_REACHED"] = "foreground orphaned";
    for (const bool askAgain : {true, false}) {
        SCOPED_TRACE(askAgain ? "asked again" : "grace");
        const fs::path pids = pidFolder(askAgain ? "asked again" : "grace");
        RecordedProcesses processes(pids);
        RunningProcess launcher(package_, {"/s"}, processOptions());
        ASSERT_TRUE(launcher.ok());
        ASSERT_TRUE(processes.await("installer", kWait));
        for (const std::string& child : kChildren) {
            ASSERT_TRUE(processes.await(child, kWait)) << child;
        }
        const Clock::time_point asked = Clock::now();
        ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
        ASSERT_TRUE(processes.awaitEnd("installer", kWait));
        ASSERT_TRUE(processes.running("background"));
        const Clock::time_point askedAgain = Clock::now();
        if (askAgain) {
            ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
        }
        const ProcessResult result = launcher.finish(kWait);
        const Clock::time_point ended = Clock::now();

        EXPECT_EQ(result.exitCode, 128 + SIGTERM);
        EXPECT_EQ(test_support::readBytes(pids / "seen"), "foreground TERM\norphaned TERM\n");
        EXPECT_FALSE(processes.running("background"));
        EXPECT_FALSE(fs::exists(pids / "background.told"));
        if (askAgain) {
            EXPECT_LT(ended - askedAgain, platform::kLeftoverGrace);
        } else {
            EXPECT_GE(ended - asked, platform::kLeftoverGrace);
        }
    }
}

// Runs the rest of its arguments as a program that sees no process in
// /proc but itself (as /proc/self and under its own id, where the leak
// checker looks), in a mount namespace of its own that unshare made: the
// launcher's list of processes then misses every process of the
// installer's, as it may miss one that forks ahead of it. Its first
// argument is an empty folder that holds the program's own entry on the
// way. Ends with 97 when it cannot set that up.
constexpr const char* kBlindProcList = R"SH(#!/bin/sh
own=$1
shift
mount --bind /proc/$$ "$own" || exit 97
mount -t tmpfs -o mode=0755 tmpfs /proc || exit 97
for name in self $$; do
    mkdir "/proc/$name" && mount --bind "$own" "/proc/$name" || exit 97
done
exec "$@"
)SH";

constexpr const char* kUnshare = "/usr/bin/unshare";

// A process that no request can end, in the installer's group but never
// in the launcher's list of processes, is ended with the installer's
// group as a whole.
TEST_F(StopRequestDescendantsTest, AProcessForkingAheadOfEveryLookIsEndedWithItsGroup)
{
    if (geteuid() != 0 || access(kUnshare, X_OK) != 0) {
        GTEST_SKIP() << "a list of processes that misses the installer's needs root and "
                     << kUnshare;
    }
    useInstallerScript(kForkingInstaller);
    buildMappingPackage();
    test_support::writeBytes(temp_ / "blind", kBlindProcList);
    fs::create_directory(temp_ / "own entry");
    const std::vector<std::string> blind = {"--mount", "--propagation", "private",
                                            "/bin/sh", (temp_ / "blind").string(),
                                            (temp_ / "own entry").string()};
    std::vector<std::string> probe = blind;
    probe.push_back("/bin/true");
    const int probed = test_support::runProcess(kUnshare, probe, processOptions()).exitCode;
    if (probed != 0) {
        GTEST_SKIP() << "no mount namespace with a /proc of its own here (" << probed << ")";
    }
    const fs::path pids = pidFolder("forking");
    RecordedProcesses processes(pids);
    AlivePipe alive(pids / "alive");
    ASSERT_TRUE(alive.ok());
    std::vector<std::string> arguments = blind;
    arguments.insert(arguments.end(), {package_.string(), "/s"});
    RunningProcess launcher(kUnshare, arguments, processOptions());
    ASSERT_TRUE(launcher.ok());
    ASSERT_TRUE(processes.await("foreground", kWait));
    ASSERT_TRUE(awaitFile(pids / "forking", kWait));
    const pid_t group = processes.pid("installer");

    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    const ProcessResult result = launcher.finish(kWait);

    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
    const bool ended = alive.awaitWritersGone(kWait);
    EXPECT_TRUE(ended) << "the forking process runs on";
    if (!ended) {
        // Its group lives while it does, so the id still names it.
        kill(-group, SIGKILL);
        alive.awaitWritersGone(kWait);
    }
    EXPECT_NE(defaultLog().find("Exit code = 143"), std::string::npos);
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(StopRequestDescendantsTest, OrphansAreReapedAsTheyEnd)
{
    useInstallerScript(kOrphaningInstaller);
    buildMappingPackage();
    const fs::path pids = pidFolder("orphans");
    RecordedProcesses processes(pids);
    AlivePipe alive(pids / "alive");
    ASSERT_TRUE(alive.ok());
    RunningProcess launcher(package_, {"/s"}, processOptions());
    ASSERT_TRUE(launcher.ok());
    ASSERT_TRUE(processes.await("installer", kWait));
    ASSERT_TRUE(processes.await("foreground", kWait));
    ASSERT_TRUE(alive.awaitWritersGone(kWait));

    // Every orphan has ended while the installer runs on.
    const Clock::time_point deadline = Clock::now() + kWait;
    std::optional<int> zombies = zombieChildren(launcher.pid());
    if (!zombies) {
        GTEST_SKIP() << "/proc cannot be read";
    }
    while (*zombies != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = zombieChildren(launcher.pid()).value_or(-1);
    }
    EXPECT_EQ(*zombies, 0);
    EXPECT_TRUE(processes.running("installer"));

    ASSERT_EQ(kill(processes.pid("foreground"), SIGKILL), 0);
    const ProcessResult result = launcher.finish(kWait);
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace pakbin
