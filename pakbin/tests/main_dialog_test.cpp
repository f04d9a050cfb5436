// The main dialog and the folder dialog driven through the test host: the
// user's presses are commands, what the dialogs show is the host's record.
#include "pakbin/main_dialog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pakbin/dialog_templates.h"
#include "pakbin/error_box.h"
#include "pakbin/message_text.h"
#include "pakbin/picture_view.h"
#include "pakbin/run_state.h"
#include "platform/module.h"
#include "platform/test_dialog_host.h"
#include "platform/window_state.h"
#include "platform/window_text.h"
#include "support/dialog_test_support.h"
#include "testing/scoped_environment.h"

namespace pakbin {
namespace {

using platform::TestDialogHost;
using platform::WindowHandle;
using test_support::ScopedEnvironment;

// Records one call to the fake update: the window and interactive flag it was given, the status
// line text read back after writing it, and whether the dialog counted as visible while the fake
// had it hidden. Tests count these entries to prove Install ran the update exactly once.
struct UpdateCall {
    WindowHandle window = nullptr;
    bool interactive = false;
    std::wstring statusDuringRun;
    bool dialogVisibleDuringRun = false;
};

// Records the arguments of one extract call. The folder is kept exactly as the dialog passed it,
// so the tests can see that it arrives wrapped in quotes.
struct ExtractCall {
    WindowHandle progressWindow = nullptr;
    std::wstring folder;
};

// Each test scripts the user's presses through host_ and reads the results from the host's record
// and from runState. The real actions are swapped for fakes whose results come from updateResult_
// and extractResult_, which a test sets before runMain.
class MainDialogTest : public ::testing::Test {
protected:
    // runState is process-wide, so every field the dialog reads or writes is reset here. Otherwise
    // an earlier test's installDone or exitCode would carry into this one.
    void SetUp() override
    {
        RunState& state = runState();
        state.exitCode = 0;
        state.installDone = false;
        state.extractFolder.clear();
        state.mainDialogWindow = nullptr;
        state.silentMode = false;
        // setMainDialogActions hands back the actions that were in force before, and they are kept
        // so TearDown can put them back. The lambdas capture this, so the values they return are
        // read at call time, not at SetUp.
        previousActions_ = setMainDialogActions({
            [this](WindowHandle window, bool interactive) {
                return fakeUpdate(window, interactive);
            },
            [this](WindowHandle progressWindow, const std::wstring& folder) {
                // A nonzero extractResult_ is what the dialog treats as a failed extraction, as
                // the failed-extraction test shows with 1.
                extractCalls_.push_back({progressWindow, folder});
                return extractResult_;
            },
        });
    }

    // Restores the actions replaced in SetUp. mainDialogWindow is cleared so that later tests and
    // showHelp never see the handle of a dialog that is already destroyed.
    void TearDown() override
    {
        setMainDialogActions(previousActions_);
        runState().mainDialogWindow = nullptr;
    }

    // The update as the real one behaves towards the dialog: its extraction
    // writes the file being unpacked into the status line, and it hides the
    // dialog around the installer.
    int32_t fakeUpdate(WindowHandle window, bool interactive)
    {
        // The two recorded fields start empty and false and are filled in by the steps below, in
        // this order.
        UpdateCall call{window, interactive, {}, false};
        // Writes the status line the way the real extraction does, leading space included. The
        // dialog clears it again after the run, so the test expects an empty status afterwards.
        platform::setControlText(window, main_dialog::kStatusLine, L" sub/file.inf");
        // Read back at once, because after the update returns the dialog has already cleared the
        // line and this value would be lost.
        call.statusDuringRun = status(window);
        // Hide followed by restore produces the Hide, Restore show-command sequence the Install
        // test expects.
        platform::hideWindow(window);
        // Sampled between hide and restore, so a correct dialog yields false here.
        call.dialogVisibleDuringRun = TestDialogHost::state(window).visible;
        platform::restoreWindow(window);
        updateCalls_.push_back(call);
        return updateResult_;
    }

    // Reads the host's record of the control's text, not a live window. This still works after the
    // dialog has been destroyed.
    static std::wstring text(WindowHandle dialog, int controlId)
    {
        return TestDialogHost::state(platform::dialogItem(dialog, controlId)).text;
    }
    static std::wstring status(WindowHandle dialog)
    {
        return text(dialog, main_dialog::kStatusLine);
    }
    // True once the dialog procedure asked the host to end the dialog. The window can still exist
    // at that point, so this is not the same as destroyed.
    static bool ended(WindowHandle dialog) { return TestDialogHost::state(dialog).ended; }

    // Runs the main dialog with `script` as the user.
    WindowHandle runMain(TestDialogHost::Script script)
    {
        // The script runs inside the modal loop once the dialog is initialised. runMainDialog
        // returns only after the dialog ends, and lastDialog then gives its handle so the test can
        // inspect the recorded state afterwards.
        host_.onDialog(kMainDialogResource, std::move(script));
        runMainDialog();
        return host_.lastDialog(kMainDialogResource);
    }

    TestDialogHost host_;
    MainDialogActions previousActions_;
    // The code the fake update returns; the dialog stores it as runState().exitCode.
    int32_t updateResult_ = 0;
    // The code the fake extraction returns; 0 counts as success.
    int extractResult_ = 0;
    std::vector<UpdateCall> updateCalls_;
    std::vector<ExtractCall> extractCalls_;
};

TEST_F(MainDialogTest, InitialisationFillsTheDialog)
{
    // The script sees the dialog after initialisation and before any user input, so everything
    // checked here was filled in by that initialisation.
    WindowHandle dialog = runMain([&](WindowHandle main) {
        TestDialogHost::Window& state = TestDialogHost::state(main);
        EXPECT_EQ(state.text, L"Vantor Driver Package");  // no CAPTION in the test program
        EXPECT_EQ(text(main, main_dialog::kInstallButton), L"Install");
        EXPECT_EQ(text(main, main_dialog::kExtractButton), L"Extract...");
        EXPECT_EQ(status(main), L"");
        EXPECT_EQ(text(main, main_dialog::kMakerNotice),
                  L"Vantor Technologies, Inc.\r\nAll rights reserved.");
        EXPECT_EQ(text(main, main_dialog::kNoticeYears), L"\u00A9 2009");
        // Without DESC the description is hidden.
        EXPECT_FALSE(
            TestDialogHost::state(platform::dialogItem(main, main_dialog::kDescription)).visible);
        // Large and small icons are loaded at 32 and 16 pixels.
        EXPECT_EQ(platform::iconPixelSize(state.largeIcon), 32);
        EXPECT_EQ(platform::iconPixelSize(state.smallIcon), 16);
        // Initialisation leaves the keyboard focus on the dialog itself.
        EXPECT_EQ(host_.focus(), main);
        EXPECT_EQ(runState().mainDialogWindow, main);
        // No picture resource in the test program: nothing in the list.
        EXPECT_EQ(pictureCount(), 0u);
    });
    // After runMainDialog returns, the dialog is destroyed and both icon handles are null, so
    // ending the dialog releases its icons.
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(TestDialogHost::state(dialog).destroyed);
    EXPECT_EQ(TestDialogHost::state(dialog).largeIcon, nullptr);
    EXPECT_EQ(TestDialogHost::state(dialog).smallIcon, nullptr);
}

TEST_F(MainDialogTest, ClosingWithoutActionEndsWithOneAndLeavesExitCodeZero)
{
    // Covers both ways of closing: Escape arrives as the cancel command, and an empty script lets
    // the host close the dialog as the close box would.
    for (bool escape : {true, false}) {
        // Reset on each pass so the second pass does not see a code left by the first.
        runState().exitCode = 0;
        WindowHandle dialog = runMain([&](WindowHandle main) {
            if (escape) {
                EXPECT_EQ(host_.command(main, platform::kIdCancel), platform::kTrue);
            }
            // Without a press the host closes it as the close box does.
        });
        // The dialog's own end result and the run's exit code are separate: closing without an
        // action ends the dialog with 1 but leaves exitCode at 0.
        EXPECT_EQ(TestDialogHost::state(dialog).endResult, 1);
        EXPECT_EQ(runState().exitCode, 0);
        // The quit code posted at the end carries runState().exitCode. The Install test sees 3
        // here after an update returned 3.
        EXPECT_EQ(platform::postedQuitCode(), 0);
        EXPECT_TRUE(updateCalls_.empty());
    }
}

TEST_F(MainDialogTest, InstallRunsTheUpdateOnceAndTurnsIntoFinish)
{
    // Traced through the test: the update returns 3, exitCode becomes 3, and the button becomes
    // Finish. The second press then ends the dialog with 1 and posts quit code 3.
    updateResult_ = 3;
    WindowHandle dialog = runMain([&](WindowHandle main) {
        EXPECT_EQ(host_.command(main, main_dialog::kInstallButton), platform::kTrue);
        ASSERT_EQ(updateCalls_.size(), 1u);
        EXPECT_EQ(updateCalls_[0].window, main);
        // The press from the dialog runs the update interactively.
        EXPECT_TRUE(updateCalls_[0].interactive);
        EXPECT_EQ(updateCalls_[0].statusDuringRun, L" sub/file.inf");
        EXPECT_FALSE(updateCalls_[0].dialogVisibleDuringRun);
        EXPECT_TRUE(TestDialogHost::state(main).visible);
        const std::vector<platform::ShowCommand> shows = {platform::ShowCommand::Hide,
                                                          platform::ShowCommand::Restore};
        EXPECT_EQ(TestDialogHost::state(main).showCommands, shows);
        // The dialog empties the status line once the update returns.
        EXPECT_EQ(status(main), L"");
        EXPECT_EQ(text(main, main_dialog::kInstallButton), L"Finish");
        EXPECT_TRUE(runState().installDone);
        EXPECT_EQ(runState().exitCode, 3);
        EXPECT_FALSE(ended(main));

        // The second press closes the dialog without another run.
        EXPECT_EQ(host_.command(main, main_dialog::kInstallButton), platform::kTrue);
        EXPECT_TRUE(ended(main));
    });
    EXPECT_EQ(updateCalls_.size(), 1u);
    EXPECT_EQ(TestDialogHost::state(dialog).endResult, 1);
    EXPECT_EQ(runState().exitCode, 3);
    EXPECT_EQ(platform::postedQuitCode(), 3);
}

TEST_F(MainDialogTest, UpdateEndingWithSixOrSevenClosesTheDialogAtOnce)
{
    // Each pair is an update code and whether the first Install press ends the dialog. Only 6 and
    // 7 close it at once; 0, 5 and 1 leave it open with Finish.
    const std::vector<std::pair<int32_t, bool>> table = {
        {6, true}, {7, true}, {0, false}, {5, false}, {1, false}};
    for (const auto& [code, closes] : table) {
        // Cleared because the previous pass set it. With installDone set, the press would act as
        // Finish and never call the update.
        runState().installDone = false;
        updateResult_ = code;
        bool endedAfterFirstPress = false;
        runMain([&](WindowHandle main) {
            host_.command(main, main_dialog::kInstallButton);
            endedAfterFirstPress = ended(main);
        });
        EXPECT_EQ(endedAfterFirstPress, closes) << code;
        EXPECT_EQ(runState().exitCode, code);
    }
}

TEST_F(MainDialogTest, ExtractOnlyUnpacksIntoTheTypedFolderInQuotes)
{
    runMain([&](WindowHandle main) {
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            // A folder containing a space. The dialog stores it wrapped in quotes, so "/tmp/x y"
            // becomes the quoted form both in runState and in the extract call.
            platform::setDialogItemText(folder, folder_dialog::kFolder, L"/tmp/x y");
            EXPECT_EQ(host_.command(folder, folder_dialog::kOk), platform::kTrue);
            EXPECT_EQ(TestDialogHost::state(folder).endResult, 1);
            EXPECT_EQ(runState().extractFolder, L"\"/tmp/x y\"");
        });
        EXPECT_EQ(host_.command(main, main_dialog::kExtractButton), platform::kTrue);
        EXPECT_FALSE(ended(main));
    });
    ASSERT_EQ(extractCalls_.size(), 1u);
    // The extract action receives no progress window from the main dialog.
    EXPECT_EQ(extractCalls_[0].progressWindow, nullptr);
    EXPECT_EQ(extractCalls_[0].folder, L"\"/tmp/x y\"");
    EXPECT_EQ(runState().exitCode, 0);
    ASSERT_EQ(host_.boxes().size(), 1u);
    const platform::MessageBoxRequest& box = host_.boxes()[0];
    // The success box is owned by the main dialog, has the caption Info and no icon, and leaves
    // exitCode at 0.
    EXPECT_EQ(box.owner, host_.lastDialog(kMainDialogResource));
    EXPECT_EQ(box.text, L"Package Content Extracted Successfully");
    EXPECT_EQ(box.caption, L"Info");
    EXPECT_EQ(box.icon, platform::BoxIcon::None);
}

TEST_F(MainDialogTest, FailedExtractionShowsTheFolderInTheStatusLineAndAnErrorBox)
{
    extractResult_ = 1;
    std::wstring statusAfter;
    runMain([&](WindowHandle main) {
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            platform::setDialogItemText(folder, folder_dialog::kFolder, L"/nowhere");
            host_.command(folder, folder_dialog::kOk);
        });
        host_.command(main, main_dialog::kExtractButton);
        statusAfter = status(main);
    });
    // On failure the status line names the quoted folder, exitCode takes the extraction's 1, and
    // an Error box with no icon follows.
    EXPECT_EQ(statusAfter, L"Unable to extract package to \"/nowhere\"");
    EXPECT_EQ(runState().exitCode, 1);
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, L"Package Content Extraction Failed");
    EXPECT_EQ(host_.boxes()[0].caption, L"Error");
    EXPECT_EQ(host_.boxes()[0].icon, platform::BoxIcon::None);
}

// Asked to end while Install or Extract Only runs, the launcher lets the
// action finish (the update run tells its installer and cleans up); then
// the dialog ends with the action's result and shows nothing more. Such a
// request stays for the rest of a process, so each case runs in its own.
TEST_F(MainDialogTest, ARequestToEndDuringAnActionEndsTheDialogAfterIt)
{
    // Each button runs in a death-test child of its own, because the end request raised inside
    // that child lasts for the rest of its process.
    for (const unsigned button : {main_dialog::kInstallButton, main_dialog::kExtractButton}) {
        auto pressWhileAskedToEnd = [&] {
            // Both fake actions raise SIGTERM while they run and then return a result. The dialog
            // must still take that result rather than die at once.
            setMainDialogActions({
                [](WindowHandle, bool) {
                    raise(SIGTERM);
                    return int32_t{3};
                },
                [](WindowHandle, const std::wstring&) {
                    raise(SIGTERM);
                    return 1;
                },
            });
            bool endedAfterPress = false;
            runMain([&](WindowHandle main) {
                host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
                    platform::setDialogItemText(folder, folder_dialog::kFolder, L"/out");
                    host_.command(folder, folder_dialog::kOk);
                });
                host_.command(main, button);
                endedAfterPress = ended(main);
            });
            // The child reports whether the dialog ended, the exit code and the box count on
            // standard error. _Exit(0) then ends it without running destructors or exit handlers,
            // so the parent can match that line.
            std::fprintf(stderr, "ended %d, exit code %d, boxes %zu\n", endedAfterPress ? 1 : 0,
                         static_cast<int>(runState().exitCode), host_.boxes().size());
            std::_Exit(0);
        };
        // The third argument is matched as a regular expression against the child's standard
        // error. Install expects the update's 3 and Extract Only the extraction's 1, with no boxes
        // in either case.
        EXPECT_EXIT(pressWhileAskedToEnd(), ::testing::ExitedWithCode(0),
                    button == main_dialog::kInstallButton ? "ended 1, exit code 3, boxes 0"
                                                          : "ended 1, exit code 1, boxes 0");
    }
}

// Outside its actions the dialog has nothing to undo: a request to end
// ends it at once, as it ends any program.
TEST_F(MainDialogTest, AfterAnActionARequestToEndEndsTheProcessAtOnce)
{
    // SIGTERM is raised only after Install has returned. The child is expected to die by that
    // signal, so _Exit below is never reached.
    auto askToEndAfterInstall = [&] {
        runMain([&](WindowHandle main) {
            host_.command(main, main_dialog::kInstallButton);
            raise(SIGTERM);
        });
        std::_Exit(0);
    };
    EXPECT_EXIT(askToEndAfterInstall(), ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(MainDialogTest, ExtractOnlyCanFollowInstallAndOverwritesTheExitCode)
{
    // Install leaves exitCode at 2. The successful extraction afterwards replaces it with 0, and
    // the button keeps reading Finish.
    updateResult_ = 2;
    runMain([&](WindowHandle main) {
        host_.command(main, main_dialog::kInstallButton);
        EXPECT_EQ(runState().exitCode, 2);
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            platform::setDialogItemText(folder, folder_dialog::kFolder, L"/out");
            host_.command(folder, folder_dialog::kOk);
        });
        host_.command(main, main_dialog::kExtractButton);
        EXPECT_EQ(text(main, main_dialog::kInstallButton), L"Finish");
    });
    EXPECT_EQ(runState().exitCode, 0);
}

TEST_F(MainDialogTest, CancelInTheFolderDialogChangesNothing)
{
    // A code set beforehand; cancelling the folder dialog must leave it as it is.
    runState().exitCode = 5;
    std::wstring statusAfter;
    runMain([&](WindowHandle main) {
        platform::setDialogItemText(main, main_dialog::kStatusLine, L"before");
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            EXPECT_EQ(host_.command(folder, folder_dialog::kCancel), platform::kTrue);
            // The folder dialog ends with 2 on Cancel, against 1 on OK.
            EXPECT_EQ(TestDialogHost::state(folder).endResult, 2);
        });
        host_.command(main, main_dialog::kExtractButton);
        statusAfter = status(main);
    });
    EXPECT_EQ(statusAfter, L"before");
    EXPECT_EQ(runState().exitCode, 5);
    EXPECT_TRUE(extractCalls_.empty());
    EXPECT_TRUE(host_.boxes().empty());
}

TEST_F(MainDialogTest, FolderTooLongForTheExtractionCopyFailsWithoutExtracting)
{
    // 258 characters plus the two quotes the dialog adds make 260. That is rejected before the
    // extract action is called, exitCode becomes 1 and the failure box is shown.
    const std::wstring typed(258, L'a');  // 260 characters with the quotes
    runMain([&](WindowHandle main) {
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            platform::setDialogItemText(folder, folder_dialog::kFolder, typed);
            host_.command(folder, folder_dialog::kOk);
        });
        host_.command(main, main_dialog::kExtractButton);
    });
    EXPECT_TRUE(extractCalls_.empty());
    EXPECT_EQ(runState().exitCode, 1);
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, L"Package Content Extraction Failed");
}

TEST_F(MainDialogTest, FolderDialogProposesTheDefaultFolder)
{
    ScopedEnvironment drive;
    drive.set("SYSTEMDRIVE", "/mnt/c");
    std::wstring expected;
    // defaultExtractFolder returns 1 on success and fills expected, given room for 1024
    // characters. The folder dialog must propose exactly this string.
    ASSERT_EQ(defaultExtractFolder(expected, 1024), 1);
    runMain([&](WindowHandle main) {
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            TestDialogHost::Window& state = TestDialogHost::state(folder);
            EXPECT_EQ(state.text, L"Vantor Driver Package");
            // The folder dialog is brought to the top and takes the focus when it opens.
            EXPECT_TRUE(state.broughtToTop);
            EXPECT_EQ(text(folder, folder_dialog::kFolder), expected);
            EXPECT_EQ(host_.focus(), folder);
        });
        host_.command(main, main_dialog::kExtractButton);
    });
    // The expected name is the running program's file name after the last '/', lowercased. The
    // test program has no SUBDIRNAME, so the sub-folder is "Unknown".
    const std::wstring program = platform::ownModulePath().value();
    std::wstring name = program.substr(program.rfind(L'/') + 1);
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    EXPECT_EQ(expected, L"/mnt/c/Vantor/DriverFiles/Unknown/" + name);
}

TEST_F(MainDialogTest, BrowseButtonPutsTheChosenFolderIntoTheEdit)
{
    // Answers are queued and consumed in order: the first Browse gets a folder, the second gets
    // nothing, which is how the host models a cancelled browser.
    host_.answerFolderBrowser(std::wstring(L"/chosen/folder"));
    host_.answerFolderBrowser(std::nullopt);
    runMain([&](WindowHandle main) {
        host_.onDialog(kFolderDialogResource, [&](WindowHandle folder) {
            EXPECT_EQ(host_.command(folder, folder_dialog::kBrowse), platform::kTrue);
            EXPECT_EQ(text(folder, folder_dialog::kFolder), L"/chosen/folder");
            // Cancelled: the edit keeps what it had.
            EXPECT_EQ(host_.command(folder, folder_dialog::kBrowse), platform::kFalse);
            EXPECT_EQ(text(folder, folder_dialog::kFolder), L"/chosen/folder");
            // Any other command is taken and does nothing.
            EXPECT_EQ(host_.command(folder, 4711), platform::kTrue);
            EXPECT_FALSE(ended(folder));
            host_.command(folder, folder_dialog::kCancel);
        });
        host_.command(main, main_dialog::kExtractButton);
    });
    ASSERT_EQ(host_.folderBrowsers().size(), 2u);
    EXPECT_EQ(host_.folderBrowsers()[0].title, L"Browse for Folder");
    // Both browser requests are recorded; the first is checked for its title, flags and owner,
    // which must be the folder dialog.
    EXPECT_EQ(host_.folderBrowsers()[0].flags, 0x200u);
    EXPECT_EQ(host_.folderBrowsers()[0].owner, host_.lastDialog(kFolderDialogResource));
}

TEST_F(MainDialogTest, DescriptionHidesItsSelectionOnItsOwnNotification)
{
    runMain([&](WindowHandle main) {
        WindowHandle description = platform::dialogItem(main, main_dialog::kDescription);
        // The same identifier from elsewhere is not the description's.
        EXPECT_EQ(host_.send(main, platform::kWmCommand,
                             platform::makeWordParam(main_dialog::kDescription, 0), 0),
                  platform::kFalse);
        EXPECT_FALSE(TestDialogHost::state(description).selectionHidden);
        // Only the description's own set-focus notification hides its selection, and that command
        // returns true.
        EXPECT_EQ(host_.command(main, main_dialog::kDescription, platform::kEditSetFocus),
                  platform::kTrue);
        EXPECT_TRUE(TestDialogHost::state(description).selectionHidden);
    });
}

TEST_F(MainDialogTest, OtherMessagesAndCommands)
{
    runMain([&](WindowHandle main) {
        // Both session-end queries are answered with true. Neither ends the dialog, as the check
        // at the end shows.
        EXPECT_EQ(host_.send(main, platform::kWmQueryEndSession, 0, 0), platform::kTrue);
        EXPECT_EQ(host_.send(main, platform::kWmEndSession, 1, 0), platform::kTrue);
        EXPECT_EQ(host_.paint(main), platform::kFalse);
        // A message the procedure does not handle returns false, and so does an unknown command.
        // The folder dialog, by contrast, takes an unknown command and returns true.
        EXPECT_EQ(host_.send(main, 0x0200, 0, 0), platform::kFalse);
        EXPECT_EQ(host_.command(main, 4711), platform::kFalse);
        EXPECT_FALSE(ended(main));
    });
}

TEST_F(MainDialogTest, PictureIsDrawnAtItsNaturalSizeAtTheTopLeftOfItsArea)
{
    // 100 pixels at 96 per inch are 2646 HIMETRIC units.
    const std::vector<std::pair<int, int>> table = {{96, 100}, {192, 200}};
    for (const auto& [dpi, pixels] : table) {
        host_.setPixelsPerInch({dpi, dpi});
        runMain([&](WindowHandle main) {
            WindowHandle area = platform::dialogItem(main, main_dialog::kPictureArea);
            // Adds a 100 by 100 bitmap to the picture area at offset 0, 0; it becomes the head of
            // the picture list.
            addPictureFromBytes(area, testing::makeBitmap(100, 100), 0, 0);
            ASSERT_EQ(pictureCount(), 1u);
            EXPECT_EQ(pictureListHead()->himetricWidth, 2646);
            EXPECT_EQ(pictureListHead()->himetricHeight, 2646);
            EXPECT_EQ(host_.paint(main), platform::kFalse);
            const auto& calls = TestDialogHost::state(area).renderCalls;
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].x, 0);
            // The destination starts at the bottom edge, y equal to the pixel height, with a
            // negative height. The picture therefore covers rows 0 up to that height from the
            // top-left corner of the area.
            EXPECT_EQ(calls[0].y, pixels);
            EXPECT_EQ(calls[0].width, pixels);
            EXPECT_EQ(calls[0].height, -pixels);
            EXPECT_EQ(calls[0].sourceX, 0);
            EXPECT_EQ(calls[0].sourceY, 0);
            // The whole source is drawn, in HIMETRIC units, from its origin.
            EXPECT_EQ(calls[0].sourceWidth, 2646);
            EXPECT_EQ(calls[0].sourceHeight, 2646);
        });
        // Destroying the dialog frees its picture.
        EXPECT_EQ(pictureCount(), 0u);
    }
}

TEST_F(MainDialogTest, BytesThatAreNoPictureLeaveTheListEmpty)
{
    runMain([&](WindowHandle main) {
        // These bytes are not a decodable picture, so nothing is added to the list.
        addPictureFromBytes(platform::dialogItem(main, main_dialog::kPictureArea), "GIF89a broken",
                            0, 0);
        EXPECT_EQ(pictureCount(), 0u);
    });
}

TEST_F(MainDialogTest, StatusTextGoesNowhereWithoutAWindow)
{
    // With a null window the text goes nowhere and the host records no dialog.
    platform::setControlText(nullptr, main_dialog::kStatusLine, L"lost");
    EXPECT_TRUE(host_.dialogs().empty());
}

// ---- The display going away -------------------------------------------------

const char* const kLossReport =
    "pakrun: The connection to the display :test was lost; the package dialog is closed\n";

// With the display gone nobody is left to choose anything: the dialog
// ends, with the code of the last action that ended, as closing it would
// give, or with 1 when none did. The loss is told once.
TEST_F(MainDialogTest, ALostDisplayEndsTheDialogWithTheLastActionsCodeOrOne)
{
    // before runs inside the main dialog's script ahead of the loss. exitCode and extractions are
    // the run code and the number of extract calls expected afterwards.
    struct Case {
        const char* what;
        std::function<void(TestDialogHost& host, WindowHandle main)> before;
        int32_t exitCode;
        std::size_t extractions;
    };
    // Queues a folder dialog script that types /out and presses OK. It captures the host by
    // reference; the host lives for the whole case.
    auto chooseFolder = [](TestDialogHost& host) {
        host.onDialog(kFolderDialogResource, [&host](WindowHandle folder) {
            platform::setDialogItemText(folder, folder_dialog::kFolder, L"/out");
            host.command(folder, folder_dialog::kOk);
        });
    };
    // Traced: with nothing done the code is 1; after Install it is updateResult_'s 3; after a good
    // extraction it is 0 with one call; a loss inside the folder dialog gives 1 and no extraction.
    const std::vector<Case> cases = {
        {"nothing done", [](TestDialogHost&, WindowHandle) {}, 1, 0},
        {"after Install",
         [](TestDialogHost& host, WindowHandle main) {
             host.command(main, main_dialog::kInstallButton);
         },
         3, 0},
        {"after Extract Only",
         [&](TestDialogHost& host, WindowHandle main) {
             chooseFolder(host);
             host.command(main, main_dialog::kExtractButton);
         },
         0, 1},
        {"in the folder dialog",
         [](TestDialogHost& host, WindowHandle main) {
             host.onDialog(kFolderDialogResource, [&host](WindowHandle) { host.loseDisplay(); });
             host.command(main, main_dialog::kExtractButton);
         },
         1, 0},
    };
    // Set once, so every case's Install returns 3.
    updateResult_ = 3;
    for (const Case& c : cases) {
        extractCalls_.clear();
        runState().exitCode = 0;
        runState().installDone = false;
        // A fresh host per case. After loseDisplay, the host refuses any new dialog, as the check
        // at the end of the loop shows, so one case's loss would spoil the next.
        TestDialogHost host;
        host.onDialog(kMainDialogResource, [&](WindowHandle main) {
            c.before(host, main);
            host.loseDisplay();
        });
        ::testing::internal::CaptureStderr();
        runMainDialog();
        // Exactly one report line reaches standard error, even in the case where the loss happens
        // inside the folder dialog.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kLossReport) << c.what;
        // The main dialog ends with -1 when the display is lost, unlike the 1 it gets when closed.
        EXPECT_EQ(TestDialogHost::state(host.lastDialog(kMainDialogResource)).endResult, -1)
            << c.what;
        EXPECT_EQ(runState().exitCode, c.exitCode) << c.what;
        EXPECT_EQ(extractCalls_.size(), c.extractions) << c.what;
        // No dialog starts on a display that is gone.
        EXPECT_EQ(platform::dialogBox(folderDialogTemplate(), nullptr, folderDialogProc), -1);
    }
}

// The display going while Install or Extract Only runs: the action goes on
// to its end (the real ones stop an extraction, wait for an installer and
// clean up), then the dialog ends with its result and shows nothing more.
TEST_F(MainDialogTest, ADisplayLostDuringAnActionEndsTheDialogAfterItWithItsResult)
{
    // The fakes below lose the display in the middle of the action and then return 4 for the
    // update or 1 for the extraction. The dialog must end with that result.
    for (const unsigned button : {main_dialog::kInstallButton, main_dialog::kExtractButton}) {
        runState().installDone = false;
        TestDialogHost host;
        // Replaces the fixture's fakes for this test; TearDown restores the previous actions.
        setMainDialogActions({
            [&host](WindowHandle, bool) {
                host.loseDisplay();
                return int32_t{4};
            },
            [&host](WindowHandle, const std::wstring&) {
                host.loseDisplay();
                return 1;
            },
        });
        bool endedAfterPress = false;
        std::wstring statusAfter;
        std::wstring installLabel;
        host.onDialog(kMainDialogResource, [&](WindowHandle main) {
            host.onDialog(kFolderDialogResource, [&host](WindowHandle folder) {
                platform::setDialogItemText(folder, folder_dialog::kFolder, L"/out");
                host.command(folder, folder_dialog::kOk);
            });
            host.command(main, button);
            endedAfterPress = ended(main);
            statusAfter = status(main);
            installLabel = text(main, main_dialog::kInstallButton);
        });
        ::testing::internal::CaptureStderr();
        runMainDialog();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kLossReport) << button;
        // The dialog ends right after the press, with an empty status line. The Install label is
        // not turned into Finish, and no Info or Error box is shown.
        EXPECT_TRUE(endedAfterPress) << button;
        EXPECT_EQ(statusAfter, L"") << button;
        EXPECT_EQ(installLabel, L"Install") << button;
        EXPECT_EQ(runState().exitCode, button == main_dialog::kInstallButton ? 4 : 1) << button;
        EXPECT_TRUE(host.boxes().empty()) << button;
    }
}

// An error box of the run says nothing the logs do not keep; with the
// display gone nobody would read it.
TEST_F(MainDialogTest, ErrorBoxesAreLeftOutOnceTheDisplayIsLost)
{
    // The first call, with the display present, adds one box.
    showErrorBox(true, 2);
    ASSERT_EQ(host_.boxes().size(), 1u);
    ::testing::internal::CaptureStderr();
    host_.loseDisplay();
    // The same call after the loss adds no box; the count stays at one.
    showErrorBox(true, 2);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_.boxes().size(), 1u);
}

// ---- Default extraction folder ----------------------------------------------

TEST(DefaultExtractFolderTest, IsMadeFromDriveSubfolderAndPackageName)
{
    struct Case {
        const wchar_t* modulePath;
        std::optional<std::string> subfolder;
        // nullopt leaves SYSTEMDRIVE unset, and the empty string sets it to nothing. Both give a
        // folder without a drive prefix, as the third and fourth rows show.
        std::optional<std::string> systemDrive;  // nothing: unset
        const wchar_t* expected;
    };
    // Traced: "/downloads/R123.EXE" is cut at ".EXE" in any case, leaving R123, and lowercased to
    // r123. It is then placed under the drive, the fixed folders and the sub-folder, or "Unknown"
    // when the sub-folder is absent.
    const std::vector<Case> table = {
        {L"/downloads/R123.EXE", "comm", "/mnt/c", L"/mnt/c/Vantor/DriverFiles/comm/r123"},
        {L"/downloads/R123.EXE", std::nullopt, "/mnt/c", L"/mnt/c/Vantor/DriverFiles/Unknown/r123"},
        {L"/downloads/R123.EXE", "comm", std::nullopt, L"/Vantor/DriverFiles/comm/r123"},
        {L"/opt/pkg/SamplePkg", "comm", "", L"/Vantor/DriverFiles/comm/samplepkg"},
        // Cut at the first ".exe", wherever it is.
        {L"/a.exe.d/Pkg.exe", "x", "", L"/Vantor/DriverFiles/x/a"},
        {L"/a/Pkg.exe.old", "x", "", L"/Vantor/DriverFiles/x/pkg"},
        // Code page 1252 sub-folder names widen by character value.
        {L"/p/Q", std::string("\xe9t\xe9"), "", L"/Vantor/DriverFiles/\u00e9t\u00e9/q"},
    };
    for (const Case& c : table) {
        ScopedEnvironment drive;
        drive.set("SYSTEMDRIVE", c.systemDrive);
        // The marker value shows the result string is overwritten on success.
        std::wstring folder = L"untouched";
        EXPECT_EQ(defaultExtractFolderFor(c.modulePath, c.subfolder, folder, 1024), 1)
            << c.modulePath;
        EXPECT_EQ(folder, c.expected) << c.modulePath;
    }
}

TEST(DefaultExtractFolderTest, FailsWithoutSeparatorBufferOrRoom)
{
    ScopedEnvironment drive;
    drive.set("SYSTEMDRIVE", "/d");
    std::wstring folder = L"untouched";
    // A module path without a '/' fails.
    EXPECT_EQ(defaultExtractFolderFor(L"R123.EXE", "comm", folder, 1024), 0);
    // A buffer size of 0 fails.
    EXPECT_EQ(defaultExtractFolderFor(L"/x/R123.EXE", "comm", folder, 0), 0);
    // "/d/Vantor/DriverFiles/comm/r123" is 31 characters: 32 with the
    // terminator fit, 31 do not.
    EXPECT_EQ(defaultExtractFolderFor(L"/x/R123.EXE", "comm", folder, 31), 0);
    // A failed call leaves the output string untouched.
    EXPECT_EQ(folder, L"untouched");
    EXPECT_EQ(defaultExtractFolderFor(L"/x/R123.EXE", "comm", folder, 32), 1);
    // An overlong module path of 516 slashes, and a 1024-character sub-folder even with room for
    // 4096, are both rejected with 0.
    EXPECT_EQ(defaultExtractFolderFor(std::wstring(516, L'/'), "comm", folder, 1024), 0);
    EXPECT_EQ(defaultExtractFolderFor(L"/x/a", std::string(1024, 's'), folder, 4096), 0);
}

// ---- Usage box ---------------------------------------------------------------

TEST(UsageBoxTest, ShowsGeneratorTitleAndUsageWithTheInformationIcon)
{
    TestDialogHost host;
    // With no main dialog window, the usage box has no owner.
    runState().mainDialogWindow = nullptr;
    // showHelp returns 1 and shows the generator title and the usage joined by a newline, with the
    // Information icon.
    EXPECT_EQ(showHelp(false), 1);
    ASSERT_EQ(host.boxes().size(), 1u);
    const platform::MessageBoxRequest& box = host.boxes()[0];
    EXPECT_EQ(box.caption, L"Vantor Driver Package");
    EXPECT_EQ(box.text, messageText(msg::kGeneratorTitle) + L"\n" + messageText(msg::kUsage));
    // The first 36 characters pin the title text and the carriage return right after it.
    EXPECT_EQ(box.text.substr(0, 36), L"Vantor Driver Package Generator 1.0\r");
    EXPECT_EQ(box.icon, platform::BoxIcon::Information);
    EXPECT_EQ(box.owner, nullptr);
}

TEST(UsageBoxTest, ShowsNothingWhenSilent)
{
    TestDialogHost host;
    // In silent mode showHelp still returns 1 but shows no box.
    EXPECT_EQ(showHelp(true), 1);
    EXPECT_TRUE(host.boxes().empty());
}

}  // namespace
}  // namespace pakbin
