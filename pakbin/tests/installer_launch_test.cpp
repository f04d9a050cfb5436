// The installer launch driven in process: a replaceable process runner
// stands in for the installer, so that exit codes wider than a Linux
// process can return (1603, 3010, 3221225477) reach the translation.
#include "pakbin/installer_launch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/manifest_mapper.h"
#include "pakbin/password_masking.h"
#include "pakbin/run_state.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/text_encoding.h"
#include "support/test_programs.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::TempFolder;

// Plays the installer: writes its log lines, ends with the chosen code.
class FakeInstaller final : public platform::ProcessRunner {
public:
    // Records each request, then either fails the start by setting the last-error value and
    // returning no end, or appends logBytes to logPath as an installer writing its own log would
    // and returns exitCode.
    std::optional<platform::ProcessEnd> run(const platform::ProcessRequest& request) override
    {
        requests.push_back(request);
        if (startError) {
            platform::setLastError(*startError);
            return std::nullopt;
        }
        if (!logPath.empty()) {
            platform::appendFile(logPath, logBytes);
        }
        return platform::ProcessEnd{exitCode};
    }

    std::vector<platform::ProcessRequest> requests;
    std::optional<uint32_t> startError;
    // An empty optional makes run report an end with no readable code; the launcher counts that as
    // 1.
    std::optional<uint32_t> exitCode = 0u;
    std::wstring logPath;
    std::string logBytes;
};

// One reported event-log record, kept with how far the default log had grown when it arrived.
struct Event {
    uint16_t type;
    std::wstring text;
    std::size_t logSizeThen;  // how much of the default log existed when it came
};

class CapturedEvents final : public platform::EventLogSink {
public:
    void report(const platform::EventRecord& record) override
    {
        // The default log's size is read at the moment each record is reported, so tests can place
        // records relative to the log's content; a missing file counts as size 0.
        const std::size_t size = platform::readFile(logState().defaultLogPath).value_or("").size();
        events.push_back({record.type, record.text, size});
    }
    std::vector<Event> events;
};

class CapturedBoxes final : public platform::MessageBoxBackend {
public:
    void show(const platform::MessageBoxRequest& request) override { boxes.push_back(request); }
    std::vector<platform::MessageBoxRequest> boxes;
};

class InstallerLaunchTest : public ::testing::Test {
protected:
    // The launcher reads its run state, log state and remembered passwords as process-wide values,
    // so each test starts them afresh. Setup creates the default log and an empty installer log,
    // then hooks in the three fakes.
    void SetUp() override
    {
        // A fixed locale keeps system error texts, such as the one in the start-failure box, the
        // same on every machine.
        setenv("LANG", "C", 1);
        runState() = RunState();
        logState() = LogState();
        forgetPasswords();
        logState().defaultLogPath = (temp_ / "default.txt").wstring();
        ASSERT_EQ(createLogFile(logState().defaultLogPath), 1);
        logState().defaultLogOn = true;
        installerLog_ = (temp_ / "zop1234.tmp").wstring();
        ASSERT_TRUE(platform::writeFile(installerLog_, ""));
        installer_.logPath = installerLog_;
        platform::setProcessRunner(&installer_);
        platform::setEventLogSink(&events_);
        platform::setMessageBoxBackend(&boxes_);
    }
    // The fakes are fixture members that die with the fixture, so they are unhooked before that
    // happens and the shared state is cleared again.
    void TearDown() override
    {
        platform::setProcessRunner(nullptr);
        platform::setEventLogSink(nullptr);
        platform::setMessageBoxBackend(nullptr);
        runState() = RunState();
        forgetPasswords();
    }

    // Passes the fixture's executable, folder and installer log by pointer, returns the launcher's
    // 1 or 0, and stores the resulting package code in code.
    int launch(const std::wstring& arguments, int32_t& code, bool show = false)
    {
        return launchInstaller(&executable_, show, &arguments, &folder_, &installerLog_, &code,
                               std::nullopt);
    }

    std::string defaultLog()
    {
        // The default log is stored as UTF-16LE and is turned back into plain text so it can be
        // searched with std::string.
        return testing::textOfUtf16le(test_support::readBytes(temp_ / "default.txt"));
    }

    TempFolder temp_;
    FakeInstaller installer_;
    CapturedEvents events_;
    CapturedBoxes boxes_;
    std::wstring executable_ = L"/t/zop1234_tmp/Setup";
    std::wstring folder_ = L"/t/zop1234_tmp";
    std::wstring installerLog_;
};

TEST_F(InstallerLaunchTest, StartsTheCommandLineInTheGivenFolder)
{
    int32_t code = -7;
    EXPECT_EQ(launch(L"/s /l=/t/a.tmp", code), 1);
    ASSERT_EQ(installer_.requests.size(), 1u);
    // The command line is the executable, one blank, then the arguments exactly as given.
    EXPECT_EQ(installer_.requests[0].commandLine, L"/t/zop1234_tmp/Setup /s /l=/t/a.tmp");
    EXPECT_EQ(installer_.requests[0].currentFolder, L"/t/zop1234_tmp");
    EXPECT_FALSE(installer_.requests[0].show);
    EXPECT_FALSE(installer_.requests[0].timeLimitMs);
    // Asked to end, the launcher asks the installer to end too.
    EXPECT_TRUE(installer_.requests[0].passStopRequests);
    // The fake's default exit code 0 overwrites the -7 the test started with.
    EXPECT_EQ(code, 0);
}

TEST_F(InstallerLaunchTest, ThreeInformationRecordsWithTheInstallersLogBetweenTheSecondAndThird)
{
    installer_.logBytes = testing::utf16le("first line\r\nsecond line\r\n");
    int32_t code = 0;
    ASSERT_EQ(launch(L"/s", code), 1);
    ASSERT_EQ(events_.events.size(), 3u);
    for (const Event& event : events_.events) {
        EXPECT_EQ(event.type, 4);
    }
    EXPECT_EQ(events_.events[0].text, L">>>> Launching update program: /t/zop1234_tmp/Setup /s");
    EXPECT_EQ(events_.events[1].text.rfind(L"=== Logging started: ", 0), 0u);
    EXPECT_EQ(events_.events[2].text,
              L">>>> =========================================================================\r\n"
              L">>>> Update Complete\r\nUpdate program Return code = 0");

    const std::string log = defaultLog();
    // Each line of the installer's log appears in the default log followed by two more CRLF pairs.
    const std::size_t lines = log.find("first line\r\n\r\n\r\nsecond line\r\n\r\n\r\n");
    ASSERT_NE(lines, std::string::npos) << log;
    // Positions in the UTF-16 file are twice the text positions, after the
    // byte-order mark.
    EXPECT_LE((events_.events[1].logSizeThen - 2) / 2, lines);
    // The copied block is 33 characters long ("first line" with three CRLF pairs is 16, "second
    // line" with three is 17), so by the third record the log must reach at least 30 characters
    // past the block's start.
    EXPECT_GE((events_.events[2].logSizeThen - 2) / 2, lines + 30);
    EXPECT_LT(log.find("Logging started"), lines);
    EXPECT_GT(log.find("Update Complete"), lines);
}

struct CodeCase {
    uint32_t installerCode;
    int32_t packageCode;
};

TEST_F(InstallerLaunchTest, FixedConversionTranslatesTheInstallersCode)
{
    // Turning mapping mode off selects the fixed conversion table instead of the manifests.
    runState().mappingMode = false;
    // Codes that are not in the table, such as 5 and 1618, come back unchanged.
    for (const CodeCase& c :
         {CodeCase{0, 0}, CodeCase{1603, 1}, CodeCase{3010, 2}, CodeCase{1641, 6},
          CodeCase{1633, 5}, CodeCase{5, 5}, CodeCase{1618, 1618}}) {
        installer_.exitCode = c.installerCode;
        int32_t code = 0;
        EXPECT_EQ(launch(L"/s", code), 1);
        EXPECT_EQ(code, c.packageCode) << c.installerCode;
    }
    // The log keeps the installer's own code, 3010, not the translated 2.
    EXPECT_NE(defaultLog().find("Update program Return code = 3010"), std::string::npos);
}

// Only a 6 that a translation produced asks for a restart: the fixed
// table's 1641, not an installer's own 6 passing through.
TEST_F(InstallerLaunchTest, OnlyATranslatedSixRequestsARestart)
{
    runState().mappingMode = false;
    struct RestartCase {
        uint32_t installerCode;
        bool requested;
    };
    // 1641 is translated to 6 and asks for a restart. A raw 6 passes through unchanged, asks for
    // nothing, and only writes the note to the log.
    for (const RestartCase& c : {RestartCase{1641, true}, RestartCase{6, false},
                                 RestartCase{1603, false}, RestartCase{0, false}}) {
        installer_.exitCode = c.installerCode;
        int32_t code = 0;
        EXPECT_EQ(launch(L"/s", code), 1);
        EXPECT_EQ(runState().restartRequested, c.requested) << c.installerCode;
    }
    const std::string log = defaultLog();
    const std::string untranslated =
        "Update program return code 6 was not translated by the package: no system restart";
    // find and rfind meet only when the note occurs at most once, so over the four launches only
    // the raw 6 wrote it.
    EXPECT_EQ(log.find(untranslated), log.rfind(untranslated)) << "once, for the 6 alone";
    EXPECT_NE(log.find(untranslated), std::string::npos);
}

TEST_F(InstallerLaunchTest, MappingModeTranslatesThroughTheManifests)
{
    const fs::path payload = testing::sourceDir() / "examples/payload";
    runState().mappingMode = true;
    // The mapper reads two manifest files from the example payload. Under them 1641 stays 1641,
    // whereas the fixed table turns it into 6.
    runState().theMapper = std::make_unique<ManifestMapper>((payload / "Zop.xml").string(),
                                                            (payload / "kiv.xml").string());
    for (const CodeCase& c : {CodeCase{0, 0}, CodeCase{1603, 1}, CodeCase{3010, 2},
                              CodeCase{1641, 1641}, CodeCase{5, 5}}) {
        installer_.exitCode = c.installerCode;
        int32_t code = -9;
        EXPECT_EQ(launch(L"/s", code), 1);
        EXPECT_EQ(code, c.packageCode) << c.installerCode;
    }
}

// An installer that ended through an access violation: its code needs ten
// characters and is neither announced nor translated.
TEST_F(InstallerLaunchTest, CodeTooLongForItsTextComesBackUntranslated)
{
    runState().mappingMode = false;
    installer_.exitCode = 3221225477u;
    installer_.logBytes = testing::utf16le("crashing\r\n");
    int32_t code = 0;
    EXPECT_EQ(launch(L"/s", code), 0);
    // As a signed 32-bit value, 3221225477 is 3221225477 - 4294967296 = -1073741819.
    EXPECT_EQ(code, -1073741819);
    // Only two records arrive, with no completion record, yet the installer's log is still copied
    // into the default log.
    EXPECT_EQ(events_.events.size(), 2u);
    EXPECT_NE(defaultLog().find("crashing"), std::string::npos);
    EXPECT_EQ(defaultLog().find("Update Complete"), std::string::npos);
}

TEST_F(InstallerLaunchTest, NineCharacterCodesAreStillAnnounced)
{
    runState().mappingMode = false;
    // Both codes take nine characters as text, the second one counting its minus sign, so each is
    // still announced and passed through unchanged.
    for (uint32_t installerCode : {999999999u, static_cast<uint32_t>(-99999999)}) {
        installer_.exitCode = installerCode;
        int32_t code = 0;
        EXPECT_EQ(launch(L"/s", code), 1) << installerCode;
        EXPECT_EQ(code, static_cast<int32_t>(installerCode));
    }
    // -100000000 takes ten characters with its sign, so the launch returns 0, as it does for the
    // crash code.
    installer_.exitCode = static_cast<uint32_t>(-100000000);
    int32_t code = 0;
    EXPECT_EQ(launch(L"/s", code), 0);
    EXPECT_EQ(code, -100000000);
}

TEST_F(InstallerLaunchTest, UnreadableExitCodeCountsAsOneAndIsStillAnnounced)
{
    runState().mappingMode = false;
    installer_.exitCode = std::nullopt;
    int32_t code = 0;
    EXPECT_EQ(launch(L"/s", code), 1);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(events_.events.size(), 3u);
    // A code that cannot be read is announced as 1.
    EXPECT_NE(events_.events[2].text.find(L"Return code = 1"), std::wstring::npos);
}

TEST_F(InstallerLaunchTest, StartFailureGivesOneAndABoxOnlyWhenShown)
{
    // Setting startError makes the fake fail the start with this error value.
    installer_.startError = platform::kErrorFileNotFound;
    int32_t code = 0;
    EXPECT_EQ(launch(L"/s", code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(boxes_.boxes.empty());
    // Only two records arrive: nothing ran, so there is no completion record.
    EXPECT_EQ(events_.events.size(), 2u);

    // With show set, the same failure raises one box carrying the system text for the error, an
    // empty caption and the error icon.
    EXPECT_EQ(launch(L"/s", code, true), 0);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, L"No such file or directory");
    EXPECT_EQ(boxes_.boxes[0].caption, L"");
    EXPECT_EQ(boxes_.boxes[0].icon, platform::BoxIcon::Error);
}

// Once the launcher has been asked to end, its installer is not started
// (see platform/process.h), and whoever asked waits for the launcher: no
// box holds the end up. Such a request stays for the rest of a process, so
// this runs in its own.
TEST_F(InstallerLaunchTest, AStartRefusedAfterARequestToEndShowsNoBox)
{
    // Runs in the death-test child process. It makes a stop request pending, has the fake refuse
    // the start as an interrupted start would, prints the outcome for the matcher, and ends with
    // _Exit, which skips destructors and teardown.
    auto launchAfterRequest = [&] {
        platform::watchStopRequests();
        std::raise(SIGTERM);
        installer_.startError = EINTR;
        int32_t code = 0;
        const int result = launch(L"/s", code, true);
        std::fprintf(stderr, "result %d, code %d, boxes %zu\n", result, static_cast<int>(code),
                     boxes_.boxes.size());
        std::_Exit(0);
    };
    EXPECT_EXIT(launchAfterRequest(), ::testing::ExitedWithCode(0), "result 0, code 1, boxes 0");
}

TEST_F(InstallerLaunchTest, CommandLineOf516CharactersIsNotStarted)
{
    // The executable, a blank and the arguments: 515 characters fit.
    const std::wstring fits(515 - executable_.size() - 1, L'a');
    int32_t code = 0;
    // The executable is 20 characters long, so fits holds 494 characters and the command line is
    // exactly 515.
    EXPECT_EQ(launch(fits, code), 1);
    EXPECT_EQ(installer_.requests.size(), 1u);
    // One more character makes 516: the launch returns 0 with code 1, and the fake sees no second
    // request.
    EXPECT_EQ(launch(fits + L"a", code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(installer_.requests.size(), 1u);
    // All three records come from the first launch; the refused one adds none.
    EXPECT_EQ(events_.events.size(), 3u);
}

TEST_F(InstallerLaunchTest, MissingArgumentsGiveOneWithoutAStart)
{
    int32_t code = 0;
    // A null arguments pointer gives 0 and code 1, and nothing is started.
    EXPECT_EQ(launchInstaller(&executable_, false, nullptr, &folder_, &installerLog_, &code,
                              std::nullopt),
              0);
    EXPECT_EQ(code, 1);
    // With a null code pointer there is nowhere to put a code, so the call gives 0 without a
    // start.
    EXPECT_EQ(launchInstaller(&executable_, false, &folder_, &folder_, &installerLog_, nullptr,
                              std::nullopt),
              0);
    EXPECT_TRUE(installer_.requests.empty());
}

TEST_F(InstallerLaunchTest, PasswordReachesTheInstallerButNotTheLogsOrEvents)
{
    // The password is taken from an option line, so the launcher can mask it wherever that text
    // appears later.
    rememberPasswords(L"/s /p=secret");
    const std::wstring arguments = L"/s  /v\"LOGFILE=/t/a.tmp PASSWORD=secret \"";
    int32_t code = 0;
    ASSERT_EQ(launch(arguments, code), 1);
    // The installer itself still gets the real password.
    EXPECT_NE(installer_.requests[0].commandLine.find(L"PASSWORD=secret "), std::wstring::npos);
    // The six-character password shows as eight asterisks, so the mask does not reveal its length.
    EXPECT_EQ(events_.events[0].text, L">>>> Launching update program: /t/zop1234_tmp/Setup /s  "
                                      L"/v\"LOGFILE=/t/a.tmp PASSWORD=******** \"");
    EXPECT_EQ(defaultLog().find("secret"), std::string::npos);
    for (const Event& event : events_.events) {
        EXPECT_EQ(event.text.find(L"secret"), std::wstring::npos);
    }
}

}  // namespace
}  // namespace pakbin
