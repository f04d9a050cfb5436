// The interactive launcher as a real process: without a display, on a
// virtual X display driven with xdotool the way a user would, and with
// that display taken away under it.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_programs.h"
#include "support/utf16le.h"
#include "support/x_display.h"
#include "testing/case_name.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
using test_support::RunningProcess;
using test_support::TempFolder;
using testing::BackgroundProcess;
using testing::buildPackage;
using testing::XDisplay;

const char* const kCaption = "Dialog Test Package";
const char* const kDescription =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl ;\\red31\\green95\\blue168;}"
    "\\f0\\fs18\\cf1\\b Release Title:\\cf0\\b0\\par\\tab Dialog test package \\'96 release "
    "A01\\par}";

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(MainDialogProcessTest, WithoutADisplayTheDialogSaysSoAndEndsWithOne)
{
    PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
    TempFolder temp;
    test_support::writeBytes(temp / "payload/readme.txt", "hello\n");
    const fs::path package = buildPackage(temp, temp / "payload");
    ProcessOptions options;
    options.workingFolder = temp.path();
    options.environment = {
        {"SYSTEMDRIVE", (temp / "sys").string()}, {"TEMP", (temp / "tmp").string()}, {"LANG", "C"}};
    test_support::ProcessResult result = test_support::runProcess(package, {}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("pakrun: no display to show the package dialog on"),
              std::string::npos)
        << result.err;
}

// Positions in the dialogs are dialog units; the base units come from the
// real window's size, which is the template's size in those units.
class DialogUnits {
public:
    DialogUnits(const XDisplay::Geometry& window, int widthUnits, int heightUnits)
        : baseX_((window.width * 4 + widthUnits / 2) / widthUnits),
          baseY_((window.height * 8 + heightUnits / 2) / heightUnits)
    {}
    int x(int units) const { return (units * baseX_ + 2) / 4; }
    int y(int units) const { return (units * baseY_ + 4) / 8; }

private:
    int baseX_;
    int baseY_;
};

class MainDialogOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (!testing::findProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        display_ = std::make_unique<XDisplay>();
        if (!display_->running()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
    }

    fs::path build(const std::map<std::string, std::string>& extraResources)
    {
        std::map<std::string, std::string> resources = {
            {"CAPTION", kCaption},
            {"DESC", kDescription},
            {"SUBDIRNAME", "comm"},
            {"picture.gif", readText(testing::sourceDir() / "examples/resources/picture.gif")},
        };
        resources.insert(extraResources.begin(), extraResources.end());
        return buildPackage(temp_, temp_ / "payload", resources, "DialogPkg");
    }

    ProcessOptions launcherOptions(std::map<std::string, std::string> extraEnvironment = {})
    {
        ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = {{"DISPLAY", display_->name()},
                               {"SYSTEMDRIVE", (temp_ / "sys").string()},
                               {"TEMP", (temp_ / "tmp").string()},
                               {"HOME", (temp_ / "home").string()},
                               {"LANG", "C"},
                               {"NO_AT_BRIDGE", "1"},
                               {"GDK_BACKEND", "x11"},
                               // The installer's start and end go to a system log
                               // that is not there, never to the machine's.
                               {"PAKRUN_SYSLOG_SOCKET", (temp_ / "no-syslog").string()},
                               // GTK keeps caches for the life of the process on purpose.
                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        options.environment.insert(extraEnvironment.begin(), extraEnvironment.end());
        fs::create_directories(temp_ / "tmp");
        fs::create_directories(temp_ / "home");
        return options;
    }

    std::unique_ptr<BackgroundProcess>
    start(const fs::path& package, std::map<std::string, std::string> extraEnvironment = {})
    {
        return std::make_unique<BackgroundProcess>(package, std::vector<std::string>{},
                                                   launcherOptions(std::move(extraEnvironment)),
                                                   temp_ / "out.txt", temp_ / "err.txt");
    }

    std::string output() const { return readText(temp_ / "out.txt") + readText(temp_ / "err.txt"); }

    // The screenshots stay in the build folder for a look.
    static fs::path screenshotPath(const std::string& name) { return fs::current_path() / name; }

    TempFolder temp_;
    std::unique_ptr<XDisplay> display_;
};

TEST_F(MainDialogOnDisplayTest, ExtractOnlyUnpacksIntoTheTypedFolder)
{
    test_support::writeBytes(temp_ / "payload/readme.txt", "hello\n");
    test_support::writeBytes(temp_ / "payload/sub/data.inf", "[Version]\n");
    const fs::path package = build({});
    auto launcher = start(package);
    ASSERT_TRUE(launcher->started());

    std::optional<std::string> main = display_->waitForWindow(std::string("^") + kCaption + "$");
    ASSERT_TRUE(main) << output();
    std::optional<XDisplay::Geometry> mainSize = display_->geometry(*main);
    ASSERT_TRUE(mainSize);
    EXPECT_TRUE(display_->screenshot(screenshotPath("main_dialog.png")));
    const DialogUnits units(*mainSize, 351, 174);

    // Extract Only: 212, 154, 56 by 14.
    display_->click(*main, units.x(240), units.y(161));
    std::optional<std::string> folder =
        display_->waitForWindow(std::string("^") + kCaption + "$", {*main});
    ASSERT_TRUE(folder) << output();
    std::optional<XDisplay::Geometry> folderSize = display_->geometry(*folder);
    ASSERT_TRUE(folderSize);
    EXPECT_TRUE(display_->screenshot(screenshotPath("folder_dialog.png")));
    const DialogUnits folderUnits(*folderSize, 276, 70);

    // The edit (15, 28, 229 by 14) holds the proposed folder: replace it.
    const fs::path target = temp_ / "out dir";
    display_->click(*folder, folderUnits.x(129), folderUnits.y(35));
    display_->keys(*folder, {"ctrl+a", "BackSpace"});
    display_->type(*folder, target.string());
    // OK: 158, 49, 50 by 14.
    display_->click(*folder, folderUnits.x(183), folderUnits.y(56));

    std::optional<std::string> box = display_->waitForWindow("^(Info|Error)$", {*main});
    ASSERT_TRUE(box) << output();
    const std::string boxName = display_->tool("xdotool", {"getwindowname", *box}).out;
    EXPECT_EQ(boxName, "Info\n") << output();
    display_->keys(*box, {"Return"});

    EXPECT_EQ(readText(target / "readme.txt"), "hello\n");
    EXPECT_EQ(readText(target / "sub/data.inf"), "[Version]\n");

    // Escape closes the dialog; the run ends with the extraction's 0.
    ASSERT_TRUE(testing::waitUntil([&] { return !display_->windowVisible(*box); }));
    display_->keys(*main, {"Escape"});
    EXPECT_EQ(launcher->waitForExit(), 0) << output();
}

TEST_F(MainDialogOnDisplayTest, InstallRunsTheInstallerAndTheButtonReadsFinish)
{
    const fs::path marker = temp_ / "installer-ran.txt";
    test_support::writeBytes(temp_ / "payload/install.sh", "#!/bin/sh\n"
                                                           "echo \"$@\" > \"$PAK_TEST_MARKER\"\n"
                                                           "exit 0\n");
    fs::permissions(temp_ / "payload/install.sh", fs::perms::owner_exec, fs::perm_options::add);
    const fs::path package = build({{"SURROGATE", "install.sh"}});
    auto launcher = start(package, {{"PAK_TEST_MARKER", marker.string()}});
    ASSERT_TRUE(launcher->started());

    std::optional<std::string> main = display_->waitForWindow(std::string("^") + kCaption + "$");
    ASSERT_TRUE(main) << output();
    std::optional<XDisplay::Geometry> mainSize = display_->geometry(*main);
    ASSERT_TRUE(mainSize);
    const DialogUnits units(*mainSize, 351, 174);

    // Install: 291, 154, 56 by 14.
    display_->click(*main, units.x(319), units.y(161));
    const std::string finished =
        "(pakbin>> mainDialogProc):  Install done, exit code 0, button reads \"Finish\".";
    ASSERT_TRUE(testing::waitUntil([&] { return output().find(finished) != std::string::npos; }))
        << output();
    EXPECT_TRUE(fs::exists(marker)) << output();
    ASSERT_TRUE(testing::waitUntil([&] { return display_->windowVisible(*main); }));
    EXPECT_TRUE(display_->screenshot(screenshotPath("main_dialog_finished.png")));

    // Finish closes the dialog.
    display_->click(*main, units.x(319), units.y(161));
    EXPECT_EQ(launcher->waitForExit(), 0) << output();
}

// The display going away under the dialog, as a dropped ssh -X connection
// or a logout takes it: the test kills the X server at a state it waited
// for, and the launcher finishes or undoes what it began and ends with a
// code of its own choosing, saying why on standard error and in its log.
class DisplayLossTest : public MainDialogOnDisplayTest {
protected:
    static constexpr std::chrono::milliseconds kWait{60000};

    // Install runs `script` as the installer.
    fs::path buildWithInstaller(const std::string& script)
    {
        test_support::writeBytes(temp_ / "payload/install.sh", script);
        fs::permissions(temp_ / "payload/install.sh", fs::perms::owner_exec, fs::perm_options::add);
        return build({{"SURROGATE", "install.sh"}});
    }

    std::unique_ptr<RunningProcess> launch(const fs::path& package)
    {
        return std::make_unique<RunningProcess>(package, std::vector<std::string>{},
                                                launcherOptions());
    }

    // What a launcher that did not get where the test waited for said: it
    // is ended (a failure of its own when it still ran).
    static std::string whatItSaid(RunningProcess& launcher)
    {
        const test_support::ProcessResult result = launcher.finish(std::chrono::seconds(1));
        return "exit code " + std::to_string(result.exitCode) + "\n" + result.out + result.err;
    }

    // The main dialog's window and its dialog units, once it is shown.
    std::optional<std::pair<std::string, DialogUnits>> awaitMainDialog()
    {
        std::optional<std::string> main =
            display_->waitForWindow(std::string("^") + kCaption + "$");
        if (!main) {
            return std::nullopt;
        }
        std::optional<XDisplay::Geometry> size = display_->geometry(*main);
        if (!size) {
            return std::nullopt;
        }
        return std::make_pair(*main, DialogUnits(*size, 351, 174));
    }

    void pressInstall(const std::string& main, const DialogUnits& units)
    {
        display_->click(main, units.x(319), units.y(161));
    }

    // Reads the launcher's standard output (the installer's as well) up to
    // the first line that begins with `prefix`; that line.
    static std::optional<std::string> awaitLine(RunningProcess& launcher, const std::string& prefix)
    {
        while (std::optional<std::string> line = launcher.nextLine(kWait)) {
            if (line->rfind(prefix, 0) == 0) {
                return line;
            }
        }
        return std::nullopt;
    }

    std::string defaultLog() const
    {
        return testing::textOfUtf16le(
            test_support::readBytes(temp_ / "sys/Vantor/DriverPackage/Log/DialogPkg.txt"));
    }

    std::vector<fs::path> tempEntries() const
    {
        std::vector<fs::path> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(temp_ / "tmp")) {
            entries.push_back(entry.path());
        }
        return entries;
    }

    std::string lossText() const
    {
        return "The connection to the display " + display_->name() +
               " was lost; the package dialog is closed";
    }

    // Standard error and the log tell the loss, the log before its last
    // line, the exit code's.
    void expectLossTold(const test_support::ProcessResult& result, const std::string& exitLine)
    {
        EXPECT_NE(result.err.find("pakrun: " + lossText() + "\n"), std::string::npos) << result.err;
        const std::string log = defaultLog();
        const std::size_t lost = log.find(lossText());
        const std::size_t exit = log.find(exitLine);
        ASSERT_NE(lost, std::string::npos) << log;
        ASSERT_NE(exit, std::string::npos) << log;
        EXPECT_LT(lost, exit) << log;
        EXPECT_EQ(log.find(lossText(), lost + 1), std::string::npos) << log;
    }
};

// What the user did before the display went; the dialog waits after it.
enum class BeforeTheLoss { Nothing, ExtractOnlyPressed, InstallDone };

struct WaitingLossCase {
    std::string name;
    BeforeTheLoss before;
    int exitCode;
    std::string exitLine;
};

void PrintTo(const WaitingLossCase& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayLossWhileWaitingTest : public DisplayLossTest,
                                    public ::testing::WithParamInterface<WaitingLossCase> {};

// Nothing runs that would need finishing: the launcher ends at once, with
// the last action's code as closing the dialog would give, or with 1 when
// none ended, as the package did nothing it was started for.
TEST_P(DisplayLossWhileWaitingTest, TheLauncherEndsWithTheLastActionsCodeOrOne)
{
    const WaitingLossCase& c = GetParam();
    const fs::path package = buildWithInstaller("#!/bin/sh\nexit 3\n");
    auto launcher = launch(package);
    ASSERT_TRUE(launcher->ok());
    auto main = awaitMainDialog();
    ASSERT_TRUE(main) << whatItSaid(*launcher);
    const auto& [window, units] = *main;
    switch (c.before) {
    case BeforeTheLoss::Nothing:
        break;
    case BeforeTheLoss::ExtractOnlyPressed:
        // Extract Only: 212, 154, 56 by 14; the folder dialog waits.
        display_->click(window, units.x(240), units.y(161));
        ASSERT_TRUE(display_->waitForWindow(std::string("^") + kCaption + "$", {window}))
            << whatItSaid(*launcher);
        break;
    case BeforeTheLoss::InstallDone:
        pressInstall(window, units);
        ASSERT_TRUE(awaitLine(*launcher, "(pakbin>> mainDialogProc):  Install done, exit code 3"))
            << whatItSaid(*launcher);
        break;
    }
    display_->killServer();
    const test_support::ProcessResult result = launcher->finish(kWait);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    expectLossTold(result, c.exitLine);
    EXPECT_TRUE(tempEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    States, DisplayLossWhileWaitingTest,
    ::testing::Values(WaitingLossCase{"MainDialog", BeforeTheLoss::Nothing, 1,
                                      "Exit code = 1 (Failure)"},
                      WaitingLossCase{"FolderDialog", BeforeTheLoss::ExtractOnlyPressed, 1,
                                      "Exit code = 1 (Failure)"},
                      WaitingLossCase{"FinishAfterInstall", BeforeTheLoss::InstallDone, 3,
                                      "Exit code = 3 (Optional prerequisite missing)"}),
    test_support::NamedBy<&WaitingLossCase::name>());

// Whether the child `pid` has stopped, looking until `deadline`; false as
// well when it ended. Nothing is consumed: its end stays to be waited for.
bool hasStopped(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT | WNOHANG) !=
            0) {
            return false;
        }
        if (info.si_pid == pid) {
            return info.si_code == CLD_STOPPED;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
}

bool holdsOpen(pid_t pid, const fs::path& folder, const std::string& member)
{
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.filename() == member &&
            target.string().rfind(folder.string() + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Stops the launcher (SIGSTOP) at a moment it has `member` below `folder`
// open, so that the display goes while that member is half written,
// whatever the machine's speed. True with the launcher stopped.
bool stopWhileWriting(pid_t pid, const fs::path& folder, const std::string& member)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && kill(pid, SIGSTOP) == 0) {
        if (!hasStopped(pid, deadline)) {
            return false;
        }
        if (holdsOpen(pid, folder, member)) {
            return true;
        }
        kill(pid, SIGCONT);
        // The launcher gets on with its work before the next look.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The payload stops unpacking, the member half written goes with the
// temporary folder, and the installer never starts.
TEST_F(DisplayLossTest, DuringTheExtractionItStopsAndTheFolderGoes)
{
    const fs::path marker = temp_ / "installer-ran";
    // Zeros pack small and unpack long: the launcher spends its time
    // writing the one large member.
    fs::create_directories(temp_ / "payload");
    std::ofstream(temp_ / "payload/big.bin").close();
    fs::resize_file(temp_ / "payload/big.bin", 128u << 20);
    const fs::path package = buildWithInstaller("#!/bin/sh\n: >'" + marker.string() + "'\n");
    fs::remove(temp_ / "payload/big.bin");
    auto launcher = launch(package);
    ASSERT_TRUE(launcher->ok());
    auto main = awaitMainDialog();
    ASSERT_TRUE(main) << whatItSaid(*launcher);
    pressInstall(main->first, main->second);
    ASSERT_TRUE(stopWhileWriting(launcher->pid(), temp_ / "tmp", "big.bin"))
        << whatItSaid(*launcher);
    display_->killServer();
    kill(launcher->pid(), SIGCONT);
    const test_support::ProcessResult result = launcher->finish(kWait);

    EXPECT_EQ(result.exitCode, 1) << result.err;
    expectLossTold(result, "Exit code = 1 (Failure)");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(tempEntries().empty());
    const std::string log = defaultLog();
    const std::size_t lost = log.find(lossText());
    const std::size_t member = log.find("\"big.bin\"", lost);
    const std::size_t report = log.find("Package extract error");
    const std::size_t deleting = log.find("Deleting temp folder");
    ASSERT_NE(member, std::string::npos) << log;
    EXPECT_LT(member, report) << log;
    EXPECT_LT(report, deleting) << log;
    EXPECT_EQ(log.find("Launching update program"), std::string::npos) << log;
}

// An installer that runs is waited for; its code is mapped and logged as
// in any run, the folder goes, and the launcher ends with that code.
TEST_F(DisplayLossTest, DuringTheInstallersRunItIsWaitedForAndItsCodeKept)
{
    // It says it runs, then ends with 5 when the test tells it to (or
    // with 99 after half a minute without a word).
    const fs::path package =
        buildWithInstaller("#!/bin/sh\n"
                           "trap 'kill \"$sleeper\" 2>/dev/null; exit 5' USR1\n"
                           "sleep 30 </dev/null >/dev/null 2>&1 &\n"
                           "sleeper=$!\n"
                           "echo \"installer running $$\"\n"
                           "wait \"$sleeper\"\n"
                           "exit 99\n");
    auto launcher = launch(package);
    ASSERT_TRUE(launcher->ok());
    auto main = awaitMainDialog();
    ASSERT_TRUE(main) << whatItSaid(*launcher);
    pressInstall(main->first, main->second);
    std::optional<std::string> running = awaitLine(*launcher, "installer running ");
    ASSERT_TRUE(running) << whatItSaid(*launcher);
    const pid_t installer = std::stoi(running->substr(std::string("installer running ").size()));
    display_->killServer();
    ASSERT_EQ(kill(installer, SIGUSR1), 0);
    const test_support::ProcessResult result = launcher->finish(kWait);

    EXPECT_EQ(result.exitCode, 5) << result.err;
    expectLossTold(result, "Exit code = 5 (Not applicable to this system)");
    EXPECT_TRUE(tempEntries().empty());
    const std::string log = defaultLog();
    const std::size_t complete = log.find("Update program Return code = 5");
    const std::size_t lost = log.find(lossText());
    const std::size_t deleting = log.find("Deleting temp folder");
    ASSERT_NE(complete, std::string::npos) << log;
    EXPECT_LT(complete, lost) << log;
    EXPECT_LT(lost, deleting) << log;
}

}  // namespace
}  // namespace pakbin
