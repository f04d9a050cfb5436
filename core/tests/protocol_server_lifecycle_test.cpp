// A protocol server through what happens around its requests: connects
// and disconnects, a channel that goes away, a clock that goes back, a
// caller that gives up, a worker that does not stop, a server deleted
// under a held worker, a notifier calling back into its server, and many
// restarts.
#include "core/protocol_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/zep_server_test_support.h"
#include "platform/mutexes.h"
#include "testing/watchdog.h"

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
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(kServerOperationTimeout));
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

TEST_F(ProtocolServerLifecycleTest, AnOperationWaitsTenSecondsInAllMutexIncluded)
{
    TestZEPServer server;
    StartAndConnect(server);
    server.HoldNextCommand();
    Reports first;
    std::atomic<uint32_t> firstID{1};
    std::thread holder([&] { firstID = server.AddRequest(first.request(pktRequestMessage())); });
    EXPECT_TRUE(server.AwaitHeld());

    // The first caller keeps the mutex while its command waits on the held
    // worker; this one, coming later, gets the mutex when the first gives
    // up, then waits for its own command, and both waits come out of the
    // same ten seconds.
    platform::sleepMilliseconds(2000);
    Reports second;
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(server.AddRequest(second.request(pktRequestMessage())), 0u);
    const Clock::duration took = Clock::now() - asked;
    test_support::joinWithin(holder, "the first caller");
    EXPECT_EQ(firstID.load(), 0u);
    EXPECT_LT(took, std::chrono::milliseconds(kServerOperationTimeout) + 1s);

    server.Release();
    ExpectAnswered(server, 0);
    EXPECT_TRUE(first.now().empty());
    EXPECT_TRUE(second.now().empty());
    ExpectOnlyRequestSeen(1);
}

TEST_F(ProtocolServerLifecycleTest, AStopThatCannotGetTheMutexStillEndsTheWorkerAndClears)
{
    TestZEPServer server;
    StartAndConnect(server);
    Reports active;
    SendUnanswered(server, active, 60000);
    Reports pending;
    sProtocolRequest later = pending.request(pktRequestMessage());
    later.mDelay = 60000;
    ASSERT_NE(server.AddRequest(later), 0u);

    // Another caller keeps the mutex for longer than Stop waits for it.
    const platform::ScopedHandle held{platform::createEvent(true, false)};
    const platform::ScopedHandle release{platform::createEvent(true, false)};
    std::atomic<bool> owned{false};
    std::thread caller([&] {
        owned =
            platform::waitForObject(server.Mutex(), 0).status == platform::WaitStatus::Signalled;
        platform::setEvent(held.get());
        platform::waitForObject(release.get(), 60000);
        if (owned) {
            platform::releaseMutex(server.Mutex());
        }
    });
    EXPECT_EQ(platform::waitForObject(held.get(), 10000).status, platform::WaitStatus::Signalled);
    EXPECT_TRUE(owned.load()) << "the other caller did not get the mutex";
    EXPECT_FALSE(server.Stop());
    EXPECT_EQ(server.GetLog().GetCount(), 0u);
    // The worker ends all the same: the active request as a removal
    // ends it, the channel closes, and nothing pending goes out.
    EXPECT_EQ(active.await(2), (std::vector<Report>{{1, 0}, {2, kAborted}}));
    platform::setEvent(release.get());
    test_support::joinWithin(caller, "the caller holding the mutex");
    // The worker closes the channel after that report: only the thread's
    // end, which this Stop waits for, says that it has.
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(server.IsConnected());
    EXPECT_TRUE(pending.now().empty());
    ExpectOnlyRequestSeen(1);
}

TEST_F(ProtocolServerLifecycleTest, AServerDeletedWhileItsNotifierHoldsTheWorkerWaitsForIt)
{
    // The library's own class: its destructor is the one that must not go
    // on while its worker can still call its hooks.
    auto server = std::make_unique<cZEPProtocolServer>(eZEPServicePKT);
    StartAndConnect(*server);
    BlockingNotifier blocker;
    ASSERT_NE(server->AddRequest(sProtocolRequest(&blocker, pktRequestMessage())), 0u);
    ASSERT_TRUE(blocker.awaitEntered());

    const platform::ScopedHandle deleting{platform::createEvent(true, false)};
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        platform::setEvent(deleting.get());
        server.reset();
        deleted = true;
    });
    EXPECT_EQ(platform::waitForObject(deleting.get(), 10000).status,
              platform::WaitStatus::Signalled);
    // Past the bound of the destructor's Stop, which gives up on the worker.
    platform::sleepMilliseconds(kServerThreadEndTimeout + 1000);
    EXPECT_FALSE(deleted.load()) << "the destructor waits for the worker";
    blocker.release();
    test_support::joinWithin(deleter, "the deleting thread");
    EXPECT_TRUE(deleted.load());

    // The worker closed the channel on its way out.
    TestZEPServer next;
    StartAndConnect(next);
    ExpectAnswered(next, 0);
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

// A notifier whose first report waits for a go and then calls into its
// own server, from the worker, as a notifier calling back would.
class CallingBackNotifier : public cProtocolNotification {
public:
    explicit CallingBackNotifier(std::function<bool()> call)
        : state_(std::make_shared<State>(std::move(call)))
    {}

    cProtocolNotification* Clone() const override { return new CallingBackNotifier(state_); }
    void Notify(int32_t, uint32_t, int32_t) override
    {
        if (state_->called.exchange(true)) {
            return;
        }
        platform::setEvent(state_->entered.get());
        platform::waitForObject(state_->go.get(), 60000);
        const Clock::time_point start = Clock::now();
        state_->answer = state_->call();
        state_->took = Clock::now() - start;
        platform::setEvent(state_->done.get());
    }

    bool awaitEntered() const { return signalled(state_->entered.get()); }
    void go() const { platform::setEvent(state_->go.get()); }
    // The call's answer and how long it took, once it is done.
    bool awaitDone() const { return signalled(state_->done.get()); }
    bool answer() const { return state_->answer; }
    Clock::duration took() const { return state_->took; }

private:
    struct State {
        explicit State(std::function<bool()> c) : call(std::move(c)) {}
        std::function<bool()> call;
        std::atomic<bool> called{false};
        platform::ScopedHandle entered{platform::createEvent(true, false)};
        platform::ScopedHandle go{platform::createEvent(true, false)};
        platform::ScopedHandle done{platform::createEvent(true, false)};
        bool answer = false;
        Clock::duration took{};
    };
    explicit CallingBackNotifier(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Long enough for a call that waits out a whole operation's time.
    static bool signalled(platform::Handle event)
    {
        return platform::waitForObject(event, 2 * kServerOperationTimeout).status ==
               platform::WaitStatus::Signalled;
    }

    std::shared_ptr<State> state_;
};

// One public operation a notifier calls on its own server, and what it
// answers there.
struct CallBackCase {
    const char* name;
    std::function<bool(cZEPProtocolServer&)> call;
    bool answer;

    friend void PrintTo(const CallBackCase& callBack, std::ostream* out) { *out << callBack.name; }
};

class NotifierCallingBackTest : public ZepServerTest,
                                public ::testing::WithParamInterface<CallBackCase> {};

TEST_P(NotifierCallingBackTest, AnswersAtOnceAndHoldsUpNoOtherCaller)
{
    TestZEPServer server;
    StartAndConnect(server);
    CallingBackNotifier callback([&server, call = GetParam().call] { return call(server); });
    ASSERT_NE(server.AddRequest(sProtocolRequest(&callback, pktRequestMessage())), 0u);
    ASSERT_TRUE(callback.awaitEntered());

    Reports other;
    std::atomic<uint32_t> otherID{0};
    std::thread caller([&] { otherID = server.AddRequest(other.request(pktRequestMessage())); });
    // The other caller holds the mutex and then waits for its command,
    // which the worker runs only once the notifier has returned.
    EXPECT_TRUE(eventually([&server] { return heldByAnotherThread(server.Mutex()); }))
        << "the other caller never held the mutex";
    callback.go();
    EXPECT_TRUE(callback.awaitDone());
    test_support::joinWithin(caller, "the other caller");

    EXPECT_EQ(callback.answer(), GetParam().answer);
    EXPECT_LT(callback.took(), std::chrono::milliseconds(kServerOperationTimeout) / 2)
        << "the call waited for the other caller";
    EXPECT_NE(otherID.load(), 0u) << "the other caller's command was held up";
    if (otherID.load() != 0) {
        EXPECT_EQ(other.await(2).front().first, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NotifierCallingBackTest,
    ::testing::Values(
        CallBackCase{"AddRequest",
                     [](cZEPProtocolServer& server) {
                         const Reports reports;
                         return server.AddRequest(reports.request(pktRequestMessage())) != 0;
                     },
                     false},
        CallBackCase{"RemoveRequest",
                     [](cZEPProtocolServer& server) { return server.RemoveRequest(2); }, false},
        CallBackCase{"Connect",
                     [](cZEPProtocolServer& server) { return server.Connect(L"\\\\.\\x"); }, false},
        CallBackCase{"Disconnect", [](cZEPProtocolServer& server) { return server.Disconnect(); },
                     false},
        CallBackCase{"Start", [](cZEPProtocolServer& server) { return server.Start(); }, false},
        CallBackCase{"Stop", [](cZEPProtocolServer& server) { return server.Stop(); }, false},
        // The worker's own channel: connected, and answered without the mutex.
        CallBackCase{"IsConnected", [](cZEPProtocolServer& server) { return server.IsConnected(); },
                     true}),
    [](const auto& call) { return std::string(call.param.name); });

}  // namespace
}  // namespace server_test
