// The real launcher at a terminal. Started alone on a pseudo-terminal (its
// controlling terminal and standard streams), its installer has the
// terminal while it runs, reads what is typed, and the interrupt key
// reaches it once and ends the run as a stop request does. Started by an
// interactive shell with job control, the installer can use the terminal
// whenever the launcher could: in the foreground whatever the launcher's
// standard input is, and from the background once the shell's "fg" has
// brought the launcher's job to the foreground, and again after Ctrl+Z.
// Each run ends with the terminal back where it was.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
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
// interrupt key is recorded, and then ends it as the key asks. Its
// background child is started with PAKTEST_BACKGROUND as its second
// argument ("ignore-term": it outlasts the launcher's SIGTERM).
constexpr const char* kInstaller = R"SH(#!/bin/sh
s=$PAKTEST_SLEEPER
d=$PAKTEST_PIDS
echo $PPID >"$d/launcher"
trap 'echo INT >>"$d/told"; trap - INT; kill -INT $$' INT
"$s" "$d/background" $PAKTEST_BACKGROUND &
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
IFS= read -r answer
echo "$answer" >"$d/answer"
"$s" "$d/foreground"
exit 5
)SH";

// Uses the terminal as installers do when their standard input is not
// it: reads a line from /dev/tty, after turning its echo off for a
// password with PAKTEST_TERMINAL_USE=stty, or ignoring the terminal's stop
// for a read from the background with PAKTEST_TERMINAL_USE=ignore-ttin
// (such a read fails instead). With PAKTEST_INTERRUPT it then waits in a
// foreground child, and the interrupt key is recorded before it ends it.
constexpr const char* kTerminalInstaller = R"SH(#!/bin/sh
d=$PAKTEST_PIDS
trap 'echo INT >>"$d/told"; trap - INT; kill -INT $$' INT
echo $PPID >"$d/launcher"
echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
if [ "$PAKTEST_TERMINAL_USE" = stty ]; then
    stty -echo </dev/tty || exit 9
    IFS= read -r answer </dev/tty
    stty echo </dev/tty || exit 9
elif [ "$PAKTEST_TERMINAL_USE" = ignore-ttin ]; then
    trap '' TTIN
    IFS= read -r answer </dev/tty || exit 9
else
    IFS= read -r answer </dev/tty
fi
echo "$answer" >"$d/answer"
[ -n "$PAKTEST_INTERRUPT" ] && "$PAKTEST_SLEEPER" "$d/foreground"
exit 0
)SH";

// Lines the installers below share: the beginning (where the launcher's
// and its own process ids are recorded), a screenful and more of output,
// and work until the test lets it go on.
constexpr const char* kShebang = "#!/bin/sh\n";
constexpr const char* kRecordedStart = R"SH(d=$PAKTEST_PIDS
echo $PPID >"$d/launcher"
)SH";
constexpr const char* kRecordInstaller =
    R"SH(echo $$ >"$d/installer.tmp" && mv "$d/installer.tmp" "$d/installer"
)SH";
constexpr const char* kPrintScreenful = R"SH(i=1
while [ $i -le 50 ]; do
    echo "printed line $i"
    i=$((i+1))
done
echo $$ >"$d/printed.tmp" && mv "$d/printed.tmp" "$d/printed"
)SH";
constexpr const char* kWorkUntilGo = R"SH(n=0
while [ ! -e "$d/go" ]; do
    [ $n -lt 4000 ] || exit 9
    sleep 0.01
    n=$((n+1))
done
)SH";

std::string script(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts) {
        text += part;
    }
    return text;
}

// Prints more lines than a screen holds, says so, and works on until the
// test lets it end, without touching the terminal.
const std::string kPrintingInstaller =
    script({kShebang, kRecordedStart, kRecordInstaller, kPrintScreenful, kWorkUntilGo, "exit 0\n"});

// Prints a screenful, then starts short programs without a pause until the
// test lets it end, noting each in the file "ticks": a suspend of its group
// often finds a program started (with vfork) and not yet running.
const std::string kStartingInstaller = script(
    {kShebang, kRecordedStart, kRecordInstaller, kPrintScreenful, R"SH(while [ ! -e "$d/go" ]; do
    /bin/true
    echo >>"$d/ticks"
done
exit 0
)SH"});

// One process that takes 0.3 s to stop after a suspend, and prints a
// screenful and waits, starting no program, until the test lets it end.
const std::string kSlowToStopInstaller =
    script({"#!/bin/bash\n", kRecordedStart, R"SH(mkfifo "$d/quiet" && exec 3<>"$d/quiet" || exit 9
trap 'e=$((${EPOCHREALTIME/[.,]/} + 300000))
while [ ${EPOCHREALTIME/[.,]/} -lt $e ]; do :; done
kill -STOP $$' TSTP
)SH",
            kRecordInstaller, kPrintScreenful, R"SH(while [ ! -e "$d/go" ]; do
    read -t 0.01 -u 3
done
exit 0
)SH"});

// Asks on the terminal before the pager after it has a screenful to show,
// then prints more than a screen holds and works on until the test lets it
// end: the pager's read of the terminal comes while the installer holds it.
const std::string kAskingInstaller =
    script({kShebang, kRecordedStart, "echo \"asking\"\n", kRecordInstaller,
            "IFS= read -r answer </dev/tty || exit 9\necho \"$answer\" >\"$d/answer\"\n",
            kPrintScreenful, kWorkUntilGo, "exit 0\n"});

// Turns the terminal's echo off, works until the test lets it go on, and
// turns the echo on again: it holds the terminal, and changes its modes
// again after a while.
const std::string kModeInstaller =
    script({kShebang, kRecordedStart, "stty -echo </dev/tty || exit 9\n", kRecordInstaller,
            kWorkUntilGo, "stty echo </dev/tty || exit 9\nexit 0\n"});

constexpr const char* kPrompt = "pakshell$ ";
constexpr const char* kShell = "/bin/bash";
constexpr const char* kPager = "/usr/bin/less";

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

// A process as its /proc stat line gives it.
struct ListedProcess {
    pid_t pid = 0;
    std::string command;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // The kernel's flags for it: 0x40 (PF_FORKNOEXEC) while it has run no
    // program since fork or vfork made it.
    unsigned flags = 0;
};

constexpr unsigned kForkedWithoutProgram = 0x40;

// Every process /proc lists now.
std::vector<ListedProcess> listedProcesses()
{
    std::vector<ListedProcess> processes;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // The command may hold blanks and parentheses of its own.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        ListedProcess process;
        int parent = 0;
        int group = 0;
        if (open != std::string::npos && close != std::string::npos && close > open &&
            std::sscanf(line.c_str() + close + 1, " %c %d %d %*d %*d %*d %u", &process.state,
                        &parent, &group, &process.flags) == 4) {
            process.pid = static_cast<pid_t>(std::atoi(line.c_str()));
            process.command = line.substr(open + 1, close - open - 1);
            process.parent = parent;
            process.group = group;
            processes.push_back(process);
        }
    }
    return processes;
}

// The state letters of the processes of process group `group` that /proc
// lists now. A shell's child suspended after its vfork and before its
// program ran holds the shell in the kernel (D) until it is continued; that
// shell is given as 'V', held by a stopped child, which runs nothing.
std::vector<char> groupStates(pid_t group)
{
    const std::vector<ListedProcess> processes = listedProcesses();
    const auto heldByStoppedChild = [&](const ListedProcess& parent) {
        return parent.state == 'D' &&
               std::any_of(processes.begin(), processes.end(), [&](const ListedProcess& child) {
                   return child.parent == parent.pid && child.state == 'T' &&
                          (child.flags & kForkedWithoutProgram) != 0;
               });
    };
    std::vector<char> states;
    for (const ListedProcess& process : processes) {
        if (process.group == group) {
            states.push_back(heldByStoppedChild(process) ? 'V' : process.state);
        }
    }
    return states;
}

std::string statesText(pid_t group)
{
    const std::vector<char> states = groupStates(group);
    return std::string(states.begin(), states.end());
}

// Whether nothing of the group runs while some of it is stopped: each of
// its processes is stopped, held by a stopped child, or has ended (a child
// that ended as the group stopped stays unreaped until its stopped parent
// goes on).
bool groupStopped(pid_t group)
{
    const std::vector<char> states = groupStates(group);
    return std::find(states.begin(), states.end(), 'T') != states.end() &&
           std::all_of(states.begin(), states.end(),
                       [](char state) { return state == 'T' || state == 'V' || state == 'Z'; });
}

// Waits until no process of the group is the "mv" that puts a record in
// place: the record shows before that mv has ended, and a suspend that
// stops the mv holds a shell that waits for it, with its own handling of
// the suspend (a trap) put off until the mv is continued.
bool awaitRecordMoved(pid_t group, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        const std::vector<ListedProcess> processes = listedProcesses();
        if (std::none_of(processes.begin(), processes.end(), [&](const ListedProcess& process) {
                return process.group == group && process.command == "mv";
            })) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool awaitGroupStopped(pid_t group, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    while (!groupStopped(group)) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "process group " << group << " did not stop; its states are \""
                          << statesText(group) << "\"";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the log's last entry is the exit code given.
void expectLogEndsWith(const std::string& log, const std::string& exitEntry)
{
    const std::string last = exitEntry + "\r\n\r\n";
    ASSERT_GE(log.size(), last.size()) << log;
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// How the shell starts the package.
enum class Start {
    // Its standard input a pipe from another process of its job.
    PipedInput,
    // Its standard input a pipe the shell filled: alone in its job.
    Alone,
    // In the middle of a pipeline, another process of its job after it.
    Pipeline,
    // With "&", then brought to the foreground with "fg".
    Background,
};

std::string startCommand(Start start, const std::string& package)
{
    switch (start) {
    case Start::PipedInput:
        return "echo | " + package + " /s";
    case Start::Alone:
        return package + " /s <<<''";
    case Start::Pipeline:
        return "echo | " + package + " /s | cat";
    case Start::Background:
        break;
    }
    return package + " /s &";
}

struct ShellCase {
    std::string name;
    // "read", "stty" or "ignore-ttin" (PAKTEST_TERMINAL_USE).
    std::string terminalUse;
    Start start;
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

    // An interactive shell on a terminal of 24 lines of 80 columns whose
    // kind is `terminalType`. A pipeline's status is its launcher's
    // (pipefail), as the processes after it end with 0.
    std::unique_ptr<TerminalProcess> startShell(const std::string& terminalType = "dumb");
};

std::unique_ptr<TerminalProcess>
StopRequestTerminalTest::startShell(const std::string& terminalType)
{
    test_support::ProcessOptions options = processOptions();
    options.environment["PS1"] = kPrompt;
    options.environment["TERM"] = terminalType;
    options.environment["HISTFILE"] = "/dev/null";
    // A pager as it comes, whatever the user's settings.
    options.environment["LESS"] = "";
    options.environment["LESSOPEN"] = "";
    options.environment["LESSHISTFILE"] = "-";
    auto shell = std::make_unique<TerminalProcess>(
        kShell, std::vector<std::string>{"--norc", "--noprofile", "-o", "pipefail", "-i"}, options);
    const winsize size{24, 80, 0, 0};
    ioctl(shell->master(), TIOCSWINSZ, &size);
    return shell;
}

void StopRequestTerminalTest::runFromShell(const ShellCase& c)
{
    const fs::path pids = temp_ / ("pids " + c.name);
    environment_["PAKTEST_PIDS"] = pids.string();
    environment_["PAKTEST_TERMINAL_USE"] = c.terminalUse;
    environment_.erase("PAKTEST_INTERRUPT");
    if (c.interrupt) {
        environment_["PAKTEST_INTERRUPT"] = "1";
    }
    RecordedProcesses processes(pids);
    const std::unique_ptr<TerminalProcess> started = startShell();
    TerminalProcess& shell = *started;
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
    ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));

    const std::string ended = "; echo \"ended: $?\"\n";
    const bool background = c.start == Start::Background;
    shell.type(startCommand(c.start, quoted(package_)) + (background ? "\n" : ended));
    ASSERT_TRUE(processes.await("installer", kWait));
    const pid_t installer = processes.pid("installer");
    const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
    if (background) {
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
        {"piped input, read", "read", Start::PipedInput, false, false, 0},
        {"piped input, stty", "stty", Start::PipedInput, false, false, 0},
        // Lent the terminal only once stopped for it, it would fail to read.
        {"alone with piped input, read ignoring the stop", "ignore-ttin", Start::Alone, false,
         false, 0},
        {"in a pipeline, read", "read", Start::Pipeline, false, false, 0},
        {"in a pipeline, stty", "stty", Start::Pipeline, false, false, 0},
        {"background then fg, read", "read", Start::Background, false, false, 0},
        {"background then fg, stty", "stty", Start::Background, false, false, 0},
        {"piped input, Ctrl+Z then fg", "read", Start::PipedInput, true, false, 0},
        {"in a pipeline, Ctrl+Z then fg", "read", Start::Pipeline, true, false, 0},
        {"piped input, Ctrl+C", "read", Start::PipedInput, false, true, 128 + SIGINT},
        {"in a pipeline, Ctrl+C", "read", Start::Pipeline, false, true, 128 + SIGINT},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.name);
        runFromShell(c);
    }
}

// The first child of `parent` that runs `command`, as /proc shows it.
std::optional<pid_t> childRunning(pid_t parent, const std::string& command)
{
    for (const ListedProcess& process : listedProcesses()) {
        if (process.parent == parent && process.command == command) {
            return process.pid;
        }
    }
    return std::nullopt;
}

// Waits up to `wait` until the process `pidfd` names has ended.
bool awaitEnd(int pidfd, std::chrono::milliseconds wait)
{
    pollfd entry{pidfd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(wait.count())) == 1;
}

// A pager reading the terminal in the launcher's own job keeps it while
// the installer does not use it: the job is never stopped, the pager's
// "q" ends it while the installer still works, and the run then ends as
// always, its log last.
TEST_F(StopRequestTerminalTest, APagerAfterTheLauncherKeepsTheTerminal)
{
    if (access(kShell, X_OK) != 0 || access(kPager, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " and " << kPager << " to page the launcher's output";
    }
    useInstallerScript(kPrintingInstaller);
    buildMappingPackage();
    const fs::path pids = temp_ / "pids";
    RecordedProcesses processes(pids);
    const std::unique_ptr<TerminalProcess> started = startShell("vt100");
    TerminalProcess& shell = *started;
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    shell.type(quoted(package_) + " /s 2>&1 | " + kPager + "; echo \"ended: $?\"\n");
    ASSERT_TRUE(processes.await("installer", kWait));
    ASSERT_TRUE(processes.await("printed", kWait));
    ASSERT_TRUE(shell.awaitOutput("printed line 20", kWait));
    const std::optional<pid_t> pager = childRunning(shell.pid(), "less");
    ASSERT_TRUE(pager.has_value()) << "no pager runs";
    const int pagerEnd = static_cast<int>(syscall(SYS_pidfd_open, *pager, 0));
    ASSERT_GE(pagerEnd, 0) << "the pager ended before it was watched";
    shell.type("q");
    const bool pagerEnded = awaitEnd(pagerEnd, kWait);
    close(pagerEnd);
    EXPECT_TRUE(pagerEnded) << "the pager did not end; the terminal shows \"" << shell.output()
                            << "\"";
    EXPECT_TRUE(processes.running("installer"));
    test_support::writeBytes(pids / "go", "");
    ASSERT_TRUE(shell.awaitOutput("ended: 0\r\n", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    EXPECT_EQ(shell.output().find("Stopped"), std::string::npos) << shell.output();
    EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
    expectLogEndsWith(defaultLog(), "Exit code = 0 (Success)");
    EXPECT_TRUE(tempEntries().empty());
    shell.type("exit\n");
    EXPECT_EQ(shell.finish(kWait), 0);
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

// How the suspend comes.
enum class Suspend {
    // Ctrl+Z while the launcher's job holds the terminal.
    Key,
    // A SIGTSTP sent to the launcher alone while its installer holds the
    // terminal, waiting for an answer, which is typed after "fg".
    ToTheLauncher,
};

// How the shell runs the package, sharing its job with other processes.
struct SuspendCase {
    std::string name;
    std::string installer;
    Suspend suspend;
    // The command line, the package's path for PKG.
    std::string command;
    // What the job prints when it goes on to its end.
    std::string jobEnd;
    // How often the job is suspended, and brought back with "fg".
    int suspends;
};

std::string withPackage(std::string command, const std::string& package)
{
    const std::size_t at = command.find("PKG");
    return command.replace(at, 3, package);
}

// The size of the file, 0 while there is none.
std::uintmax_t fileSize(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Waits up to `wait` until the file has grown by `bytes` from now.
bool awaitGrowth(const fs::path& path, std::uintmax_t bytes, std::chrono::milliseconds wait)
{
    const std::uintmax_t target = fileSize(path) + bytes;
    const Clock::time_point deadline = Clock::now() + wait;
    while (fileSize(path) < target) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << path << " did not grow to " << target << " bytes";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Ctrl+Z while the launcher's job holds the terminal stops the whole job,
// the installer's group included, and the launcher last: nothing of it
// runs while the shell shows it stopped, and "fg" lets the run go on to its
// end. An installer slow to stop is waited for; one that has just started
// a program with vfork, which the suspend stopped before the program ran,
// is stopped as it is (it cannot run until that child is continued). A
// SIGTSTP sent to the launcher alone while its installer holds the
// terminal (the key would have reached the installer's group instead)
// stops the whole job as the key would, and the shell holds the terminal
// until "fg" gives it to the installer again.
TEST_F(StopRequestTerminalTest, ASuspendOfTheLaunchersJobStopsTheInstaller)
{
    if (access(kShell, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " to run the launcher as a job";
    }
    const std::string wrapper = "sh -c '\"$0\" /s; echo \"rc=$?\"' PKG";
    const std::string pipeline = "PKG /s | cat";
    const std::vector<SuspendCase> cases = {
        {"in a pipeline", kPrintingInstaller, Suspend::Key, pipeline, "", 1},
        {"in a wrapper", kPrintingInstaller, Suspend::Key, wrapper, "rc=0\r\n", 1},
        {"in a pipeline, starting programs", kStartingInstaller, Suspend::Key, pipeline, "", 12},
        {"in a wrapper, starting programs", kStartingInstaller, Suspend::Key, wrapper, "rc=0\r\n",
         12},
        // Only the launcher's stop completes the pipeline's: the shell's
        // report comes after it.
        {"in a pipeline, slow to stop", kSlowToStopInstaller, Suspend::Key, pipeline, "", 1},
        {"in a pipeline, sent to the launcher", kTerminalInstaller, Suspend::ToTheLauncher,
         pipeline, "", 1},
        {"in a wrapper, sent to the launcher", kTerminalInstaller, Suspend::ToTheLauncher, wrapper,
         "rc=0\r\n", 1},
    };
    environment_["PAKTEST_TERMINAL_USE"] = "read";
    for (const SuspendCase& c : cases) {
        SCOPED_TRACE(c.name);
        useInstallerScript(c.installer);
        buildMappingPackage();
        const fs::path pids = temp_ / ("pids " + c.name);
        environment_["PAKTEST_PIDS"] = pids.string();
        RecordedProcesses processes(pids);
        const std::unique_ptr<TerminalProcess> started = startShell();
        TerminalProcess& shell = *started;
        ASSERT_TRUE(shell.ok());
        ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

        shell.type(withPackage(c.command, quoted(package_)) + "; echo \"ended: $?\"\n");
        ASSERT_TRUE(processes.await("installer", kWait));
        const pid_t installer = processes.pid("installer");
        const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
        const pid_t job = getpgid(launcher);
        const fs::path ticks = pids / "ticks";
        for (int i = 1; i <= c.suspends; ++i) {
            SCOPED_TRACE("suspend " + std::to_string(i));
            if (c.suspend == Suspend::ToTheLauncher) {
                ASSERT_TRUE(shell.awaitForeground(installer, kWait));
                ASSERT_EQ(kill(launcher, SIGTSTP), 0);
            } else {
                // At a different moment of the installer's work each time,
                // once it runs again.
                ASSERT_TRUE(processes.await("printed", kWait));
                ASSERT_TRUE(awaitRecordMoved(installer, kWait));
                ASSERT_TRUE(awaitGrowth(ticks, i == 1 ? 0 : 1 + i * 7 % 13, kWait));
                shell.type("\x1a");
            }

            ASSERT_TRUE(shell.awaitOutput("Stopped", kWait));
            // The wrapper's shell, the job the shell watches, stops at once;
            // the launcher only once nothing of its installer's group runs.
            ASSERT_TRUE(awaitStopped(launcher, kWait));
            EXPECT_TRUE(groupStopped(installer)) << "states \"" << statesText(installer) << "\"";
            EXPECT_TRUE(awaitGroupStopped(job, kWait));
            ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));
            const bool last = i == c.suspends;
            if (last) {
                // Let go, it would end at once: a stopped one cannot.
                test_support::writeBytes(pids / "go", "");
            }
            const std::uintmax_t ticked = fileSize(ticks);
            const Clock::time_point watchEnd =
                Clock::now() + std::chrono::milliseconds(last ? 1500 : 200);
            while (Clock::now() < watchEnd && groupStopped(installer)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(groupStopped(installer)) << "states \"" << statesText(installer) << "\"";
            EXPECT_EQ(fileSize(ticks), ticked);
            if (!last) {
                shell.type("fg\n");
                ASSERT_TRUE(shell.awaitForeground(job, kWait));
            }
        }
        EXPECT_TRUE(processes.running("installer"));

        shell.type("fg; echo \"ended: $?\"\n");
        if (c.suspend == Suspend::ToTheLauncher) {
            ASSERT_TRUE(shell.awaitForeground(installer, kWait));
            shell.type("typed answer\n");
        }
        ASSERT_TRUE(shell.awaitOutput(c.jobEnd + "ended: 0\r\n", kWait));
        ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
        if (c.suspend == Suspend::ToTheLauncher) {
            EXPECT_EQ(test_support::readBytes(pids / "answer"), "typed answer\n");
        }
        expectLogEndsWith(defaultLog(), "Exit code = 0 (Success)");
        EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
        shell.type("exit\n");
        EXPECT_EQ(shell.finish(kWait), 0);
    }
}

// Once the installer has ended, the launcher waits for nobody's stop: a
// suspend in its last steps (here the grace it gives what the installer
// left after Ctrl+C) stops it at once, as it stops any program, and "fg"
// lets it finish.
TEST_F(StopRequestTerminalTest, ASuspendAfterTheInstallerEndedStopsTheLauncher)
{
    if (access(kShell, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " to run the launcher as a job";
    }
    useInstallerScript(kInstaller);
    buildMappingPackage();
    environment_["PAKTEST_BACKGROUND"] = "ignore-term";
    const fs::path pids = temp_ / "pids";
    RecordedProcesses processes(pids);
    const std::unique_ptr<TerminalProcess> started = startShell();
    TerminalProcess& shell = *started;
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    shell.type(quoted(package_) + " /s; echo \"ended: $?\"\n");
    ASSERT_TRUE(processes.await("installer", kWait));
    ASSERT_TRUE(processes.await("background", kWait));
    const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
    ASSERT_TRUE(shell.awaitForeground(processes.pid("installer"), kWait));
    shell.type("typed answer\n");
    ASSERT_TRUE(processes.await("foreground", kWait));
    shell.type("\x03");
    // The background child, which neither the key nor the launcher's
    // SIGTERM ends, is given its grace: the launcher waits, the terminal
    // back.
    ASSERT_TRUE(processes.awaitEnd("installer", kWait));
    ASSERT_TRUE(shell.awaitForeground(launcher, kWait));
    ASSERT_TRUE(processes.running("background"));
    shell.type("\x1a");

    ASSERT_TRUE(shell.awaitOutput("Stopped", kWait));
    ASSERT_TRUE(awaitStopped(launcher, kWait));
    ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));
    shell.type("fg; echo \"ended: $?\"\n");
    ASSERT_TRUE(shell.awaitOutput("ended: " + std::to_string(128 + SIGINT) + "\r\n", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
    EXPECT_FALSE(processes.running("background"));
    expectLogEndsWith(defaultLog(), "Exit code = 130 (Unknown error)");
    EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
    shell.type("exit\n");
    EXPECT_EQ(shell.finish(kWait), 0);
}

// A pager reading the terminal while the installer holds it is stopped for
// that, alone: the launcher waits on, and continues it once it has the
// terminal back, so the job is never reported stopped.
TEST_F(StopRequestTerminalTest, APagersReadWhileTheInstallerHoldsTheTerminalStopsOnlyThePager)
{
    if (access(kShell, X_OK) != 0 || access(kPager, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " and " << kPager << " to page the launcher's output";
    }
    useInstallerScript(kAskingInstaller);
    buildMappingPackage();
    const fs::path pids = temp_ / "pids";
    RecordedProcesses processes(pids);
    const std::unique_ptr<TerminalProcess> started = startShell("vt100");
    TerminalProcess& shell = *started;
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    shell.type(quoted(package_) + " /s 2>&1 | " + kPager + "; echo \"ended: $?\"\n");
    ASSERT_TRUE(processes.await("installer", kWait));
    const pid_t installer = processes.pid("installer");
    const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
    // The pager waits for a screenful from the pipe and reads no key yet.
    ASSERT_TRUE(shell.awaitForeground(installer, kWait));
    shell.type("typed answer\n");
    ASSERT_TRUE(processes.await("printed", kWait));
    const std::optional<pid_t> pager = childRunning(shell.pid(), "less");
    ASSERT_TRUE(pager.has_value()) << "no pager runs";
    ASSERT_TRUE(awaitStopped(*pager, kWait));

    test_support::writeBytes(pids / "go", "");
    ASSERT_TRUE(shell.awaitForeground(launcher, kWait));
    shell.type("q");
    ASSERT_TRUE(shell.awaitOutput("ended: 0\r\n", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    EXPECT_EQ(shell.output().find("Stopped"), std::string::npos) << shell.output();
    EXPECT_EQ(test_support::readBytes(pids / "answer"), "typed answer\n");
    expectLogEndsWith(defaultLog(), "Exit code = 0 (Success)");
    EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
    EXPECT_TRUE(tempEntries().empty());
    shell.type("exit\n");
    EXPECT_EQ(shell.finish(kWait), 0);
}

// Stopped while the installer held the terminal, the job is the shell's to
// bring back: continued in the background, the launcher takes nothing from
// the shell, and its installer's next use of the terminal stops the job
// until "fg".
TEST_F(StopRequestTerminalTest, AJobContinuedInTheBackgroundLeavesTheShellTheTerminal)
{
    if (access(kShell, X_OK) != 0) {
        GTEST_SKIP() << "no " << kShell << " to run the launcher as a job";
    }
    useInstallerScript(kModeInstaller);
    buildMappingPackage();
    const fs::path pids = temp_ / "pids";
    RecordedProcesses processes(pids);
    const std::unique_ptr<TerminalProcess> started = startShell();
    TerminalProcess& shell = *started;
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));

    shell.type(quoted(package_) + " /s; echo \"ended: $?\"\n");
    ASSERT_TRUE(processes.await("installer", kWait));
    const pid_t installer = processes.pid("installer");
    const pid_t launcher = std::atoi(test_support::readBytes(pids / "launcher").c_str());
    ASSERT_TRUE(shell.awaitForeground(installer, kWait));
    ASSERT_EQ(kill(launcher, SIGSTOP), 0);
    ASSERT_TRUE(shell.awaitOutput("Stopped", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
    ASSERT_TRUE(shell.awaitForeground(shell.pid(), kWait));

    const std::vector<pid_t> notTheJob = {launcher, installer};
    shell.type("bg\n");
    ASSERT_TRUE(shell.awaitKeepingForeground(
        notTheJob, [&] { return processState(launcher) != 'T'; }, kWait));
    test_support::writeBytes(pids / "go", "");
    ASSERT_TRUE(shell.awaitKeepingForeground(
        notTheJob, [&] { return processState(installer) == 'T' && processState(launcher) == 'T'; },
        kWait));
    shell.type("echo \"answered $((40 + 2))\"\n");
    ASSERT_TRUE(shell.awaitKeepingForeground(
        notTheJob, [&] { return shell.output().find("answered 42\r\n") != std::string::npos; },
        kWait));

    shell.type("fg; echo \"ended: $?\"\n");
    ASSERT_TRUE(shell.awaitOutput("ended: 0\r\n", kWait));
    ASSERT_TRUE(shell.awaitOutput(kPrompt, kWait));
    expectLogEndsWith(defaultLog(), "Exit code = 0 (Success)");
    EXPECT_EQ(tcgetpgrp(shell.master()), shell.pid());
    shell.type("exit\n");
    EXPECT_EQ(shell.finish(kWait), 0);
}

// The terminal's keys reach the shells these tests start as a terminal
// window's shell, whatever this program was started with: run again with
// SIGINT and SIGQUIT ignored, as a runner that starts it in the background
// of a shell without job control does, the interrupt key's tests pass.
TEST_F(StopRequestTerminalTest, TheKeysReachTheShellsWhenThisProgramStartedWithThemIgnored)
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    ASSERT_FALSE(error) << error.message();
    test_support::ProcessOptions options = processOptions();
    const test_support::ProcessResult result = test_support::runProcess(
        "/bin/sh",
        {"-c",
         "trap '' INT QUIT; exec \"$0\" --gtest_filter='*InterruptKey*:*WheneverTheLauncherCould*'",
         self.string()},
        options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace
}  // namespace pakbin
