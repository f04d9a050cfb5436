#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text_encoding.h"
#include "testing/child_exit.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"

namespace platform {
namespace {

using test_support::ScopedEnvironment;
using test_support::TempFolder;

struct SplitCase {
    const wchar_t* commandLine;
    std::vector<std::wstring> expected;
};

TEST(SplitCommandLineTest, FollowsTheWindowsRunTimeRules)
{
    const std::vector<SplitCase> cases = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"prog  a\t\tb  ", {L"prog", L"a", L"b"}},
        {L"  prog a", {L"prog", L"a"}},
        {L"", {}},
        {L"   ", {}},
        {L"prog", {L"prog"}},
        // The program name: quotes group and go, backslashes stay.
        {L"\"/opt/my dir/prog\" a", {L"/opt/my dir/prog", L"a"}},
        {L"C:\\dir\\\"x y\"z a", {L"C:\\dir\\x yz", L"a"}},
        // Quotes group blanks and are dropped.
        {L"p \"a b\" c", {L"p", L"a b", L"c"}},
        {L"p a\"b c\"d", {L"p", L"ab cd"}},
        {L"p \"\"", {L"p", L""}},
        // Backslashes not before a quote are literal.
        {L"p a\\b a\\\\b", {L"p", L"a\\b", L"a\\\\b"}},
        // 2n backslashes + quote: n backslashes, the quote toggles.
        {L"p a\\\\\"b c\"", {L"p", L"a\\b c"}},
        {L"p a\\\\\\\\\"b\"", {L"p", L"a\\\\b"}},
        // 2n+1 backslashes + quote: n backslashes and a literal quote.
        {L"p a\\\"b", {L"p", L"a\"b"}},
        {L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
        {L"p \"a\\\"b c\"", {L"p", L"a\"b c"}},
        // "" inside quotes: a literal quote, still inside the quotes.
        {L"p \"a\"\"b c\"", {L"p", L"a\"b c"}},
        {L"p \"\"\"\"", {L"p", L"\""}},
        // An unclosed quote runs to the end.
        {L"p \"a b", {L"p", L"a b"}},
        // The installer property group of the fixed conversion.
        {L"/t/Setup /s  /v\"LOGFILE=/t/a.tmp PASSWORD=x \"",
         {L"/t/Setup", L"/s", L"/vLOGFILE=/t/a.tmp PASSWORD=x "}},
        // A trailing backslash run before the end stays.
        {L"p a\\\\", {L"p", L"a\\\\"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitCommandLine(c.commandLine), c.expected) << toUtf8(c.commandLine);
    }
}

void writeScript(const std::string& path, const std::string& body)
{
    ASSERT_TRUE(writeFile(fromUtf8(path), "#!/bin/sh\n" + body));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        record = folder.child("record");
        // Arguments one a line, then the current folder.
        writeScript(folder.child("recorder"),
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                        "'\n"
                        "pwd >> '" +
                        record + "'\n");
    }

    std::optional<ProcessEnd> run(const std::string& commandLine, const std::string& current = "")
    {
        ProcessRequest request;
        request.commandLine = fromUtf8(commandLine);
        request.currentFolder = fromUtf8(current);
        return processRunner().run(request);
    }

    std::string recorded() { return readFile(fromUtf8(record)).value_or("<none>"); }

    TempFolder folder;
    std::string record;
};

TEST_F(ProcessTest, ProgramGetsTheSplitArgumentsAndTheGivenFolder)
{
    const std::string work = folder.child("work");
    ASSERT_TRUE(createFolder(fromUtf8(work)));
    std::optional<ProcessEnd> end = run(folder.child("recorder") + " /s \"a b\" c\\\"d", work);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0u);
    EXPECT_EQ(recorded(), "/s\na b\nc\"d\n" + work + "\n");
}

TEST_F(ProcessTest, NoShellReadsTheArguments)
{
    std::optional<ProcessEnd> end = run(folder.child("recorder") + " $HOME ;true `x` *");
    ASSERT_TRUE(end);
    EXPECT_EQ(recorded().substr(0, 17), "$HOME\n;true\n`x`\n*");
}

TEST_F(ProcessTest, ExitCodeComesBack)
{
    for (int code : {0, 1, 5, 6, 255}) {
        writeScript(folder.child("ends"), "exit " + std::to_string(code) + "\n");
        std::optional<ProcessEnd> end = run(folder.child("ends"));
        ASSERT_TRUE(end);
        EXPECT_EQ(end->exitCode, static_cast<uint32_t>(code));
    }
}

TEST_F(ProcessTest, ProgramKilledByASignalGivesWhatAShellWouldReport)
{
    writeScript(folder.child("killed"), "kill -9 $$\n");
    std::optional<ProcessEnd> end = run(folder.child("killed"));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 128u + 9u);
}

TEST_F(ProcessTest, BareNameIsLookedUpOnTheCurrentPath)
{
    ScopedEnvironment environment;
    // Set after the test process started: the look-up reads PATH as it is
    // now, as the update run changes it just before the start.
    environment.set("PATH", "/nonexistent:" + folder.path().string() + ":/usr/bin:/bin");
    std::optional<ProcessEnd> end = run("recorder x");
    ASSERT_TRUE(end);
    EXPECT_EQ(recorded().substr(0, 2), "x\n");
}

TEST_F(ProcessTest, MissingProgramFailsWithFileNotFound)
{
    for (const std::string& program :
         {folder.child("missing"), std::string("no-such-program-anywhere")}) {
        setLastError(0);
        EXPECT_FALSE(run(program + " a"));
        EXPECT_EQ(lastError(), kErrorFileNotFound) << program;
    }
    setLastError(0);
    EXPECT_FALSE(run(folder.child("recorder"), folder.child("no-such-folder")));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(ProcessTest, ProgramThatIsNotExecutableFailsWithAccessDenied)
{
    ASSERT_TRUE(writeFile(fromUtf8(folder.child("plain")), "#!/bin/sh\n"));
    ASSERT_EQ(chmod(folder.child("plain").c_str(), 0644), 0);
    setLastError(0);
    EXPECT_FALSE(run(folder.child("plain")));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EACCES));

    ScopedEnvironment environment;
    environment.set("PATH", folder.path().string());
    setLastError(0);
    EXPECT_FALSE(run("plain"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(EACCES));
}

// Looked up by a user who may not search one folder of PATH: that folder
// hides what it holds, so a name found nowhere else is not found, and a
// file found further on that cannot be run is refused.
TEST_F(ProcessTest, AFolderOfThePathThatCannotBeSearchedHidesWhatItHolds)
{
    // Root searches every folder: the look-up runs as nobody then.
    constexpr uid_t kNobody = 65534;
    TempFolder shared;
    ASSERT_TRUE(shared.ok());
    ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
    ASSERT_TRUE(createFolder(fromUtf8(shared.child("locked"))));
    ASSERT_TRUE(createFolder(fromUtf8(shared.child("open"))));
    ASSERT_TRUE(writeFile(fromUtf8(shared.child("open/plain")), "#!/bin/sh\n"));
    ASSERT_EQ(chmod(shared.child("open/plain").c_str(), 0644), 0);
    ASSERT_EQ(chmod(shared.child("open").c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.child("locked").c_str(), 0), 0);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(2);
        }
        std::string errors;
        for (const char* name : {"no-such-program-anywhere", "plain"}) {
            setenv("PATH", (shared.child("locked") + ":" + shared.child("open")).c_str(), 1);
            setLastError(0);
            errors += run(name) ? "started " : std::to_string(lastError()) + " ";
        }
        const bool written = write(said[1], errors.data(), errors.size()) ==
                             static_cast<ssize_t>(errors.size());
        _exit(written ? 0 : 1);
    }
    close(said[1]);
    ASSERT_GT(child, 0);
    std::optional<int> code = test_support::awaitChildExit(child, std::chrono::seconds(20));
    if (!code) {
        ADD_FAILURE() << "the look-up as another user did not end within 20 s";
        code = test_support::endChild(child, SIGKILL, test_support::kKilledChildWait,
                                      "the look-up as another user");
    }
    EXPECT_EQ(code, 0);
    char buffer[64] = {};
    const ssize_t got = read(said[0], buffer, sizeof buffer - 1);
    close(said[0]);
    chmod(shared.child("locked").c_str(), 0755);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0),
              std::to_string(kErrorFileNotFound) + " " + std::to_string(EACCES) + " ");
}

// An unquoted program path with blanks starts, as CreateProcess would
// start it, from the first beginning of the line that names a file.
TEST_F(ProcessTest, UnquotedProgramPathWithBlanksStarts)
{
    const std::string spaced = folder.child("my tmp") + "/inner dir";
    std::filesystem::create_directories(spaced);
    ASSERT_EQ(rename(folder.child("recorder").c_str(), (spaced + "/recorder").c_str()), 0);
    for (const std::string& arguments :
         {std::string(" /s a\"b c\""), std::string("\t/s  \"ab c\"")}) {
        std::optional<ProcessEnd> end = run(spaced + "/recorder" + arguments);
        ASSERT_TRUE(end) << arguments;
        EXPECT_EQ(end->exitCode, 0u);
        EXPECT_EQ(recorded().substr(0, 8), "/s\nab c\n") << arguments;
    }
}

// "/tmp/my" next to "/tmp/my tmp/": whoever may write to /tmp must not
// choose what runs in place of the program.
TEST_F(ProcessTest, SeveralBeginningsThatNameFilesStartNothing)
{
    const std::string spaced = folder.child("my tmp");
    ASSERT_TRUE(createFolder(fromUtf8(spaced)));
    ASSERT_EQ(rename(folder.child("recorder").c_str(), (spaced + "/recorder").c_str()), 0);
    const std::string planted = folder.child("planted");
    writeScript(folder.child("my"), "touch '" + planted + "'\n");
    setLastError(0);
    EXPECT_FALSE(run(spaced + "/recorder /s"));
    EXPECT_EQ(lastError(), static_cast<uint32_t>(ENOTUNIQ));
    EXPECT_EQ(access(planted.c_str(), F_OK), -1);
    EXPECT_EQ(recorded(), "<none>");
}

TEST_F(ProcessTest, UnquotedPathWhoseBeginningsNameNoFileFailsWithFileNotFound)
{
    setLastError(0);
    EXPECT_FALSE(run(folder.child("my tmp") + "/recorder /s"));
    EXPECT_EQ(lastError(), kErrorFileNotFound);
}

TEST_F(ProcessTest, ChildInheritsOnlyTheStandardStreams)
{
    const int leaked = open(record.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaked, 3);
    writeScript(folder.child("descriptors"), "ls /proc/$$/fd > '" + folder.child("fds") + "'\n");
    std::optional<ProcessEnd> end = run(folder.child("descriptors"));
    close(leaked);
    ASSERT_TRUE(end);
    // The shell itself may hold one descriptor open on its script.
    std::string fds = readFile(fromUtf8(folder.child("fds"))).value_or("");
    EXPECT_EQ(fds.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << fds;
}

TEST_F(ProcessTest, NoZombieIsLeftBehind)
{
    writeScript(folder.child("ends"), "exit 3\n");
    ASSERT_TRUE(run(folder.child("ends")));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, TimeLimitThatRunsOutReportsStillActive)
{
    writeScript(folder.child("waits"), "exec sleep 1\n");
    ProcessRequest request;
    request.commandLine = fromUtf8(folder.child("waits"));
    request.timeLimitMs = 50;
    std::optional<ProcessEnd> end = processRunner().run(request);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, kStillActive);
    // Not left for the test runner to trip over; it ends within its second.
    const test_support::Watchdog watchdog("the wait for the program that ran out of time");
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

TEST_F(ProcessTest, TimeLimitLongEnoughGivesTheExitCode)
{
    writeScript(folder.child("ends"), "exit 7\n");
    ProcessRequest request;
    request.commandLine = fromUtf8(folder.child("ends"));
    request.timeLimitMs = 60000;
    std::optional<ProcessEnd> end = processRunner().run(request);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 7u);
}

}  // namespace
}  // namespace platform
