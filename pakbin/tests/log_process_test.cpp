// The launcher's log files as real runs leave them, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>

#include <gtest/gtest.h>

#include "pakbin/log_files.h"
#include "pakbin/password_masking.h"
#include "pakbin/run_state.h"
#include "platform/last_error.h"
#include "platform/user.h"
#include "support/test_programs.h"
#include "support/test_zip.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/process_runner.h"
#include "testing/running_process.h"
#include "testing/temp_folder.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;
using testing::utf16le;

const std::string kBom = "\xFF\xFE";

std::string hostName()
{
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

std::string userName()
{
    std::optional<std::wstring> name = platform::userName();
    return name ? std::string(name->begin(), name->end()) : std::string();
}

// The run header's text with its line breaks as given, for the run's
// date (the one part a test cannot know beforehand).
std::string header(const std::string& command, const std::string& date, const std::string& lineEnd)
{
    return "===============> Vantor Driver Package application started <===============" + lineEnd +
           lineEnd + "Command:\t" + command + lineEnd + lineEnd + "Date:\t\t" + date + lineEnd +
           lineEnd + "=========================================================================";
}

std::string dateIn(const std::string& narrowLog)
{
    std::smatch match;
    std::regex date(R"(Date:\t\t(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}))");
    return std::regex_search(narrowLog, match, date) ? match[1].str() : std::string("no date");
}

// Every second byte of an ASCII UTF-16LE text.
std::string narrowed(const std::string& utf16)
{
    std::string text;
    for (std::size_t i = 0; i < utf16.size(); i += 2) {
        text.push_back(utf16[i]);
    }
    return text;
}

class LogProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PAK_SKIP_UNLESS_THE_LAUNCHER_RUNS();
        writeBytes(temp_ / "payload/readme.txt", "hello\n");
        package_ = testing::buildPackage(temp_, temp_ / "payload",
                                         {{"SUPPORTLOGDIR", "/Vantor/DriverPackage/log"}});
        plain_ = testing::buildPackage(temp_, temp_ / "payload", {}, "Plain");
        fs::create_directories(temp_ / "work");
    }

    // The run's environment: `extra` over the test's system drive, TEMP
    // and language (an empty value unsets the variable).
    ProcessOptions options(const std::map<std::string, std::string>& extra = {
                               {"USERDOMAIN", "VANTOR"}}) const
    {
        ProcessOptions result;
        result.workingFolder = temp_ / "work";
        result.environment = {{"SYSTEMDRIVE", (temp_ / "sys").string()},
                              {"LANG", "C"},
                              {"TEMP", (temp_ / "tmp").string()}};
        for (const auto& [name, value] : extra) {
            result.environment[name] = value;
        }
        return result;
    }

    ProcessResult run(const fs::path& package, const std::vector<std::string>& args,
                      std::map<std::string, std::string> extra = {{"USERDOMAIN", "VANTOR"}})
    {
        return test_support::runProcess(package, args, options(extra));
    }

    std::string out() const { return (temp_ / "out").string(); }

    TempFolder temp_;
    fs::path package_;
    fs::path plain_;
};

TEST_F(LogProcessTest, DefaultLogBelowTheSystemDriveInTheResourcesFolder)
{
    ASSERT_EQ(run(package_, {"/s", "/e=" + out()}).exitCode, 0);
    const std::string log = readBytes(temp_ / "sys/Vantor/DriverPackage/log/Pkg.txt");
    const std::string command = package_.string() + " /s /e=" + out();
    EXPECT_EQ(log, kBom + utf16le(header(command, dateIn(narrowed(log)), "\r\n") + "\r\n\r\n" +
                                  ">>>> User: VANTOR\\" + userName() + "\r\n\r\n" +
                                  "Exit code = 0 (Success)\r\n\r\n"));
}

TEST_F(LogProcessTest, RunTwiceKeepsOnlyTheSecondRun)
{
    ASSERT_EQ(run(package_, {"/s", "/e=" + out() + "1"}).exitCode, 0);
    ASSERT_EQ(run(package_, {"/s", "/e=" + out() + "2"}).exitCode, 0);
    const std::string log = narrowed(readBytes(temp_ / "sys/Vantor/DriverPackage/log/Pkg.txt"));
    EXPECT_EQ(log.find(out() + "1"), std::string::npos);
    EXPECT_NE(log.find(out() + "2"), std::string::npos);
    EXPECT_EQ(log.find("application started"), log.rfind("application started"));
}

TEST_F(LogProcessTest, WithoutTheResourceTheDefaultFolderEndsInASlash)
{
    ASSERT_EQ(run(plain_, {"/s", "/e=" + out()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(temp_ / "sys/Vantor/DriverPackage/Log/Plain.txt"));
}

TEST_F(LogProcessTest, UnicodeLogInTheCurrentFolderAndNoDefaultLog)
{
    ASSERT_EQ(run(package_, {"/s", "/e=" + out(), "/u=run.log"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
    const std::string log = readBytes(temp_ / "work/run.log");
    const std::string command = package_.string() + " /s /e=" + out() + " /u=run.log";
    EXPECT_EQ(log, kBom + utf16le(header(command, dateIn(narrowed(log)), "\r\n") + "\r\n\r\n" +
                                  ">>>> User: VANTOR\\" + userName() + "\r\n\r\n" +
                                  "Exit code = 0 (Success)\r\n\r\n"));
}

TEST_F(LogProcessTest, AnsiLogIntoAFolderThatIsMade)
{
    const std::string path = (temp_ / "logs/new/run.txt").string();
    ASSERT_EQ(run(package_, {"/s", "/e=" + out(), "/l=" + path}).exitCode, 0);
    EXPECT_FALSE(fs::exists(temp_ / "sys"));
    const std::string log = readBytes(path);
    const std::string command = package_.string() + " /s /e=" + out() + " /l=" + path;
    // The message's own CR LF become CR CR LF; each entry ends in CR LF CR LF.
    EXPECT_EQ(log, header(command, dateIn(log), "\r\r\n") + "\r\n\r\n" + ">>>> User: VANTOR\\" +
                       userName() + "\r\n\r\n" + "Exit code = 0 (Success)\r\n\r\n");
}

TEST_F(LogProcessTest, FailedExtractionIsLoggedInTheAnsiLog)
{
    const std::string path = (temp_ / "run.txt").string();
    writeBytes(temp_ / "Bare", testing::packageImage(package_));
    fs::permissions(temp_ / "Bare", fs::perms(0755));
    ASSERT_EQ(run(temp_ / "Bare", {"/s", "/e=" + out(), "/l=" + path}).exitCode, 1);
    const std::string log = readBytes(path);
    const std::string tail =
        "Unable to extract package to " + out() + "\r\n\r\nExit code = 1 (Failure)\r\n\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(LogProcessTest, WithoutUserDomainTheHostNameStandsIn)
{
    ASSERT_EQ(run(package_, {"/s", "/e=" + out()}, {}).exitCode, 0);
    const std::string log = readBytes(temp_ / "sys/Vantor/DriverPackage/log/Pkg.txt");
    EXPECT_NE(log.find(utf16le(">>>> User: " + hostName() + "\\" + userName() + "\r\n\r\n")),
              std::string::npos);
    ASSERT_EQ(run(package_, {"/s", "/e=" + out()}, {{"USERDOMAIN", ""}}).exitCode, 0);
    EXPECT_NE(readBytes(temp_ / "sys/Vantor/DriverPackage/log/Pkg.txt")
                  .find(utf16le(">>>> User: " + hostName() + "\\")),
              std::string::npos);
}

// A double quote is part of a Linux name like any other character: the
// default log goes where the system drive names it, quote and all, in the
// folder made for it, and nowhere else. Without a usable TEMP the update
// then ends with 1 for its temporary folder, and the log says why.
TEST_F(LogProcessTest, SystemDriveHoldingADoubleQuoteHasTheLogWhereItNames)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string tail;
    };
    const fs::path drive = temp_ / "sys\"drive";
    const std::vector<Case> cases = {
        {{"/s", "/e=" + out()}, 0, "Exit code = 0 (Success)\r\n\r\n"},
        {{"/s"},
         1,
         "Temp base folder:  " + drive.string() + "/tmp/\r\n\r\nExit code = 1 (Failure)\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProcessOptions unquoted = options();
        unquoted.environment["SYSTEMDRIVE"] = drive.string();
        unquoted.environment.erase("TEMP");
        ASSERT_EQ(test_support::runProcess(package_, c.args, unquoted).exitCode, c.exitCode);

        const std::string log = readBytes(drive / "Vantor/DriverPackage/log/Pkg.txt");
        ASSERT_EQ(log.substr(0, kBom.size()), kBom);
        const std::string tail = utf16le(c.tail);
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        EXPECT_FALSE(fs::exists(temp_ / "sysdrive"));
        EXPECT_FALSE(fs::exists(temp_ / "sys"));
    }
}

// Quotes around the system drive, or before it, are not part of the folder
// made for the log, and the log lies in that very folder: never a folder in
// one place and the log tried in another.
TEST_F(LogProcessTest, QuotesAroundTheSystemDriveLeaveTheLogInTheFolderMadeForIt)
{
    struct Case {
        std::string drive;
        fs::path made;
    };
    const std::string drive = (temp_ / "quoted").string();
    const std::vector<Case> cases = {
        {"\"" + drive, temp_ / "quoted"},
        {"\"" + drive + "\"", temp_ / "quoted\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        ASSERT_EQ(run(package_, {"/s", "/e=" + out()}, {{"SYSTEMDRIVE", c.drive}}).exitCode, 0);
        const std::string log = readBytes(c.made / "Vantor/DriverPackage/log/Pkg.txt");
        const std::string tail = utf16le("Exit code = 0 (Success)\r\n\r\n");
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
        EXPECT_TRUE(fs::is_empty(temp_ / "work"));
        fs::remove_all(c.made);
    }
}

// A log that cannot be made (its name is longer than a folder entry may be)
// takes the folders made for it away again; the update goes on without it.
TEST_F(LogProcessTest, ALogThatCannotBeMadeLeavesNoFolderMadeForIt)
{
    const std::string tooLong(256, 'a');
    const fs::path longDefault = testing::buildPackage(
        temp_, temp_ / "payload", {{"SUPPORTLOGDIR", "/logs/new/" + tooLong}}, "Long");
    struct Case {
        fs::path package;
        std::string option;
    };
    const std::vector<Case> cases = {
        {package_, "/l=" + (temp_ / "logs/new" / tooLong).string() + ".txt"},
        {package_, "/u=" + (temp_ / "logs/new" / tooLong).string() + ".txt"},
        {longDefault, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package.filename().string() + " " + c.option);
        std::vector<std::string> args = {"/s", "/e=" + out()};
        if (!c.option.empty()) {
            args.push_back(c.option);
        }
        ASSERT_EQ(run(c.package, args, {{"SYSTEMDRIVE", temp_.path().string()}}).exitCode, 0);
        EXPECT_TRUE(fs::exists(temp_ / "out/readme.txt"));
        EXPECT_FALSE(fs::exists(temp_ / "logs"));
        fs::remove_all(temp_ / "out");
    }
}

// What runs sharing one log wrote, read back byte by byte: byte-order
// marks and whole entries, one after the other. Nothing else.
class LogPieces {
public:
    LogPieces(std::string header, std::vector<std::string> entries) : entries_(std::move(entries))
    {
        const std::size_t date = header.find(kDatePlaceholder);
        headerStart_ = utf16le(header.substr(0, date));
        headerEnd_ = utf16le(header.substr(date + kDatePlaceholder.size()));
        for (std::string& entry : entries_) {
            entry = utf16le(entry);
        }
    }

    // The pieces found, as "BOM", "header" or the entry's index; the
    // offset of the first byte that begins none of them ends the list as
    // "torn at N".
    std::vector<std::string> split(const std::string& log) const
    {
        std::vector<std::string> pieces;
        std::size_t at = 0;
        while (at < log.size()) {
            if (log.compare(at, kBom.size(), kBom) == 0) {
                pieces.push_back("BOM");
                at += kBom.size();
            } else if (std::size_t end = headerEndingAt(log, at)) {
                pieces.push_back("header");
                at = end;
            } else if (std::optional<std::size_t> entry = entryAt(log, at)) {
                pieces.push_back(std::to_string(*entry));
                at += entries_[*entry].size();
            } else {
                pieces.push_back("torn at " + std::to_string(at));
                break;
            }
        }
        return pieces;
    }

    static constexpr std::string_view kDatePlaceholder = "@DATE@";

private:
    // Where a whole run header that begins at `at` ends; 0 when none does.
    std::size_t headerEndingAt(const std::string& log, std::size_t at) const
    {
        constexpr std::size_t kDateBytes = 2 * 19;
        if (log.compare(at, headerStart_.size(), headerStart_) != 0) {
            return 0;
        }
        const std::size_t date = at + headerStart_.size();
        if (date + kDateBytes > log.size() ||
            !std::regex_match(narrowed(log.substr(date, kDateBytes)),
                              std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")) ||
            log.compare(date + kDateBytes, headerEnd_.size(), headerEnd_) != 0) {
            return 0;
        }
        return date + kDateBytes + headerEnd_.size();
    }

    std::optional<std::size_t> entryAt(const std::string& log, std::size_t at) const
    {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (log.compare(at, entries_[i].size(), entries_[i]) == 0) {
                return i;
            }
        }
        return std::nullopt;
    }

    std::string headerStart_;
    std::string headerEnd_;
    std::vector<std::string> entries_;
};

// Every run empties the shared log and writes its byte-order mark while
// the others append their entries: the mark lands after them, never on
// their first bytes.
TEST_F(LogProcessTest, RunsSharingOneLogNeverTearAnEntry)
{
    constexpr int kRounds = 3;
    constexpr int kRunsPerRound = 40;
    // The same command line for every run: each has a working folder of
    // its own, below which "out" is its own extraction folder.
    const std::string command = package_.string() + " /s /e=out";
    const LogPieces expected(
        header(command, std::string(LogPieces::kDatePlaceholder), "\r\n") + "\r\n\r\n",
        {">>>> User: VANTOR\\" + userName() + "\r\n\r\n", "Exit code = 0 (Success)\r\n\r\n"});
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<test_support::RunningProcess>> runs;
        for (int i = 0; i < kRunsPerRound; ++i) {
            ProcessOptions own = options();
            own.workingFolder = temp_ / ("work " + std::to_string(round) + "-" + std::to_string(i));
            fs::create_directories(own.workingFolder);
            runs.push_back(std::make_unique<test_support::RunningProcess>(
                package_, std::vector<std::string>{"/s", "/e=out"}, own));
        }
        for (std::unique_ptr<test_support::RunningProcess>& run : runs) {
            EXPECT_EQ(run->finish().exitCode, 0);
        }

        const std::string log = readBytes(temp_ / "sys/Vantor/DriverPackage/log/Pkg.txt");
        const std::vector<std::string> pieces = expected.split(log);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.back().rfind("torn at ", 0), std::string::npos) << pieces.back();
        // The last run to empty the log left its mark and all its entries.
        EXPECT_NE(std::find(pieces.begin(), pieces.end(), "BOM"), pieces.end());
        EXPECT_NE(std::find(pieces.begin(), pieces.end(), "header"), pieces.end());
        EXPECT_NE(std::find(pieces.begin(), pieces.end(), "1"), pieces.end());
    }
}

class LogInProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runState() = RunState();
        logState() = LogState();
    }
    TempFolder temp_;
};

TEST_F(LogInProcessTest, DefaultLogPathWithoutTheResourceHasADoubledSlash)
{
    const char* saved = std::getenv("SYSTEMDRIVE");
    std::string savedValue = saved ? saved : "";
    setenv("SYSTEMDRIVE", (temp_ / "sys").c_str(), 1);
    EXPECT_EQ(setupLog(), 1);
    if (saved) {
        setenv("SYSTEMDRIVE", savedValue.c_str(), 1);
    } else {
        unsetenv("SYSTEMDRIVE");
    }
    // This test program carries no SUPPORTLOGDIR resource.
    EXPECT_EQ(logState().defaultLogPath,
              (temp_ / "sys").wstring() + L"/Vantor/DriverPackage/Log//log_process_test.txt");
    EXPECT_TRUE(logState().defaultLogOn);
    EXPECT_EQ(logState().userLogPath, logState().defaultLogPath);
}

TEST_F(LogInProcessTest, MissingInstallerLogLeavesMessage44WithInsert2)
{
    LogState& logs = logState();
    logs.userLogPath = (temp_ / "u.log").wstring();
    ASSERT_EQ(createLogFile(logs.userLogPath), 1);
    logs.unicodeLogOn = true;
    copyInstallerLog((temp_ / "missing.log").wstring());
    EXPECT_EQ(readBytes(temp_ / "u.log"), kBom + utf16le("Exit code = 2 (Unknown error)\r\n\r\n"));
}

TEST_F(LogInProcessTest, InstallerLogLinesBecomeEntriesInEachLog)
{
    LogState& logs = logState();
    logs.defaultLogPath = (temp_ / "d.log").wstring();
    logs.userLogPath = (temp_ / "a.log").wstring();
    ASSERT_EQ(createLogFile(logs.defaultLogPath), 1);
    ASSERT_EQ(createAnsiLogFile(logs.userLogPath), 1);
    logs.defaultLogOn = true;
    logs.ansiLogOn = true;
    writeBytes(temp_ / "installer.log", utf16le("one\r\ntwo\r\nthree\r\n"));
    copyInstallerLog((temp_ / "installer.log").wstring());
    EXPECT_EQ(readBytes(temp_ / "d.log"),
              kBom + utf16le("one\r\n\r\n\r\ntwo\r\n\r\n\r\nthree\r\n\r\n\r\n"));
    EXPECT_EQ(readBytes(temp_ / "a.log"), "one\r\r\n\r\n\r\ntwo\r\r\n\r\n\r\nthree\r\r\n\r\n\r\n");
}

class InstallerLogCopyTest : public LogInProcessTest {
protected:
    void SetUp() override
    {
        LogInProcessTest::SetUp();
        forgetPasswords();
        LogState& logs = logState();
        logs.defaultLogPath = (temp_ / "d.log").wstring();
        ASSERT_EQ(createLogFile(logs.defaultLogPath), 1);
        logs.defaultLogOn = true;
    }
    void TearDown() override { forgetPasswords(); }

    // The default log's entries after its byte-order mark.
    std::string entries() { return readBytes(temp_ / "d.log").substr(kBom.size()); }
};

// Read through a line-by-line reader with a 1024-character buffer: lines of
// up to 1023 characters, line end included, come whole; longer ones in
// pieces of 1023.
TEST_F(InstallerLogCopyTest, LongLinesComeInPiecesOf1023Characters)
{
    writeBytes(temp_ / "installer.log",
               utf16le(std::string(1021, 'a') + "\r\n" + std::string(2047, 'b')));
    copyInstallerLog((temp_ / "installer.log").wstring());
    const std::string end = utf16le("\r\n\r\n");
    EXPECT_EQ(entries(), utf16le(std::string(1021, 'a') + "\r\n") + end +
                             utf16le(std::string(1023, 'b')) + end +
                             utf16le(std::string(1023, 'b')) + end + utf16le("b") + end);
}

TEST_F(InstallerLogCopyTest, RememberedPasswordsAreMaskedInTheCopiedLines)
{
    rememberPasswords(L"/s /p=secret");
    // The second line's password crosses the 1023rd character: that piece
    // ends before it.
    writeBytes(temp_ / "installer.log",
               utf16le("using password secret.\r\n" + std::string(1020, 'a') + "secret" +
                       std::string(10, 'b') + "\r\n"));
    copyInstallerLog((temp_ / "installer.log").wstring());
    const std::string end = utf16le("\r\n\r\n");
    EXPECT_EQ(entries(), utf16le("using password ********.\r\n") + end +
                             utf16le(std::string(1020, 'a')) + end +
                             utf16le("********" + std::string(10, 'b') + "\r\n") + end);
}

// Reading that stops part way: the lines read so far, then message 0x44
// with the error number.
TEST_F(InstallerLogCopyTest, ReadFailurePartWayLogsTheLinesSoFarThenTheError)
{
    const std::string bytes = utf16le("one\r\ntwo");
    bool given = false;
    copyInstallerLogFrom([&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        if (given) {
            platform::setLastError(EIO);
            return std::nullopt;
        }
        given = true;
        EXPECT_GE(size, bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer);
        return bytes.size();
    });
    const std::string end = utf16le("\r\n\r\n");
    EXPECT_EQ(entries(), utf16le("one\r\n") + end + utf16le("two") + end +
                             utf16le("Exit code = " + std::to_string(EIO) + " (Unknown error)") +
                             end);
}

struct NotARegularLogCase {
    std::string name;
    std::function<void(const fs::path&)> make;
    int reason;
};

// What the installer may leave in place of its log is never followed, read
// or waited on: the copy fails as an open does, with the reason.
TEST_F(InstallerLogCopyTest, AnythingButARegularFileIsNotRead)
{
    writeBytes(temp_ / "other.log", utf16le("not the installer's\r\n"));
    const std::vector<NotARegularLogCase> cases = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, EINVAL},
        {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ELOOP},
        {"link to a file",
         [this](const fs::path& p) { fs::create_symlink(temp_ / "other.log", p); }, ELOOP},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, EINVAL},
    };
    for (const NotARegularLogCase& c : cases) {
        const fs::path log = temp_ / ("installer log, " + c.name);
        c.make(log);
        ASSERT_EQ(createLogFile(logState().defaultLogPath), 1);
        copyInstallerLog(log.wstring());
        EXPECT_EQ(entries(),
                  utf16le("Exit code = " + std::to_string(c.reason) + " (Unknown error)\r\n\r\n"))
            << c.name;
    }
}

}  // namespace
}  // namespace pakbin
