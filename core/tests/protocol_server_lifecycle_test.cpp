// A protocol server through what happens around its requests: connects
// and disconnects, a channel that goes away, a clock that goes back, a
// caller that gives up, a worker that does not stop, and many restarts.
#include "core/protocol_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/zep_server_test_support.h"

namespace server_test {
namespace {

// One hour in file-time units.
constexpr int64_t kOneHour = 3600LL * 10000000LL;

class ProtocolServerLifecycleTest : public ZepServerTest {
protected:
    void TearDown() override { platform::setSystemTimeOffset(0); }
};

TEST_F(ProtocolServerLifecycleTest, StopWithoutAThreadStillEmptiesTheServer)
{
    TestZEPServer server;
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(server.Start());
    EXPECT_FALSE(server.Start()) << "one worker at a time";
    EXPECT_TRUE(server.Stop());
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(server.GetLog().GetCount(), 0u);
}

TEST_F(ProtocolServerLifecycleTest, CommandsNeedARunningWorker)
{
    TestZEPServer server;
    Reports reports;
    EXPECT_FALSE(server.ConnectZEPService(kControlDevice));
    EXPECT_EQ(server.AddRequest(reports.request(pktRequestMessage())), 0u);
    EXPECT_FALSE(server.Disconnect());
    EXPECT_FALSE(server.Connect(nullptr));
    EXPECT_FALSE(server.Connect(L""));
}

TEST_F(ProtocolServerLifecycleTest, AnOpenChannelIsDisconnectedBeforeAnotherConnect)
{
    TestZEPServer server;
    StartAndConnect(server);
    EXPECT_FALSE(server.ConnectZEPService(kControlDevice));
    EXPECT_TRUE(server.IsConnected());
    EXPECT_TRUE(server.Disconnect());
    EXPECT_FALSE(server.IsConnected());
    EXPECT_TRUE(server.Disconnect()) << "nothing open";
    ASSERT_TRUE(server.ConnectZEPService(kControlDevice));
    ExpectAnswered(server, 0);
}

TEST_F(ProtocolServerLifecycleTest, DisconnectEndsTheActiveRequestAsAborted)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    SendUnanswered(server, reports);
    EXPECT_TRUE(server.Disconnect());
    EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, 0}, {2, kAborted}}));
}

TEST_F(ProtocolServerLifecycleTest, StopClosesTheChannelAndARestartedServerConnectsAgain)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports active;
    Reports pending;
    SendUnanswered(server, active);
    sProtocolRequest later = pending.request(pktRequestMessage());
    later.mDelay = 60000;
    ASSERT_NE(server.AddRequest(later), 0u);
    ASSERT_TRUE(server.Stop());
    EXPECT_EQ(active.now(), (std::vector<Report>{{1, 0}, {2, kAborted}}));
    EXPECT_TRUE(pending.now().empty());
    EXPECT_FALSE(server.IsConnected());
    ASSERT_TRUE(modem_.command("unmute 34"));
    StartAndConnect(server);
    ExpectAnswered(server, 0);
    EXPECT_TRUE(pending.now().empty()) << "a stopped server forgets what was pending";
}

TEST_F(ProtocolServerLifecycleTest, AClockMovedBackMakesScheduledRequestsDueAtOnce)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    sProtocolRequest request = reports.request(pktRequestMessage());
    // Far beyond the wait below: only the clock check can send it in time.
    request.mDelay = 60000;
    ASSERT_NE(server.AddRequest(request), 0u);
    platform::setSystemTimeOffset(-kOneHour);
    EXPECT_TRUE(modem_.nextRequest());
    EXPECT_EQ(reports.await(2), (std::vector<Report>{{1, 0}, {3, 1}}));
    ExpectAnswered(server, 2);
}

TEST_F(ProtocolServerLifecycleTest, UnplugClosesTheChannelWithoutABusyLoopAndReplugConnects)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    SendUnanswered(server, reports);
    ASSERT_TRUE(modem_.command("unplug"));
    ASSERT_TRUE(eventually([&server] { return !server.IsConnected(); }));

    const auto cpuBefore = processCpuTime();
    platform::sleepMilliseconds(2000);
    const auto cpuUsed = processCpuTime() - cpuBefore;
    // A worker spinning on a dead channel would take most of a core.
    EXPECT_LT(cpuUsed, 300ms) << "CPU time over 2 s of nothing to do";

    const std::vector<Report> ended = reports.await(2);
    EXPECT_TRUE(ended[1].first == 0 || ended[1].first == 2) << ended[1].first;
    ASSERT_TRUE(modem_.command("plug"));
    ASSERT_TRUE(modem_.command("unmute 34"));
    ASSERT_TRUE(server.ConnectZEPService(kControlDevice));
    ExpectAnswered(server, 1);
}

TEST_F(ProtocolServerLifecycleTest, ACommandWhoseCallerGaveUpDoesNothingWhenItRuns)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports late;
    server.HoldNextCommand();
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(server.AddRequest(late.request(pktRequestMessage())), 0u);
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(kServerCommandTimeout));
    ASSERT_TRUE(server.AwaitHeld());
    server.Release();

    // The held command runs first, finds its caller gone and leaves no
    // trace: the next one gets the first ID and only its own answer.
    Reports next;
    EXPECT_EQ(server.AddRequest(next.request(pktRequestMessage())), 2u);
    EXPECT_EQ(next.await(2), (std::vector<Report>{{1, 0}, {3, 1}}));
    EXPECT_TRUE(late.now().empty());
    ExpectOnlyRequestSeen(1);
}

TEST_F(ProtocolServerLifecycleTest, AWorkerThatDoesNotEndIsLeftAloneAndTheServerUnusable)
{
    TestZEPServer server;
    StartAndConnect(server);
    BlockingNotifier blocker;
    ASSERT_NE(server.AddRequest(sProtocolRequest(&blocker, pktRequestMessage())), 0u);
    ASSERT_TRUE(blocker.awaitEntered());

    EXPECT_FALSE(server.Stop());
    ASSERT_EQ(server.Traces().size(), 1u);
    EXPECT_NE(server.Traces()[0].find(L"did not end"), std::wstring::npos);
    Reports refused;
    EXPECT_FALSE(server.Start());
    EXPECT_EQ(server.AddRequest(refused.request(pktRequestMessage())), 0u);

    blocker.release();
    ASSERT_TRUE(eventually([&server] { return server.Stop(); }));
    StartAndConnect(server);
    ExpectAnswered(server, 0);
}

TEST_F(ProtocolServerLifecycleTest, NewRequestIDsAreNeverZeroNorTaken)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports reports;
    const uint32_t active = SendUnanswered(server, reports, 60000);
    ASSERT_EQ(active, 2u);

    sProtocolRequest later = reports.request(pktRequestMessage());
    later.mDelay = 60000;
    server.SetRequestCounter(active - 1);
    EXPECT_EQ(server.AddRequest(later), 3u) << "the active request's ID is taken";
    server.SetRequestCounter(0xFFFFFFFE);
    EXPECT_EQ(server.AddRequest(later), 0xFFFFFFFFu);
    server.SetRequestCounter(0xFFFFFFFE);
    EXPECT_EQ(server.AddRequest(later), 1u) << "past the end, never 0";
    EXPECT_EQ(server.AddRequest(later), 4u) << "3 is pending";
}

TEST_F(ProtocolServerLifecycleTest, AHundredRestartsWithRequestsInFlight)
{
    TestZEPServer server;
    ASSERT_TRUE(modem_.command("mute 34"));
    Reports reports(12);
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(server.Start()) << round;
        ASSERT_TRUE(server.ConnectZEPService(kControlDevice)) << round;
        sProtocolRequest now = reports.request(pktRequestMessage());
        sProtocolRequest later = reports.request(pktRequestMessage());
        later.mDelay = 60000;
        ASSERT_NE(server.AddRequest(now), 0u) << round;
        ASSERT_NE(server.AddRequest(later), 0u) << round;
        ASSERT_TRUE(server.Stop()) << round;
        EXPECT_EQ(server.GetLog().GetCount(), 0u);
        EXPECT_FALSE(server.IsConnected());
    }
    EXPECT_TRUE(server.Traces().empty());
}

}  // namespace
}  // namespace server_test
