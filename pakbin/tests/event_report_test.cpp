#include "pakbin/event_report.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "support/syslog_capture.h"
#include "testing/case_name.h"
#include "testing/temp_folder.h"

namespace pakbin {
namespace {

using testing::SyslogCapture;
using testing::SyslogRecord;

class RecordingSink final : public platform::EventLogSink {
public:
    void report(const platform::EventRecord& record) override { records.push_back(record); }
    std::vector<platform::EventRecord> records;
};

struct TypeCase {
    uint16_t type;
    uint32_t eventId;
};

void PrintTo(const TypeCase& c, std::ostream* out)
{
    *out << "type " << c.type;
}

class EventIdTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EventIdTest, TypeGivesTheEventIdentifierAndCategoryOne)
{
    RecordingSink sink;
    platform::EventLogSink* previous = platform::setEventLogSink(&sink);
    reportEvent(L"text", GetParam().type);
    platform::setEventLogSink(previous);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].source, L"KIV");
    EXPECT_EQ(sink.records[0].type, GetParam().type);
    EXPECT_EQ(sink.records[0].eventId, GetParam().eventId);
    EXPECT_EQ(sink.records[0].category, 1u);
    EXPECT_EQ(sink.records[0].text, L"text");
}

INSTANTIATE_TEST_SUITE_P(Table, EventIdTest,
                         ::testing::Values(TypeCase{0, 1}, TypeCase{1, 3}, TypeCase{2, 2},
                                           TypeCase{4, 1}, TypeCase{8, 3}, TypeCase{16, 3}),
                         [](const auto& test) {
                             return test_support::caseName("type", test.param.type);
                         });

// Sets the socket variable for one test.
class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* saved = std::getenv("PAKRUN_SYSLOG_SOCKET");
        saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("PAKRUN_SYSLOG_SOCKET", capture_.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_) {
            setenv("PAKRUN_SYSLOG_SOCKET", saved_->c_str(), 1);
        } else {
            unsetenv("PAKRUN_SYSLOG_SOCKET");
        }
    }

    SyslogCapture capture_;
    std::optional<std::string> saved_;
};

TEST_F(SystemLogTest, ErrorAndInformationRecordsReachTheSystemLog)
{
    reportEvent(L"Authentication failure", kEventError);
    reportEvent(L"Package authenticated \u00e9", kEventInformation);
    reportEvent(L"careful", kEventWarning);
    std::vector<SyslogRecord> records = capture_.takeRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].priority, 1 * 8 + 3);
    EXPECT_EQ(records[0].tag, "KIV");
    EXPECT_EQ(records[0].pid, static_cast<long>(getpid()));
    EXPECT_EQ(records[0].eventId, 3u);
    EXPECT_EQ(records[0].category, 1u);
    EXPECT_EQ(records[0].text, "Authentication failure");
    EXPECT_EQ(records[1].priority, 1 * 8 + 6);
    EXPECT_EQ(records[1].eventId, 1u);
    EXPECT_EQ(records[1].text, "Package authenticated \xC3\xA9");
    EXPECT_EQ(records[2].priority, 1 * 8 + 4);
    EXPECT_EQ(records[2].eventId, 2u);
    EXPECT_EQ(records[0].raw.substr(0, 4), "<11>");
}

TEST_F(SystemLogTest, MissingSocketLosesTheRecordQuietly)
{
    setenv("PAKRUN_SYSLOG_SOCKET", (capture_.path() + ".none").c_str(), 1);
    reportEvent(L"lost", kEventError);
    EXPECT_TRUE(capture_.takeDatagrams().empty());
}

// A log that has stopped reading loses records instead of holding the
// launcher: with its queue full, each send gives up after a moment and the
// record is gone; once the log reads again, records arrive.
TEST(SystemLogStallTest, ALogThatNeverReadsDoesNotStallTheReports)
{
    constexpr int kReports = 3;
    // A send waits a second for room; a report that took far longer would
    // be the stall.
    constexpr auto kReportBound = std::chrono::seconds(5);
    test_support::TempFolder folder;
    const std::string path = (folder / "stuck").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int stuck = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(bind(stuck, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The test fills the log's queue itself, until it takes no more.
    const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(filler, 0);
    const std::string fill = "filler";
    int queued = 0;
    while (sendto(filler, fill.data(), fill.size(), MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(fill.size())) {
        ++queued;
    }
    ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
    ASSERT_GT(queued, 0);

    setenv("PAKRUN_SYSLOG_SOCKET", path.c_str(), 1);
    for (int k = 0; k < kReports; ++k) {
        const auto start = std::chrono::steady_clock::now();
        reportEvent(L"nobody reads this", kEventInformation);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kReportBound) << "report " << k;
    }
    std::vector<std::string> held;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = recv(stuck, buffer, sizeof buffer, 0)) >= 0) {
        held.emplace_back(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(held, std::vector<std::string>(static_cast<size_t>(queued), fill))
        << "a report landed in the full queue";

    reportEvent(L"read at last", kEventInformation);
    unsetenv("PAKRUN_SYSLOG_SOCKET");
    got = recv(stuck, buffer, sizeof buffer, 0);
    close(filler);
    close(stuck);
    ASSERT_GT(got, 0) << "no record once the log reads again";
    const std::optional<SyslogRecord> record =
        testing::parseSyslogRecord(std::string(buffer, static_cast<size_t>(got)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text, "read at last");
}

TEST(SyslogRecordTest, ParsesTheRecordShape)
{
    std::optional<SyslogRecord> record = testing::parseSyslogRecord(
        "<14>Dec  4 09:05:01 KIV[42]: (event 1, category 1) line one\nline two");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->priority, 14);
    EXPECT_EQ(record->time, "Dec  4 09:05:01");
    EXPECT_EQ(record->pid, 42);
    EXPECT_EQ(record->text, "line one\nline two");
    EXPECT_FALSE(testing::parseSyslogRecord("<14>KIV: text"));
}

}  // namespace
}  // namespace pakbin
