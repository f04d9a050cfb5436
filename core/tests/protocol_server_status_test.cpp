// What becomes of a request, step by step, as its notifier hears it: a
// ZEP server against the running modem stand-in.
#include "core/protocol_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/tests/zep_server_test_support.h"

namespace server_test {
namespace {

using namespace std::string_literals;

const std::string kStatusRequest = "\x00\x01\x00\x22\x00\x00\x00"s;
// The answer to it: the result TLV, then the status TLV (1, disconnected).
const std::string kStatusResponse =
    "\x02\x01\x00\x22\x00\x0b\x00\x02\x04\x00\x00\x00\x00\x00\x01\x01\x00\x01"s;

class ProtocolServerStatusTest : public ZepServerTest {
protected:
    void SetUp() override
    {
        ZepServerTest::SetUp();
        StartAndConnect(server_);
    }

    TestZEPServer server_;
    Reports reports_;
};

TEST_F(ProtocolServerStatusTest, ARequestIsSentThenItsResponseReceived)
{
    EXPECT_EQ(server_.AddRequest(reports_.request(pktRequestMessage())), 2u);
    EXPECT_EQ(reports_.await(2), (std::vector<Report>{{1, 0}, {3, 1}}));
    EXPECT_EQ(reports_.requestIds(), (std::vector<uint32_t>{2, 2}));
    const auto seen = modem_.nextRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->hex, "00010022000000");
    EXPECT_EQ(bytesOf(server_.GetLog().GetBuffer(0)), kStatusRequest);
    EXPECT_EQ(bytesOf(server_.GetLog().GetBuffer(1)), kStatusResponse);
    EXPECT_EQ(server_.AddRequest(reports_.request(pktRequestMessage())), 3u);
}

TEST_F(ProtocolServerStatusTest, WithoutAResponseTheRequestEndsAfterTheResponseTimeOut)
{
    const Clock::time_point added = Clock::now();
    SendUnanswered(server_, reports_);
    EXPECT_EQ(reports_.await(2), (std::vector<Report>{{1, 0}, {2, 0}}));
    // The timer starts once the request is written, after it was added.
    EXPECT_GE(Clock::now() - added, 2000ms);
}

TEST_F(ProtocolServerStatusTest, ATransmitOnlyRequestEndsWhenWritten)
{
    sProtocolRequest request = reports_.request(pktRequestMessage());
    request.mbTransmitOnly = true;
    ASSERT_NE(server_.AddRequest(request), 0u);
    ASSERT_TRUE(modem_.nextRequest());
    // The stand-in answers; the answer is logged and matches nothing.
    ASSERT_TRUE(eventually([this] { return server_.GetLog().GetCount() == 2; }));
    EXPECT_EQ(reports_.now(), (std::vector<Report>{{1, 0}}));
}

TEST_F(ProtocolServerStatusTest, ARequestRemovedWhileScheduledGoesWithoutAWord)
{
    sProtocolRequest later = reports_.request(pktRequestMessage());
    later.mDelay = 60000;
    const uint32_t id = server_.AddRequest(later);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(server_.RemoveRequest(id));
    EXPECT_FALSE(server_.RemoveRequest(id));
    // What was due behind it goes out.
    ExpectAnswered(server_, 0);
    EXPECT_TRUE(reports_.now().empty());
    ExpectOnlyRequestSeen(1);
}

TEST_F(ProtocolServerStatusTest, ARequestRemovedWhileAwaitingItsResponseEndsAsAborted)
{
    const uint32_t id = SendUnanswered(server_, reports_);
    // "Sent" means written, not yet read: unmuted before the stand-in reads
    // it, the removed request would still get its answer, one more entry.
    ASSERT_TRUE(modem_.nextRequest());
    EXPECT_TRUE(server_.RemoveRequest(id));
    EXPECT_EQ(reports_.await(2), (std::vector<Report>{{1, 0}, {2, kAborted}}));
    ASSERT_TRUE(modem_.command("unmute 34"));
    ExpectAnswered(server_, 1);
}

TEST_F(ProtocolServerStatusTest, ARequestRemovedWhileBeingWrittenFailsAsAborted)
{
    // A stand-in that reads nothing lets the writes pile up until one has
    // to wait: far more auxiliary data than a socket holds.
    const std::vector<uint8_t> aux(8 * kAuxChunkSize, 0x5a);
    ASSERT_TRUE(modem_.pause());
    sProtocolRequest request = reports_.request(pktRequestMessage());
    request.mpAuxData = aux.data();
    request.mAuxSize = static_cast<uint32_t>(aux.size());
    const uint32_t id = server_.AddRequest(request);
    ASSERT_EQ(reports_.await(1)[0], (Report{4, static_cast<int32_t>(kAuxChunkSize)}));
    EXPECT_TRUE(server_.RemoveRequest(id));
    EXPECT_EQ(reports_.await(2).back(), (Report{0, kAborted}));
    // The next request goes out once the stand-in reads again.
    Reports next;
    ASSERT_NE(server_.AddRequest(next.request(pktRequestMessage())), 0u);
    ASSERT_TRUE(modem_.resume());
    const auto removed = modem_.nextRequest();
    const auto sent = modem_.nextRequest();
    ASSERT_TRUE(removed && sent);
    EXPECT_EQ(removed->transaction, 1);
    EXPECT_EQ(sent->transaction, 2);
    const std::vector<Report> reports = next.await(2);
    EXPECT_EQ(reports[0].first, 1);
    EXPECT_EQ(reports[1].first, 3);
    EXPECT_EQ(reports_.now().back(), (Report{0, kAborted})) << "nothing more for the removed one";
}

// A server whose decoder asks to abort the active request whenever it
// receives that request's response.
class AbortingServer : public TestZEPServer {
public:
    ~AbortingServer() override { EndWorker(); }

protected:
    bool DecodeRx(uint32_t bytes, int32_t& index, bool& abort) override
    {
        const bool matched = TestZEPServer::DecodeRx(bytes, index, abort);
        abort = matched;
        return matched;
    }
};

TEST_F(ZepServerTest, ADecoderAbortAfterTheWriteFailsTheRequestAndTheNextGoesOut)
{
    AbortingServer server;
    StartAndConnect(server);
    Reports reports;
    ASSERT_NE(server.AddRequest(reports.request(pktRequestMessage())), 0u);
    EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, 0}, {0, 0}}));
    // Its write had completed: no purged write is waited for.
    ASSERT_NE(server.AddRequest(reports.request(pktRequestMessage())), 0u);
    EXPECT_EQ(reports.await(4), (std::vector<Report>{{1, 0}, {0, 0}, {1, 2}, {0, 0}}));
}

// A request's transmission count: 0 transmits once, as 1 does; 3 three
// times; 0xFFFFFFFF without end, until it is removed (`sent` is then the
// transmissions awaited before the removal). Unanswered, each transmission
// ends with "no response" and the next goes out after the interval, with a
// new transaction ID.
struct TransmissionsCase {
    const char* name;
    uint32_t transmissions;
    int sent;

    friend void PrintTo(const TransmissionsCase& count, std::ostream* out) { *out << count.name; }
};

class ProtocolServerTransmissionsTest : public ZepServerTest,
                                        public ::testing::WithParamInterface<TransmissionsCase> {};

TEST_P(ProtocolServerTransmissionsTest, GoOutEachWithANewTransactionID)
{
    TestZEPServer server;
    StartAndConnect(server);
    ASSERT_TRUE(modem_.command("mute 34"));
    Reports reports;
    sProtocolRequest request = reports.request(pktRequestMessage());
    request.mTransmissions = GetParam().transmissions;
    request.mInterval = 100;
    request.mTimeout = 100;
    const uint32_t id = server.AddRequest(request);
    ASSERT_NE(id, 0u);

    const int sent = GetParam().sent;
    std::vector<Report> expected;
    for (int k = 0; k < sent; ++k) {
        expected.insert(expected.end(), {{1, k}, {2, 0}});
    }
    std::vector<Report> seen = reports.await(expected.size());
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
    for (int transaction = 1; transaction <= sent; ++transaction) {
        const auto seenRequest = modem_.nextRequest();
        ASSERT_TRUE(seenRequest);
        EXPECT_EQ(seenRequest->transaction, transaction);
    }
    if (GetParam().transmissions == kTransmitForever) {
        EXPECT_TRUE(server.RemoveRequest(id));
        // What went out before the removal: one transmission every 200 ms
        // while the requests above were read, a few at most. A removal that
        // did not stop them would keep this going; the check below fails it.
        constexpr int kMostSentBeforeTheRemoval = 10;
        for (int extra = 0; extra < kMostSentBeforeTheRemoval && !modem_.noRequestWithin(300ms);
             ++extra) {
            modem_.nextRequest();
        }
    }
    EXPECT_TRUE(modem_.noRequestWithin(500ms));
}

INSTANTIATE_TEST_SUITE_P(Counts, ProtocolServerTransmissionsTest,
                         ::testing::Values(TransmissionsCase{"Zero", 0, 1},
                                           TransmissionsCase{"One", 1, 1},
                                           TransmissionsCase{"Three", 3, 3},
                                           TransmissionsCase{"Forever", kTransmitForever, 6}),
                         [](const auto& count) { return std::string(count.param.name); });

// A write the channel refuses or that fails: status 0 with 0.
class ProtocolServerFailedWriteTest : public ZepServerTest,
                                      public ::testing::WithParamInterface<const char*> {};

TEST_P(ProtocolServerFailedWriteTest, EndsTheRequestWithStatus0)
{
    TestZEPServer server;
    ASSERT_TRUE(server.Start());
    const std::string how = GetParam();
    if (how != "never connected") {
        ASSERT_TRUE(server.ConnectZEPService(kControlDevice));
        ASSERT_TRUE(modem_.command(how));
        ASSERT_TRUE(eventually([&server] { return !server.IsConnected(); }));
    }
    Reports reports;
    ASSERT_NE(server.AddRequest(reports.request(pktRequestMessage())), 0u);
    EXPECT_EQ(reports.await(1), (std::vector<Report>{{0, 0}}));
    EXPECT_TRUE(modem_.noRequestWithin(200ms));
}

INSTANTIATE_TEST_SUITE_P(Ways, ProtocolServerFailedWriteTest,
                         ::testing::Values("never connected", "close-channels", "unplug"),
                         [](const auto& way) {
                             std::string name = way.param;
                             std::erase_if(name, [](char c) { return c == ' ' || c == '-'; });
                             return name;
                         });

// Auxiliary data after the message, in chunks of at most 256 KiB, each
// reported with its size before the request counts as sent.
struct AuxCase {
    const char* name;
    uint32_t size;
    std::vector<Report> reports;
};

void PrintTo(const AuxCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProtocolServerAuxDataTest : public ZepServerTest,
                                  public ::testing::WithParamInterface<AuxCase> {};

TEST_P(ProtocolServerAuxDataTest, GoesInChunksEachReported)
{
    TestZEPServer server;
    StartAndConnect(server);
    // The stand-in answers a request as soon as it has read the message,
    // which may be before the chunks are written and so match nothing.
    ASSERT_TRUE(modem_.command("mute 34"));
    const std::vector<uint8_t> aux(GetParam().size, 0x5a);
    Reports reports;
    sProtocolRequest request = reports.request(pktRequestMessage());
    request.mpAuxData = aux.data();
    request.mAuxSize = GetParam().size;
    request.mTimeout = 100;
    ASSERT_NE(server.AddRequest(request), 0u);
    EXPECT_EQ(reports.await(GetParam().reports.size()), GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ProtocolServerAuxDataTest,
    ::testing::Values(AuxCase{"Small", 100, {{4, 100}, {1, 0}, {2, 0}}},
                      AuxCase{"OneFullChunk", 0x40000, {{4, 0x40000}, {1, 0}, {2, 0}}},
                      AuxCase{"OneByteMore", 0x40001, {{4, 0x40000}, {4, 1}, {1, 0}, {2, 0}}},
                      AuxCase{
                          "TwoFullChunks", 0x80000, {{4, 0x40000}, {4, 0x40000}, {1, 0}, {2, 0}}}),
    [](const auto& size) { return std::string(size.param.name); });

}  // namespace
}  // namespace server_test
