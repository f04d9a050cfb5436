// The interactive launcher as a real process: without a display, and on a
// virtual X display driven with xdotool the way a user would.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_programs.h"
#include "support/x_display.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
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

    std::unique_ptr<BackgroundProcess>
    start(const fs::path& package, std::map<std::string, std::string> extraEnvironment = {})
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
                               // GTK keeps caches for the life of the process on purpose.
                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        options.environment.insert(extraEnvironment.begin(), extraEnvironment.end());
        fs::create_directories(temp_ / "tmp");
        fs::create_directories(temp_ / "home");
        return std::make_unique<BackgroundProcess>(package, std::vector<std::string>{}, options,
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

}  // namespace
}  // namespace pakbin
