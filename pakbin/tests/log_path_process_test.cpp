// Log paths that name something other than a regular file, through the
// real launcher running as root: a link another user planted in a folder
// open to everybody is never written through, a named pipe never holds the
// run up, and an installer's log that is a link or a pipe is not copied.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/update_run_fixture.h"
#include "support/utf16le.h"
#include "testing/file_bytes.h"
#include "testing/running_process.h"

namespace fs = std::filesystem;

namespace pakbin {
namespace {

using test_support::ProcessResult;
using test_support::readBytes;
using test_support::RunningProcess;
using test_support::writeBytes;

constexpr auto kWait = std::chrono::seconds(20);
// Somebody who is not root.
constexpr uid_t kOtherUser = 65534;
// UTF-16LE text, so that it would show in the launcher's log if it were
// ever copied there as an installer's log.
const std::string kPrecious = testing::utf16le("root's secret\r\n");

class LogPathProcessTest : public testing::UpdateRunFixture {
protected:
    void SetUp() override
    {
        UpdateRunFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        buildMappingPackage();
        // A folder everybody may write to, as /tmp is.
        fs::create_directories(temp_ / "shared");
        ASSERT_EQ(chmod((temp_ / "shared").c_str(), 01777), 0);
        writeBytes(temp_ / "precious", kPrecious);
        ASSERT_EQ(chmod((temp_ / "precious").c_str(), 0600), 0);
    }

    // The launcher, which must end within the bound: a run that waited on a
    // pipe would not.
    ProcessResult runBounded(const std::vector<std::string>& args)
    {
        test_support::ProcessOptions options;
        options.workingFolder = temp_.path();
        options.environment = environment_;
        RunningProcess launcher(package_, args, options);
        EXPECT_TRUE(launcher.ok());
        ProcessResult result = launcher.finish(kWait);
        for (std::string& datagram : syslog_.takeDatagrams()) {
            datagrams_.push_back(std::move(datagram));
        }
        return result;
    }

    fs::path defaultLogPath() const { return temp_ / "sys/Vantor/DriverPackage/Log/Pkg.txt"; }

    // Another user's link at `path` to the precious file.
    void plantLink(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        fs::create_symlink(temp_ / "precious", path);
        ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0);
    }

    // Another user's named pipe at `path`, which nobody reads or writes.
    void plantPipe(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0);
    }

    // The run went on to its end: the installer ran and the system log has
    // the installer's end and the exit code's record.
    void expectRunEnded(const ProcessResult& result, const std::string& name)
    {
        EXPECT_EQ(result.exitCode, 0) << name << result.err;
        EXPECT_TRUE(installer().ran) << name;
        bool completeRecorded = false;
        for (const testing::SyslogRecord& record : takeRecords()) {
            completeRecorded |=
                record.text.find("Update program Return code = 0") != std::string::npos;
        }
        EXPECT_TRUE(completeRecorded) << name;
        fs::remove(temp_ / "record");
    }

    void expectPreciousUntouched(const std::string& name)
    {
        EXPECT_EQ(readBytes(temp_ / "precious"), kPrecious) << name;
        struct stat info {};
        ASSERT_EQ(stat((temp_ / "precious").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(info.st_uid, 0u) << name;
    }
};

struct PlantedLogCase {
    std::string name;
    std::vector<std::string> options;
    bool pipe;
};

// A log that cannot be created is tried once more as a Unicode log at the
// same path; that fails too, so nothing is logged to files, and the run
// goes on with the system log alone.
TEST_F(LogPathProcessTest, PlantedLinkIsNeverWrittenThroughAndAPipeNeverWaitedOn)
{
    const fs::path shared = temp_ / "shared/run.log";
    const std::vector<PlantedLogCase> cases = {
        {"ANSI log, link", {"/s", "/l=" + shared.string()}, false},
        {"Unicode log, link", {"/s", "/u=" + shared.string()}, false},
        {"ANSI log, pipe", {"/s", "/l=" + shared.string()}, true},
        {"Unicode log, pipe", {"/s", "/u=" + shared.string()}, true},
        {"default log, link", {"/s"}, false},
        {"default log, pipe", {"/s"}, true},
    };
    for (const PlantedLogCase& c : cases) {
        const fs::path planted = c.options.size() > 1 ? shared : defaultLogPath();
        if (c.pipe) {
            plantPipe(planted);
        } else {
            plantLink(planted);
        }
        const ProcessResult result = runBounded(c.options);

        expectRunEnded(result, c.name);
        expectPreciousUntouched(c.name);
        EXPECT_EQ(fs::symlink_status(planted).type(),
                  c.pipe ? fs::file_type::fifo : fs::file_type::symlink)
            << c.name;
        if (c.options.size() > 1) {
            EXPECT_FALSE(fs::exists(defaultLogPath())) << c.name;
        }
        fs::remove(planted);
    }
}

struct InstallerLogCase {
    std::string leftAs;
    int reason;
};

TEST_F(LogPathProcessTest, InstallersLogThatIsALinkOrAPipeIsNotCopied)
{
    const std::vector<InstallerLogCase> cases = {
        {"/dev/zero", ELOOP},
        {(temp_ / "precious").string(), ELOOP},
        {"pipe", EINVAL},
    };
    for (const InstallerLogCase& c : cases) {
        environment_["PAKTEST_LOG_AS"] = c.leftAs;
        const ProcessResult result = runBounded({"/s"});

        expectRunEnded(result, c.leftAs);
        expectPreciousUntouched(c.leftAs);
        // Nothing of the installer's log, whatever it pointed to.
        EXPECT_LT(fs::file_size(defaultLogPath()), 16u * 1024) << c.leftAs;
        const std::string log = defaultLog();
        const std::size_t refused =
            log.find("Exit code = " + std::to_string(c.reason) + " (Unknown error)");
        const std::size_t complete = log.find("Update program Return code = 0");
        ASSERT_NE(refused, std::string::npos) << c.leftAs << "\n" << log;
        EXPECT_LT(refused, complete) << c.leftAs;
        EXPECT_NE(log.find("Exit code = 0 (Success)"), std::string::npos) << c.leftAs;
        EXPECT_EQ(log.find("root's secret"), std::string::npos) << c.leftAs;
        EXPECT_TRUE(tempEntries().empty()) << c.leftAs;
    }
}

}  // namespace
}  // namespace pakbin
