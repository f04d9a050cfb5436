#include "pakbin/event_report.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event_log.h"
#include "support/syslog_capture.h"
#include "testing/case_name.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"
#include "testing/watchdog.h"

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

// A socket descriptor closed when the test leaves its scope.
struct OwnedSocket {
    explicit OwnedSocket(int descriptor) : fd(descriptor) {}
    ~OwnedSocket()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    const int fd;
};

// Beyond this many records the test does not fill a log's queue: each
// queued record holds about 800 bytes of the kernel's memory.
constexpr int kMostQueued = 1 << 17;

// Fills the queue of the log at `address` until it takes no more, and
// tells how many records it holds then; nothing when it took kMostQueued
// and still had room. A datagram socket's queue takes one record more than
// the network namespace's net.unix.max_dgram_qlen, counted in records
// whatever their size, while each sender may have only its send buffer's
// worth on the way (net.core.wmem_default, a few hundred small records):
// so each filler sends until it is refused, and the next one is fresh. A
// fresh socket, with nothing of its own outstanding, that is refused at
// once can be refused only by the full queue: that is the proof.
std::optional<int> fillQueue(const sockaddr_un& address)
{
    const std::string record = "filler";
    int queued = 0;
    while (queued <= kMostQueued) {
        const OwnedSocket filler(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (filler.fd < 0) {
            ADD_FAILURE() << "no socket for the filler: " << std::strerror(errno);
            return std::nullopt;
        }
        int sent = 0;
        while (sendto(filler.fd, record.data(), record.size(), MSG_DONTWAIT,
                      reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == static_cast<ssize_t>(record.size())) {
            ++sent;
        }
        if (errno != EAGAIN) {
            ADD_FAILURE() << "the filler's send failed: " << std::strerror(errno);
            return std::nullopt;
        }
        // The filler's records stay queued after it is closed.
        if (sent == 0) {
            return queued;
        }
        queued += sent;
    }
    return std::nullopt;
}

// A log that has stopped reading loses records instead of holding the
// launcher: with its queue full, each send gives up after a moment and the
// record is gone; once the log reads again, records arrive.
TEST(SystemLogStallTest, ALogThatNeverReadsDoesNotStallTheReports)
{
    constexpr int kReports = 3;
    // A send waits a second for room; a report still sending far later is
    // the stall.
    constexpr auto kReportBound = std::chrono::seconds(5);
    test_support::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.child("stuck");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const OwnedSocket stuck(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_GE(stuck.fd, 0);
    ASSERT_EQ(bind(stuck.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::optional<int> queued = fillQueue(address);
    if (!queued && !::testing::Test::HasFailure()) {
        GTEST_SKIP() << "the log's queue takes more than " << kMostQueued
                     << " records (net.unix.max_dgram_qlen of this network namespace): "
                     << "the test does not fill it";
    }
    ASSERT_TRUE(queued);

    // Everything the log holds, oldest first; reading it also frees a
    // sender waiting for room.
    const auto drain = [&stuck] {
        std::vector<std::string> held;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = recv(stuck.fd, buffer, sizeof buffer, 0)) >= 0) {
            held.emplace_back(buffer, static_cast<size_t>(got));
        }
        return held;
    };
    test_support::ScopedEnvironment environment;
    environment.set("PAKRUN_SYSLOG_SOCKET", path);
    for (int k = 0; k < kReports; ++k) {
        // On a thread of its own, so that a report that stalls is seen
        // stalling instead of holding the test.
        std::promise<void> reported;
        std::future<void> done = reported.get_future();
        std::thread reporter([&reported] {
            reportEvent(L"nobody reads this", kEventInformation);
            reported.set_value();
        });
        const bool inTime = done.wait_for(kReportBound) == std::future_status::ready;
        if (!inTime) {
            // Room in the queue is what ends the stalled send.
            drain();
        }
        test_support::joinWithin(reporter, "a report to a log read at last");
        ASSERT_TRUE(inTime) << "report " << k + 1 << " of " << kReports
                            << " to a log that never reads was still sending after "
                            << kReportBound.count() << " s";
    }
    EXPECT_EQ(drain(), std::vector<std::string>(static_cast<size_t>(*queued), "filler"))
        << "a report landed in the full queue, or it was not full";

    reportEvent(L"read at last", kEventInformation);
    const std::vector<std::string> held = drain();
    ASSERT_EQ(held.size(), 1u) << "no record once the log reads again";
    const std::optional<SyslogRecord> record = testing::parseSyslogRecord(held[0]);
    ASSERT_TRUE(record) << held[0];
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
