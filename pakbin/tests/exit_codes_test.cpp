/*
 * Tests the exit step. exitCodeMessage maps a code to its message, and finishAndExit writes "Exit
 * code = n (text)" to the default log and ends the process. It restarts the system for a 6 the run
 * asked for, and not for a 6 it did not ask for. Because finishAndExit never returns, it runs
 * inside EXPECT_EXIT children; each child installs its own SystemRestarter and leaves behind a log
 * or an exit code for the parent to check. setSystemRestarter returns the previous restarter, so a
 * test running in the parent can put it back.
 */
#include "pakbin/exit_codes.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/message_text.h"
#include "pakbin/run_state.h"
#include "platform/restart.h"
#include "support/utf16le.h"
#include "testing/case_name.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace pakbin {
namespace {

using test_support::readBytes;
using test_support::TempFolder;
using testing::utf16le;

// Keeps each request and reports success, so no real restart happens and the test can check the
// request's fields.
class RecordingRestarter : public platform::SystemRestarter {
public:
    bool requestRestart(const platform::RestartRequest& request) override
    {
        requests.push_back(request);
        return true;
    }
    std::vector<platform::RestartRequest> requests;
};

struct ExitCase {
    int32_t code;
    uint32_t message;
    std::string text;
};

void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.text;
}

class FinishAndExitTest : public ::testing::TestWithParam<ExitCase> {};

// The exit step ends the process: run it in a child and read what it left
// in its log.
TEST_P(FinishAndExitTest, WritesTheCodesMessageAndEndsWithTheCode)
{
    const ExitCase& c = GetParam();
    EXPECT_EQ(exitCodeMessage(c.code), c.message);
    TempFolder temp;
    std::wstring logPath = (temp / "run.log").wstring();
    // Set before the fork so that the child inherits it; the cases expect the log in the English
    // wording they list.
    setenv("LANG", "C", 1);
    // The block runs in a child process, and only the code's low byte reaches the parent. So 1608
    // (0x648) is expected as 72, and -1 as 255.
    EXPECT_EXIT(
        {
            RecordingRestarter restarter;
            platform::setSystemRestarter(&restarter);
            runState().restartRequested = isRestartCode(c.code);
            logState().defaultLogPath = logPath;
            logState().defaultLogOn = createLogFile(logPath) == 1;
            finishAndExit(c.code);
        },
        ::testing::ExitedWithCode(c.code & 0xFF), "");
    // The expected log is the UTF-16LE byte-order mark FF FE, then the exit line, then two CRLF
    // pairs, all in UTF-16LE.
    EXPECT_EQ(readBytes(temp / "run.log"),
              std::string("\xFF\xFE", 2) + utf16le(c.text) + utf16le("\r\n\r\n"));
}

// Codes 0 to 6 have messages of their own; 7, 1608 and -1 all fall to kExitUnknown.
INSTANTIATE_TEST_SUITE_P(
    Codes, FinishAndExitTest,
    ::testing::Values(ExitCase{0, msg::kExitSuccess, "Exit code = 0 (Success)"},
                      ExitCase{1, msg::kExitFailure, "Exit code = 1 (Failure)"},
                      ExitCase{2, msg::kExitRebootRequired, "Exit code = 2 (Reboot required)"},
                      ExitCase{3, msg::kExitOptionalPrerequisite,
                               "Exit code = 3 (Optional prerequisite missing)"},
                      ExitCase{4, msg::kExitRequiredPrerequisite,
                               "Exit code = 4 (Required prerequisite missing)"},
                      ExitCase{5, msg::kExitNotApplicable,
                               "Exit code = 5 (Not applicable to this system)"},
                      ExitCase{6, msg::kExitRestarting, "Exit code = 6 (Restarting System)"},
                      ExitCase{7, msg::kExitUnknown, "Exit code = 7 (Unknown error)"},
                      ExitCase{1608, msg::kExitUnknown, "Exit code = 1608 (Unknown error)"},
                      ExitCase{-1, msg::kExitUnknown, "Exit code = -1 (Unknown error)"}),
    [](const auto& test) { return test_support::caseName("code", test.param.code); });

TEST(RestartTest, OnlySixRestarts)
{
    // Neither -6 nor 3010 is a restart code; only 6 itself is.
    for (int32_t code : {-6, 0, 1, 5, 7, 3010}) {
        EXPECT_FALSE(isRestartCode(code)) << code;
    }
    EXPECT_TRUE(isRestartCode(6));
}

TEST(RestartTest, RestartSystemAsksForTheRequestedRestart)
{
    RecordingRestarter restarter;
    platform::SystemRestarter* previous = platform::setSystemRestarter(&restarter);
    // The two true arguments arrive as force and reboot and 30 as timeoutSeconds; the 1 follows
    // from the restarter accepting.
    EXPECT_EQ(restartSystem(true, true, L"", 30), 1);
    // Restores the previous restarter before this local one goes out of scope.
    platform::setSystemRestarter(previous);
    ASSERT_EQ(restarter.requests.size(), 1u);
    EXPECT_TRUE(restarter.requests[0].force);
    EXPECT_TRUE(restarter.requests[0].reboot);
    EXPECT_EQ(restarter.requests[0].timeoutSeconds, 30u);
}

// A code 6 that the translation asked for restarts with one forced request
// and 30 seconds before the process ends; the child reports what it
// recorded through its exit code.
TEST(RestartTest, ExitStepRestartsForARequestedSix)
{
    // The child ends with 42 only for a forced reboot request with a 30-second timeout and no
    // message. Any other request gives 43, and a finishAndExit that never asked would end with 6.
    EXPECT_EXIT(
        {
            runState().restartRequested = true;
            class Checking : public platform::SystemRestarter {
            public:
                bool requestRestart(const platform::RestartRequest& r) override
                {
                    if (r.force && r.reboot && r.timeoutSeconds == 30 && r.message.empty()) {
                        std::_Exit(42);
                    }
                    std::_Exit(43);
                }
            } checking;
            platform::setSystemRestarter(&checking);
            finishAndExit(6);
        },
        ::testing::ExitedWithCode(42), "");
}

// An installer's own 6 that no translation produced: the process still ends
// with 6, the log calls it an unknown code, and nothing restarts.
TEST(RestartTest, UnrequestedSixEndsWithSixWithoutARestart)
{
    TempFolder temp;
    const std::wstring logPath = (temp / "run.log").wstring();
    setenv("LANG", "C", 1);
    EXPECT_EXIT(
        {
            class Refusing : public platform::SystemRestarter {
            public:
                // Any restart request ends the child with 43 instead of the expected 6.
                bool requestRestart(const platform::RestartRequest&) override { std::_Exit(43); }
            } refusing;
            platform::setSystemRestarter(&refusing);
            runState().restartRequested = false;
            logState().defaultLogPath = logPath;
            logState().defaultLogOn = createLogFile(logPath) == 1;
            finishAndExit(6);
        },
        ::testing::ExitedWithCode(6), "");
    // Without a requested restart, code 6 is logged as an unknown error, not as "Restarting
    // System" as in the parameterized case.
    EXPECT_EQ(readBytes(temp / "run.log"),
              std::string("\xFF\xFE", 2) + utf16le("Exit code = 6 (Unknown error)\r\n\r\n"));
}

}  // namespace
}  // namespace pakbin
